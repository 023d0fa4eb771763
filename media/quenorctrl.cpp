#include "media/quenorctrl.h"

#include "adas/elapsedclock.h"
#include "base/boardroot.h"
#include "base/polledword.h"
#include "base/trace.h"
#include "board/system.h"
#include "config/cardlayout.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/deadcamera.h"
#include "media/observers.h"
#include "media/queuelocker.h"
#include "media/shareddata.h"
#include "timescale.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>
#include <QtDebug>

#include <cstdio>
#include <cstring>
#include <ctime>

// Both tables are indexed by quality 0 to 2, plus 3 when the rear camera records too. The second
// half holds equal or lower rates, as the rear stream is written as well.
const int g_FHDfrontbitrates[6] = {8388608, 10485760, 12582912, 8388608, 9437184, 10485760};
const int g_HDfrontbitrates[6] = {8388608, 10485760, 12582912, 4194304, 6291456, 8388608};

namespace {

// The rear camera's id in the recorder parameters ("rear-camera-id"): the
// recorder names it in a media-data timeout.
constexpr int kRearCameraId = 1;
const char* const kAdasTableFile = "/mnt/extsd/AdasTable.txt";
// Two marker bytes, two version fields of six and four bytes of channel text: 2 + 6 + 6 + 4 = 18.
constexpr int kUserDataSize = 18;
// The same rate is given when the recorder is created and again at each start, so it is kept in
// one place.
const char* const kRearBitrate = "4194304";

// The clock is read once and then split, so date and time cannot come from different sides of
// midnight. The zero-padded fields make names with one prefix sort by time.
QString fileName(const char* prefix, const char* folder, int cameras) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    char name[128];
    std::snprintf(name, sizeof(name), "%s/%s_%04d%02d%02d_%02d%02d%02d_%d.%s", folder, prefix, d.year(), d.month(),
                  d.day(), t.hour(), t.minute(), t.second(), cameras, "avi");
    return QString::fromLatin1(name);
}

// The first six characters of a version text, zero bytes after a shorter one.
void putField(char* dst, const QString& text) {
    // Copies no more than the text has: "1.2" fills three bytes and leaves the other three alone.
    // The zeros after it come from InitRecord's memset, which therefore has to run first.
    const QByteArray bytes = text.toLatin1().left(6);
    std::memcpy(dst, bytes.constData(), size_t(bytes.size()));
}

// Library queries answer with a number; zero and negative results both count as no, so a failed
// query is not mistaken for a running object.
bool isTrue(int queryResult) { return queryResult > 0; }

} // namespace

// Creates the timers and connects them, but starts none. The callback timer is started by the
// preview worker through a queued call, and the others by the code that needs them.
CQuenorCtrl::CQuenorCtrl(QObject* parent)
    : QObject(parent), m_pWaitPopup(nullptr), m_bEnableRearCam(false), m_pAdasModeTimer(nullptr),
      m_pLanePosTimer(nullptr), m_nRecMode(0), m_bMotionDetect(false), m_bAdasTable(false), bEventBlock(false),
      m_bInitialized(false), m_pCallbackTimer(nullptr), m_bAdasEnabled(false), m_bRecordFault(false),
      m_pWatchdogTimer(nullptr), m_UserData{}, m_nAdasModeSet(1), m_nAdasMode(1), m_sVanishLine(0),
      m_cVanishOk(0), m_nVanishWidth(0), m_nVanishHeight(0), m_bAdasCalib(false), m_bAdasSaved(false),
      m_bNightMode(false), m_bAdasYellow(false), m_nCarNum(0), m_nLaneWarn(0), m_pFvsaCheckTimer(nullptr), m_pCalls(&QuenorLibCalls()) {
    MotionDetectTime.start();
    nTmpCheckTime = 0;
    nCheckTime = 0;
    m_pWatchdogTimer = new QTimer(this);
    m_pAdasModeTimer = new QTimer(this);
    m_pLanePosTimer = new QTimer(this);
    m_pCallbackTimer = new QTimer(this);
    m_pFvsaCheckTimer = new QTimer(this);
    // The FVSA check runs once, two seconds after the motion that started it; a further start
    // within that time begins the two seconds again.
    m_pFvsaCheckTimer->setSingleShot(true);
    m_pFvsaCheckTimer->setInterval(2000);
    connect(m_pFvsaCheckTimer, &QTimer::timeout, this, &CQuenorCtrl::FVSAWarning);
    connect(m_pWatchdogTimer, &QTimer::timeout, this, &CQuenorCtrl::WatchdogSlot);
    connect(m_pAdasModeTimer, &QTimer::timeout, this, &CQuenorCtrl::SetADASMode);
    connect(m_pLanePosTimer, &QTimer::timeout, this, &CQuenorCtrl::ResetLanePos);
    connect(m_pCallbackTimer, &QTimer::timeout, this, &CQuenorCtrl::ObserverCBSlot);
    // The calibration file is looked for at set-up (InitQuenor): the global
    // controller is built before main, when the board root is not fixed yet.
}

CQuenorCtrl::~CQuenorCtrl() = default;

// A null pointer brings back the library's own calls, so m_pCalls is valid at any time. The object
// passed in is not owned and must outlive its use here.
void CQuenorCtrl::SetCalls(CQuenorCalls* calls) { m_pCalls = calls ? calls : &QuenorLibCalls(); }

QString CQuenorCtrl::RecFileName(int cameras) {
    return fileName(cardlayout::kDrivingPrefix, cardlayout::kDrivingFolder, cameras);
}

QString CQuenorCtrl::ClipFileName(bool event, int cameras) {
    return event ? fileName(cardlayout::kEventPrefix, cardlayout::kEventFolder, cameras)
                 : fileName(cardlayout::kParkingPrefix, cardlayout::kParkingFolder, cameras);
}

// Chooses the front camera's rate. With bFrontHD set, quality 1 and a rear camera, the index is 1
// + 3 = 4 and the rate 6291456; in the other table the same index gives 9437184. A quality outside
// 0 to 2 is taken as 2, which keeps the index within the six entries.
int CQuenorCtrl::FrontBitrate(bool frontHD, int quality, bool rear) {
    if (quality < 0 || quality > 2) {
        cDebug(33, "REC Video Qulity %d out of range, recorded as 2", quality);
        quality = 2;
    }
    const int index = quality + 3 * (rear ? 1 : 0);
    return frontHD ? g_HDfrontbitrates[index] : g_FHDfrontbitrates[index];
}

