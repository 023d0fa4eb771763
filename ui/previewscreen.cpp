#include "ui/previewscreen.h"

#include "base/commandqueue.h"
#include "base/polledword.h"
#include "base/threadend.h"
#include "base/trace.h"
#include "board/system.h"
#include "board/workingprocedures.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/previewthread.h"
#include "media/quenorctrl.h"
#include "platform/pointerinput.h"
#include "ui/adaslabels.h"
#include "ui/screensaver.h"
#include "ui_previewscreen.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kOSDPeriodMs = 1000;
constexpr int kCalibrationHoldMs = 5000;
constexpr int kScreenModeSaveMs = 2000;
const char* const kCalibrationProgram = "/system/app/fmcal";

// The pen of a vehicle box by the detection's type; other types keep the pen in force.
bool carPen(int type, QColor* color) {
    switch (type) {
    case 0:
        *color = Qt::green;
        return true;
    case 1:
        *color = Qt::yellow;
        return true;
    case 2:
        *color = Qt::red;
        return true;
    default:
        return false;
    }
}

} // namespace

CPreviewScreen::CPreviewScreen(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), m_pPreviewThread(nullptr), m_pOSDTimer(nullptr),
      m_pScreenModeTimer(nullptr), m_bRecDraw(false), ui(new Ui::CPreviewScreen), m_pLCDOffTimer(nullptr),
      m_bScreenSaver(false), m_fVolt(0), m_fDispVolt(0), m_nTemp(0), m_pScreenSaver(nullptr),
      m_pCalibTimer(nullptr), m_bCalibration(false) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    ui->setupUi(this);
    // The texts lie over the touch buttons; a touch on them belongs to the
    // button underneath.
    for (QWidget* label : {static_cast<QWidget*>(ui->RecmodeText), static_cast<QWidget*>(ui->RecText),
                           static_cast<QWidget*>(ui->TimeText), static_cast<QWidget*>(ui->VoltText),
                           static_cast<QWidget*>(ui->GSensorText), static_cast<QWidget*>(ui->FileNameText),
                           static_cast<QWidget*>(ui->HWTestTxt)})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);

    if (!ShowOSD())
        ui->HWTestTxt->hide();
    m_DiagnosticsHome = ui->HWTestTxt->geometry();

    m_pPreviewThread = new CPreviewThread();
    m_pPreviewThread->moveToThread(&m_Thread);
    // The worker may end on the worker thread (its loop ended, the thread
    // finished); the destructor must not delete it a second time.
    connect(
        m_pPreviewThread, &QObject::destroyed, this,
        [this] {
            m_pPreviewThread = nullptr;
            MarkThreadEndNow(&m_Thread);
        },
        Qt::DirectConnection);
    connect(&m_Thread, &QThread::started, m_pPreviewThread, &CPreviewThread::run);
    connect(&m_Thread, &QThread::finished, m_pPreviewThread, &QObject::deleteLater);
    connect(m_pPreviewThread, &CPreviewThread::ThreadStart, this, &CPreviewScreen::thread_Start);
    connect(m_pPreviewThread, &CPreviewThread::ThreadStop, this, &CPreviewScreen::thread_Finish);
    MarkThreadEnd(&m_Thread);
    m_Thread.start(QThread::LowPriority);

    g_Quenor.StartPreview();

    connect(&g_EmergencyWorkProc, &CWorkingProcedures::AccOn, this, &CPreviewScreen::ResetLcdOffTimer);
    // The overlay follows the driver-assistance records as they change.
    connect(&g_Quenor, &CQuenorCtrl::AdasRecordsChanged, this, [this] {
        if (ShowOSD() && !isHidden()) {
            PlaceDiagnostics();
            update();
        }
    });

    m_pLCDOffTimer = new QTimer(this);
    m_pLCDOffTimer->setObjectName(QStringLiteral("LCDOffTimer"));
    connect(m_pLCDOffTimer, &QTimer::timeout, this, &CPreviewScreen::OffScreen);
    SetLCDTimer();
    m_pOSDTimer = new QTimer(this);
    m_pOSDTimer->setObjectName(QStringLiteral("OSDTimer"));
    connect(m_pOSDTimer, &QTimer::timeout, this, &CPreviewScreen::OSDModeDisplay);
    m_pOSDTimer->start(kOSDPeriodMs);
    m_pCalibTimer = new QTimer(this);
    m_pCalibTimer->setObjectName(QStringLiteral("CalibTimer"));
    connect(m_pCalibTimer, &QTimer::timeout, this, &CPreviewScreen::RunCalibration);
    m_pScreenModeTimer = new QTimer(this);
    m_pScreenModeTimer->setObjectName(QStringLiteral("ScreenModeTimer"));
    connect(m_pScreenModeTimer, &QTimer::timeout, this, &CPreviewScreen::SaveScreenMode);
}

