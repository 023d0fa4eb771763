#pragma once

#include <QString>
#include <QStringList>

// Data the screens and the media controller share: the driver-assistance
// tuning values and vehicle speed, the motion-detection tuning and regions,
// whether another screen has stopped recording, and the play list with the
// file being played. Lives on the GUI thread; no locks.
class CSharedData {
public:
    CSharedData();

    // Play list navigation; see shareddata.cpp.
    void RecFileSort();
    QString GetCurrRecFilePath();
    QString GetCurrRecFileName();
    QString GetRecFileName(int idx);
    QString GetPrevRecFileName(bool bChangeIdx);
    QString GetNextRecFilePath(bool bChangeIdx);

    // Driver-assistance tuning values (the twelve lines of SetADAS.txt).
    int nAdasFrameMode;
    int nAdasCpuCost;
    bool bAdasUseGps;
    bool bAdasGpsSpeed;
    int nAdasCollisionSens;
    int nAdasLaneSens;
    int nAdasFps;
    bool bAdasVanishLine;
    int nAdasHorzAngle;
    int nAdasVertAngle;
    int nAdasCarCount;
    int nAdasPlateCount;

    // Recording and preview are stopped because a menu screen is open.
    bool bScreenStopRec;

    // Motion-detection tuning values and regions. Region slots: 0 front with
    // ACC on, 1 front with ACC off, 2 rear with ACC off, 3 unused.
    int nMotionThreshold;
    int nMotionStateSize;
    float fMotionWindowScale;
    float fMotionWindowThreshold;
    float fMotionShadowFactor;
    float fMotionWeightFactor;
    float fMotionWeightThreshold;
    int nRoiX[4];
    int nRoiY[4];
    int nRoiW[4];
    int nRoiH[4];

    // The last vehicle speed known to driver assistance, km/h.
    float fSpeed;

    // Full paths of the recordings of one folder, oldest first, and the index
    // of the one being played (-1 for none).
    QStringList m_RecFileList;
    int m_nPlayIndex;
};

// Orders recordings by the date and time in their names: true when a is older.
bool stringSort(const QString& a, const QString& b);

extern CSharedData g_ShData;