// ---------------------------------------------------------------------------
// Set-up

int CQuenorCtrl::InitQuenor() {
    // The name is set here and only checked for existence; m_bAdasTable remembers the answer.
    m_AdasTableFile.setFileName(boardroot::path(QLatin1String(kAdasTableFile)));
    m_bAdasTable = m_AdasTableFile.exists();

    m_SystemParams["isp-camera-id"] = "0";
    m_SystemParams["lcd-dpi-x"] = "166.013071";
    m_SystemParams["lcd-dpi-y"] = "166.013071";
    m_SystemParams["fb0-hlayer"] = "8";
    m_SystemParams["system-font-size"] = "9";
    m_SystemParams["system-font-path"] = "/mnt/extsd/fonts/GenBasR.ttf";
    const int ret = Calls().initialize(m_SystemParams);
    // RunQuenor looks at this flag: after a failed initialisation it returns -1 at once, and the
    // worker reports that through ThreadStop.
    if (ret >= 0)
        m_bInitialized = true;
    else
        qWarning("\r\n Can not initialize : %d \r\n", ret);
    return ret;
}

int CQuenorCtrl::InitCamera() {
    // The flag called HD stands for 720p and its absence for 1080p. InitRecord makes the same
    // choice for the front recording, and the two have to agree.
    const bool hd = g_Log.bFrontHD;
    m_CameraParams["front-camera-id"] = "0";
    // The smaller picture gets eight capture buffers, the larger one six.
    m_CameraParams["front-capture-buffers"] = hd ? "8" : "6";
    m_CameraParams["front-capture-resolution"] = hd ? "720p" : "1080p";
    m_CameraParams["front-fps"] = "30";
    m_CameraParams["rear-camera-id"] = "1";
    m_CameraParams["rear-capture-buffers"] = "8";
    m_CameraParams["rear-capture-resolution"] = "720p";
    m_CameraParams["rear-fps"] = "30";
    const int ret = Calls().configCameras(m_CameraParams);
    cDebug(32, "configCameras(%d) in InitCamera()", ret);
    return ret;
}

// Only fills the map; CreateOject hands it to the library, so a change made after that has no
// effect on the existing preview.
void CQuenorCtrl::InitPreview() {
    m_PreviewParams["front-camera-id"] = "0";
    m_PreviewParams["rear-camera-id"] = "1";
    m_PreviewParams["rotation"] = "90";
    m_PreviewParams["front-subchannel-rotation"] = "90";
    m_PreviewParams["text-font-size"] = "21";
    m_PreviewParams["text-font-face"] = "Serif";
    m_PreviewParams["text-fore-argb"] = "255,255,255";
    m_PreviewParams["text-back-argb"] = "128,0,0,0";
    m_PreviewParams["text-horz-align"] = "center";
    m_PreviewParams["text-vert-align"] = "bottom";
    // Motion detection belongs to the parked state, so it starts enabled only with ACC off.
    m_PreviewParams["enable-motion-detect"] = g_Log.bACC ? "0" : "1";
    m_PreviewParams["motion-detect-fps"] = "6";
}

void CQuenorCtrl::InitPlayer() {
    m_PlayerParams["rotation"] = "90";
    m_PlayerParams["text-fore-argb"] = "255,255,255";
    m_PlayerParams["text-back-argb"] = "128, 0,0,0";
}

void CQuenorCtrl::InitRecord() {
    quenor::Parameters& p = m_RecorderParams;
    p["front-camera-id"] = "0";
    p["front-fps"] = "30";
    p["rear-camera-id"] = "1";
    p["rear-fps"] = "30";
    p["file-prefix"] = "REC-";
    p["file-duration-secs"] = "60";
    p["max-files"] = "0";
    p["delete-oldest-file-on-max-files"] = "1";
    p["file-extension"] = "avi";
    p["avi-strd-size-max"] = "122880";

    std::memset(m_UserData, 0, sizeof(m_UserData));
    m_UserData[0] = '$';
    m_UserData[1] = 'I';
    putField(m_UserData + 2, g_SettingInfo.m_strVerProduct);
    putField(m_UserData + 8, g_SettingInfo.m_strVerSW);
    SetUserDataChannel();

    p["front-resolution"] = g_Log.bFrontHD ? "720p" : "1080p";
    m_bEnableRearCam = RearCamWanted(false);
    p["front-bitrate"] =
        std::to_string(FrontBitrate(g_Log.bFrontHD, g_SettingInfo.m_nVideoQuality, m_bEnableRearCam));
    p["front-h264-profile"] = "high";
    p["front-h264-level"] = "level42";
    p["front-h264-keyframe-interval"] = "15";
    p["front-h264-enable-cabac"] = "1";
    p["front-h264-min-qp"] = "24";
    p["front-h264-max-qp"] = "34";
    p["front-h264-enable-fixqp"] = "0";
    p["front-h264-fix-iqp"] = "28";
    p["front-h264-fix-pqp"] = "33";
    p["rear-resolution"] = "720p";
    p["rear-bitrate"] = kRearBitrate;
    p["rear-h264-profile"] = "main";
    p["rear-h264-level"] = "level42";
    p["rear-h264-enable-cabac"] = "1";
    p["rear-h264-min-qp"] = "10";
    p["rear-h264-keyframe-interval"] = "15";
    p["rear-h264-max-qp"] = "45";
    p["rear-h264-enable-fixqp"] = "0";
    p["rear-h264-fix-iqp"] = "30";
    p["rear-h264-fix-pqp"] = "33";
    p["snd-card"] = "0";
    p["snd-dev"] = "0";
    p["snd-input-channels"] = "1";
    p["snd-input-sample-size"] = "16";
    p["snd-input-sampling-rate"] = "22050";
    p["text-font-size"] = "21";
    p["text-font-face"] = "Serif";
    p["text-fore-argb"] = "255,255,255";
    p["text-back-argb"] = "128,0,0,0";
    p["text-horz-align"] = "right";
    p["text-vert-align"] = "bottom";
    p["text2-font-size"] = "21";
    p["text2-font-face"] = "Serif";
    p["text2-fore-argb"] = "255,255,255";
    p["text2-back-argb"] = "128,0,0,0";
    p["text2-horz-align"] = "right";
    p["text2-vert-align"] = "top";
    p["front-osd-font-size"] = "10";
    p["rear-osd-font-size"] = "0";
    p["osd-font-face"] = "Serif";
    p["osd-text-color"] = "255,128,0";
    p["osd-horz-align"] = "left";
    p["osd-vert-align"] = "bottom";
    p["osd-font-path"] = "/system/app/Ma/lib/fonts/c0419bt_.pfb";
    p["rear-media-wait-timeout-secs"] = "3";
    p["rear-media-wait-timeout-notify-oneshot"] = "1";
    p["front-media-wait-timeout-secs"] = "3";
    p["front-media-wait-timeout-notify-oneshot"] = "1";
}