CPreviewScreen::~CPreviewScreen() {
    // The clock goes first: its destroyed() must not reach a screen that is
    // half gone.
    if (m_pScreenSaver) {
        disconnect(m_pScreenSaver, nullptr, this, nullptr);
        delete m_pScreenSaver;
        m_pScreenSaver = nullptr;
    }
    // Stopped and deleted here in this order: the loop of the media library
    // ends, the worker's thread is quit and waited for, then the worker goes.
    if (m_pPreviewThread) {
        // Without this the end of the thread would delete the worker too, and the delete further
        // down would be a second one.
        disconnect(&m_Thread, &QThread::finished, m_pPreviewThread, &QObject::deleteLater);
        m_pPreviewThread->thrdStop();
    }
    m_Thread.quit();
    // quit() ends only the event loop, and run() is called from that loop, so the wait lasts until
    // the worker's own loop has returned. That is why thrdStop comes first.
    m_Thread.wait();
    TakeThreadEnd(&m_Thread);
    m_pLCDOffTimer->stop();
    m_pOSDTimer->stop();
    delete m_pLCDOffTimer;
    delete m_pOSDTimer;
    m_pLCDOffTimer = nullptr;
    m_pOSDTimer = nullptr;
    // The thread has ended, so the worker can be deleted from here. If it went earlier, the
    // pointer is null and this does nothing.
    delete m_pPreviewThread;
    delete ui;
}

bool CPreviewScreen::ShowOSD() const {
    // The main window's diagnostic flag, its property "showOSD".
    const QWidget* wnd = parentWidget();
    return wnd && wnd->property("showOSD").toBool();
}

// Gives the idle period in milliseconds, where 0 means that the screen stays on. Without ACC it is
// a minute whatever the setting; with ACC, setting 0 gives 30 seconds, 1 and 2 give a minute, and
// other values give 0.
int CPreviewScreen::LCDOffInterval(bool acc, int lcdOffTime) {
    if (!acc)
        return 60000;
    switch (lcdOffTime) {
    case 0:
        return 30000;
    case 1:
    case 2:
        return 60000;
    default:
        return 0;
    }
}

// Starts the idle period anew from this moment with the present ACC state and setting, so a change
// of either takes effect at the next call.
void CPreviewScreen::SetLCDTimer() {
    m_pLCDOffTimer->stop();
    const int ms = LCDOffInterval(g_Log.bACC, g_SettingInfo.m_nLCDOffTime);
    if (ms > 0)
        m_pLCDOffTimer->start(ms);
}

void CPreviewScreen::SetVolt(float volt) {
    m_fVolt = volt;
    // From now on OSDModeDisplay uses the values handed in here and stops taking readings of its
    // own.
    m_bVoltMeasured = true;
}

void CPreviewScreen::SetTemp(int temp) {
    m_nTemp = temp;
}

void CPreviewScreen::SetBtnVisible(bool visible) {
    ui->ScreenBtn->setVisible(visible);
    ui->ScreenBtn2->setVisible(visible);
}

void CPreviewScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The touch that led away from this page stopped the idle timer, so it has to start again
    // here.
    SetLCDTimer();
    update();
}

// ---------------------------------------------------------------------------
// Status line and the recorder's text

