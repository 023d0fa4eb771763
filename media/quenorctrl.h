#pragma once

#include "media/quenorcalls.h"
#include "media/recuserdata.h"

#include "adas/adashandover.h"
#include "adas/adasrecords.h"
#include "adas/elapsedclock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLine>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

class CPopup;
class CRecObserver;
class CPlayerObserver;
class CPreviewObserver;
class QTimer;

// Which observers InitObserver creates.
enum RUN_OBSERVER {
    OBSERVER_REC = 0,
    OBSERVER_PLAYER = 1,
    OBSERVER_ALL = 2,
};

// Codes of the records the observers put in the callback queue.
enum {
    CB_REC_STARTED = 0,
    CB_REC_STOPPED = 1,
    CB_REC_FILE_CHANGED = 2,
    CB_REC_ERROR = 3,
    CB_REC_EVT_STARTED = 5,
    CB_REC_EVT_COMPLETED = 6,
    CB_REC_MOT_STARTED = 7,
    CB_REC_MOT_COMPLETED = 8,
    CB_PREVIEW_MOTION = 10,
    CB_PLAY_STARTED = 11,
    CB_PLAY_STOPPED = 12,
    CB_PLAY_ERROR = 16,
    CB_ADAS_LANE_LEFT = 18,
    CB_ADAS_LANE_RIGHT = 19,
};

// Preview layouts.
enum {
    FRONT_ONLY_MODE = 0,
    REAR_ONLY_MODE = 1,
    PIP_MODE = 2,
};

// Media watchdog intervals in milliseconds.
enum : int {
    ACCON_FIRST_WATCHDOG_TIMER = 10000,
    ACCON_WATCHDOG_TIMER = 80000,
    ACCOFF_WATCHDOG_TIMER = 43800000,
};

// One report of the media library on its way to the GUI thread.
struct CallBackQueueData {
    int nObserverType;
    int nErr;
    int nParam1;
    int nParam2;
};

// Front bit rates in bit/s: quality 0 to 2 front only, then quality 0 to 2
// with the rear camera recorded.
extern const int g_FHDfrontbitrates[6];
extern const int g_HDfrontbitrates[6];

// The media controller: turns the settings and the board state into the media
// library's parameters, creates the library's objects, starts and stops
// preview, recording, clips and playback, and carries the callback queue that
// brings the library's reports to the GUI thread, with the media watchdog.
// One instance, g_Quenor; every member runs on the GUI thread except
// RunQuenor (preview worker thread) and CallObserverSignal (any thread).
// It is also what the board's readers hand their stream data to, once the
// preview worker has installed it (SetRecUserdata).
class CQuenorCtrl : public QObject, public CRecUserdata {
    Q_OBJECT
public:
    explicit CQuenorCtrl(QObject* parent = nullptr);
    ~CQuenorCtrl() override;

    // Set-up
    int InitQuenor();
    int InitCamera();
    void InitPreview();
    void InitPlayer();
    void InitRecord();
    void InitObserver(RUN_OBSERVER which);
    void CreateOject();
    void DefaultPreviewer();
    void DefaultPlayer();
    int RunQuenor();
    int DestoryQuenor();

    // Preview and continuous recording
    int StartPreview();
    int StartRecordAndPreview();
    int StopRecordAndPreview();
    int StopRecord();
    // The card came back (or another one): what a power cut left on it is
    // repaired when recording starts.
    void CardInserted();

    // Clips
    int StartEventRec();
    int StartMotionRec();

    // Playback
    int StartPlayer(QString path, bool bChange);
    int StopPlayer();
    int PausePlayer();
    int ResumePlayer();
    void ChangePlayerScreen(bool bFront);
    void PlayerPopupShow();

    // Layouts
    void SetPreviewScreenMode(int mode);
    void ChangePreviewScreen();

    // Text track and stream data of the recording
    void RecTextOSD(QString text);
    int RecFileUserdataInfo(QString data) override;
    int RecFileUserdataInfo(void* data, int size) override;
    // Whether another screen has stopped recording (g_ShData.bScreenStopRec).
    bool IsScreenStopRec() override;

    // Callback queue and watchdog
    int CallObserverSignal(int nObserverType, int nErr, int nParam1, int nParam2);
    void SetWatchdogTimer(bool bStart, bool bFirst);
    // Records waiting in the callback queue.
    int PendingCallbacks();
    // What a restart must find again: the settings record and the parking
    // time spent so far (saved before every reboot and at a shutdown).
    void SaveBeforeReboot();
    // Milliseconds parked since this start or the last save (0 while driving).
    qint64 ParkingClockMSec() const;
    // False while a recording that was started has not yet reported its
    // stop (its files are closed once it has).
    bool IsRecorderStopped() const { return m_nStopReportsDue == 0; }

    // Driver assistance and motion detection
    void SetAdasEnabled(bool enable);
    void SetAdasSpeed(float speed, int stopped, float extra);
    // The speed feed of a GPS report (knots): fSpeed, the wanted frame mode
    // and the speed handed to driver assistance. Does nothing while the
    // driver-assistance setting is off.
    void AdasGpsSpeed(double knots);
    void SetNightVision(bool on);
    void SetEnableMotionDetect(bool enable) override;
    void SetMotionROI();
    void SetMotionDetect(int threshold, int stateSize, float windowScale, float windowThreshold,
                         float shadowFactor, float weightFactor, float weightThreshold);

