/*
 * Merges reports in m_pending under one mutex until Take empties it, so the taker never sees a
 * half-written report.
 */
#include "adas/adashandover.h"

#include "media/queuelocker.h"

void CAdasHandOver::PutCars(const AdasCarReport& report) {
    QueueLocker lock(m_lock);
    m_pending.bCars = true;
    m_pending.cars = report;
}

void CAdasHandOver::PutLane(const QLine& left, const QLine& right) {
    QueueLocker lock(m_lock);
    m_pending.bLane = true;
    m_pending.lane[0] = left;
    m_pending.lane[1] = right;
}

void CAdasHandOver::PutCrash() {
    QueueLocker lock(m_lock);
    ++m_pending.nCrashes;
}

void CAdasHandOver::PutSaved() {
    QueueLocker lock(m_lock);
    ++m_pending.nSaved;
}

CAdasHandOver::Pending CAdasHandOver::Take() {
    QueueLocker lock(m_lock);
    Pending out = m_pending;
    // Cleared under the same lock as the copy; otherwise a report put in between would be lost.
    m_pending = Pending();
    return out;
}