float CPreviewScreen::DisplayVoltage(float volt) {
    // The second decimal is cut, not rounded into the first. The cut is made
    // on whole hundredths: on the float itself 9.40 V (9.3999996) would
    // lose a tenth.
    const long hundredths = std::lround(double(volt) * 100.0);
    // 12.57 V becomes 1257 hundredths, then 125 tenths, and shows as 12.5. Thousandths are still
    // rounded: 12.597 V becomes 1260 and shows as 12.6.
    return float(hundredths / 10) / 10.0f;
}

QString CPreviewScreen::RecModeText(int recMode, bool gpsFix) {
    static const char* const words[] = {"BUF", "INF", "MOT", "RDY", "EVT"};
    // A mode outside the table gives no word instead of reading past it. Mode 3 with a fix gives
    // "RDY GPS".
    QString text = recMode >= 0 && recMode <= 4 ? QLatin1String(words[recMode]) : QString();
    if (gpsFix)
        text += QLatin1String(" GPS");
    return text;
}

QString CPreviewScreen::RecorderText(const QDateTime& now, float volt) {
    const QDate d = now.date();
    const QTime t = now.time();
    const int p = g_SettingInfo.m_nPowerOffTimer;
    // Settings 1..4 pick entries 0..3 of the table; any other value prints as 0H.
    const int hours = p >= 1 && p <= 4 ? CutoffTime[p - 1] : 0;
    int c = g_SettingInfo.m_nCutOffVolt;
    char text[128];
    if (c < 0 || c > 6) {
        // A hand-edited setup file must not read past the tables.
        cDebug(33, "Unhandled case! %d", c);
        c = 0;
    }
    if (c != 0) {
        // Step 0 means no cut-off and prints OFF in the other branch, so the tables are read only
        // for steps 1..6. A battery setting of 1 selects the 24 volt table.
        const float cutOff = polledRead(g_SettingInfo.m_nCarBatteryVolt) == 1 ? V24Table[c] : V12Table[c];
        std::snprintf(text, sizeof(text), "%04d/%02d/%02d %02d:%02d:%02d %0.1fV %dH/%0.1fV", d.year(),
                      d.month(), d.day(), t.hour(), t.minute(), t.second(), double(volt), hours,
                      double(cutOff));
    } else {
        std::snprintf(text, sizeof(text), "%04d/%02d/%02d %02d:%02d:%02d %0.1fV %dH/OFF", d.year(), d.month(),
                      d.day(), t.hour(), t.minute(), t.second(), double(volt), hours);
    }
    return QString::fromLatin1(text);
}

// The recording mode and the GPS mark; shown at once when the fix comes or
// goes, so that a fix lost for less than a refresh period still shows.
void CPreviewScreen::ShowStatusLine() {
    const QString mode = RecModeText(g_Quenor.m_nRecMode, g_Log.bGPSFix);
    // The label still holds the previous text here, so the log gets a line only when the mode or
    // the fix has changed.
    if (mode != ui->RecmodeText->text())
        cDebug(36, "[OSD] status line %s", qPrintable(mode));
    ui->RecmodeText->setText(mode);
}

void CPreviewScreen::OSDModeDisplay() {
    // Once the system is going down the refresh ends itself. If ResetLcdOffTimer starts the timer
    // again, the next tick stops it here.
    if (g_SystemFn.bSystemDestory) {
        m_pOSDTimer->stop();
        return;
    }
    ShowStatusLine();

    // The ADC thread's first average comes a little after the first line:
    // until then the line shows a reading of its own, not 0.0V.
    if (!m_bVoltMeasured)
        m_fVolt = g_SystemFn.GetBatteryVoltage();
    m_fDispVolt = DisplayVoltage(m_fVolt);
    // Held in a local because constData() below points into it.
    const QByteArray version = g_SettingInfo.m_strVerSW.toLatin1();
    char text[128];
    if (g_SettingInfo.m_nRecAudio == 1)
        std::snprintf(text, sizeof(text), "%s/%s %0.1fV %s", "REC", "VOICE", double(m_fDispVolt),
                      version.constData());
    else
        std::snprintf(text, sizeof(text), "%s     %0.1fV %s", "REC", double(m_fDispVolt),
                      version.constData());
    ui->RecText->setText(QString::fromLatin1(text));

    const QDateTime now = QDateTime::currentDateTime();
    std::snprintf(text, sizeof(text), "%04d/%02d/%02d %02d:%02d", now.date().year(), now.date().month(),
                  now.date().day(), now.time().hour(), now.time().minute());
    ui->TimeText->setText(QString::fromLatin1(text));

    // The recorder's line is built from the same moment as the time on the screen, but it also
    // carries the seconds and the cut-off settings.
    g_Quenor.RecTextOSD(RecorderText(now, m_fVolt));
}

