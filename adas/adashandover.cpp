#include "adas/adashandover.h"

#include "media/queuelocker.h"

// Called with the lock held.
bool CAdasHandOver::wakeNeeded() {
    const bool wake = !m_bWaiting;
    m_bWaiting = true;
    return wake;
}

bool CAdasHandOver::PutCars(const AdasCarReport& report) {
    QueueLocker lock(m_lock);
    m_pending.bCars = true;
    m_pending.cars = report;
    return wakeNeeded();
}

bool CAdasHandOver::PutLane(const QLine& left, const QLine& right) {
    QueueLocker lock(m_lock);
    m_pending.bLane = true;
    m_pending.lane[0] = left;
    m_pending.lane[1] = right;
    return wakeNeeded();
}

bool CAdasHandOver::PutCrash() {
    QueueLocker lock(m_lock);
    ++m_pending.nCrashes;
    return wakeNeeded();
}

bool CAdasHandOver::PutSaved() {
    QueueLocker lock(m_lock);
    ++m_pending.nSaved;
    return wakeNeeded();
}

CAdasHandOver::Pending CAdasHandOver::Take() {
    QueueLocker lock(m_lock);
    Pending out = m_pending;
    m_pending = Pending();
    m_bWaiting = false;
    return out;
}