    // Reports of the preview observer on their way to the GUI thread: the
    // observer puts them here, each tick of the callback timer takes them.
    CAdasHandOver m_AdasHandOver;
    void AdasCarsReport(const AdasCarReport& report);
    void AdasCrashReport();
    void AdasLaneReport(const QLine& left, const QLine& right);
    void AdasDataSaved();

    // The continuous file name for a start at the current local time.
    static QString RecFileName(int cameras);
    // The event ("EVT_" in EVENT) or motion ("MDI_" in PARKING) clip name.
    static QString ClipFileName(bool event, int cameras);
    // The front bit rate for a quality and whether the rear camera is recorded.
    static int FrontBitrate(bool frontHD, int quality, bool rear);

    // The calls this controller makes; the running system uses
    // QuenorLibCalls(), tests a recording stand-in. Not owned.
    void SetCalls(CQuenorCalls* calls);
    CQuenorCalls& Calls() { return *m_pCalls; }

    quenor::Parameters m_SystemParams;
    quenor::Parameters m_CameraParams;
    quenor::Parameters m_PreviewParams;
    quenor::Parameters m_RecorderParams;
    quenor::Parameters m_PlayerParams;
    quenor::Parameters m_AdasParams;
    quenor::ObjectHandle m_Player;
    quenor::ObjectHandle m_Preview;
    quenor::ObjectHandle m_Fixed;
    quenor::ObjectHandle m_Recorder;
    quenor::ObjectHandle m_Screen;
    quenor::ObjectHandle m_LiveWindow;
    quenor::ObjectHandle m_PlayerWindow;
    std::shared_ptr<CRecObserver> m_RecObserver;
    std::shared_ptr<CPlayerObserver> m_PlayerObserver;
    std::shared_ptr<CPreviewObserver> m_PreviewObserver;
    CPopup* m_pWaitPopup;
    bool m_bEnableRearCam;
    QTimer* m_pAdasModeTimer;
    QTimer* m_pLanePosTimer;
    int m_nRecMode;
    // The recording mode when the last event clip was taken on, and whether
    // it was counted as parked: both are taken back when that clip turns out
    // not to have started.
    int m_nModeBeforeEvent = 0;
    bool m_bEvtCounted = false;
    bool m_bMotionDetect;
    bool m_bAdasTable;
    CElapsedClock m_ParkingElapsed;
    QFile m_AdasTableFile;
    bool bEventBlock;
    void SetEventBlock(bool on) { bEventBlock = on; }
    bool m_bInitialized;
    QTimer* m_pCallbackTimer;
    bool m_bAdasEnabled;
    bool m_bRecordFault;
    // The recorder's stop runs on the library's threads until its end report:
    // a start asked for meanwhile is made when that report comes.
    bool m_bStopPending = false;
    bool m_bStartAfterStop = false;
    // The recorder took a start and has not reported it yet: it builds and
    // starts its encoders and cameras on its own threads, and a failure there
    // comes as an error report (412 or 413), handled as a failed start.
    bool m_bStartPending = false;
    QTimer* m_pWatchdogTimer;
    char m_UserData[18];
    QMutex m_QueueLock;

    // Driver assistance
    int m_nAdasModeSet;
    int m_nAdasMode;
    short m_sVanishLine;
    char m_cVanishOk;
    int m_nVanishWidth;
    int m_nVanishHeight;
    bool m_bAdasCalib;
    bool m_bAdasSaved;
    bool m_bNightMode;
    bool m_bAdasYellow;
    // What the live view draws; written and read on the GUI thread only.
    int m_nCarNum;
    AdasCarRect m_AdasCars[kAdasCarRecords];
    int m_nLaneWarn;
    QLine m_LaneLine[2]; // left, right; a line not found is a null line (not drawn)
    CElapsedClock m_LaneTimer;
    CElapsedClock m_FvsaTimer;
    // Runs FVSAWarning once, 2000 ms after a front-vehicle-start motion report.
    QTimer* m_pFvsaCheckTimer;

signals:
    void playfinish(bool bError);
    void ChangeFile();
    // The vehicle boxes, lane lines or warning side changed.
    void AdasRecordsChanged();
    // The recorder reported its stop.
    void RecorderStopped();

public slots:
    int WatchdogSlot();
    int ObserverCBSlot();
    void FVSAWarning();
    void ResetLanePos();
    void SetADASMode();
    // Takes over what the preview observer handed over.
    void AdasHandOverSlot();

private:
    // The channel tag of the recording header from m_bEnableRearCam.
    void SetUserDataChannel();
    // m_bEnableRearCam from the board and the settings, and the front-only
    // fallback of layouts that need the rear camera.
    void UpdateRearCam(bool bTrace);
    bool RearCamWanted(bool bTrace) const;
    // Switches motion detection off in the library when the system had it on.
    void MotionDetectOff();
    // Vanish line, frame rate and object counts before the preview starts.
    void PrepareAdasPreview();
    bool PutAndStartPreview(bool nightVision);
    // The parking-motion clip start of a motion report.
    void MotionTrigger(int camera);
    void ClipNotStarted(bool event, int reason);
    // A start that failed: G-sensor, motion detection and ADAS off, the preview removed.
    void RecordStartFailed();
    void LaneWarning(int code);
    void TraceMotionSettings(int camera);
    void RearmWatchdog(const char* callPoint);

    CQuenorCalls* m_pCalls;
    // Recordings started whose stop report has not been handled yet.
    int m_nStopReportsDue = 0;
    // The callback queue; m_QueueLock guards it.
    QList<CallBackQueueData> CBData;
};

extern CQuenorCtrl g_Quenor;