void CQuenorCtrl::InitObserver(RUN_OBSERVER which) {
    switch (which) {
    case OBSERVER_REC:
        m_RecObserver = std::make_shared<CRecObserver>(this);
        break;
    case OBSERVER_PLAYER:
        m_PlayerObserver = std::make_shared<CPlayerObserver>(this);
        break;
    case OBSERVER_ALL:
        m_RecObserver = std::make_shared<CRecObserver>(this);
        m_PlayerObserver = std::make_shared<CPlayerObserver>(this);
        m_PreviewObserver = std::make_shared<CPreviewObserver>(this);
        break;
    }
}

// Builds the objects in the order they depend on each other: containers, then preview, recorder
// and player, each from the map its Init method filled. The layout calls in DefaultPreviewer and
// DefaultPlayer need these handles, so they come afterwards.
void CQuenorCtrl::CreateOject() {
    CQuenorCalls& q = Calls();
    m_Fixed = q.createFixed();
    m_LiveWindow = q.createWindow("Live1");
    m_PlayerWindow = q.createWindow("Player1");
    q.containerAdd(m_LiveWindow, m_Fixed);
    q.containerAdd(m_PlayerWindow, m_Fixed);
    m_Screen = q.getDefaultScreen();

    m_Preview = q.createPreview(0, m_PreviewParams);
    if (!m_Preview)
        qWarning("\r\n Error : createPreview ( Func. can not create object ) \r\n");
    // The preview and the player both cover 480 by 320 at the same origin.
    q.setSize(m_Preview, 480, 320);
    // Attached before the preview is first started, so its reports have somewhere to go from the
    // first frame.
    q.setPreviewObserver(m_Preview, m_PreviewObserver);
    q.fixedPut(m_Fixed, m_Preview, 0, 0);
    q.screenAdd(m_Screen, m_LiveWindow);
    MotionDetectOff();

    m_Recorder = q.createRecorder("/mnt/extsd", m_RecorderParams);
    if (!m_Recorder)
        qWarning("\r\n Error : createRecorder ( Func. can not create object ) \r\n");

    m_Player = q.createPlayer(0, m_PlayerParams);
    if (!m_Player)
        qWarning("\r\n Error : createPlayer ( Func. can not create object ) \r\n");
    q.setSize(m_Player, 480, 320);
    q.fixedPut(m_Fixed, m_Player, 0, 0);
    q.screenAdd(m_Screen, m_PlayerWindow);

    // Needs the preview created above.
    SetMotionROI();
}

// Called on the worker's thread and held there until the loop is stopped, so code here must not
// touch state of the GUI thread.
int CQuenorCtrl::RunQuenor() {
    if (!m_bInitialized)
        return -1;
    return Calls().run();
}

// Does nothing: the loop, the library and the handles are released in CPreviewThread::thrdStop,
// before the worker's destructor calls this.
int CQuenorCtrl::DestoryQuenor() { return 0; }

// ---------------------------------------------------------------------------
// Preview and continuous recording

void CQuenorCtrl::SetUserDataChannel() {
    // Writes exactly four characters without a terminating zero, which fill bytes 14 to 17, the
    // end of the block. It is repeated before each recording and clip, because the rear camera may
    // have changed since the last one.
    std::memcpy(m_UserData + 14, m_bEnableRearCam ? "CH:2" : "CH:1", 4);
}

void CQuenorCtrl::MotionDetectOff() {
    cDebug(32, "CQuenorCtrl::SetEnableMotionDetect(%d)", 0);
    // The library is called only when detection is on. Clearing the flag also matters to
    // ObserverCBSlot, which drops motion reports still queued from before.
    if (m_bMotionDetect) {
        Calls().previewEnableMotionDetect(m_Preview, false);
        m_bMotionDetect = false;
    }
}

// The rear camera is recorded when it is attached and two channels are set,
// unless it rebooted the board for giving no picture a short while ago: then
// the board records without it until that hold ends (deadcamera.h).
bool CQuenorCtrl::RearCamWanted(bool bTrace) const {
    if (!g_SystemFn.bAttachedRear || g_SettingInfo.m_nVideo_Channel != 2)
        return false;
    if (deadcamera::recent() != kRearCameraId)
        return true;
    if (bTrace)
        cDebug(31, "rear camera left out: it gave no picture before the last reboot");
    return false;
}

void CQuenorCtrl::UpdateRearCam(bool bTrace) {
    m_bEnableRearCam = RearCamWanted(bTrace);
    if (bTrace) {
        cDebug(32, "m_bEnableRearCam = %d, g_SystemFn.bAttachedRear = %d", int(m_bEnableRearCam),
               int(g_SystemFn.bAttachedRear));
        cDebug(32, "g_SettingInfo.m_nVideo_Channel = %d", g_SettingInfo.m_nVideo_Channel);
    }
    if (!m_bEnableRearCam && (g_SettingInfo.m_nPIPmode == REAR_ONLY_MODE || g_SettingInfo.m_nPIPmode == PIP_MODE)) {
        g_SettingInfo.m_nPIPmode = FRONT_ONLY_MODE;
        cDebug(32, "StartRecordAndPreview FRONT_ONLY_MODE");
    }
    cDebug(32, "StartRecordAndPreview m_nPIPmode = %d", g_SettingInfo.m_nPIPmode);
}

