// The settings screen: construction, page navigation, the setting buttons of
// the first and second page, the SD allocation, format, reset, touch
// calibration, the service gesture and the close.
#include "ui/setting.h"

#include "base/commandqueue.h"
#include "base/polledword.h"
#include "base/trace.h"
#include "board/system.h"
#include "board/workingprocedures.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/quenorctrl.h"
#include "platform/pointerinput.h"
#include "ui/buttonstyle.h"
#include "ui/popup.h"
#include "ui/previewscreen.h"
#include "ui_setting.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QtDebug>

namespace {

// Navigation ids of the button group.
enum {
    NAV_FIRST_PAGE = 0,
    NAV_SECOND_PAGE = 1,
    NAV_ALLOCATION = 2,
    NAV_CALIBRATION = 3,
    NAV_THIRD_PAGE = 4,
    NAV_EXIT = 5,
    NAV_RESET = 6,
    NAV_FORMAT = 7,
    NAV_TIME = 8,
    NAV_ALWAYS = 9,
    NAV_PARKING = 10,
    NAV_ADAS = 11,
};

// Buttons of the questions raised here (popup layout 3).
enum { POPUP_YES = 1, POPUP_NO = 2 };

const int kPreviewScreen = 4;
const int kFormatSound = 30;

QString value(int v) {
    return QStringLiteral("%1").arg(v);
}

} // namespace

CSetting::CSetting(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), ui(new Ui::CSetting), m_pMainWnd(parent),
      m_pCloseTimer(nullptr), m_pVoltTimer(nullptr), m_nYear(0), m_nMonth(1), m_nDay(1), m_nHour(0),
      m_nMinute(0), m_nTimeFocus(-1), m_nGestureStep(0), m_nPendingAllocation(g_SettingInfo.m_nSDAllocation),
      m_pPopup(nullptr), m_bCalibrationWindow(false) {
    setAttribute(Qt::WA_DeleteOnClose);
    m_nPowerOffTimerOnOpen = g_SettingInfo.m_nPowerOffTimer;
    ui->setupUi(this);
    ui->stackedWidget->setCurrentWidget(ui->Page_1);

    m_pNaviGroup = new QButtonGroup(this);
    const struct {
        QAbstractButton* button;
        int id;
    } navigation[] = {
        {ui->PrevBtn_2, NAV_FIRST_PAGE},
        {ui->CancelBtn, NAV_FIRST_PAGE},
        {ui->NextBtn, NAV_SECOND_PAGE},
        {ui->PrevBtn_6, NAV_SECOND_PAGE},
        {ui->ExitBtn_3, NAV_SECOND_PAGE},
        {ui->AssignSdBtn, NAV_ALLOCATION},
        {ui->TouchCalibrationBtn, NAV_CALIBRATION},
        {ui->NextBtn_2, NAV_THIRD_PAGE},
        {ui->NoBtn, NAV_THIRD_PAGE},
        {ui->ExitBtn, NAV_EXIT},
        {ui->ExitBtn_2, NAV_EXIT},
        {ui->ExitBtn_6, NAV_EXIT},
        {ui->ResetBtn, NAV_RESET},
        {ui->SdBtn, NAV_FORMAT},
        {ui->TimeBtn, NAV_TIME},
        {ui->AlwaysBtn, NAV_ALWAYS},
        {ui->ParkingBtn, NAV_PARKING},
        {ui->AdasBtn, NAV_ADAS},
    };
    for (const auto& entry : navigation)
        m_pNaviGroup->addButton(entry.button, entry.id);
    connect(m_pNaviGroup, &QButtonGroup::idClicked, this, &CSetting::desertChosen);

    m_pTimeGroup = new QButtonGroup(this);
    m_pTimeGroup->addButton(ui->YearBtn, 0);
    m_pTimeGroup->addButton(ui->MonthBtn, 1);
    m_pTimeGroup->addButton(ui->DayBtn, 2);
    m_pTimeGroup->addButton(ui->HourBtn, 3);
    m_pTimeGroup->addButton(ui->MinuteBtn, 4);
    connect(m_pTimeGroup, &QButtonGroup::idClicked, this, &CSetting::FocusSetTime);

    UpdateMic();
    UpdateVideoQC();
    UpdateGsensor();
    UpdateLCDoff();
    UpdateVideoCH();
    UpdateCutoffVol();
    UpdateBlockTime();
    UpdateSetTime();
    update_NightvisionBtn();
    update_ParkingRecBtn();
    UpdateADASBtn();
    UpdateAllocator(g_SettingInfo.m_nSDAllocation);

    m_pCloseTimer = new QTimer(this);
    m_pCloseTimer->setObjectName(QStringLiteral("inactivityTimer"));
    m_pCloseTimer->setSingleShot(true);
    connect(m_pCloseTimer, &QTimer::timeout, this, &QWidget::close);
    m_pCloseTimer->start(kInactivityMs);

    m_pVoltTimer = new QTimer(this);
    m_pVoltTimer->setObjectName(QStringLiteral("voltageTimer"));
    connect(m_pVoltTimer, &QTimer::timeout, this, &CSetting::DisplayVolt);
    // The voltage is read only while the page that shows it is up, however
    // the page came up (also back from the driver-assistance page).
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this, [this] {
        if (ui->stackedWidget->currentWidget() != ui->Page_2) {
            m_pVoltTimer->stop();
            return;
        }
        DisplayVolt();
        m_pVoltTimer->start(kVoltageMs);
    });
    // The voltage box lies over the edges of the exit and next buttons: a
    // tap on it is meant for the button under it.
    ui->BattLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui->VoltageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
}

