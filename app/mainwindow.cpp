#include "app/mainwindow.h"

#include "app/accpopups.h"
#include "app/setupboard.h"
#include "base/boardroot.h"
#include "base/polledword.h"
#include "base/threadend.h"
#include "base/trace.h"
#include "board/adcthread.h"
#include "board/eventhandler.h"
#include "board/ledproc.h"
#include "board/seriallistener.h"
#include "board/system.h"
#include "board/workingprocedures.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "launcher/comm.h"
#include "launcher/sharedcomm.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"
#include "platform/panelshade.h"
#include "platform/videolayer.h"
#include "ui/mainscreen.h"
#include "ui/popup.h"
#include "ui/previewscreen.h"
#include "ui/recfilelist.h"
#include "ui/setting.h"
#include "ui/videoplayer.h"

#include <QDateTime>
#include <QFile>
#include <QTimer>

namespace {

constexpr int kUserMotionDelayMs = 1500;
constexpr int kGSensorHoldMs = 5000;
// The page-change popup stays this long; the beep that announces recording
// follows the popup's restart of recording.
constexpr int kPagePopupMs = 2000;
// The beep timer starts together with the popup: a new popup is followed by the beep after 2000
// ms, the length of its stay, a reused one after 1000 ms, halfway through.
constexpr int kRecBeepNewPopupMs = 2000;
constexpr int kRecBeepReusedPopupMs = 1000;

} // namespace

