/*
 * Paints the menu from numbered pictures by setting style sheets, and turns button presses or an
 * idle time-out into signals that ask for another page. Each show redraws the clock, volume and
 * GPS icon and starts two timers, one for idling and one for the clock. Leaving hides the widget
 * instead of closing it, so the same object and its cached date serve the next show. Volume steps
 * act at once, but the setup file is written on the way out, guarded by m_bVolumeChanged.
 */
#include "ui/mainscreen.h"

#include "base/trace.h"
#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "ui_mainscreen.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QTimer>

namespace {

// These values are the ids given to the button group in the constructor; BtnClickedSlot receives
// them back, so both places must use the same names.
enum { BTN_SETTING = 0, BTN_LCD_OFF = 1, BTN_PLAY = 2, BTN_VOLUME = 3, BTN_EXIT = 4 };

// Pages of the main window the menu leads to.
const int kSettingScreen = 1;
const int kFileListScreen = 2;
const int kPreviewScreen = 4;

const int kVolumeSound = 113;
// Also bounds the numbered volume pictures that UpdateVolume can lead to: 1 to 5, with 0 drawn as
// mute.
const int kMaxVolume = 5;
// The power-off level run when the menu times out parked without parking
// recording.
const int kPowerOffLevel = 2;

// Every picture comes from this group.
const QString kGroup = QStringLiteral("Main");

// The three strings are filled in by one arg call, which leaves %L4 for the number. A label named
// Y10 with prefix d and digit 2 gets "#Y10 { border-image: url(:/Main/d_2.png); }". The digit must
// be 0 to 9, so callers split their numbers first.
void setDigit(QLabel* label, const char* prefix, int digit) {
    label->setStyleSheet(QStringLiteral("#%1 { border-image: url(:/%2/%3_%L4.png); }")
                             .arg(label->objectName(), kGroup, QLatin1String(prefix))
                             .arg(digit));
}

} // namespace

// The date fields start at 0, which matches no real date, so the first ShowTime draws the date as
// well as the clock.
CMainScreen::CMainScreen(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), ui(new Ui::CMainScreen), m_nYear(0), m_nMonth(0), m_nDay(0),
      m_nHour(0), m_nMinute(0), m_nSecond(0), m_bVolumeChanged(false) {
    // With this attribute a close() would delete the menu, which is why every way out of it calls
    // hide().
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    hide();

    m_pButtons = new QButtonGroup(this);
    m_pButtons->addButton(ui->SettingBtn, BTN_SETTING);
    m_pButtons->addButton(ui->LcdBtn, BTN_LCD_OFF);
    m_pButtons->addButton(ui->PlayBtn, BTN_PLAY);
    m_pButtons->addButton(ui->VolBtn, BTN_VOLUME);
    m_pButtons->addButton(ui->ExitBtn, BTN_EXIT);
    connect(m_pButtons, &QButtonGroup::idClicked, this, &CMainScreen::BtnClickedSlot);

    m_pCloseTimer = new QTimer(this);
    m_pCloseTimer->setObjectName(QStringLiteral("closeTimer"));
    m_pCloseTimer->setSingleShot(true);
    connect(m_pCloseTimer, &QTimer::timeout, this, &CMainScreen::CloseSlot);

    m_pClockTimer = new QTimer(this);
    m_pClockTimer->setObjectName(QStringLiteral("clockTimer"));
    connect(m_pClockTimer, &QTimer::timeout, this, &CMainScreen::UpdateTime);
}

// Deleting the timers here also takes them off this widget's child list, so the QWidget destructor
// does not delete them again. The widgets that ui points to are children and go with that
// destructor; ui itself is a plain object and needs its own delete.
CMainScreen::~CMainScreen() {
    m_pCloseTimer->stop();
    m_pClockTimer->stop();
    delete m_pCloseTimer;
    delete m_pClockTimer;
    delete ui;
    cDebug(32, "~CMainScreen() ");
}

// Pictures may be out of date after a time hidden, so they are drawn before the timers start.
// Starting a timer that is already running restarts its period.
void CMainScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UpdateTime();
    DrawVolume();
    DrawGPS();
    m_pCloseTimer->start(kCloseMs);
    m_pClockTimer->start(kClockMs);
}

// The clock timer is not stopped when the menu hides, so its ticks end here until the next show.
void CMainScreen::UpdateTime() {
    if (isHidden())
        return;
    ShowTime(QDateTime::currentDateTime());
}

