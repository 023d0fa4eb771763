// The main window's reactions to the system's events: launcher messages, the
// ADC thread's readings and accessory detection, the GPS receiver, G-sensor
// impacts and the record LED.
#include "app/mainwindow.h"

#include "base/trace.h"
#include "board/adcthread.h"
#include "board/ledproc.h"
#include "board/seriallistener.h"
#include "board/system.h"
#include "board/workingprocedures.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "launcher/comm.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"
#include "ui/mainscreen.h"
#include "ui/popup.h"
#include "ui/previewscreen.h"
#include "ui/recfilelist.h"
#include "ui/setting.h"
#include "ui/videoplayer.h"

#include <QTimer>

namespace {

constexpr int kGPSDebounceMs = 500;
constexpr int kRearDebounceMs = 1500;
// Also marks where an event came from: StartEventClip compares against it. Sound numbers for
// events must not be 0, because 0 in m_nPendingEventSound means that no clip is waiting.
constexpr int kButtonClipSound = 21;
constexpr int kImpactClipSound = 79;
// The caution sound: a clip that cannot be taken now.
constexpr int kRefusedSound = 28;

} // namespace

// Returns 0 for every code, unknown ones included, so the result does not tell whether a message
// was handled. Once a case has raised bSystemDestory, later messages act differently: a long press
// is ignored, RecordEvent drops its request and CMM_ACC_ON asks for a reboot.
int CMainWindow::RevCommMsg(int code) {
    cDebug(32, "RevCommMsg - %d", code);
    switch (code) {
    case CMM_DISK_DETACH:
        CardRemoved();
        break;
    case CMM_DISK_ATTACH:
        CardInserted();
        break;
    case CMM_READY:
        cDebug(32, "CMM_READY!!");
        g_SystemFn.SetCommObject(m_pComm);
        if (g_SettingInfo.m_nVideo_Channel == 2 && !g_SystemFn.bAttachedRear)
            g_SystemFn.PlaySound(94, true);
        break;
    case CMM_BTN_LONG:
        if (g_SystemFn.bSystemDestory)
            break;
        m_pPreviewScreen->m_pOSDTimer->stop();
        m_pPreviewScreen->SetBtnVisible(false);
        // Settings and the event count are written before the LEDs, the G-sensor events and the
        // accessory output are switched off below.
        g_SettingInfo.SaveAlltoFile();
        g_Log.SaveEVTCntFile();
        g_SystemFn.bSystemDestory = true;
        m_bPopupBlocked = true;
        g_LEDProc.SetDisabledAllLED(true, true);
        SetGSensorEvents(false);
        g_EmergencyWorkProc.UserControl(1);
        g_SystemFn.SetGPIO(GPIO_ACC_OUT, false);
        break;
    case CMM_BTN_SHORT:
        // Only for the trace; RecordEvent makes its own check, so the press is handled the same
        // way whatever is printed here.
        if (!LiveViewInFront()) {
            cDebug(32, "AccInputStatus FindWg setting  =  : %d", int(FindWg(m_pSetting)));
            cDebug(32, "AccInputStatus FindWg list     =  : %d", int(FindWg(m_pRecFileList)));
            cDebug(32, "AccInputStatus FindWg Vidio    =  : %d", int(FindWg(m_pVideoPlayer)));
        }
        RecordEvent(kButtonClipSound);
        break;
    case CMM_ACC_ON:
    case CMM_ACC_OFF: {
        const bool on = code == CMM_ACC_ON;
        // ACC coming back during a shutdown leads to a reboot instead of a resume. Nothing returns
        // here, so the state and the reply below are still handled if the call comes back.
        if (on && g_SystemFn.bSystemDestory) {
            cDebug(32, "[App] CMM_ACC_ON reboot");
            g_SystemFn.SetReboot();
        }
        // A repeated message changes nothing but is still answered below. The new state is stored
        // before ChangeAccMode is called.
        if (g_Log.bACC != on) {
            g_Log.bACC = on;
            // With another screen open the change waits for the live view.
            if (!g_ShData.bScreenStopRec)
                g_EmergencyWorkProc.ChangeAccMode();
        }
        m_pComm->SendMessage(on ? QStringLiteral("LISTENING-ACCON-READY")
                                : QStringLiteral("LISTENING-ACCOFF-READY"));
        break;
    }
    case CMM_ALL_STOP:
        cDebug(32, "[App] CMM_ALL_STOP");
        g_SystemFn.bSystemDestory = true;
        HideForShutdown();
        g_Quenor.SetAdasEnabled(false);
        g_Quenor.StopPlayer();
        g_Quenor.StopRecordAndPreview();
        break;
    case CMM_SHUTDOWN:
        cDebug(32, "[App] CMM_SHUTDOWN");
        g_SystemFn.bSystemDestory = true;
        HideForShutdown();
        g_EmergencyWorkProc.UserControl(1);
        break;
    default:
        break;
    }
    return 0;
}