void CPreviewScreen::TestAdcOSD() {
    if (!ShowOSD())
        return;
    ui->HWTestTxt->setText(
        QStringLiteral(" S/W Rev          : %1 \n Batt. Raw        : %2 \n PCB R1.3         : %3 \n"
                       " Ext-Temp         : %4 \n GPS  Insert      : %5 \n REAR Insert      : %6   ")
            .arg(g_SettingInfo.m_strVerRev.trimmed())
            .arg(polledRead(g_SystemFn.nBattRaw))
            .arg(g_SystemFn.bBoardRevVE ? 1 : 0)
            .arg(m_nTemp)
            .arg(g_SystemFn.bAttachedGPS ? 1 : 0)
            .arg(g_SystemFn.bAttachedRear ? 1 : 0));
    PlaceDiagnostics();
}

// The test block where it covers no vehicle box: its place on the form,
// else under the status line at the top or over the lines at the bottom, on
// the left or the right (the boxes' labels then go clear of it); where every
// place would cover a box, the block waits hidden (the boxes matter more).
void CPreviewScreen::PlaceDiagnostics() {
    const QSize size = ui->HWTestTxt->sizeHint().boundedTo(m_DiagnosticsHome.size());
    const int left = 5, right = width() - size.width() - 5;
    const int top = ui->RecText->geometry().bottom() + 2;
    const int bottom = ui->GSensorText->geometry().top() - size.height() - 2;
    QPoint corner;
    const bool clear = PlaceClearOf(
        AdasBoxes(), size,
        {QPoint(m_DiagnosticsHome.left(), m_DiagnosticsHome.top() + (m_DiagnosticsHome.height() - size.height()) / 2),
         QPoint(left, top), QPoint(right, top), QPoint(left, bottom), QPoint(right, bottom)},
        corner);
    if (clear)
        ui->HWTestTxt->setGeometry(QRect(corner, size));
    ui->HWTestTxt->setVisible(clear && ShowOSD() && !m_bCalibration);
}

// ---------------------------------------------------------------------------
// LCD off and the screen saver

void CPreviewScreen::OffScreen() {
    // The timer repeats by itself, so it is stopped after one period; SetLCDTimer starts the next.
    m_pLCDOffTimer->stop();
    // Without ACC the back light goes off whatever the setting says, and no screen saver is
    // opened.
    if (!g_Log.bACC) {
        g_SystemFn.SetBackLight(false);
        return;
    }
    switch (g_SettingInfo.m_nLCDOffTime) {
    // This setting starts no period with ACC on, so the case is met when a period began under
    // another setting or without ACC.
    case 3:
        break;
    case 2:
        // The flag keeps a second saver from being opened over the first; ClosedScreenSaver clears
        // it when the saver is destroyed.
        if (!m_bScreenSaver) {
            m_pScreenSaver = new CScreenSaver(this);
            connect(m_pScreenSaver, &QObject::destroyed, this, &CPreviewScreen::ClosedScreenSaver);
            m_pScreenSaver->show();
            m_bScreenSaver = true;
        }
        break;
    default:
        g_SystemFn.SetBackLight(false);
        break;
    }
}

void CPreviewScreen::ClosedScreenSaver() {
    m_bScreenSaver = false;
    m_pScreenSaver = nullptr;
    // The time under the saver does not count, so a full idle period follows it.
    SetLCDTimer();
}

void CPreviewScreen::ResetLcdOffTimer() {
    cDebug(32, "ResetLcdOffTimer()");
    SetLCDTimer();
    // Also brings the text refresh back if OSDModeDisplay has stopped it.
    m_pOSDTimer->start(kOSDPeriodMs);
    if (m_bScreenSaver && m_pScreenSaver)
        m_pScreenSaver->close();
}