// Shows the preview without recording. The watchdog is armed before the first library call and
// disarmed at the end, as no recorder reports will come to re-arm it. If previewStart fails, the
// method returns with it still armed, and the board restarts when it expires.
int CQuenorCtrl::StartPreview() {
    CQuenorCalls& q = Calls();
    cDebug(32, "SetWatchdogTimer - 0006");
    SetWatchdogTimer(true, true);
    UpdateRearCam(false);

    const bool adas = g_Log.bACC && g_SettingInfo.m_nADASSensitivity > 0;
    if (!isTrue(q.previewIsRunning(m_Preview))) {
        if (adas)
            PrepareAdasPreview();
        // The preview is placed in its container first and started second; stopping reverses this.
        q.fixedPut(m_Fixed, m_Preview, 0, 0);
        const int ret = q.previewStart(m_Preview);
        if (ret != 0)
            return ret;
        cDebug(31, "previewStart g_Log.bACC(%d), g_SettingInfo.m_bNightVision(%d)", int(g_Log.bACC),
               int(g_SettingInfo.m_bNightVision));
        // Night mode is forced off while ACC is on and follows the user's setting only when
        // parked.
        SetNightVision(g_Log.bACC ? false : g_SettingInfo.m_bNightVision);
    }
    SetAdasEnabled(adas);
    SetPreviewScreenMode(g_SettingInfo.m_nPIPmode);
    cDebug(32, "SetWatchdogTimer - 0007");
    SetWatchdogTimer(false, false);
    return 0;
}

// Puts the preview on screen and starts it with the sensor's night mode for
// this ACC state; false, with nothing started, once a shutdown has begun.
bool CQuenorCtrl::PutAndStartPreview(bool nightVision) {
    CQuenorCalls& q = Calls();
    q.fixedPut(m_Fixed, m_Preview, 0, 0);
    cDebug(32, "=====   g_SystemFn.bSystemDestory = %d", int(g_SystemFn.bSystemDestory));
    // Checked right before the start, so a shutdown that began meanwhile does not get a camera
    // running again.
    if (g_SystemFn.bSystemDestory)
        return false;
    // A preview that fails to start skips the night mode but still returns true, so the caller
    // goes on to recording.
    if (q.previewStart(m_Preview) == 0) {
        cDebug(32, "previewStart g_Log.bACC(%d), g_SettingInfo.m_bNightVision(%d)", int(g_Log.bACC),
               int(g_SettingInfo.m_bNightVision));
        SetNightVision(nightVision);
    }
    return true;
}

// Starts the preview if needed, then the recorder, in the form the ACC state asks for. The result
// is -1 when the recorder already runs and the library's code when its start fails. A 0 stands for
// an accepted start, one put off until the last stop is reported, or one given up for a shutdown,
// so it does not prove that recording runs.
int CQuenorCtrl::StartRecordAndPreview() {
    CQuenorCalls& q = Calls();
    // A start while the recorder runs is refused before anything changes: in
    // particular the watchdog keeps the interval of the recorder's last
    // report, where a fresh 10-second start guard would reboot a healthy
    // recording.
    if (isTrue(q.isRecorderRecording(m_Recorder))) {
        cDebug(31, "isRecorderRecording true");
        return -1;
    }
    // The last recording's files are still being closed: this start is made
    // when the recorder reports its stop, and the screen does not wait.
    if (m_bStopPending) {
        cDebug(32, "StartRecordAndPreview after the stop's report");
        m_bStartAfterStop = true;
        return 0;
    }
    cDebug(32, "SetWatchdogTimer - 0008");
    SetWatchdogTimer(true, true);
    q.SetGSensorPower(true, 3);
    UpdateRearCam(true);

    const bool acc = g_Log.bACC;
    const bool adas = g_SettingInfo.m_nADASSensitivity > 0;
    if (acc) {
        if (!isTrue(q.previewIsRunning(m_Preview))) {
            if (adas)
                PrepareAdasPreview();
            if (!PutAndStartPreview(false))
                return 0;
        }
        // With ACC on, driver assistance is prepared before the preview starts and enabled after
        // it.
        SetAdasEnabled(adas);
        if (adas) {
            // Starting the lane clock here also keeps LaneWarning silent for the first three
            // seconds.
            m_LaneTimer.start();
            m_FvsaTimer.start();
            // Repeats SetADASMode once a second until StopRecordAndPreview stops the timer.
            m_pAdasModeTimer->start(1000);
        }
    } else {
        // Parked, the same preview watches for motion instead, and driver assistance is switched
        // off below.
        SetEnableMotionDetect(true);
        if (!isTrue(q.previewIsRunning(m_Preview))) {
            if (!PutAndStartPreview(g_SettingInfo.m_bNightVision))
                return 0;
        }
        SetAdasEnabled(false);
    }
    SetPreviewScreenMode(g_SettingInfo.m_nPIPmode);

    // The block is passed as the recording's header, so its channel text must be right before
    // startRecording.
    SetUserDataChannel();
    int err = q.enableRearCameraRecording(m_Recorder, m_bEnableRearCam);
    cDebug(32, "enableRearCameraRecording err = %d", err);
    err = q.enableSoundRecording(m_Recorder, true);
    cDebug(32, "enableSoundRecording err = %d", err);

    cDebug(32, "=====   startRecording  bAcc = %d", int(acc));
    // Sends just the entries that a changed setting or rear camera can affect; the rest stays as
    // InitRecord set it.
    quenor::Parameters change;
    change["front-bitrate"] =
        std::to_string(FrontBitrate(g_Log.bFrontHD, g_SettingInfo.m_nVideoQuality, m_bEnableRearCam));
    change["rear-resolution"] = "720p";
    change["rear-bitrate"] = kRearBitrate;
    err = q.changeRecorderParameters(m_Recorder, change);
    cDebug(32, "changeRecorderParameters err = %d", err);
    // Asked again after the preview and the parameters, as a shutdown may have begun since the
    // first check.
    if (g_SystemFn.bSystemDestory)
        return err;

    const int ret = q.startRecording(m_Recorder, m_RecObserver, nullptr, !acc, m_UserData, kUserDataSize);
    if (ret == 0) {
        cDebug(32, "startRecording success");
        // Every accepted start owes one stop report; ObserverCBSlot takes it off the count again.
        ++m_nStopReportsDue;
        // Stays set until the recorder reports. A missing source or an encoder error that arrives
        // meanwhile is then treated as a failed start.
        m_bStartPending = true;
        // The stop that came before silenced the text track and stream data;
        // whoever restarts recording (a screen, the calibration, an ACC
        // change) gets them back with it.
        g_Log.bRecordStopped = false;
        return 0;
    }
    cDebug(31, "startRecording err = %d", ret);
    RecordStartFailed();
    return ret;
}

// Undoes what the start switched on: G-sensor power, motion detection, driver assistance and the
// preview. The fault flag also stops text and stream data from being sent to the recorder. The
// watchdog is left running on purpose of the start sequence: it is what restarts the board.
void CQuenorCtrl::RecordStartFailed() {
    CQuenorCalls& q = Calls();
    m_bRecordFault = true;
    q.SetGSensorPower(false, 3);
    MotionDetectOff();
    SetAdasEnabled(false);
    if (isTrue(q.previewIsRunning(m_Preview))) {
        q.fixedRemove(m_Fixed, m_Preview);
        q.previewStop(m_Preview);
    }
}