CMainWindow::CMainWindow(QWidget* parent)
    : QMainWindow(parent, Qt::FramelessWindowHint), m_pSerialListener(nullptr), m_pEventHandler(nullptr),
      m_pPreviewScreen(nullptr), m_pRecFileList(nullptr), m_pPopup(nullptr), m_pADCThread(nullptr),
      m_pComm(nullptr), m_pMainScreen(nullptr), m_pSetting(nullptr), m_pVideoPlayer(nullptr),
      m_bShowOSD(false), m_pLEDProc(nullptr), m_bPopupBlocked(false), m_pGPSDataTimer(nullptr),
      m_pRearDataTimer(nullptr), m_bGSensorHold(true), m_pSharedComm(nullptr), m_bGpsCur(false),
      m_bRearCur(false), m_bGpsNew(false), m_bRearNew(false), m_bFirstDetect(true), m_pVideoLayer(nullptr),
      m_pRecBeepTimer(nullptr), m_bCardRemoved(false) {
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(0, 0, 480, 320);

    g_SettingInfo.LoadVersion();
    m_bGSensorHold = true;
    m_bPopupBlocked = false;
    m_pPopup = nullptr;

    g_Log.CheckLogFile();
    g_Log.InitLogFile();
    g_SettingInfo.InitLoadSetupFile();

    g_SystemFn.GetBoardRevVE();
    g_SystemFn.CheckDetach(ADC_REAR);
    g_Log.GetSmAccStatus();

    g_Log.bFrontHD = g_SystemFn.GetGPIO(GPIO_BOARD_REV0) != 0;
    cDebug(32, "g_Log.bACC - %d", int(g_Log.bACC));
    cDebug(32, "g_Log.bFrontHD - %d", int(g_Log.bFrontHD));
    g_Log.m_LogTime = QDateTime::currentDateTime();

    g_SystemFn.SetGPIO(GPIO_REAR_CAM_PWR, g_SettingInfo.m_nVideo_Channel == 2);
    g_SystemFn.SetGPIO(GPIO_ACC_OUT, g_Log.bACC);

    // The region defaults and the view angles depend on the front camera.
    g_SettingInfo.LoadFileMotionROISetup_On();
    g_SettingInfo.LoadFileMotionROISetup_Off();
    g_SettingInfo.LoadFileADASSetup();

    m_bShowOSD = QFile::exists(boardroot::path(QStringLiteral("/mnt/extsd/ShowOSD.txt")));

    // The media library's picture lies under every screen.
    m_pVideoLayer = new platform::VideoLayerWidget(this);
    m_pVideoLayer->setGeometry(0, 0, 480, 320);
    new platform::PanelShade(this);

    m_pPreviewScreen = new CPreviewScreen(this);
    connect(m_pPreviewScreen, &CPreviewScreen::OverlappedPage, this, &CMainWindow::ChangeWidget);
    connect(m_pPreviewScreen, &CPreviewScreen::ShowPopup, this, &CMainWindow::ShowPopup);
    connect(m_pPreviewScreen, &CPreviewScreen::GSensorEventsAsked, this, &CMainWindow::SetGSensorEvents);

    m_pSerialListener = new CSerialListener(this);
    connect(m_pSerialListener, &QObject::destroyed, m_pSerialListener, &QObject::deleteLater);
    connect(m_pSerialListener, &CSerialListener::UpdateGPSMode, this, &CMainWindow::UpdateGPSModeSlot);
    connect(m_pSerialListener, &CSerialListener::LostGPSFix, this, &CMainWindow::LostGPSFixSlot);
    connect(m_pSerialListener, &CSerialListener::GetSpeedCourseSignal, this,
            &CMainWindow::GetSpeedCourseGPSSlot);

    m_pEventHandler = new CEventHandler(this);
    m_pEventHandler->CheckIEvt();
    connect(m_pEventHandler, &CEventHandler::ValueChanged, this, &CMainWindow::EventWarnig);

    m_pADCThread = new CADCThread();
    m_pADCThread->moveToThread(&m_ADCThread);
    connect(m_pADCThread, &CADCThread::ADCThreadFinish, &m_ADCThread, &QThread::quit);
    connect(&m_ADCThread, &QThread::finished, m_pADCThread, &QObject::deleteLater);
    connect(&m_ADCThread, &QThread::started, m_pADCThread, &CADCThread::run);
    connect(m_pADCThread, &CADCThread::ADCGpsAndRearCam, this, &CMainWindow::DetectInputDevice);
    connect(m_pADCThread, &CADCThread::ADCTempAndVoltage, this, &CMainWindow::CalculatedADC);
    // The worker is deleted on its own thread when that ends; the window must
    // not reach it afterwards.
    connect(
        m_pADCThread, &QObject::destroyed, this,
        [this] {
            {
                std::lock_guard<std::mutex> lock(m_ADCLock);
                m_pADCThread = nullptr;
            }
            MarkThreadEndNow(&m_ADCThread);
        },
        Qt::DirectConnection);
    MarkThreadEnd(&m_ADCThread);
    m_ADCThread.start(QThread::LowestPriority);

    g_SystemFn.SetBackLight(g_Log.bACC);

    if (g_Log.bACC) {
        g_SettingInfo.m_nParkingElapsed = 0;
        const QString elapsed = boardroot::path(QStringLiteral("/mnt/extsd/ElapsedTime"));
        if (QFile::exists(elapsed))
            QFile::remove(elapsed);
    } else {
        // Parking time spent beyond the limit (a long stop across watchdog
        // restarts) leaves nothing: the timer ends at once instead of being
        // refused as negative and never ending.
        if (!g_SystemFn.bSystemDestory)
            g_EmergencyWorkProc.pPowerOffTimer->start(qMax(0, g_SettingInfo.GetTimerMSec()));
        g_Quenor.m_ParkingElapsed.start();
    }

    g_Log.bSavedACC = g_Log.bACC;
    cDebug(32, "bSavedACC - %d", int(g_Log.bSavedACC));

    QTimer::singleShot(kUserMotionDelayMs, this, &CMainWindow::SetUserMotion);

    m_pGPSDataTimer = new QTimer(this);
    m_pGPSDataTimer->setObjectName(QStringLiteral("GPSDataTimer"));
    m_pRearDataTimer = new QTimer(this);
    m_pRearDataTimer->setObjectName(QStringLiteral("RearDataTimer"));
    connect(m_pGPSDataTimer, &QTimer::timeout, this, &CMainWindow::SetGPSData);
    connect(m_pRearDataTimer, &QTimer::timeout, this, &CMainWindow::SetRearData);

    m_pComm = new CComm();
    connect(m_pComm, &QObject::destroyed, m_pComm, &QObject::deleteLater);
    connect(m_pComm, &CComm::NotifyAction, this, &CMainWindow::RevCommMsg);
    connect(m_pComm, &CComm::RebootAsked, m_pComm, [] { g_SystemFn.SetReboot(); });
    connect(m_pComm, &CComm::EventBlockChanged, m_pComm, [](bool on) { g_Quenor.SetEventBlock(on); });

    m_pSharedComm = new CSharedComm();
    m_pSharedComm->moveToThread(&m_SharedCommThread);
    connect(&m_SharedCommThread, &QThread::started, m_pSharedComm, &CSharedComm::RunListen);
    connect(m_pSharedComm, &CSharedComm::NotifyAction, this, &CMainWindow::RevCommMsg);
    MarkThreadEnd(&m_SharedCommThread);
    m_SharedCommThread.start(QThread::LowestPriority);

    connect(&g_EmergencyWorkProc, &CWorkingProcedures::adcoff, this, &CMainWindow::adcthreadoff);
    ConnectAccPopups(&g_EmergencyWorkProc, this);
    g_SettingInfo.m_fnApplyToBoard = ApplySetupToBoard;

    // Impacts are held back while the board settles after the start.
    auto* gsensorHold = new QTimer(this);
    gsensorHold->setObjectName(QStringLiteral("GSensorHoldTimer"));
    gsensorHold->setSingleShot(true);
    connect(gsensorHold, &QTimer::timeout, this, &CMainWindow::StartGSensor);
    gsensorHold->start(kGSensorHoldMs);

    m_pMainScreen = CreateMainScreen();
    m_pMainScreen->hide();

    g_SystemFn.SetMainWndObject(this);
    // The panel's shade and the blinker are this window's direct children.
    g_SystemFn.SetMainWndHooks(
        [this](bool lit) {
            if (auto* shade = findChild<platform::PanelShade*>(QString(), Qt::FindDirectChildrenOnly))
                shade->setLit(lit);
        },
        [this](bool bRec, bool bRecBlink, int nRecPeriod, bool bSec, bool bSecBlink, int nSecPeriod) {
            if (auto* led = findChild<LEDProc*>(QString(), Qt::FindDirectChildrenOnly))
                led->SetBlinkLED(bRec, bRecBlink, nRecPeriod, bSec, bSecBlink, nSecPeriod);
        });
    // The light was set before the board layer knew this window.
    findChild<platform::PanelShade*>(QString(), Qt::FindDirectChildrenOnly)
        ->setLit(g_SystemFn.GetBackLightState());

    m_pLEDProc = new LEDProc(this);
    connect(m_pLEDProc, &LEDProc::RecLEDState, this, &CMainWindow::DrawRecAndLed);

    m_pRecBeepTimer = new QTimer(this);
    m_pRecBeepTimer->setObjectName(QStringLiteral("RecBeepTimer"));
    m_pRecBeepTimer->setSingleShot(true);
    connect(m_pRecBeepTimer, &QTimer::timeout, this, &CMainWindow::RecBeep);
}