// ---------------------------------------------------------------------------
// Touch handling

void CPreviewScreen::on_ScreenBtn_pressed() {
    cDebug(32, "on_ScreenBtn_pressed!!!!!!!!!!!!!!!!!!");
    // A press on a dark screen only wakes it and must not lead to calibration, so the hold is
    // timed only while the back light is on.
    if (g_SystemFn.GetBackLightState())
        m_pCalibTimer->start(kCalibrationHoldMs);
}

void CPreviewScreen::on_ScreenBtn2_pressed() {
    cDebug(32, "on_ScreenBtn2_pressed!!!!!!!!!!!!!!!!!!");
    if (g_SystemFn.GetBackLightState())
        m_pCalibTimer->start(kCalibrationHoldMs);
    // Puts off a pending save of the view; a release that switches the view again starts the delay
    // anew.
    m_pScreenModeTimer->stop();
}

void CPreviewScreen::on_ScreenBtn_released() {
    // The hold time ran out while the finger was down, so this release starts the calibration
    // program instead of acting as a tap.
    if (m_bCalibration) {
        RunCalibration_Release();
        return;
    }
    m_pCalibTimer->stop();
    m_pLCDOffTimer->stop();
    // The first touch on a dark screen turns the light on and does nothing else.
    if (!g_SystemFn.GetBackLightState()) {
        g_SystemFn.SetBackLight(true);
        SetLCDTimer();
        return;
    }
    // The main window restarts the idle period when it shows this page again.
    emit OverlappedPage(0);
}

void CPreviewScreen::on_ScreenBtn2_released() {
    if (m_bCalibration) {
        RunCalibration_Release();
        return;
    }
    m_pCalibTimer->stop();
    m_pLCDOffTimer->stop();
    if (!g_SystemFn.GetBackLightState()) {
        SetLCDTimer();
        g_SystemFn.SetBackLight(true);
        return;
    }
    // With a rear camera this button switches the view and stays on the page, so the idle period
    // restarts at once. Without one it opens the same page as the other button.
    if (g_Quenor.m_bEnableRearCam) {
        SetLCDTimer();
        g_Quenor.ChangePreviewScreen();
        // Each switch restarts the two seconds, so three quick taps lead to one write of the final
        // view.
        m_pScreenModeTimer->start(kScreenModeSaveMs);
        return;
    }
    emit OverlappedPage(0);
}

void CPreviewScreen::SaveScreenMode() {
    m_pScreenModeTimer->stop();
    g_SettingInfo.WriteScreenMode();
}

// ---------------------------------------------------------------------------
// Touch calibration

void CPreviewScreen::SetStatusTextsVisible(bool visible) {
    ui->RecmodeText->setVisible(visible);
    ui->RecText->setVisible(visible);
    ui->TimeText->setVisible(visible);
    // The test block is shown only in diagnostic mode.
    ui->HWTestTxt->setVisible(visible && ShowOSD());
}

// The first half of the calibration, reached while the button is still held: the screen turns
// white and the flag makes the coming release call RunCalibration_Release. The idle timer is
// stopped so that the light stays on meanwhile.
void CPreviewScreen::RunCalibration() {
    m_bCalibration = true;
    m_pCalibTimer->stop();
    m_pLCDOffTimer->stop();
    SetStatusTextsVisible(false);
    update();
}

void CPreviewScreen::RunCalibration_Release() {
    g_SystemFn.PlaySound(62, true);
    g_Quenor.StopRecordAndPreview();
    // The calibration program draws its own screen; its exit status does not
    // matter, recording comes back whatever it returns, once it has ended.
    // It owns the touch panel meanwhile: the screens take no touch.
    CommandQueue* queue = g_SystemFn.Commands();
    if (!queue)
        return;
    const bool locked = platform::isPointerLocked();
    platform::setPointerLocked(true);
    // The touches come back even when the screen has gone meanwhile.
    const QPointer<CPreviewScreen> screen(this);
    queue->run(QLatin1String(kCalibrationProgram), nullptr, [screen, locked](int status) {
        platform::setPointerLocked(locked);
        if (screen)
            screen->CalibrationEnded(status);
    });
}

