/*
 * Runs posted jobs one at a time on a thread, with one mutex for the queue and the flags and one
 * condition variable for both the worker and flush(). post() queues a job while the thread accepts
 * work and otherwise runs it on the caller's thread. stop() lets the queue drain before it joins
 * the thread.
 */
#include "fileworker.h"

#include <utility>

namespace quenor::detail {

FileWorker::~FileWorker() {
    stop();
}

void FileWorker::start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running)
        return;
    m_running = true;
    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

void FileWorker::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
            return;
        m_stop = true;
    }
    m_cv.notify_all();
    m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
}

void FileWorker::post(std::function<void()> job) {
    bool running;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        running = m_running && !m_stop;
        if (running)
            m_jobs.push_back(std::move(job));
    }
    if (running)
        m_cv.notify_all();
    else
        job(); // not running (yet or any more): nothing posted is lost
}

void FileWorker::flush() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return (m_jobs.empty() && !m_busy) || !m_running; });
}

void FileWorker::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return !m_jobs.empty() || m_stop; });
        if (m_jobs.empty())
            break;
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        job();
        // Destroys the job's captures outside the lock and while m_busy is still set, so that
        // flush() does not return before they are gone.
        job = nullptr;
        lock.lock();
        m_busy = false;
        m_cv.notify_all();
    }
    m_cv.notify_all();
}

} // namespace quenor::detail