// Stops both and makes sure nothing brings them back: a start waiting for an earlier stop is
// dropped first. The watchdog is disarmed because no reports will follow to re-arm it. The
// recorder closes its files later, so the result tells only whether the stop was accepted.
int CQuenorCtrl::StopRecordAndPreview() {
    CQuenorCalls& q = Calls();
    m_bStartAfterStop = false;
    if (m_pAdasModeTimer->isActive())
        m_pAdasModeTimer->stop();
    cDebug(32, "SetWatchdogTimer - 0009");
    SetWatchdogTimer(false, false);
    q.SetGSensorPower(false, 3);
    MotionDetectOff();
    // The preview may not exist, for example after a failed creation, while the recorder still has
    // to be stopped.
    if (m_Preview) {
        SetAdasEnabled(false);
        if (isTrue(q.previewIsRunning(m_Preview))) {
            q.fixedRemove(m_Fixed, m_Preview);
            q.previewStop(m_Preview);
        }
    }
    const int ret = StopRecord();
    m_nRecMode = 0;
    // From now on RecTextOSD and RecFileUserdataInfo send nothing, until an accepted start clears
    // the flag.
    g_Log.bRecordStopped = true;
    cDebug(32, "CPreviewThread::Stop_Record()");
    return ret;
}

void CQuenorCtrl::CardInserted() {
    Calls().recorderCardInserted(m_Recorder);
}

// Ends clips before the continuous recording. Errors from stopping a clip are traced and do not
// keep the recording itself from being stopped; the result is that of the last call, or -1 without
// a recorder.
int CQuenorCtrl::StopRecord() {
    CQuenorCalls& q = Calls();
    cDebug(32, "StopRecord()");
    if (!m_Recorder) {
        cDebug(31, "RecorderObj = 0");
        return -1;
    }
    if (isTrue(q.isEventRecording(m_Recorder))) {
        const int err = q.stopEventRecording(m_Recorder);
        cDebug(31, "CPreviewThread::stopEventRecording() err = %d", err);
    }
    if (isTrue(q.isMotionRecording(m_Recorder))) {
        const int err = q.stopMotionRecording(m_Recorder);
        cDebug(31, "CPreviewThread::stopMotionRecording() err = %d", err);
    }
    const int err = q.stopRecording(m_Recorder);
    cDebug(31, "CPreviewThread::Stop_Record() err = %d", err);
    // Only an accepted stop will be reported. Were the flag set after a refused one, later starts
    // would be put off for a report that may not come.
    if (err == 0) {
        m_bStopPending = true;
        // The stop supersedes a start the recorder has not reported yet.
        m_bStartPending = false;
    }
    return err;
}

// ---------------------------------------------------------------------------
// Clips

int CQuenorCtrl::StartEventRec() {
    // One event clip runs at a time; a second request gets -1 and leaves mode and count alone.
    CQuenorCalls& q = Calls();
    if (isTrue(q.isEventRecording(m_Recorder))) {
        cDebug(31, "isEventRecording");
        return -1;
    }
    SetUserDataChannel();
    const QString name = ClipFileName(true, m_bEnableRearCam ? 2 : 1);
    // Remembered so that ClipNotStarted can return to it.
    const int modeBefore = m_nRecMode;
    const int ret = q.startEventRecording(m_Recorder, name.toStdString(), m_UserData, kUserDataSize);
    // Event mode only for a clip that really runs: a refused start must not
    // leave the live view showing one. The recorder makes the clip's file on
    // its own thread, so a clip it took on may still turn out not to start:
    // its start report then takes back the mode and the count set here. They
    // are set now because the ACC-on screen reads the count at once.
    if (ret == 0) {
        m_nModeBeforeEvent = modeBefore;
        // Clips are counted only while parked, and this flag tells ClipNotStarted whether there is
        // one to take back.
        m_bEvtCounted = !g_Log.bACC;
        // Mode 4 stands for an event clip; the running recording is 1 with ACC on and 2 with ACC
        // off.
        m_nRecMode = 4;
        if (m_bEvtCounted)
            ++g_Log.m_nEvtFileNum;
        return 0;
    }
    cDebug(31, "startEventRecording Error !!");
    return ret;
}

int CQuenorCtrl::StartMotionRec() {
    // Motion clips belong to the parked state, so with ACC on the request is refused. The mode is
    // left to MotionTrigger and the start report.
    CQuenorCalls& q = Calls();
    if (g_Log.bACC)
        return -1;
    if (isTrue(q.isMotionRecording(m_Recorder))) {
        cDebug(31, "isMotionRecording");
        return -1;
    }
    SetUserDataChannel();
    const QString name = ClipFileName(false, m_bEnableRearCam ? 2 : 1);
    const int ret = q.startMotionRecording(m_Recorder, name.toStdString(), m_UserData, kUserDataSize);
    if (ret == 0)
        return 0;
    cDebug(31, "startMotionRecording Error !!");
    return ret;
}

// The recorder took a clip on but could not make its file (no room, a folder
// that cannot be made). An event clip's start is taken back: the parked count
// loses it, and event mode goes back to the mode before the start unless
// another report changed it since.
void CQuenorCtrl::ClipNotStarted(bool event, int reason) {
    // Parked with mode 2 and a count of 5, an event start gives mode 4 and count 6; this report
    // brings back 5 and 2.
    cDebug(31, "%s clip not started, reason: %d(%s)", event ? "Event" : "Motion", reason,
           quenor::mediaReportReasonString(reason));
    // Nothing to undo for a motion clip: it is not counted, and the mode MotionTrigger sets is
    // also the parked mode.
    if (!event)
        return;
    if (m_bEvtCounted && g_Log.m_nEvtFileNum > 0)
        --g_Log.m_nEvtFileNum;
    // Cleared so that a second report of this kind cannot lower the count again.
    m_bEvtCounted = false;
    // Event mode with no event clip running is never right: a start made
    // while a failing one still showed it goes back to the recording mode.
    if (m_nRecMode == 4 && !isTrue(Calls().isEventRecording(m_Recorder)))
        m_nRecMode = m_nModeBeforeEvent != 4 ? m_nModeBeforeEvent : g_Log.bACC ? 1 : 2;
}