CSetting::~CSetting() {
    cDebug(32, "~CSetting()");
    // Popups raised here are children and die with this screen; their
    // destroyed() must not reach the slots of a screen that is half gone.
    for (CPopup* popup : findChildren<CPopup*>())
        disconnect(popup, nullptr, this, nullptr);
    m_pCloseTimer->stop();
    m_pVoltTimer->stop();
    delete m_pCloseTimer;
    delete m_pVoltTimer;
    delete ui;
}

void CSetting::RestartInactivity() {
    m_pCloseTimer->start(kInactivityMs);
}

void CSetting::desertChosen(int newDesert) {
    m_pCloseTimer->stop();
    switch (newDesert) {
    case NAV_FIRST_PAGE:
        ui->stackedWidget->setCurrentWidget(ui->Page_1);
        g_SettingInfo.SaveAlltoFile();
        break;
    case NAV_SECOND_PAGE:
        if (m_bCalibrationWindow) {
            close();
            return;
        }
        ShowSecondPage();
        g_SettingInfo.SaveAlltoFile();
        if (m_nPendingAllocation != g_SettingInfo.m_nSDAllocation) {
            // A new allocation takes effect only through a format.
            RaiseQuestion(12, 5);
            return;
        }
        break;
    case NAV_ALLOCATION:
        UpdateAllocator(g_SettingInfo.m_nSDAllocation);
        ui->stackedWidget->setCurrentWidget(ui->Page_3);
        g_SettingInfo.SaveAlltoFile();
        break;
    case NAV_CALIBRATION:
        ui->stackedWidget->setCurrentWidget(ui->Page_4);
        g_SettingInfo.SaveAlltoFile();
        break;
    case NAV_THIRD_PAGE:
        ui->stackedWidget->setCurrentWidget(ui->Page_6);
        g_SettingInfo.SaveAlltoFile();
        break;
    case NAV_EXIT:
        close();
        return;
    case NAV_RESET: {
        // The popup resets the settings itself; when it goes, the first page
        // shows what it left.
        m_pPopup = new CPopup(this);
        m_pPopup->SetScreen(3, 9, 4, 6, 10000);
        connect(m_pPopup, &QObject::destroyed, this, &CSetting::UpdateFirstPage);
        m_pPopup->show();
        return;
    }
    case NAV_FORMAT:
        g_SettingInfo.SaveAlltoFile();
        RaiseQuestion(3, 5);
        g_SystemFn.PlaySound(kFormatSound, true);
        return;
    case NAV_TIME:
        OpenSetTime();
        break;
    case NAV_ALWAYS:
        UpdateAllocator(0);
        break;
    case NAV_PARKING:
        UpdateAllocator(1);
        break;
    case NAV_ADAS:
        UpdateADASBtn();
        ui->stackedWidget->setCurrentWidget(ui->Adas_Page);
        break;
    default:
        qWarning("Unhandled case! %d", newDesert);
        break;
    }
    RestartInactivity();
}