// Hours 13 to 23 lose 12, while 0 and 12 are shown as they are. 15:07 becomes 03, 07 and the pm
// picture.
void CMainScreen::ShowTime(const QDateTime& now) {
    const int hour = now.time().hour();
    const int shownHour = hour > 12 ? hour - 12 : hour;
    setDigit(ui->TimeC10, "c", shownHour / 10);
    setDigit(ui->TimeC1, "c", shownHour % 10);
    setDigit(ui->TimeM10, "c", now.time().minute() / 10);
    setDigit(ui->TimeM1, "c", now.time().minute() % 10);
    ui->TimePA->setStyleSheet(QStringLiteral("#TimePA { border-image: url(:/%1/%2.png); }")
                                  .arg(kGroup, hour < 12 ? QStringLiteral("am") : QStringLiteral("pm")));
    m_nHour = hour;
    m_nMinute = now.time().minute();
    m_nSecond = now.time().second();

    const QDate date = now.date();
    // The clock digits above are set on every call, but the date pictures are left alone until the
    // day, month or year differs from the last one drawn.
    if (date.year() == m_nYear && date.month() == m_nMonth && date.day() == m_nDay)
        return;
    const int year = date.year();
    // Each place is shifted down and cut to one digit: 2024 gives 2, 20 % 10 = 0, 202 % 10 = 2 and
    // 4.
    setDigit(ui->Y1000, "d", year / 1000 % 10);
    setDigit(ui->Y100, "d", year / 100 % 10);
    setDigit(ui->Y10, "d", year / 10 % 10);
    setDigit(ui->Y1, "d", year % 10);
    setDigit(ui->M10, "d", date.month() / 10);
    setDigit(ui->M1, "d", date.month() % 10);
    setDigit(ui->D10, "d", date.day() / 10);
    setDigit(ui->D1, "d", date.day() % 10);
    // Qt counts weekdays from 1 for Monday to 7 for Sunday, so the pictures run from W1 to W7.
    ui->MainWeek->setStyleSheet(
        QStringLiteral("#MainWeek { border-image: url(:/%1/W%L2.png); }").arg(kGroup).arg(date.dayOfWeek()));
    m_nYear = year;
    m_nMonth = date.month();
    m_nDay = date.day();
}

void CMainScreen::DrawVolume() {
    const int v = g_SettingInfo.m_nSpkVolume;
    if (v > 0)
        ui->VolBtn->setStyleSheet(
            QStringLiteral(
                "  #VolBtn   {     border-image: url(:/%1/main_volume%L2_nor.png);     border:none;   }   "
                "#VolBtn:pressed   {     border-image: url(:/%1/main_volume%L2_press.png);   } ")
                .arg(kGroup)
                .arg(v));
    else
        ui->VolBtn->setStyleSheet(
            QStringLiteral(
                "#VolBtn  {      border-image: url(:/%1/main_mute_nor.png);     border:none;   }   "
                "#VolBtn:pressed   {                  border-image: url(:/%1/main_mute_press.png);   }"
                "               ")
                .arg(kGroup));
}

// The clock timer does not call this, so a fix gained or lost while the menu is open needs a call
// from outside.
void CMainScreen::DrawGPS() {
    ui->MainGPS->setStyleSheet(
        QStringLiteral("#MainGPS{border-image:url(:/%1/%2.png);border:none;}")
            .arg(kGroup, g_Log.bGPSFix ? QStringLiteral("main_gps") : QStringLiteral("main_gps_nosignal")));
}

void CMainScreen::UpdateVolume() {
    m_bVolumeChanged = true;
    int& volume = g_SettingInfo.m_nSpkVolume;
    // Steps up by one and wraps to mute: 4 becomes 5, and 5 becomes 0. As volume is a reference,
    // the setting itself changes before DrawVolume reads it.
    volume = volume + 1 > kMaxVolume ? 0 : volume + 1;
    g_SystemFn.SetSpkVolume(volume);
    DrawVolume();
    g_SettingInfo.SaveValue(CSettingInfo::LINE_SPK_VOLUME, QStringLiteral("%1").arg(volume));
    g_SystemFn.PlaySound(kVolumeSound, true);
}

// Clearing the flag after the write keeps later exits from writing the file again until the volume
// changes once more.
void CMainScreen::SaveVolumeIfChanged() {
    if (!m_bVolumeChanged)
        return;
    g_SettingInfo.SaveAlltoFile();
    m_bVolumeChanged = false;
}

void CMainScreen::BtnClickedSlot(int nIdx) {
    // Stopped first so that the idle time-out cannot fire for a menu that a button has already
    // left; the volume button, which stays here, starts it afresh.
    m_pCloseTimer->stop();
    switch (nIdx) {
    case BTN_SETTING:
        SaveVolumeIfChanged();
        emit ShowPopup(kSettingScreen);
        hide();
        break;
    case BTN_LCD_OFF:
        // The volume line is kept in memory; the next write of the setup
        // file stores it.
        g_SystemFn.SetBackLight(false);
        emit OverlappedPage(kPreviewScreen);
        hide();
        break;
    case BTN_PLAY:
        SaveVolumeIfChanged();
        emit ShowPopup(kFileListScreen);
        hide();
        break;
    case BTN_VOLUME:
        m_pCloseTimer->start(kCloseMs);
        UpdateVolume();
        break;
    case BTN_EXIT:
        SaveVolumeIfChanged();
        emit OverlappedPage(kPreviewScreen);
        hide();
        break;
    default:
        break;
    }
}

// The power-off is a request by signal, so the slot carries on: the volume is saved and the
// preview page asked for in that case too.
void CMainScreen::CloseSlot() {
    // Parked without parking recording, nobody is watching: power off.
    if (!g_SettingInfo.m_bParkingRecord && !g_Log.bACC)
        emit PowerOffAsked(kPowerOffLevel);
    m_pCloseTimer->stop();
    SaveVolumeIfChanged();
    emit OverlappedPage(kPreviewScreen);
    hide();
}

// Touches beside the buttons count as activity as well and give the menu another full ten seconds.
void CMainScreen::mouseReleaseEvent(QMouseEvent*) {
    m_pCloseTimer->start(kCloseMs);
}