void CQuenorCtrl::MotionTrigger(int camera) {
    CQuenorCalls& q = Calls();
    // A clip of either kind already covers the moment, so further motion is ignored until it ends.
    if (isTrue(q.isEventRecording(m_Recorder)) || isTrue(q.isMotionRecording(m_Recorder)))
        return;
    cDebug(32, "[App] Motion from camera #%d detected\r\n", camera);
    if (StartMotionRec() == 0)
        m_nRecMode = 2;
}

// ---------------------------------------------------------------------------
// Playback

void CQuenorCtrl::DefaultPlayer() {
    // The small picture is half as wide and half as high as the 480 by 320 area, and hidden to
    // begin with. DefaultPreviewer sets the preview the same way.
    CQuenorCalls& q = Calls();
    q.playerSetPIPSize(m_Player, 240, 160);
    q.playerAlignPIPSurface(m_Player, 1, 2);
    q.playerShowPIPSurface(m_Player, false);
}

// An empty path returns 0 without touching the player. bChange tells that playback moves on to
// another file, which ChangeFile then announces; a start that returns -1 is announced as
// playfinish(true) instead.
int CQuenorCtrl::StartPlayer(QString path, bool bChange) {
    if (path.isEmpty())
        return 0;
    CQuenorCalls& q = Calls();
    // Kept in a local, as constData() points into it and both the start and the trace use it.
    const QByteArray file = path.toLocal8Bit();
    const int ret = q.playerStart(m_Player, file.constData(), m_PlayerObserver, nullptr);
    q.playerSwapVideoSurfaces(m_Player, 0, -1);
    cDebug(32, "StartPlayer path : %s, err = %d", file.constData(), ret);
    if (ret == -1) {
        cDebug(32, "PlayerPopupShow()");
        emit playfinish(true);
    } else if (bChange) {
        emit ChangeFile();
    }
    return ret;
}

int CQuenorCtrl::StopPlayer() {
    CQuenorCalls& q = Calls();
    // Playing and paused are separate answers, so both are asked; a paused player has to be
    // stopped too.
    if (isTrue(q.playerIsPlaying(m_Player)) || isTrue(q.playerIsPaused(m_Player))) {
        cDebug(32, "CQuenorCtrl::StopPlayer()");
        return q.playerStop(m_Player);
    }
    return 0;
}

int CQuenorCtrl::PausePlayer() {
    CQuenorCalls& q = Calls();
    // Returns 0 without a call when nothing plays, so pausing twice does no harm.
    return isTrue(q.playerIsPlaying(m_Player)) ? q.playerPause(m_Player) : 0;
}

int CQuenorCtrl::ResumePlayer() {
    CQuenorCalls& q = Calls();
    return isTrue(q.playerIsPaused(m_Player)) ? q.playerResume(m_Player) : 0;
}

void CQuenorCtrl::ChangePlayerScreen(bool bFront) {
    CQuenorCalls& q = Calls();
    cDebug(32, "ChangePlayerScreen bFront = %d", int(bFront));
    std::vector<quenor::ui::video_track_t> tracks;
    q.playerGetVideoTracks(m_Player, tracks);
    // With fewer than two tracks there is no other picture to switch to, so the screen stays as it
    // is.
    if (tracks.size() < 2) {
        cDebug(32, "ChangePlayerScreen size = %d", int(tracks.size()));
        return;
    }
    // Track 0 is the front picture and track 1 the other; -1 leaves the small picture unused.
    const int err = q.playerSwapVideoSurfaces(m_Player, bFront ? 0 : 1, -1);
    cDebug(32, "ChangePlayerScreen err = %d", err);
}

void CQuenorCtrl::PlayerPopupShow() {
    cDebug(32, "PlayerPopupShow()");
    emit playfinish(true);
}

// ---------------------------------------------------------------------------
// Layouts

void CQuenorCtrl::DefaultPreviewer() {
    CQuenorCalls& q = Calls();
    int ret = q.previewSetPIPSize(m_Preview, 240, 160);
    cDebug(32, "previewSetPIPSize(%d) in DefaultPreview()", ret);
    ret = q.previewAlignPIPSurface(m_Preview, 1, 2);
    cDebug(32, "previewAlignPIPSurface(%d) in DefaultPreview()", ret);
    ret = q.previewShowPIPSurface(m_Preview, false);
    cDebug(32, "previewShowPIPSurface(%d) in DefaultPreview()", ret);
}

// Stores the mode as the current setting and applies it: first which camera fills the screen, then
// which streams are shown. An unknown mode is stored but changes nothing on screen.
void CQuenorCtrl::SetPreviewScreenMode(int mode) {
    CQuenorCalls& q = Calls();
    g_SettingInfo.m_nPIPmode = mode;
    switch (mode) {
    case FRONT_ONLY_MODE:
        q.previewSwapSurfaces(m_Preview, 0, -1);
        q.previewShowCameraStream(m_Preview, 1, false);
        q.previewShowCameraStream(m_Preview, 0, true);
        break;
    case REAR_ONLY_MODE:
        q.previewSwapSurfaces(m_Preview, 1, -1);
        q.previewShowCameraStream(m_Preview, 1, true);
        q.previewShowCameraStream(m_Preview, 0, false);
        break;
    case PIP_MODE:
        // Front camera on the whole area, rear camera in the small picture, so both streams are
        // shown.
        q.previewSwapSurfaces(m_Preview, 0, 1);
        q.previewShowCameraStream(m_Preview, 1, true);
        q.previewShowCameraStream(m_Preview, 0, true);
        break;
    default:
        break;
    }
}

// Steps to the next layout. It counts upwards and wraps from PIP_MODE to FRONT_ONLY_MODE, so it
// relies on PIP_MODE being the highest mode. If the rear camera has gone while a layout shows it,
// the step leads straight back to the front camera.
void CQuenorCtrl::ChangePreviewScreen() {
    const int mode = g_SettingInfo.m_nPIPmode;
    if ((mode == REAR_ONLY_MODE || mode == PIP_MODE) && !m_bEnableRearCam) {
        g_SettingInfo.m_nPIPmode = FRONT_ONLY_MODE;
        cDebug(32, "StartRecordAndPreview FRONT_ONLY_MODE");
        SetPreviewScreenMode(FRONT_ONLY_MODE);
        return;
    }
    const int next = (mode >= 0 && mode < PIP_MODE) ? mode + 1 : FRONT_ONLY_MODE;
    cDebug(32, "ChangePreviewScreen m_nPIPmode = %d", next);
    SetPreviewScreenMode(next);
}