void CSetting::ShowSecondPage() {
    DisplayVolt();
    UpdateCutoffVol();
    UpdateBlockTime();
    update_NightvisionBtn();
    update_ParkingRecBtn();
    ui->stackedWidget->setCurrentWidget(ui->Page_2);
    m_pVoltTimer->start(kVoltageMs);
    m_nGestureStep = 0;
}

void CSetting::RaiseQuestion(unsigned short msg, unsigned short icon) {
    m_pPopup = new CPopup(this);
    m_pPopup->SetScreen(3, msg, icon, 6, 10000);
    connect(m_pPopup, &CPopup::ButtonClick, this, &CSetting::PopupBtnClick);
    connect(m_pPopup, &QObject::destroyed, this, &CSetting::ClosedPopupSlot);
    m_pPopup->show();
}

void CSetting::PopupBtnClick(int button) {
    m_pCloseTimer->stop();
    if (button == POPUP_NO) {
        UpdateAllocator(g_SettingInfo.m_nSDAllocation);
        RestartInactivity();
    } else if (button == POPUP_YES) {
        // The popup shows the format wait; the screen stays until the
        // format restarts the system.
        g_SettingInfo.m_nSDAllocation = m_nPendingAllocation;
        g_SettingInfo.SaveValue(CSettingInfo::LINE_SD_ALLOCATION, value(m_nPendingAllocation));
        g_SettingInfo.SaveAlltoFile();
        emit NotifyFormat(m_nPendingAllocation);
    }
}

void CSetting::UpdateFirstPage() {
    UpdateMic();
    UpdateVideoQC();
    UpdateGsensor();
    UpdateLCDoff();
    UpdateVideoCH();
    UpdateSetTime();
    m_pVoltTimer->stop();
    RestartInactivity();
}

void CSetting::ClosedPopupSlot() {
    RestartInactivity();
}

void CSetting::CloseTimerSlot() {
    RestartInactivity();
}

void CSetting::DisplayVolt() {
    // The second decimal is cut, not rounded, as on the live view.
    const float shown = CPreviewScreen::DisplayVoltage(g_SystemFn.GetBatteryVoltage());
    ui->VoltageLabel->setText(QString::asprintf("%0.1fV", double(shown)));
}

// Setting buttons: each steps its value, shows it, and stores it in its
// setup line; the file follows with the next page change or the close.

void CSetting::on_VideoQCBtn_clicked() {
    m_pCloseTimer->stop();
    int& quality = g_SettingInfo.m_nVideoQuality;
    quality = quality - 1 < 0 ? 2 : quality - 1;
    UpdateVideoQC();
    g_SettingInfo.SaveValue(CSettingInfo::LINE_VIDEO_QUALITY, value(quality));
    RestartInactivity();
}

void CSetting::on_MicBtn_clicked() {
    m_pCloseTimer->stop();
    int& mic = g_SettingInfo.m_nRecAudio;
    mic = mic ? 0 : 1;
    UpdateMic();
    g_SettingInfo.SaveValue(CSettingInfo::LINE_REC_AUDIO, value(mic));
    g_SystemFn.SetMicVolume(mic != 0);
    RestartInactivity();
}

void CSetting::on_SensingBtn_clicked() {
    m_pCloseTimer->stop();
    int& level = g_SettingInfo.m_nAccTriggerLevel;
    level = level + 1 > 6 ? 0 : level + 1;
    UpdateGsensor();
    g_SettingInfo.SaveValue(CSettingInfo::LINE_ACC_TRIGGER_LEVEL, value(level));
    RestartInactivity();
}

void CSetting::on_LcdBtn_clicked() {
    m_pCloseTimer->stop();
    int& lcd = g_SettingInfo.m_nLCDOffTime;
    lcd = lcd + 1 > 3 ? 0 : lcd + 1;
    UpdateLCDoff();
    g_SettingInfo.SaveValue(CSettingInfo::LINE_LCD_OFF_TIME, value(lcd));
    RestartInactivity();
}

