#include "ui/screensaver.h"

#include "base/trace.h"
#include "ui_screensaver.h"

#include <QDateTime>
#include <QStyle>
#include <QTimer>

namespace {

// The label's object name becomes the style selector, so HOUR1 with digit 7 gets c_7.png on itself
// alone.
void setDigit(QWidget* label, int digit) {
    label->setStyleSheet(QStringLiteral("#%1{ border-image: url(:/ScreenSaver/c_%L2.png); border:none; }")
                             .arg(label->objectName())
                             .arg(digit));
}

} // namespace

CScreenSaver::CScreenSaver(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), ui(new Ui::CScreenSaver),
      m_pClockTimer(new QTimer(this)), m_pColonTimer(new QTimer(this)), m_nHour(0), m_nMinute(0) {
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    m_pClockTimer->setObjectName(QStringLiteral("clockTimer"));
    m_pColonTimer->setObjectName(QStringLiteral("colonTimer"));
    connect(m_pClockTimer, &QTimer::timeout, this, &CScreenSaver::ChageTime);
    m_pClockTimer->start(1000);
    connect(m_pColonTimer, &QTimer::timeout, this, &CScreenSaver::FlickerColon);
    m_pColonTimer->start(500);
    // Asks for the time now instead of a second later at the first tick.
    ChageTime();
}

CScreenSaver::~CScreenSaver() {
    cDebug(32, "~CScreenSaver()");
    m_pClockTimer->stop();
    m_pColonTimer->stop();
    delete m_pClockTimer;
    delete m_pColonTimer;
    // This needs the label pointers in ui, so it has to come before ui is deleted.
    for (QWidget* label : {static_cast<QWidget*>(ui->AMPM), static_cast<QWidget*>(ui->HOUR10),
                           static_cast<QWidget*>(ui->HOUR1), static_cast<QWidget*>(ui->MINUTE10),
                           static_cast<QWidget*>(ui->MINUTE1)})
        label->style()->unpolish(label);
    delete ui;
}

void CScreenSaver::ChageTime() {
    const QTime now = QDateTime::currentDateTime().time();
    ShowTime(now.hour(), now.minute());
}

void CScreenSaver::ShowTime(int hour, int minute) {
    // Called every second, but the style sheets are rebuilt only when the minute or hour moves on.
    if (hour == m_nHour && minute == m_nMinute)
        return;
    m_nHour = hour;
    m_nMinute = minute;

    ui->AMPM->setStyleSheet(
        hour >= 12
            ? QStringLiteral("#AMPM{ border-image: url(:/ScreenSaver/watch_pm_on.png); border:none; }")
            : QStringLiteral("#AMPM{ border-image: url(:/ScreenSaver/watch_am_on.png); border:none; }"));
    // Twelve-hour clock whose midnight hour reads 00 and noon hour 12.
    const int shown = hour > 12 ? hour - 12 : hour;
    // 15:07 becomes 3 and shows as 0, 3, 0, 7 with the PM mark.
    setDigit(ui->HOUR10, shown / 10);
    setDigit(ui->HOUR1, shown % 10);
    setDigit(ui->MINUTE10, minute / 10);
    setDigit(ui->MINUTE1, minute % 10);

    for (QWidget* label : {static_cast<QWidget*>(ui->AMPM), static_cast<QWidget*>(ui->HOUR10),
                           static_cast<QWidget*>(ui->HOUR1), static_cast<QWidget*>(ui->MINUTE10),
                           static_cast<QWidget*>(ui->MINUTE1)}) {
        label->style()->unpolish(label);
        label->style()->polish(label);
    }
}

void CScreenSaver::FlickerColon() {
    // isHidden() reports the colon's own state, whereas isVisible() would also be false while the
    // parent is not shown.
    ui->COLON->setVisible(ui->COLON->isHidden());
}

void CScreenSaver::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // The widget outlives close() until its deferred deletion, so the ticks end here first.
    if (m_pClockTimer->isActive())
        m_pClockTimer->stop();
    if (m_pColonTimer->isActive())
        m_pColonTimer->stop();
    close();
}