CMainWindow::~CMainWindow() {
    // The children go after this window's members: none of them may reach
    // the window on its way out (the closing slots on destroyed()).
    for (QObject* child : children())
        disconnect(child, nullptr, this, nullptr);
    // The controller is a global that outlives the window, so its popup pointer is cleared while
    // the list can still tell that the popup belongs here.
    if (m_PageList.contains(g_Quenor.m_pWaitPopup))
        g_Quenor.m_pWaitPopup = nullptr;
    // The disconnect loop above matters for this line: with the closing slots still connected,
    // every deletion would remove an entry from the list while qDeleteAll() walks through it.
    qDeleteAll(m_PageList);
    m_PageList.clear();
    m_pPopup = nullptr;
    m_pSetting = nullptr;
    m_pRecFileList = nullptr;
    m_pVideoPlayer = nullptr;
    m_ADCThread.quit();
    // quit() ends only a thread's event loop and cannot break off a slot that is still running,
    // hence the interruption request as well.
    m_SharedCommThread.requestInterruption();
    m_SharedCommThread.quit();
    adcthreadoff();
    if (m_pSerialListener)
        m_pSerialListener->GPS_Off();
    // The live view ends the media library's loop and releases the library
    // now, while the library's statics still exist; the GPS receiver goes
    // with the window's children.
    delete m_pPreviewScreen;
    m_pPreviewScreen = nullptr;
    // Both threads were asked to end before the first wait, so they wind down side by side. A
    // QThread must not be destroyed while it runs, and the shared channel object may be deleted
    // from here only once its thread has finished.
    m_ADCThread.wait();
    m_SharedCommThread.wait();
    TakeThreadEnd(&m_ADCThread);
    TakeThreadEnd(&m_SharedCommThread);
    delete m_pSharedComm;
    delete m_pComm;
    // The board layer is a global too, and must not keep pointers to objects that are gone.
    g_SystemFn.SetCommObject(nullptr);
    g_SystemFn.SetMainWndObject(nullptr);
}

// ---------------------------------------------------------------------------
// The on-demand screens