void CPreviewScreen::CalibrationEnded(int status) {
    cDebug(32, "%s ret = %d", kCalibrationProgram, status);
    platform::reloadPointerCalibration();
    g_Quenor.StartRecordAndPreview();
    g_SystemFn.PlaySound(61, true);
    m_bCalibration = false;
    SetStatusTextsVisible(true);
    update();
}

// ---------------------------------------------------------------------------
// Worker

void CPreviewScreen::thread_Start(int) {
    emit GSensorEventsAsked(true);
    g_Quenor.StartRecordAndPreview();
}

void CPreviewScreen::thread_Finish(int) {
    // The deletion is carried out in the worker's own thread, and the handler of destroyed() then
    // clears the pointer. A null pointer means that the worker has already gone.
    if (m_pPreviewThread)
        m_pPreviewThread->deleteLater();
}

// ---------------------------------------------------------------------------
// Painting

void CPreviewScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // During calibration white covers everything, and neither the record mark nor the overlay is
    // drawn.
    if (m_bCalibration) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    if (m_bRecDraw) {
        painter.setPen(Qt::black);
        painter.setBrush(QBrush(Qt::red, Qt::SolidPattern));
        painter.drawEllipse(QRect(123, 10, 10, 10));
    }
    if (ShowOSD() && !isHidden())
        DrawAdasOverlay(painter);
}

void CPreviewScreen::DrawAdasCar(QPainter& painter, const QRect& box, int type, float distance, int index,
                                 const QRect& label) {
    QColor color;
    if (carPen(type, &color))
        painter.setPen(QPen(color, 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(box);
    painter.drawText(label, Qt::AlignVCenter, AdasLabelText(distance, index));
}

QString CPreviewScreen::AdasLabelText(float distance, int index) {
    return QString::asprintf("%0.2f/%d", double(distance), index);
}

QVector<QRect> CPreviewScreen::AdasBoxes() {
    QVector<QRect> boxes;
    const int cars = std::min(g_Quenor.m_nCarNum, kAdasCarRecords);
    for (int i = 0; i < cars; ++i)
        boxes.push_back(g_Quenor.m_AdasCars[i].rect);
    return boxes;
}

// The vehicle boxes (DrawAdasCar, at most the five records kept) come first,
// each with its label placed clear of the other labels and boxes, then each
// lane line that was found (one not found is a null line).
QVector<QRect> CPreviewScreen::AdasLabels(const QVector<QRect>& boxes) const {
    QVector<QSize> sizes;
    const QFontMetrics metrics(font());
    for (int i = 0; i < boxes.size(); ++i)
        sizes.push_back(metrics.size(Qt::TextSingleLine, AdasLabelText(g_Quenor.m_AdasCars[i].fDistance, i)) +
                        QSize(4, 2));
    QVector<QRect> taken;
    if (ui->HWTestTxt->isVisibleTo(this))
        taken.push_back(ui->HWTestTxt->geometry());
    return PlaceAdasLabels(boxes, sizes, rect(), taken);
}

void CPreviewScreen::DrawAdasOverlay(QPainter& painter) {
    painter.setBrush(Qt::NoBrush);
    painter.setFont(font());
    const QVector<QRect> boxes = AdasBoxes();
    const QVector<QRect> labels = AdasLabels(boxes);
    for (int i = 0; i < boxes.size(); ++i) {
        const AdasCarRect& car = g_Quenor.m_AdasCars[i];
        DrawAdasCar(painter, car.rect, car.nType, car.fDistance, i, labels[i]);
    }
    const QLine* lanes = g_Quenor.m_LaneLine;
    for (int side = 0; side < 2; ++side) {
        if (lanes[side].isNull())
            continue;
        const bool warned = g_Quenor.m_nLaneWarn == side + 1;
        painter.setPen(QPen(warned ? Qt::red : Qt::green, 5));
        painter.drawLine(lanes[side]);
    }
}