// The order matters: the flags go up first, so that RecordEvent takes no new clip, then the
// sources of events are switched off, then the media are stopped. The event count and
// SaveBeforeReboot come last, after recording was told to stop.
void CMainWindow::StopForExit() {
    g_SystemFn.bSystemDestory = true;
    m_bPopupBlocked = true;
    m_pPreviewScreen->m_pOSDTimer->stop();
    SetGSensorEvents(false);
    adcthreadoff();
    g_Quenor.SetAdasEnabled(false);
    g_Quenor.StopPlayer();
    g_Quenor.StopRecordAndPreview();
    g_Log.SaveEVTCntFile();
    g_Quenor.SaveBeforeReboot();
}

void CMainWindow::HideForShutdown() {
    hide();
    m_pPreviewScreen->hide();
}

// The temperature and battery checks run on each reading, whether or not the overlay is shown;
// m_bShowOSD decides only about the overlay call, which comes after the new values are set.
void CMainWindow::CalculatedADC(int temperature, float voltage) {
    m_pPreviewScreen->SetVolt(voltage);
    m_pPreviewScreen->SetTemp(temperature);
    g_EmergencyWorkProc.HighTemperature(temperature);
    g_EmergencyWorkProc.LowBattStep(voltage);
    if (m_bShowOSD)
        m_pPreviewScreen->TestAdcOSD();
}

void CMainWindow::DetectInputDevice(int gps, int rear) {
    g_SystemFn.bAttachedRear = rear != 0;
    if (m_bFirstDetect) {
        m_bGpsCur = m_bGpsNew = gps != 0;
        m_bRearCur = m_bRearNew = rear != 0;
        m_bFirstDetect = false;
        g_Log.bGPSDevice = gps != 0;
        return;
    }
    const bool rearNow = rear != 0;
    if (rearNow != m_bRearCur && rearNow != m_bRearNew) {
        m_bRearNew = rearNow;
        m_pRearDataTimer->start(kRearDebounceMs);
    }
    const bool gpsNow = gps != 0;
    if (gpsNow != m_bGpsCur) {
        m_bGpsNew = gpsNow;
        m_pGPSDataTimer->start(kGPSDebounceMs);
    }
    g_Log.bGPSDevice = gps != 0;
}

// Stopping the timer first makes each start count once; the log entry is written only when the
// state really changed.
void CMainWindow::SetRearData() {
    m_pRearDataTimer->stop();
    if (m_bRearNew == m_bRearCur)
        return;
    g_Log.SaveLogFile(m_bRearNew ? "POFF4 " : "POFF5 ");
    m_bRearCur = m_bRearNew;
}

void CMainWindow::SetGPSData() {
    m_pGPSDataTimer->stop();
    cDebug(32, "SetGPSData()");
    if (m_bGpsNew == m_bGpsCur)
        return;
    m_bGpsCur = m_bGpsNew;
    if (m_bGpsCur) {
        m_pSerialListener->GPS_On();
        cDebug(32, "Attached GPS.");
    } else {
        g_Log.bGPSFix = false;
        LostGPSFixSlot();
        m_pSerialListener->GPS_Off();
        cDebug(32, "Detached GPS.");
    }
    if (FindWg(m_pSetting))
        SettingUpdateADASBtn();
}

void CMainWindow::GetSpeedCourseGPSSlot(float speed, float course) {
    Q_UNUSED(course);
    g_Quenor.AdasGpsSpeed(speed);
}

// While m_bGSensorHold is set, impacts are dropped, not kept for later; StartGSensor ends the
// hold.
void CMainWindow::EventWarnig() {
    if (m_bGSensorHold)
        return;
    cDebug(31, "EventWarnig");
    RecordEvent(kImpactClipSound);
}

