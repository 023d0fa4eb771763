#pragma once

#include <QMutex>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

// Holds the queue lock for a scope. A contended QMutex waits inside the Qt
// library, which the race detector does not see into: under it, the hand-over
// between threads is announced explicitly.
class QueueLocker {
public:
    explicit QueueLocker(QMutex& mutex) : m_mutex(mutex) {
        m_mutex.lock();
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(&m_mutex);
#endif
    }
    ~QueueLocker() {
#if defined(__SANITIZE_THREAD__)
        __tsan_release(&m_mutex);
#endif
        m_mutex.unlock();
    }
    QueueLocker(const QueueLocker&) = delete;
    QueueLocker& operator=(const QueueLocker&) = delete;

private:
    QMutex& m_mutex;
};