void CSetting::on_ChBtn_clicked() {
    m_pCloseTimer->stop();
    const int n = g_SettingInfo.m_nVideo_Channel + 1 > 2 ? 1 : g_SettingInfo.m_nVideo_Channel + 1;
    g_SettingInfo.m_nVideo_Channel = n;
    g_SystemFn.SetGPIO(GPIO_REAR_CAM_PWR, n == 2);
    UpdateVideoCH();
    g_SettingInfo.SaveValue(CSettingInfo::LINE_VIDEO_CHANNEL, value(n));
    RestartInactivity();
}

void CSetting::on_BlockVoltageBtn_clicked() {
    m_pCloseTimer->stop();
    int& level = g_SettingInfo.m_nCutOffVolt;
    level = level + 1 > 6 ? 0 : level + 1;
    UpdateCutoffVol();
    g_SettingInfo.SaveValue(CSettingInfo::LINE_CUTOFF_VOLT, value(level));
    RestartInactivity();
}

void CSetting::on_BlockTimeBtn_clicked() {
    m_pCloseTimer->stop();
    int& timer = g_SettingInfo.m_nPowerOffTimer;
    timer = timer + 1 > 4 ? 1 : timer + 1;
    UpdateBlockTime();
    g_SettingInfo.SaveValue(CSettingInfo::LINE_POWER_OFF_TIMER, value(timer));
    // The choice counts when the screen is left: the steps between (6 H on
    // the way from 48 H to 12 H) must not end a long stop.
    RestartInactivity();
}

void CSetting::on_NightvisionBtn_clicked() {
    m_pCloseTimer->stop();
    bool& night = g_SettingInfo.m_bNightVision;
    night = !night;
    update_NightvisionBtn();
    g_SettingInfo.SaveValue(CSettingInfo::LINE_NIGHT_VISION, value(night));
    RestartInactivity();
}

void CSetting::on_ParkingRecordBtn_clicked() {
    m_pCloseTimer->stop();
    // Parking recording is chosen only while driving; parked, the button
    // shows the state it is locked in.
    if (g_Log.bACC) {
        bool& parking = g_SettingInfo.m_bParkingRecord;
        parking = !parking;
        update_ParkingRecBtn();
        g_SettingInfo.SaveValue(CSettingInfo::LINE_PARKING_RECORD, value(parking));
        g_SettingInfo.SaveAlltoFile();
    }
    RestartInactivity();
}

// Picture refreshes

void CSetting::UpdateVideoQC() {
    const int v = g_SettingInfo.m_nVideoQuality;
    ui->VideoQCBtn->setStyleSheet(pictureButtonStyle(
        QStringLiteral("VideoQCBtn"), QStringLiteral(":/Setting1/set1_video_quality_nor_%1.png").arg(v),
        QStringLiteral(":/Setting1/set1_video_quality_press_%1.png").arg(v)));
}

void CSetting::UpdateMic() {
    const int v = g_SettingInfo.m_nRecAudio;
    ui->MicBtn->setStyleSheet(pictureButtonStyle(QStringLiteral("MicBtn"),
                                                 QStringLiteral(":/Setting1/set1_mic_nor_%1.png").arg(v),
                                                 QStringLiteral(":/Setting1/set1_mic_press_%1.png").arg(v)));
}

void CSetting::UpdateGsensor() {
    const int v = g_SettingInfo.m_nAccTriggerLevel;
    ui->SensingBtn->setStyleSheet(pictureButtonStyle(
        QStringLiteral("SensingBtn"), QStringLiteral(":/Setting1/set1_sensitive_nor_%1.png").arg(v),
        QStringLiteral(":/Setting1/set1_sensitive_press_%1.png").arg(v)));
}

void CSetting::UpdateLCDoff() {
    const int v = g_SettingInfo.m_nLCDOffTime;
    ui->LcdBtn->setStyleSheet(pictureButtonStyle(QStringLiteral("LcdBtn"),
                                                 QStringLiteral(":/Setting1/set1_lcd_nor_%1.png").arg(v),
                                                 QStringLiteral(":/Setting1/set1_lcd_press_%1.png").arg(v)));
}

void CSetting::UpdateVideoCH() {
    const int v = g_SettingInfo.m_nVideo_Channel;
    ui->ChBtn->setStyleSheet(pictureButtonStyle(
        QStringLiteral("ChBtn"), QStringLiteral(":/Setting1/set1_channel_nor_%1.png").arg(v),
        QStringLiteral(":/Setting1/set1_channel_press_%1.png").arg(v)));
}