CMainScreen* CMainWindow::CreateMainScreen() {
    CMainScreen* screen = new CMainScreen(this);
    connect(screen, &CMainScreen::ShowPopup, this, &CMainWindow::ShowPopup);
    connect(screen, &CMainScreen::OverlappedPage, this, &CMainWindow::ChangeWidget);
    connect(screen, &CMainScreen::PowerOffAsked, &g_EmergencyWorkProc,
            &CWorkingProcedures::EmergencyProcedure);
    return screen;
}

CSetting* CMainWindow::CreateSetting(bool calibration) {
    CSetting* screen = new CSetting(this);
    connect(screen, &CSetting::ExitAndShowPopup, this, &CMainWindow::ShowPopup);
    // The calibration variant gets neither page changes nor format requests connected; its way out
    // is ExitAndShowPopup, through the popup.
    if (!calibration) {
        connect(screen, &CSetting::OverlappedPage, this, &CMainWindow::ChangeWidget);
        connect(screen, &CSetting::NotifyFormat, this, &CMainWindow::SDFormat);
    }
    // Covers a screen that is deleted without CloseScreen() having been called first: the slot
    // takes it off the list and clears the pointer. Otherwise FindWg() would go on reporting it as
    // present.
    connect(screen, &QObject::destroyed, this, &CMainWindow::CloseSetting);
    return screen;
}

CRecFileList* CMainWindow::CreateRecFileList() {
    auto* list = new CRecFileList(this);
    list->setGeometry(0, 0, 480, 320);
    connect(list, &CRecFileList::ExitAndShowPopup, this, &CMainWindow::ShowPopup);
    connect(list, &CRecFileList::OverlappedPage, this, &CMainWindow::ChangeWidget);
    connect(list, &QObject::destroyed, this, &CMainWindow::CloseList);
    return list;
}

CVideoPlayer* CMainWindow::CreateVideoPlayer() {
    auto* player = new CVideoPlayer(this);
    player->setGeometry(0, 0, 480, 320);
    if (m_pRecFileList)
        connect(player, &CVideoPlayer::ExitAndShowWidget, m_pRecFileList, &CRecFileList::ShowAgain);
    connect(player, &QObject::destroyed, this, &CMainWindow::ClosePlayer);
    return player;
}

void CMainWindow::DrawMainScreenGPS() {
    m_pMainScreen->DrawGPS();
}

// The settings screen must exist when this is called; the pointer is not checked here.
void CMainWindow::SettingUpdateADASBtn() {
    m_pSetting->UpdateADASBtn();
}

// Compares addresses and does not touch the object, so even a null pointer can be asked about.
bool CMainWindow::FindWg(QWidget* widget) const {
    return widget && m_PageList.contains(widget);
}

int CMainWindow::CloseScreen(QWidget* widget) {
    if (!widget)
        return 0;
    // Called from the screen's own destroyed(): its widget part is gone.
    const bool dying = sender() == widget;
    // deleteLater() keeps the object alive until the event loop runs, and by then the member
    // pointer may name a newly created screen. Were destroyed() still connected, the closing slot
    // would then shut that new screen instead of the old one.
    if (!dying)
        widget->disconnect();
    if (!m_PageList.contains(widget))
        return 0;
    m_PageList.removeAll(widget);
    if (!dying) {
        widget->close();
        widget->deleteLater();
    }
    return 1;
}

void CMainWindow::CloseSetting() {
    CloseScreen(m_pSetting);
    m_pSetting = nullptr;
}

void CMainWindow::CloseList() {
    CloseScreen(m_pRecFileList);
    m_pRecFileList = nullptr;
}

void CMainWindow::ClosePlayer() {
    CloseScreen(m_pVideoPlayer);
    m_pVideoPlayer = nullptr;
}

void CMainWindow::ClosePopup() {
    const int ret = CloseScreen(m_pPopup);
    // Compared before m_pPopup is cleared; in the other order the match would be lost and the
    // controller would keep a pointer to a deleted popup.
    if (g_Quenor.m_pWaitPopup == m_pPopup)
        g_Quenor.m_pWaitPopup = nullptr;
    m_pPopup = nullptr;
    cDebug(32, "[App]CMainWindow::ClosePopup() ret = %d\r\n", ret);
}

void CMainWindow::CloseWaitPopup() {
    CPopup* popup = g_Quenor.m_pWaitPopup;
    if (!popup)
        return;
    // Cleared before close(), so that a call coming back here during the closing finds nothing
    // left to do.
    g_Quenor.m_pWaitPopup = nullptr;
    // The popup whose destruction asks for this page closes by itself.
    if (popup != sender())
        popup->close();
}