// An open popup counts as another screen too, so an event during one has to wait.
bool CMainWindow::LiveViewInFront() const {
    return !FindWg(m_pSetting) && !FindWg(m_pRecFileList) && !FindWg(m_pVideoPlayer) && !FindWg(m_pPopup) &&
           !g_ShData.bScreenStopRec;
}

// Starts the clip at once, refuses it, or stores it and closes the screens in front. Example: a
// button press in the file list stores 21 and closes the list; an impact (79) before
// StartPendingEvent runs finds 21 there and is dropped, so one clip is made, with the button's
// sound.
void CMainWindow::RecordEvent(int sound) {
    // Once a shutdown has begun nothing new is recorded.
    if (g_SystemFn.bSystemDestory)
        return;
    if (LiveViewInFront()) {
        StartEventClip(sound);
        return;
    }
    // During a format recording stays stopped; one clip waiting is enough
    // for the same moment.
    if (m_bFormatStarted) {
        cDebug(31, "[App] event clip refused: recording stays stopped");
        g_SystemFn.PlaySound(kRefusedSound, true);
        return;
    }
    if (m_nPendingEventSound)
        return;
    m_nPendingEventSound = sound;
    cDebug(31, "[App] event clip: back to the live view first");
    ReturnForEvent();
}

// The checks are independent, so several open screens are closed in one call. Without a waiting
// event nothing is closed.
void CMainWindow::ReturnForEvent() {
    if (!m_nPendingEventSound)
        return;
    // Each closing screen asks for the live view through the popup that
    // restarts recording (or straight, after an ACC change).
    if (FindWg(m_pVideoPlayer))
        ClosePlayer();
    if (FindWg(m_pRecFileList))
        m_pRecFileList->close();
    if (FindWg(m_pSetting))
        m_pSetting->close();
    // A page-change popup on its way to a screen: that screen is closed as
    // soon as it is up (ChangeWidget).
}

// The field is cleared before the clip starts, so one request gives one clip and the next event
// can be stored again.
void CMainWindow::StartPendingEvent() {
    const int sound = m_nPendingEventSound;
    if (!sound)
        return;
    m_nPendingEventSound = 0;
    StartEventClip(sound);
}

// Only a result of 0 counts as started; the record mode and the caller's sound depend on it.
void CMainWindow::StartEventClip(int sound) {
    const int ret = g_Quenor.StartEventRec();
    if (ret == 0) {
        g_Quenor.m_nRecMode = 4;
        m_pPreviewScreen->update();
        g_SystemFn.PlaySound(sound, true);
    } else {
        // A clip already running, or a recorder that cannot take one.
        g_SystemFn.PlaySound(kRefusedSound, true);
    }
    if (sound == kButtonClipSound)
        cDebug(32, "CMM_BTN_SHORT-StartEventRec ret=%d", ret);
}

// The repainted area is 12 by 12 pixels, since both corners belong to the rectangle (122 to 133, 9
// to 20). The LED is set even when the preview is hidden.
void CMainWindow::DrawRecAndLed(bool bEnabled) {
    if (m_pPreviewScreen && m_pPreviewScreen->isVisible()) {
        m_pPreviewScreen->m_bRecDraw = bEnabled;
        m_pPreviewScreen->update(QRect(QPoint(122, 9), QPoint(133, 20)));
    }
    g_SystemFn.SetLED(LED_RECORD, bEnabled);
}

void CMainWindow::StartGSensor() {
    cDebug(32, "StartGSensor");
    m_bGSensorHold = false;
}

void CMainWindow::SetUserMotion() {
    g_SettingInfo.LoadFileMotionSetup();
}

// The flag goes up before the command is sent, so that an event arriving meanwhile is refused by
// RecordEvent.
void CMainWindow::SDFormat(int mode) {
    m_bFormatStarted = true;
    m_pComm->SetCmdFormat(mode);
}

// Only asks the thread to stop and does not wait for its end. The lock covers both the pointer
// check and the write.
void CMainWindow::adcthreadoff() {
    std::lock_guard<std::mutex> lock(m_ADCLock);
    if (m_pADCThread)
        m_pADCThread->bRunning = false;
}