void CSetting::UpdateCutoffVol() {
    const int v = g_SettingInfo.m_nCutOffVolt;
    QString normal = QStringLiteral(":/Setting2/set2_no_nor.png");
    QString pressed = QStringLiteral(":/Setting2/set2_no_press.png");
    if (v >= 1) {
        const int volts = polledRead(g_SettingInfo.m_nCarBatteryVolt) == 1 ? 24 : 12;
        normal = QStringLiteral(":/Setting2/set2_%1v_nor_%2.png").arg(volts).arg(v - 1);
        pressed = QStringLiteral(":/Setting2/set2_%1v_press_%2.png").arg(volts).arg(v - 1);
    }
    ui->BlockVoltageBtn->setStyleSheet(
        pictureButtonStyle(QStringLiteral("BlockVoltageBtn"), normal, pressed));
}

void CSetting::UpdateBlockTime() {
    const int v = g_SettingInfo.m_nPowerOffTimer;
    ui->BlockTimeBtn->setStyleSheet(pictureButtonStyle(
        QStringLiteral("BlockTimeBtn"), QStringLiteral(":/Setting2/set2_Timer_nor_%L1.png").arg(v),
        QStringLiteral(":/Setting2/set2_Timer_press_%L1.png").arg(v)));
}

void CSetting::update_NightvisionBtn() {
    const bool on = g_SettingInfo.m_bNightVision;
    ui->NightvisionBtn->setStyleSheet(pictureButtonStyle(
        QStringLiteral("NightvisionBtn"),
        on ? QStringLiteral(":Adas/adas_nv_on_nor.png") : QStringLiteral(":Adas/adas_nv_off_nor.png"),
        on ? QStringLiteral(":Adas/adas_nv_on_pre.png") : QStringLiteral(":Adas/adas_nv_off_pre.png")));
}

void CSetting::update_ParkingRecBtn() {
    const bool on = g_SettingInfo.m_bParkingRecord;
    const QString pressed = on ? QStringLiteral(":Setting2/set_record_on_pre.png")
                               : QStringLiteral(":Setting2/set_record_off_pre.png");
    QString normal = pressed;
    if (g_Log.bACC)
        normal = on ? QStringLiteral(":Setting2/set_record_on_nor.png")
                    : QStringLiteral(":Setting2/set_record_off_nor.png");
    ui->ParkingRecordBtn->setStyleSheet(
        pictureButtonStyle(QStringLiteral("ParkingRecordBtn"), normal, pressed));
}

void CSetting::UpdateAllocator(int v) {
    const bool parking = v == 1;
    const QString always = parking ? QStringLiteral(":/Setting3/s_AssignSD_Always_press_0.png")
                                   : QStringLiteral(":/Setting3/s_AssignSD_Always_nor_0.png");
    const QString park = parking ? QStringLiteral(":/Setting3/s_AssignSD_Parking_nor_1.png")
                                 : QStringLiteral(":/Setting3/s_AssignSD_Parking_press_1.png");
    ui->AlwaysBtn->setStyleSheet(pictureButtonStyle(QStringLiteral("AlwaysBtn"), always, always));
    ui->ParkingBtn->setStyleSheet(pictureButtonStyle(QStringLiteral("ParkingBtn"), park, park));
    m_nPendingAllocation = v;
}

// Touch calibration

void CSetting::on_YesBtn_released() {
    cDebug(32, "[App] CSetting::on_YesBtn_released\r\n");
    m_pCloseTimer->stop();
    if (!m_bCalibrationWindow) {
        ui->stackedWidget->setCurrentWidget(ui->Page_6);
        DisplayVolt();
        update_NightvisionBtn();
        m_pVoltTimer->start(kVoltageMs);
        m_nGestureStep = 0;
    }
    // The program owns the touch panel until it ends: the screens take no
    // touch meanwhile. Its status tells nothing we act on; the screen goes
    // on when it has ended.
    CommandQueue* queue = g_SystemFn.Commands();
    if (!queue)
        return;
    const bool locked = platform::isPointerLocked();
    platform::setPointerLocked(true);
    // The touches come back even when the screen has gone meanwhile.
    const QPointer<CSetting> screen(this);
    queue->run(QStringLiteral("/system/app/mcal"), nullptr, [screen, locked](int) {
        platform::setPointerLocked(locked);
        if (!screen)
            return;
        if (screen->m_bCalibrationWindow)
            screen->close();
        else
            screen->RestartInactivity();
    });
}

