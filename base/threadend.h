#pragma once

class QThread;

// QThread::wait() hands the ended thread's memory over to the waiting thread
// through Qt's own futex-based mutex, which the race detector cannot see; the
// owner's destruction of the QThread then looks like a race with the thread's
// last allocations. These two calls make that hand-over visible: the first,
// before the thread starts, marks its end (the finished() signal, on the
// thread itself); the second, after wait() returned, takes it up. Without the
// race detector both do nothing.
void MarkThreadEnd(QThread* thread);
void TakeThreadEnd(QThread* thread);
// The same mark, for work the ending thread does after finished() (the
// deferred deletion of its worker); call it last in that work.
void MarkThreadEndNow(QThread* thread);