// ---------------------------------------------------------------------------
// Text track and stream data

void CQuenorCtrl::RecTextOSD(QString text) {
    // After a fault or a stop there is no recording to write to.
    if (m_bRecordFault || g_Log.bRecordStopped)
        return;
    const std::string ascii = text.toLatin1().toStdString();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Microseconds: 12 s and 345678901 ns give 12000000 + 345678 = 12345678. The cast comes before
    // the multiplication because a 32-bit value would overflow after about 2147 seconds.
    const int64_t usec = int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    Calls().setRecordingText(m_Recorder, quenor::kTextTrackOsd, ascii, usec);
}

bool CQuenorCtrl::IsScreenStopRec() { return polledRead(g_ShData.bScreenStopRec); }

int CQuenorCtrl::RecFileUserdataInfo(QString data) {
    if (m_bRecordFault || g_Log.bRecordStopped)
        return 0;
    // Converted into a local so that the pointer stays valid during the call. Both overloads pass
    // a time stamp of 0 and return 0 whatever the library answers.
    const QByteArray bytes = data.toLatin1();
    Calls().addRecordingVideoStreamData(m_Recorder, bytes.constData(), bytes.size(), 0);
    return 0;
}

int CQuenorCtrl::RecFileUserdataInfo(void* data, int size) {
    if (m_bRecordFault || g_Log.bRecordStopped)
        return 0;
    Calls().addRecordingVideoStreamData(m_Recorder, data, size, 0);
    return 0;
}

// ---------------------------------------------------------------------------
// Callback queue and watchdog

int CQuenorCtrl::CallObserverSignal(int nObserverType, int nErr, int nParam1, int nParam2) {
    cDebug(32, "ObserverCBSlot--CallObserverSignal : %d, Err : %d", nObserverType, nErr);
    QueueLocker lock(m_QueueLock);
    CBData.append(CallBackQueueData{nObserverType, nErr, nParam1, nParam2});
    cDebug(32, "ObserverCBSlot--CallObserverSignal 11: %d", nObserverType);
    cDebug(32, "ObserverCBSlot--CallObserverSignal 22: %d", CBData.last().nObserverType);
    return 0;
}

// The count holds only for the moment of the call, since a library thread may add a record right
// after the lock is released.
int CQuenorCtrl::PendingCallbacks() {
    QueueLocker lock(m_QueueLock);
    return CBData.size();
}

int CQuenorCtrl::ObserverCBSlot() {
    AdasHandOverSlot();
    CallBackQueueData data;
    {
        // Held only while the record is taken out: reports that arrive while
        // it is handled (also those the handling causes) never wait for us.
        QueueLocker lock(m_QueueLock);
        if (CBData.isEmpty())
            return 0;
        data = CBData.takeFirst();
    }
    cDebug(32, "ObserverCBSlot() - nObserverType : %d", data.nObserverType);
    CQuenorCalls& q = Calls();
    const bool acc = g_Log.bACC;
    switch (data.nObserverType) {
    case CB_REC_STARTED:
        m_bStartPending = false;
        m_nRecMode = acc ? 1 : 2;
        RearmWatchdog("SetWatchdogTimer - 0001");
        q.SetBlinkLED(1, acc ? 1 : 0, 1000, 1, 1, 1000);
        break;
    case CB_REC_STOPPED: {
        if (m_nStopReportsDue > 0)
            --m_nStopReportsDue;
        m_bStartPending = false;
        emit RecorderStopped();
        // Whatever ended it (our stop, or a fault while that stop ran), the
        // recording is over: a start asked for meanwhile is made now.
        const bool asked = m_bStopPending;
        m_bStopPending = false;
        if (data.nErr == quenor::kRecordingErrorStorageFull) {
            m_bRecordFault = true;
            q.SetSendMessage(QStringLiteral("EMC-CHECKSD"));
        } else if (!g_Log.bRecordStopped || g_ShData.bScreenStopRec) {
            // Stopped for a screen or on the way to another mode: the record
            // LED shows the recorder is ready. A stop that nothing restarts
            // (the card went, a stop order) leaves the LEDs as the emergency
            // procedure set them.
            q.SetBlinkLED(1, 0, 1000, 1, 1, 1000);
        }
        // The stop we asked for is done: a start asked for meanwhile goes now.
        if (asked && m_bStartAfterStop) {
            m_bStartAfterStop = false;
            StartRecordAndPreview();
        }
        break;
    }
    case CB_REC_FILE_CHANGED:
        RearmWatchdog("SetWatchdogTimer - 0000");
        break;
    case CB_REC_ERROR:
        if (data.nErr == quenor::kRecordingErrorStorageFull || data.nErr == quenor::kRecordingErrorStorageAccess) {
            m_bRecordFault = true;
            q.SetSendMessage(QStringLiteral("EMC-CHECKSD"));
        } else if (m_bStartPending && (data.nErr == quenor::kRecordingErrorNoSource ||
                                       data.nErr == quenor::kRecordingErrorEncoder)) {
            // The recorder could not start its cameras or encoders: as a
            // start call that failed; the watchdog armed at the start then
            // restarts the board.
            m_bStartPending = false;
            cDebug(31, "startRecording err = %d", data.nErr);
            RecordStartFailed();
        } else if (data.nErr == quenor::kRecordingErrorMediaDataTimeout) {
            cDebug(32, "kRecordingErrorMediaDataTimeout");
            // The recorder restarted the camera's capture already, and the
            // other camera and the sound record on. A board that rebooted for
            // a dead camera minutes ago does not reboot again: it records on
            // without that camera.
            if (deadcamera::recent() >= 0) {
                cDebug(31, "camera %d gave no picture again: no second reboot, recording goes on without it",
                       data.nParam1);
                break;
            }
            if (!deadcamera::note(data.nParam1))
                cDebug(31, "camera %d: the note of its timeout cannot be written", data.nParam1);
            cDebug(32, "CB_REC_ERROR - reboot");
            SaveBeforeReboot();
            g_SystemFn.SetReboot();
        }
        break;
    case CB_REC_EVT_STARTED:
    case CB_REC_MOT_STARTED:
        if (data.nErr != quenor::kReasonNone) {
            ClipNotStarted(data.nObserverType == CB_REC_EVT_STARTED, data.nErr);
            break;
        }
        m_nRecMode = data.nObserverType == CB_REC_EVT_STARTED ? 4 : 2;
        RearmWatchdog("SetWatchdogTimer - 0002");
        q.SetBlinkLED(1, 1, 1000, 1, 1, 300);
        break;
    case CB_REC_EVT_COMPLETED:
    case CB_REC_MOT_COMPLETED:
        cDebug(32, "CB_REC_%d_MOT_COMPLETED - g_Log.bACC(%d)", data.nObserverType, int(acc));
        m_nRecMode = acc ? 1 : 2;
        q.SetBlinkLED(1, acc ? 1 : 0, 1000, 1, 1, 1000);
        break;
    case CB_PREVIEW_MOTION:
        // Reports wait in the queue: one that arrives after the system
        // switched detection off is not acted on.
        if (data.nParam2 == 0 || !m_bMotionDetect)
            break;
        if (!acc) {
            MotionTrigger(data.nParam1);
        } else if (g_SettingInfo.m_bFVSA) {
            SetEnableMotionDetect(false);
            m_pFvsaCheckTimer->start();
            cDebug(32, "[App] FSVA Motion from camera #%d detected\r\n", data.nParam1);
        }
        break;
    case CB_PLAY_STOPPED:
        if (data.nErr == quenor::kPlayerEndOfFile) {
            const QString next = g_ShData.GetNextRecFilePath(true);
            cDebug(32, "player onInfo : %s", qPrintable(next));
            if (!next.isEmpty()) {
                StartPlayer(next, true);
                cDebug(32, "path not Empty ");
            } else {
                cDebug(32, "path Empty");
                emit playfinish(false);
            }
        }
        break;
    case CB_PLAY_ERROR:
        if (data.nErr == quenor::kPlayerErrorSoundOutput)
            q.SetSoundInActive();
        else if (data.nErr == quenor::kPlayerErrorMediaBroken)
            PlayerPopupShow();
        break;
    case CB_ADAS_LANE_LEFT:
    case CB_ADAS_LANE_RIGHT:
        LaneWarning(data.nObserverType);
        break;
    default:
        break;
    }
    return 0;
}