void CSetting::ChangeCalibrationWindow() {
    cDebug(32, "[App]ChangeCalibrationWindow\r\n");
    m_pCloseTimer->stop();
    m_bCalibrationWindow = true;
    ui->stackedWidget->setCurrentWidget(ui->Page_4);
    on_YesBtn_released();
}

// Service gesture: a fixed order of taps on the three zones of the bottom
// band of the second page shows the first-boot time.
void CSetting::ServiceGestureTap(const QPoint& pos) {
    if (ui->stackedWidget->currentWidget() != ui->Page_2 || pos.y() < 271 || pos.y() > 319)
        return;
    int zone = -1;
    if (pos.x() >= 1 && pos.x() <= 159)
        zone = 0;
    else if (pos.x() >= 161 && pos.x() <= 319)
        zone = 1;
    else if (pos.x() >= 321 && pos.x() <= 479)
        zone = 2;

    if (zone < 0) {
        m_nGestureStep = 0;
        return;
    }
    if (zone == kServiceGesture.front())
        m_nGestureStep = 1;
    else if (zone == kServiceGesture[m_nGestureStep])
        ++m_nGestureStep;
    else
        return;
    cDebug(32, "key = %d", m_nGestureStep);
    if (m_nGestureStep == int(kServiceGesture.size())) {
        m_nGestureStep = 0;
        m_pPopup = new CPopup(this);
        m_pPopup->SetScreen(2, 21, 9, 6, 10000);
        connect(m_pPopup, &QObject::destroyed, this, &CSetting::ClosedPopupSlot);
        m_pPopup->show();
    }
}

void CSetting::mouseReleaseEvent(QMouseEvent* event) {
    // Taps on a popup of this screen are the popup's: they reach here only
    // because it lets them pass, and must not restart the screen's time-out
    // (the format wait keeps it stopped) or count toward the gesture.
    if (m_pPopup && m_pPopup->isVisible())
        return;
    m_pCloseTimer->stop();
    const CPopup* before = m_pPopup;
    ServiceGestureTap(event->pos());
    if (m_pPopup == before)
        RestartInactivity();
}

void CSetting::closeEvent(QCloseEvent* event) {
    cDebug(32, "[App] CSetting::closeEvent - g_SystemFn.bSystemDestory %d\r\n",
           int(g_SystemFn.bSystemDestory));
    event->accept();
    if (g_SystemFn.bSystemDestory)
        return;
    g_SystemFn.SetSpkVolume(g_SettingInfo.m_nSpkVolume);
    g_SettingInfo.SaveAlltoFile();
    ApplyPowerOffTimer();
    cDebug(32, "[App] CSetting::closeEvent bSavedACC = %d,bACC = %d \r\n", int(g_Log.bSavedACC),
           int(g_Log.bACC));
    if (g_Log.bSavedACC == g_Log.bACC) {
        cDebug(32, "[App] CSetting::closeEvent\r\n");
        emit ExitAndShowPopup(kPreviewScreen);
    } else {
        emit OverlappedPage(kPreviewScreen);
    }
}

void CSetting::ApplyPowerOffTimer() {
    if (g_SettingInfo.m_nPowerOffTimer == m_nPowerOffTimerOnOpen || g_Log.bACC)
        return;
    // While parked the countdown goes on with what is left of the new period
    // (the time saved before a restart and the time parked since); a period
    // already spent ends it at once, through the parking power-off and its
    // notice (a negative time would never start it).
    g_EmergencyWorkProc.pPowerOffTimer->start(qMax(0, g_SettingInfo.GetTimerMSec(g_Quenor.ParkingClockMSec())));
}

void CSetting::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The main window's page-change popup has done its work once this
    // screen is up.
    // That popup may be the one whose end opened this screen: a popup on its
    // way out is hidden already and must not be closed a second time.
    if (CPopup* popup = g_Quenor.m_pWaitPopup) {
        g_Quenor.m_pWaitPopup = nullptr;
        if (popup->isVisible())
            popup->close();
    }
}
