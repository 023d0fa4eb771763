// The date and time page of the settings screen: five fields stepped with
// plus and minus, applied to the system clock with the exit button.
#include "ui/setting.h"

#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "ui/buttonstyle.h"
#include "ui_setting.h"

#include <QButtonGroup>
#include <QTimer>

namespace {

// The order is shared with kFieldNames and with the button array in SetFieldStyle, both indexed by
// these values. A new field must go into all three at the same position, before FIELD_COUNT, which
// sizes the arrays and ends the loops.
enum { FIELD_YEAR = 0, FIELD_MONTH, FIELD_DAY, FIELD_HOUR, FIELD_MINUTE, FIELD_COUNT };

// The years the clock can be set to.
const int kFirstYear = 2019;
// Plus stops at this year instead of wrapping round to the first.
const int kLastYear = 2037;

const char* const kFieldNames[FIELD_COUNT] = {"YearBtn", "MonthBtn", "DayBtn", "HourBtn", "MinuteBtn"};

// Pads with a zero to two places, so 7 becomes "07". Hours and minutes use it; month and day are
// shown without padding.
QString twoDigits(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

} // namespace

// Gregorian rule: 2024 and 2000 are leap years, 2100 is not.
bool CSetting::Get_leapyear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// February of a leap year is answered before the table is read. The month is clamped to 1..12, so
// the index stays within 0..11 whatever m_nMonth holds.
int CSetting::DaysOfEditedMonth() {
    if (m_nMonth == 2 && Get_leapyear(m_nYear))
        return 29;
    return mon[qBound(1, m_nMonth, 12) - 1];
}

// The field must lie in 0..4, as it indexes both arrays unchecked; FocusSetTime tests it before
// coming here. The year has its own background picture, the other four share one.
void CSetting::SetFieldStyle(int field, bool selected) {
    QPushButton* const buttons[FIELD_COUNT] = {ui->YearBtn, ui->MonthBtn, ui->DayBtn, ui->HourBtn,
                                               ui->MinuteBtn};
    const char* picture = field == FIELD_YEAR ? "s_set1_tapbg1" : "s_set1_tapbg2";
    buttons[field]->setStyleSheet(
        QStringLiteral(
            "#%1{border-image: url(:/SetTime/%2_%3.png);color: rgb(255, 255, 255);text-align:center;}")
            .arg(QLatin1String(kFieldNames[field]), QLatin1String(picture),
                 selected ? QStringLiteral("press") : QStringLiteral("nor")));
}

// A focus of -1 matches no case in the plus and minus handlers, so they change no value until a
// field is chosen.
void CSetting::initSetTime() {
    m_nTimeFocus = -1;
    for (int field = 0; field < FIELD_COUNT; ++field)
        SetFieldStyle(field, false);
}

void CSetting::LoadCurrentTime() {
    LoadTime(QDateTime::currentDateTime());
}

// Keeps the given time next to the editable copies, because the exit button compares the two to
// tell whether anything was edited.
void CSetting::LoadTime(const QDateTime& time) {
    m_OpenedTime = time;
    m_nYear = time.date().year();
    m_nMonth = time.date().month();
    m_nDay = time.date().day();
    m_nHour = time.time().hour();
    m_nMinute = time.time().minute();
    ui->YearBtn->setText(QString::number(m_nYear));
    ui->MonthBtn->setText(QString::number(m_nMonth));
    ui->DayBtn->setText(QString::number(m_nDay));
    ui->HourBtn->setText(twoDigits(m_nHour));
    ui->MinuteBtn->setText(twoDigits(m_nMinute));
}

void CSetting::OpenSetTime() {
    initSetTime();
    LoadCurrentTime();
    ui->stackedWidget->setCurrentWidget(ui->Page_5);
    m_pCloseTimer->start(kInactivityMs);
}

// An index outside 0..4 is stored too, and plus and minus then fall into their default case; the
// styles stay as they were.
void CSetting::FocusSetTime(int field) {
    m_nTimeFocus = field;
    if (field < 0 || field >= FIELD_COUNT)
        return;
    for (int other = 0; other < FIELD_COUNT; ++other)
        SetFieldStyle(other, other == field);
}

// Needed after each change of year or month, as the day may no longer exist: 31 March stepped back
// to February 2023 becomes 28, and 29 February 2024 moved to 2025 becomes 28. A smaller day is
// kept, and a cut day does not grow back.
void CSetting::ValidCheckDay() {
    m_nDay = qMin(m_nDay, DaysOfEditedMonth());
    ui->DayBtn->setText(QString::number(m_nDay));
}

// The year stops at its limit while the other fields wrap within themselves without carrying:
// minute 59 goes to 0 and the hour stays. The close timer is restarted at the end, so each press
// renews the inactivity period.
void CSetting::on_PlusBtn_clicked() {
    m_pCloseTimer->stop();
    switch (m_nTimeFocus) {
    case FIELD_YEAR:
        m_nYear = qMin(m_nYear + 1, kLastYear);
        ui->YearBtn->setText(QString::number(m_nYear));
        ValidCheckDay();
        break;
    case FIELD_MONTH:
        m_nMonth = m_nMonth + 1 > 12 ? 1 : m_nMonth + 1;
        ui->MonthBtn->setText(QString::number(m_nMonth));
        ValidCheckDay();
        break;
    case FIELD_DAY:
        // The limit follows the year and month being edited, so in April 30 goes to 1.
        m_nDay = m_nDay + 1 > DaysOfEditedMonth() ? 1 : m_nDay + 1;
        ui->DayBtn->setText(QString::number(m_nDay));
        break;
    case FIELD_HOUR:
        m_nHour = m_nHour + 1 > 23 ? 0 : m_nHour + 1;
        ui->HourBtn->setText(twoDigits(m_nHour));
        break;
    case FIELD_MINUTE:
        m_nMinute = m_nMinute + 1 > 59 ? 0 : m_nMinute + 1;
        ui->MinuteBtn->setText(twoDigits(m_nMinute));
        break;
    default:
        break;
    }
    m_pCloseTimer->start(kInactivityMs);
}

void CSetting::on_MinusBtn_clicked() {
    m_pCloseTimer->stop();
    switch (m_nTimeFocus) {
    case FIELD_YEAR:
        // A clock that starts out below the range jumps into it: from 1970, minus gives 2019.
        m_nYear = qMax(m_nYear - 1, kFirstYear);
        ui->YearBtn->setText(QString::number(m_nYear));
        ValidCheckDay();
        break;
    case FIELD_MONTH:
        m_nMonth = m_nMonth - 1 < 1 ? 12 : m_nMonth - 1;
        ui->MonthBtn->setText(QString::number(m_nMonth));
        ValidCheckDay();
        break;
    case FIELD_DAY:
        // Wraps to the last day of the edited month, for example from 1 to 29 in February 2024.
        m_nDay = m_nDay - 1 < 1 ? DaysOfEditedMonth() : m_nDay - 1;
        ui->DayBtn->setText(QString::number(m_nDay));
        break;
    case FIELD_HOUR:
        m_nHour = m_nHour - 1 < 0 ? 23 : m_nHour - 1;
        ui->HourBtn->setText(twoDigits(m_nHour));
        break;
    case FIELD_MINUTE:
        m_nMinute = m_nMinute - 1 < 0 ? 59 : m_nMinute - 1;
        ui->MinuteBtn->setText(twoDigits(m_nMinute));
        break;
    default:
        break;
    }
    m_pCloseTimer->start(kInactivityMs);
}

void CSetting::on_ExitBtn_5_clicked() {
    if (m_pCloseTimer->isActive())
        m_pCloseTimer->stop();
    const QDate date = m_OpenedTime.date();
    const QTime time = m_OpenedTime.time();
    // Seconds are left out of the comparison. Leaving without an edit must not set the clock,
    // since that would put it back to the minute at which the page was opened, with zero seconds.
    const bool changed = m_nYear != date.year() || m_nMonth != date.month() || m_nDay != date.day() ||
                         m_nHour != time.hour() || m_nMinute != time.minute();
    if (changed) {
        // The year may still be below the range if another field was edited, for instance 1970
        // with a new hour; it is raised to 2019 before the clock is set.
        if (m_nYear < kFirstYear)
            m_nYear = kFirstYear;
        DATE_DATASTRUCT t = {m_nYear, m_nMonth, m_nDay, m_nHour, m_nMinute, 0, 0};
        g_SystemFn.SetSystemTime(t);
        // The GPS receiver takes the clock over again from its next fix.
        g_Log.bGPSTimeSync = true;
    }
    ui->stackedWidget->setCurrentWidget(ui->Page_1);
    m_pCloseTimer->start(kInactivityMs);
    // Cleared on every exit, whether or not the clock was set.
    g_SystemFn.bClockSet = false;
}

void CSetting::UpdateSetTime() {
    // With a GPS fix the receiver owns the clock.
    const bool fix = g_Log.bGPSFix;
    const QString pressed = QStringLiteral(":/Setting1/set1_time_press.png");
    ui->TimeBtn->setStyleSheet(pictureButtonStyle(
        QStringLiteral("TimeBtn"), fix ? pressed : QStringLiteral(":/Setting1/set1_time_nor.png"), pressed));
    // With a fix the button shows its pressed picture in both states and takes no clicks; once the
    // fix is lost, the next call of this method enables it again.
    ui->TimeBtn->setEnabled(!fix);
}
