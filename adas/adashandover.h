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

    void PutCars(const AdasCarReport& report);
    void PutLane(const QLine& left, const QLine& right);
    void PutCrash();
    void PutSaved();
    Pending Take();

private:
    QMutex m_lock;
    Pending m_pending;
};
