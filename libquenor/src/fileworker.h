#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quenor::detail {

// A thread of a recording's own for what waits for the card: making room,
// creating, renaming and closing files. Jobs run one after the other in the
// order they were posted, so a file closed before another is created is
// closed first.
class FileWorker {
public:
    FileWorker() = default;
    ~FileWorker();
    FileWorker(const FileWorker&) = delete;
    FileWorker& operator=(const FileWorker&) = delete;

    void start();
    // Runs what is queued, then ends the thread.
    void stop();
    void post(std::function<void()> job);
    // Waits until every job posted before the call has run.
    void flush();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace quenor::detail
