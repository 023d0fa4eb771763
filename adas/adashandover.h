#pragma once

#include "adas/adasrecords.h"

#include <QLine>
#include <QMutex>

// Driver-assistance reports on their way from the library's threads to the
// GUI thread. Vehicles and lane lines keep only their newest report (the live
// view draws the latest); collision warnings and stored calibrations are
// counted. The library side puts, the GUI thread takes everything at once.
class CAdasHandOver {
public:
    struct Pending {
        bool bCars = false;
        AdasCarReport cars;
        bool bLane = false;
        QLine lane[2];
        int nCrashes = 0;
        int nSaved = 0;
    };

    // Each returns true when the GUI thread has to be woken: nothing was
    // waiting before.
    bool PutCars(const AdasCarReport& report);
    bool PutLane(const QLine& left, const QLine& right);
    bool PutCrash();
    bool PutSaved();
    Pending Take();

private:
    bool wakeNeeded();

    QMutex m_lock;
    Pending m_pending;
    bool m_bWaiting = false;
};
