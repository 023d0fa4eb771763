#include "base/threadend.h"

#include <QThread>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

void MarkThreadEnd(QThread* thread) {
#if defined(__SANITIZE_THREAD__)
    QObject::connect(
        thread, &QThread::finished, thread, [thread] { __tsan_release(thread); }, Qt::DirectConnection);
#else
    Q_UNUSED(thread);
#endif
}

void MarkThreadEndNow(QThread* thread) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(thread);
#else
    Q_UNUSED(thread);
#endif
}

void TakeThreadEnd(QThread* thread) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(thread);
#else
    Q_UNUSED(thread);
#endif
}