void CMainWindow::SetGSensorEvents(bool on) {
    if (m_pEventHandler)
        m_pEventHandler->bEventActive = on;
}

// ---------------------------------------------------------------------------
// Page switch

void CMainWindow::ChangeWidget(int nPageNum) {
    // The test for a waiting clip covers ids 1 to 3: settings, file list and player. The zero
    // timer lets the switch below finish first, so ReturnForEvent() runs with the new screen
    // already up.
    cDebug(32, "----------->> ChangeWidget() ----- :: %d", nPageNum);
    // Impacts stay armed on the menu screens: one brings the live view back
    // with its clip. While a clip waits for the live view, a menu screen
    // that comes up on a popup's way goes again at once.
    if (m_nPendingEventSound && nPageNum >= SETTING_SCREEN && nPageNum <= PLAYER_SCREEN)
        QTimer::singleShot(0, this, &CMainWindow::ReturnForEvent);
    switch (nPageNum) {
    case MAIN_SCREEN:
        // The live view is not hidden for the main menu. The GPS indicator is redrawn on showing
        // because ShowGPSFix() skips it while the menu is hidden.
        if (m_pMainScreen->isHidden()) {
            m_pMainScreen->show();
            DrawMainScreenGPS();
        }
        break;
    case SETTING_SCREEN:
        m_pPreviewScreen->hide();
        if (FindWg(m_pSetting)) {
            m_pSetting->show();
        } else {
            m_pSetting = CreateSetting(false);
            m_PageList.append(m_pSetting);
            m_pSetting->show();
            m_pLEDProc->SetBlinkLED(1, 0, 1000, 1, 1, 1000);
        }
        break;
    case FILELIST_SCREEN:
        m_pPreviewScreen->hide();
        if (FindWg(m_pRecFileList)) {
            m_pRecFileList->show();
        } else {
            m_pRecFileList = CreateRecFileList();
            m_PageList.append(m_pRecFileList);
            m_pRecFileList->show();
            m_pLEDProc->SetBlinkLED(1, 0, 1000, 1, 1, 1000);
        }
        break;
    case PLAYER_SCREEN:
        m_pPreviewScreen->hide();
        // The list is only hidden, not closed, so it is still there when the player exits.
        if (m_pRecFileList)
            m_pRecFileList->hide();
        if (FindWg(m_pVideoPlayer)) {
            m_pVideoPlayer->show();
        } else {
            m_pVideoPlayer = CreateVideoPlayer();
            m_PageList.append(m_pVideoPlayer);
            m_pVideoPlayer->show();
        }
        break;
    case PREVIEW_SCREEN:
        SetGSensorEvents(true);
        if (m_pEventHandler)
            m_pEventHandler->SetSensitivity();
        m_pPreviewScreen->SetLCDTimer();
        g_Log.bRecordStopped = false;
        m_pPreviewScreen->show();
        // ACC may have changed while another page was up, for example saved as on and now off.
        // ChangeAccMode() then takes over; with no difference, only the wait popup has to go.
        if (g_Log.bSavedACC != g_Log.bACC)
            g_EmergencyWorkProc.ChangeAccMode();
        else
            CloseWaitPopup();
        // Straight back after an ACC change, the ACC procedure restarted
        // recording without the popup.
        StartPendingEvent();
        break;
    case CALIBRATIONSCREEN:
        // Unlike the menu screens, calibration switches the impact events off; PREVIEW_SCREEN
        // switches them on again.
        SetGSensorEvents(false);
        if (FindWg(m_pSetting)) {
            cDebug(32, "CALIBRATIONSCREEN Find Setting\r\n");
            m_pSetting->ChangeCalibrationWindow();
            m_pSetting->show();
            CloseWaitPopup();
        } else {
            m_pSetting = CreateSetting(true);
            m_PageList.append(m_pSetting);
            m_pSetting->ChangeCalibrationWindow();
            m_pSetting->show();
            // If the popup's own signal led here, sender() is still the popup inside this nested
            // call, so CloseScreen() only forgets it. On any other way here the popup is closed
            // and deleted later.
            ClosePopup();
            m_pLEDProc->SetBlinkLED(1, 0, 1000, 1, 1, 1000);
        }
        break;
    default:
        break;
    }
}