void CQuenorCtrl::LaneWarning(int code) {
    // The warning needs driver assistance running, the lane alarm switched on and a sensitivity
    // other than 0.
    const int sens = g_SettingInfo.m_nADASSensitivity;
    if (!m_bAdasEnabled || g_SettingInfo.m_nADASLaneAlram < 1 || sens == 0)
        return;
    // Before the first lane sound the clock counts as long expired.
    if (m_LaneTimer.isValid() && m_LaneTimer.elapsed() <= 3000)
        return;
    // Below the threshold speed the warning is dropped, but only with a GPS fix; without one the
    // speed is not used and the warning passes.
    if (g_Log.bGPSFix && g_ShData.fSpeed < float(AdasSpeedThreshold()))
        return;
    Calls().PlaySound(112);
    // Starts the pause between sounds: a report 3000 ms later is still silent, one after 3001 ms
    // sounds. Reports dropped above do not extend it.
    m_LaneTimer.start();
    m_nLaneWarn = code == CB_ADAS_LANE_LEFT ? 1 : 2;
    emit AdasRecordsChanged();
}

// A report of the running recorder re-arms the watchdog; one still queued
// when recording was stopped for another screen must not, or the board
// reboots while the user stays on that screen.
void CQuenorCtrl::RearmWatchdog(const char* callPoint) {
    // Bound to a screen's stop and not to bRecordStopped, which covers other stops as well.
    if (g_ShData.bScreenStopRec) {
        cDebug(32, "%s skipped, recording stopped for a screen", callPoint);
        return;
    }
    cDebug(32, "%s", callPoint);
    SetWatchdogTimer(true, false);
}

// Stops a running timer in any case, so each call begins a full interval or leaves the watchdog
// off. With ACC off there is one interval and bFirst makes no difference; with ACC on the first
// start has its own. The timer is not single-shot and keeps firing until it is stopped.
void CQuenorCtrl::SetWatchdogTimer(bool bStart, bool bFirst) {
    cDebug(32, "SetWatchdogTimer");
    if (m_pWatchdogTimer->isActive())
        m_pWatchdogTimer->stop();
    if (!bStart)
        return;
    // The intervals as this build runs them: a sanitizer build's slowdown
    // must not read as a recorder that stopped reporting.
    if (!g_Log.bACC) {
        cDebug(32, "SetWatchdogTimer - ACCOFF_WATCHDOG_TIMER");
        m_pWatchdogTimer->start(int(timescale::scaled(ACCOFF_WATCHDOG_TIMER)));
    } else if (bFirst) {
        cDebug(32, "SetWatchdogTimer - ACCON_FIRST_WATCHDOG_TIMER");
        m_pWatchdogTimer->start(int(timescale::scaled(ACCON_FIRST_WATCHDOG_TIMER)));
    } else {
        cDebug(32, "SetWatchdogTimer - ACCON_WATCHDOG_TIMER");
        m_pWatchdogTimer->start(int(timescale::scaled(ACCON_WATCHDOG_TIMER)));
    }
}

// Reached when no report re-armed the watchdog in time. The backlight goes off first, and the save
// has to come before SetReboot.
int CQuenorCtrl::WatchdogSlot() {
    cDebug(31, "WatchdogSlot");
    g_SystemFn.SetBackLight(false);
    SaveBeforeReboot();
    cDebug(31, "WatchdogSlot - reboot");
    g_SystemFn.SetReboot();
    return 0;
}

qint64 CQuenorCtrl::ParkingClockMSec() const {
    // The parking clock runs only while parked; never started, it adds nothing.
    return m_ParkingElapsed.isValid() ? m_ParkingElapsed.elapsed() : 0;
}

void CQuenorCtrl::SaveBeforeReboot() {
    g_SettingInfo.SaveAlltoFile();
    const qint64 parked = ParkingClockMSec();
    // Kept to recognise a successful save: with 60000 before and 5000 on the clock, the setting
    // must read 65000 afterwards. If it still reads 60000, the clock runs on and the next save
    // includes the 5000.
    const int before = g_SettingInfo.m_nParkingElapsed;
    g_SettingInfo.SaveElapsedTimeForParking(parked);
    // What was saved is counted once: a later save adds only the time after
    // it. A failed write keeps the clock, so nothing is lost.
    if (m_ParkingElapsed.isValid() && g_SettingInfo.m_nParkingElapsed == before + int(parked))
        m_ParkingElapsed.start();
}