void CMainWindow::ShowPopup(int nPageNum) {
    if (m_bPopupBlocked)
        return;
    // Taken before the popup is created, since FindWg() would be true for both cases afterwards;
    // the beep delay and the LED calls below depend on it.
    const bool reused = FindWg(m_pPopup);
    cDebug(32, "[App] CMainWindow::ShowPopup nPageNum = %d, popup = %d\r\n", nPageNum, int(reused));
    if (reused) {
        cDebug(32, "[App] CMainWindow::ShowPopup FindWg(popup) true\r\n");
    } else {
        cDebug(32, "[App] CMainWindow::ShowPopup FindWg(popup) false\r\n");
        m_pPopup = new CPopup(this);
        m_PageList.append(m_pPopup);
        connect(m_pPopup, &CPopup::ExeFn, this, &CMainWindow::ExeFn);
        connect(m_pPopup, &CPopup::CloseAndExcCode, this, &CMainWindow::ChangeWidget);
        connect(m_pPopup, &QObject::destroyed, this, &CMainWindow::ClosePopup);
    }
    // Registered for a reused popup as well, because CloseWaitPopup() may have cleared the
    // controller's pointer in the meantime.
    g_Quenor.m_pWaitPopup = m_pPopup;

    if (nPageNum == PREVIEW_SCREEN) {
        g_Log.bRecordStopped = false;
        g_SystemFn.PlaySound(61, true);
        m_pPopup->SetScreen(2, 8, 3, PREVIEW_SCREEN, kPagePopupMs);
        m_pPopup->show();
        if (reused) {
            // Starting a running timer again begins its time anew, so requests in quick succession
            // give one beep, after the last of them.
            m_pRecBeepTimer->start(kRecBeepReusedPopupMs);
            m_pLEDProc->SetBlinkLED(1, 1, 1000, 1, 1, 1000);
        } else {
            cDebug(32, "[App] CMainWindow::ShowPopup PREVIEW_SCREEN\r\n");
            m_pRecBeepTimer->start(kRecBeepNewPopupMs);
        }
    } else {
        // Every page except the live view counts as a stop of recording. The flag is set here at
        // once, while the recorder itself is stopped later, when the popup asks ExeFn() for
        // EX_STOP_REC.
        g_Log.bRecordStopped = true;
        g_SystemFn.PlaySound(62, true);
        m_pPopup->SetScreen(2, 22, 9, static_cast<unsigned short>(nPageNum), kPagePopupMs);
        m_pPopup->show();
        if (reused)
            m_pLEDProc->SetBlinkLED(1, 0, 1000, 1, 1, 1000);
    }
}

void CMainWindow::ExeFn(int nExeIDX) {
    switch (nExeIDX) {
    case EX_PREVIEW_REC:
        cDebug(32, "[App] CMainWindow::ExeFn EX_PREVIEW_REC\r\n");
        // The shared flag changes before the controller is called, here and in the stop case, so
        // that code polling it during the call already reads the new state. A waiting clip comes
        // last, as it needs recording to run.
        polledWrite(g_ShData.bScreenStopRec, false);
        g_Quenor.StartRecordAndPreview();
        StartPendingEvent();
        break;
    case EX_STOP_REC:
        polledWrite(g_ShData.bScreenStopRec, true);
        g_Quenor.StopRecordAndPreview();
        // The G-sensor keeps measuring behind the menu screens: an impact
        // there brings the live view back with its clip.
        g_Quenor.Calls().SetGSensorPower(true, 3);
        break;
    default:
        break;
    }
}

void CMainWindow::UpdateGPSModeSlot() {
    // The sound belongs to a gained fix only; a mode update without one just refreshes the
    // displays.
    if (g_Log.bGPSFix)
        g_SystemFn.PlaySound(78, true);
    ShowGPSFix();
}

void CMainWindow::LostGPSFixSlot() {
    // Motion detection is switched off only with ACC on; while parked, a lost fix leaves it as it
    // is.
    if (g_Log.bACC)
        g_Quenor.SetEnableMotionDetect(false);
    // Without a fix the speed is no longer the receiver's.
    g_Quenor.AdasGpsSpeed(0);
    ShowGPSFix();
}

void CMainWindow::ShowGPSFix() {
    // The live view is left alone once the system is being stopped, and its pointer is null after
    // the destructor has deleted it. The settings exist only on demand, so they are asked for
    // through FindWg().
    if (m_pPreviewScreen && !g_SystemFn.bSystemDestory)
        m_pPreviewScreen->ShowStatusLine();
    if (m_pMainScreen->isVisible())
        DrawMainScreenGPS();
    if (FindWg(m_pSetting))
        m_pSetting->UpdateSetTime();
}

void CMainWindow::RecBeep() {
    g_SystemFn.PlaySound(113, true);
}
