// The live view as the driver meets it, on the offscreen platform with a
// recording stand-in of the media library: when the screen goes dark or
// shows the clock, what a tap does on a dark and on a lit screen, the layout
// switch and when it is saved, the calibration hold, and the status line and
// recorder text. Timers are driven by hand.
#include "fakecalls.h"
#include "commandwait.h"
#include "testroot.h"

#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"
#include "platform/pointerinput.h"
#include "sim/boardlayout.h"
#include "ui/adaslabels.h"
#include "ui/previewscreen.h"
#include "ui/screensaver.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Lets a running timer expire now.
bool expire(QTimer* timer) {
    // A timer that is not running gives false, so QVERIFY(expire(...)) proves at the same time
    // that the screen had started it.
    if (!timer->isActive())
        return false;
    QSignalSpy fired(timer, &QTimer::timeout);
    // The zero replaces the timer's interval, so tests compare the interval first. When wait()
    // returns true, the screen's directly connected slots have run and their effects can be
    // checked at once.
    timer->start(0);
    return fired.wait(2000);
}

QString text(CPreviewScreen& screen, const char* label) {
    return screen.findChild<QLabel*>(QLatin1String(label))->text();
}

// The widget a finger at pos reaches, as the window system would pick it.
QWidget* touched(CPreviewScreen& screen, QPoint pos) {
    // childAt() gives null where no visible child covers the point; the screen itself then
    // receives the touch.
    QWidget* w = screen.childAt(pos);
    return w ? w : &screen;
}

void press(CPreviewScreen& screen, QPoint pos) {
    QWidget* w = touched(screen, pos);
    // The position is converted into the child's coordinates, so the event lands on the same spot
    // of the screen whichever widget takes it.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, w->mapFrom(&screen, pos));
}

void release(CPreviewScreen& screen, QPoint pos) {
    // Looked up afresh and not remembered from the press: if the hold has changed what lies on
    // top, the release goes to the widget that is there now.
    QWidget* w = touched(screen, pos);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, w->mapFrom(&screen, pos));
}

void tap(CPreviewScreen& screen, QPoint pos) {
    press(screen, pos);
    release(screen, pos);
}

const QPoint kLowerLeft(60, 250);  // ScreenBtn only (also under the date and time)
const QPoint kUpperRight(400, 10); // ScreenBtn2, under the REC line

} // namespace

class TestPreviewScreen : public QObject {
    Q_OBJECT

    TestRoot m_root;
    // g_Quenor is pointed at this object for the whole run. It is declared before m_screen and
    // therefore destroyed after it, so a screen still alive at the end can make its last calls.
    CFakeCalls m_fake;
    std::unique_ptr<CPreviewScreen> m_screen;

    // A live view that has started recording on the stand-in, shown.
    CPreviewScreen& screen() {
        m_screen = std::make_unique<CPreviewScreen>();
        m_screen->show();
        [[maybe_unused]] const bool started =
            QTest::qWaitFor([&] { return !m_fake.log().filter("startRecording(").isEmpty(); });
        return *m_screen;
    }

    // init() removes this file, so finding it means that the layout was saved during the current
    // test.
    bool layoutFileWritten() const { return m_root.exists(QStringLiteral("/mnt/extsd/SCRMODE")); }

private slots:
    void initTestCase() {
        QString error;
        // The board's files with the calibration program's stand-in.
        QVERIFY2(sim::layOutBoard(m_root.path(QString()), sim::BoardLayoutOptions(), &error),
                 qPrintable(error));
        g_Quenor.SetCalls(&m_fake);
    }

    // The screen reads its state from globals, so every one that the tests vary is put back here.
    // A test then sets only what differs from this base: ignition on, rear camera attached, layout
    // 0, screen off after 30 s.
    void init() {
        g_Log.bACC = true;
        g_Log.bGPSFix = false;
        g_Log.bRecordStopped = false;
        g_SystemFn.bSystemDestory = false;
        g_SystemFn.bAttachedRear = true;
        g_SystemFn.SetBackLight(true);
        g_SettingInfo.m_nLCDOffTime = 0;
        g_SettingInfo.m_nVideo_Channel = 2;
        g_SettingInfo.m_nPIPmode = 0;
        g_SettingInfo.m_nRecAudio = 1;
        // Cut-off 3 on battery type 0 and timer 2 appear in the recorder text as "12H/11.9V", the
        // ending that many statusLine rows expect.
        g_SettingInfo.m_nCutOffVolt = 3;
        g_SettingInfo.m_nCarBatteryVolt = 0;
        g_SettingInfo.m_nPowerOffTimer = 2;
        g_SettingInfo.m_strVerSW = QStringLiteral("V1.0.0");
        g_ShData = CSharedData();
        m_root.remove(QStringLiteral("/mnt/extsd/SCRMODE"));
        m_root.remove(QStringLiteral("/run/commands.log"));
        // Called for its side effect: taking the log empties it.
        m_fake.takeLog();
    }

    // The screen goes before init() changes the globals for the next test, so no timer of an old
    // screen can act on the new values.
    void cleanup() {
        m_screen.reset();
        g_Quenor.m_nRecMode = 0;
    }

    void lcdOffRule_data() {
        QTest::addColumn<bool>("acc");
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("interval"); // 0: no timer
        QTest::addColumn<QString>("after");
        // With the ignition on, the setting decides: 0 gives 30 s, 1 gives 60 s, 2 gives 60 s and
        // then the clock, while 3 and a number outside the range start no timer.
        QTest::newRow("ACC on, 30 s") << true << 0 << 30000 << "dark";
        QTest::newRow("ACC on, 1 min") << true << 1 << 60000 << "dark";
        QTest::newRow("ACC on, clock") << true << 2 << 60000 << "clock";
        QTest::newRow("ACC on, always on") << true << 3 << 0 << "lit";
        QTest::newRow("ACC on, unknown setting") << true << 7 << 0 << "lit";
        // With the ignition off, the three settings tried all give 60 s and a dark screen. Neither
        // "always on" nor the clock may keep the display lit in a parked car.
        QTest::newRow("ACC off, 30 s setting") << false << 0 << 60000 << "dark";
        QTest::newRow("ACC off, always-on setting") << false << 3 << 60000 << "dark";
        QTest::newRow("ACC off, clock setting") << false << 2 << 60000 << "dark";
    }
    void lcdOffRule() {
        QFETCH(bool, acc);
        QFETCH(int, setting);
        QFETCH(int, interval);
        QFETCH(QString, after);
        g_Log.bACC = acc;
        g_SettingInfo.m_nLCDOffTime = setting;
        CPreviewScreen& s = screen();
        s.SetLCDTimer();
        QCOMPARE(s.m_pLCDOffTimer->isActive(), interval != 0);
        if (interval == 0)
            return;
        // Compared before expire(), which sets the interval to zero.
        QCOMPARE(s.m_pLCDOffTimer->interval(), interval);
        QVERIFY(expire(s.m_pLCDOffTimer));
        // The clock needs the backlight, so "dark" is the only outcome that turns it off.
        QCOMPARE(g_SystemFn.GetBackLightState(), after != "dark");
        CScreenSaver* clock = s.findChild<CScreenSaver*>();
        QCOMPARE(clock != nullptr && clock->isVisible(), after == "clock");
        // One idle period acts once. The timer stays stopped until a touch or another event starts
        // a new period.
        QVERIFY(!s.m_pLCDOffTimer->isActive());
    }

    // A tap on the clock closes it and the idle period starts again.
    void tapOnClockClosesItAndRestartsPeriod() {
        g_SettingInfo.m_nLCDOffTime = 2;
        CPreviewScreen& s = screen();
        QCOMPARE(s.m_pLCDOffTimer->interval(), 60000);
        QVERIFY(expire(s.m_pLCDOffTimer));
        CScreenSaver* clock = s.findChild<CScreenSaver*>();
        QVERIFY(clock);
        // The clock is destroyed, not hidden, and this may happen only after the click has
        // returned, hence the spy and the wait. The clock found at the end of the test is
        // therefore a new object.
        QSignalSpy gone(clock, &QObject::destroyed);
        QTest::mouseClick(clock, Qt::LeftButton, Qt::NoModifier, QPoint(240, 160));
        QVERIFY(gone.wait(2000));
        QVERIFY(!s.m_bScreenSaver);
        QVERIFY(s.m_pLCDOffTimer->isActive());
        QCOMPARE(s.m_pLCDOffTimer->interval(), 60000);
        // The clock comes back after the next idle period.
        QVERIFY(expire(s.m_pLCDOffTimer));
        QVERIFY(s.findChild<CScreenSaver*>());
    }

    void taps_data() {
        // The rear column matters for the upper right area only: with two cameras a tap there
        // changes the layout, and with one there is nothing to switch, so it opens the menu like
        // the lower left.
        QTest::addColumn<QPoint>("where");
        QTest::addColumn<bool>("lit");
        QTest::addColumn<bool>("rear");
        QTest::addColumn<bool>("menu");   // the main menu was asked for
        QTest::addColumn<bool>("layout"); // the preview layout changed
        QTest::newRow("dark, lower left") << kLowerLeft << false << true << false << false;
        QTest::newRow("dark, upper right") << kUpperRight << false << true << false << false;
        QTest::newRow("lit, lower left") << kLowerLeft << true << true << true << false;
        QTest::newRow("lit, upper right, rear camera") << kUpperRight << true << true << false << true;
        QTest::newRow("lit, upper right, front only") << kUpperRight << true << false << true << false;
    }
    void taps() {
        QFETCH(QPoint, where);
        QFETCH(bool, lit);
        QFETCH(bool, rear);
        QFETCH(bool, menu);
        QFETCH(bool, layout);
        g_SystemFn.bAttachedRear = rear;
        CPreviewScreen& s = screen();
        // Checks the test's own premise: the point must lie on a button, or the tap would go to
        // the bare screen and prove nothing about the buttons.
        QVERIFY(qobject_cast<QPushButton*>(touched(s, where)));
        // Set once the live view is up, and the call log is emptied after it, so whatever is seen
        // below was caused by the tap.
        g_SystemFn.SetBackLight(lit);
        m_fake.takeLog();
        QSignalSpy pages(&s, &CPreviewScreen::OverlappedPage);
        tap(s, where);
        // Every tap leaves the screen lit.
        QVERIFY(g_SystemFn.GetBackLightState());
        QCOMPARE(pages.count(), menu ? 1 : 0);
        if (menu)
            QCOMPARE(pages.first().first().toInt(), 0);
        // A layout change must show in three places: the swap call to the media library, the
        // setting going from 0 to 1, and the running timer that will save it.
        QCOMPARE(m_fake.log().contains("previewSwapSurfaces(1,-1)"), layout);
        QCOMPARE(g_SettingInfo.m_nPIPmode, layout ? 1 : 0);
        QCOMPARE(s.m_pScreenModeTimer->isActive(), layout);
        // A wake and a layout change start the idle period again; opening the
        // menu leaves that to the main window's return to the live view.
        QCOMPARE(s.m_pLCDOffTimer->isActive(), !menu);
        // The press of an ordinary tap arms the calibration hold; the release has to disarm it.
        QVERIFY(!s.m_pCalibTimer->isActive());

        if (!lit) {
            // The tap only woke the screen; the next one acts.
            tap(s, where);
            // Exactly one of the two actions must have happened. The lower left gives 1 menu
            // request + 0, the upper right 0 + 1 for the changed layout.
            QCOMPARE(pages.count() + int(g_SettingInfo.m_nPIPmode != 0), 1);
        }
    }

    void threeLayoutTapsSaveOnce() {
        CPreviewScreen& s = screen();
        // The layouts go round in a circle: from 0 to 1, to 2 and back to 0.
        const int modes[] = {1, 2, 0};
        for (int mode : modes) {
            tap(s, kUpperRight);
            QCOMPARE(g_SettingInfo.m_nPIPmode, mode);
            // Each tap sets the save back to a full 2 s, so quick tapping writes nothing until it
            // stops. One expiry then stores the last layout, 0, and spares the card two writes.
            QVERIFY(!layoutFileWritten());
            QCOMPARE(s.m_pScreenModeTimer->interval(), 2000);
        }
        QVERIFY(expire(s.m_pScreenModeTimer));
        QCOMPARE(m_root.read(QStringLiteral("/mnt/extsd/SCRMODE")).trimmed(), QByteArray("0"));
        QVERIFY(!s.m_pScreenModeTimer->isActive());
    }

    void calibrationHold() {
        // Walks through the hold in order: a dark screen, a short tap, five seconds held, and the
        // release. The later steps count on the earlier ones; the menu request made by the short
        // tap, for example, is still the only one at the end.
        CPreviewScreen& s = screen();
        // A finger on a dark screen arms nothing.
        g_SystemFn.SetBackLight(false);
        press(s, kLowerLeft);
        QVERIFY(!s.m_pCalibTimer->isActive());
        release(s, kLowerLeft);

        // Lifted before five seconds: an ordinary tap.
        QSignalSpy pages(&s, &CPreviewScreen::OverlappedPage);
        press(s, kLowerLeft);
        QVERIFY(s.m_pCalibTimer->isActive());
        QCOMPARE(s.m_pCalibTimer->interval(), 5000);
        release(s, kLowerLeft);
        QCOMPARE(pages.count(), 1);
        QVERIFY(!s.m_pCalibTimer->isActive());

        // Held five seconds: the screen turns white, nothing runs yet.
        s.OSDModeDisplay();
        press(s, kUpperRight);
        QVERIFY(expire(s.m_pCalibTimer));
        QVERIFY(s.m_bCalibration);
        // The idle timer must not run here, or the white screen could go dark under the finger.
        QVERIFY(!s.m_pLCDOffTimer->isActive());
        QVERIFY(!s.findChild<QLabel*>("RecText")->isVisible());
        const QImage white = s.grab().toImage();
        QCOMPARE(white.pixelColor(20, 20), QColor(Qt::white));
        QCOMPARE(white.pixelColor(300, 10), QColor(Qt::white));
        // The program must wait for the release; started earlier, it would meet a finger that is
        // still on the glass.
        QVERIFY(!m_root.read(QStringLiteral("/run/commands.log")).contains("fmcal"));

        // Lifted: recording stops, the calibration program runs with the
        // touches its own, and when it has ended recording comes back with
        // its text track.
        m_fake.takeLog();
        const QByteArray fmcal = m_root.read(QStringLiteral("/system/app/fmcal"));
        m_root.remove(QStringLiteral("/release"));
        m_root.write(QStringLiteral("/system/app/fmcal"), slowCommand(m_root.path(QString())));
        release(s, kUpperRight);
        QTRY_VERIFY(m_root.read(QStringLiteral("/run/commands.log")).contains("fmcal"));
        QVERIFY(platform::isPointerLocked());
        QVERIFY(s.m_bCalibration);
        // Gives the event loop 100 ms in which a restart of recording that came too early would
        // show up in the log.
        QTest::qWait(100);
        QCOMPARE(m_fake.count("startRecording("), 0);
        // Writing this file is the sign for the slow program to end; commandsDone() then waits for
        // it.
        m_root.write(QStringLiteral("/release"), QByteArray());
        QVERIFY(commandsDone());
        QVERIFY(!platform::isPointerLocked());
        m_root.write(QStringLiteral("/system/app/fmcal"), fmcal);
        m_root.remove(QStringLiteral("/release"));
        // The start follows the stop's report.
        QVERIFY(QTest::qWaitFor([&] { return m_fake.count("startRecording(") > 0; }));
        const QStringList calls = m_fake.takeLog();
        // indexOf() gives -1 for a missing call, so the check below covers both that the two calls
        // were made and that the stop came first.
        const int stop = calls.indexOf("stopRecording()");
        const int start = calls.indexOf("startRecording(recorder,observer,parking=0)");
        QVERIFY2(stop >= 0 && start > stop, qPrintable(calls.join(' ')));
        QCOMPARE(g_SettingInfo.m_nPIPmode, 0); // the release was no layout tap
        QCOMPARE(pages.count(), 1);
        QVERIFY(!s.m_bCalibration);
        QVERIFY(s.findChild<QLabel*>("RecText")->isVisible());
        s.OSDModeDisplay();
        // The text track works again after the restart: one update of the status line sends
        // exactly one text to the recorder.
        QVERIFY(m_fake.takeLog().filter("setRecordingText(2,").size() == 1);
    }

    void statusLine_data() {
        QTest::addColumn<float>("volt");
        QTest::addColumn<int>("recMode");
        QTest::addColumn<bool>("gpsFix");
        QTest::addColumn<int>("audio");
        QTest::addColumn<int>("battery");
        QTest::addColumn<int>("cutOff");
        QTest::addColumn<int>("timer");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("rec");
        QTest::addColumn<QString>("recorderTail");
        // The two texts treat the second decimal differently: from 12.38 V the screen cuts to 12.3
        // and the recorder text rounds to 12.4.
        QTest::newRow("12.38 V cut, rounded for the recorder")
            << 12.38f << 1 << false << 1 << 0 << 3 << 2 << "INF"
            << "REC/VOICE 12.3V V1.0.0"
            << " 12.4V 12H/11.9V";
        // As a float, 9.4 is stored slightly low, near 9.3999996, and cutting it without care
        // would show 9.3. The same holds for 9.9, 16.3 and 20.3 in the next rows.
        QTest::newRow("9.40 V keeps its tenth") << 9.40f << 1 << false << 1 << 0 << 3 << 2 << "INF"
                                                << "REC/VOICE 9.4V V1.0.0"
                                                << " 9.4V 12H/11.9V";
        QTest::newRow("9.90 V keeps its tenth") << 9.90f << 1 << false << 0 << 0 << 3 << 2 << "INF"
                                                << "REC     9.9V V1.0.0"
                                                << " 9.9V 12H/11.9V";
        QTest::newRow("16.30 V keeps its tenth") << 16.30f << 1 << false << 1 << 0 << 3 << 2 << "INF"
                                                 << "REC/VOICE 16.3V V1.0.0"
                                                 << " 16.3V 12H/11.9V";
        QTest::newRow("20.30 V keeps its tenth") << 20.30f << 1 << false << 1 << 0 << 3 << 2 << "INF"
                                                 << "REC/VOICE 20.3V V1.0.0"
                                                 << " 20.3V 12H/11.9V";
        // Timer setting 0 is written as 0H and cut-off setting 0 as OFF, without a voltage.
        QTest::newRow("no cut-off, no timer") << 12.0f << 0 << false << 1 << 0 << 0 << 0 << "BUF"
                                              << "REC/VOICE 12.0V V1.0.0"
                                              << " 12.0V 0H/OFF";
        // Battery type 1 uses a different range of cut-off voltages: setting 6 means 24.5V here.
        // 24.96 V is cut to 24.9 on the screen and rounds up to 25.0 for the recorder.
        QTest::newRow("24 V system, 48 h, microphone off")
            << 24.96f << 2 << true << 0 << 1 << 6 << 4 << "MOT GPS"
            << "REC     24.9V V1.0.0"
            << " 25.0V 48H/24.5V";
        // 13.05 is stored slightly high as a float, so the recorder text rounds it up to 13.1.
        QTest::newRow("event, 6 h") << 13.05f << 4 << false << 1 << 0 << 1 << 1 << "EVT"
                                    << "REC/VOICE 13.0V V1.0.0"
                                    << " 13.1V 6H/11.5V";
        // A recording mode without a name, here 9 and below -1, leaves the mode text blank. With a
        // GPS fix, "GPS" still follows after its space.
        QTest::newRow("unknown mode") << 12.6f << 9 << false << 1 << 0 << 3 << 2 << ""
                                      << "REC/VOICE 12.6V V1.0.0"
                                      << " 12.6V 12H/11.9V";
        QTest::newRow("unknown mode with GPS") << 12.6f << -1 << true << 1 << 0 << 3 << 2 << " GPS"
                                               << "REC/VOICE 12.6V V1.0.0"
                                               << " 12.6V 12H/11.9V";
    }
    void statusLine() {
        QFETCH(float, volt);
        QFETCH(int, recMode);
        QFETCH(bool, gpsFix);
        QFETCH(int, audio);
        QFETCH(int, battery);
        QFETCH(int, cutOff);
        QFETCH(int, timer);
        QFETCH(QString, mode);
        QFETCH(QString, rec);
        QFETCH(QString, recorderTail);
        CPreviewScreen& s = screen();
        // Changed while the screen is already running, because the line must be built from the
        // current values at each tick.
        g_Log.bGPSFix = gpsFix;
        g_SettingInfo.m_nRecAudio = audio;
        g_SettingInfo.m_nCarBatteryVolt = battery;
        g_SettingInfo.m_nCutOffVolt = cutOff;
        g_SettingInfo.m_nPowerOffTimer = timer;
        g_Quenor.m_nRecMode = recMode;
        s.SetVolt(volt);
        m_fake.takeLog();
        // The status line comes a second after the live view, then every second.
        QCOMPARE(s.m_pOSDTimer->interval(), 1000);
        QVERIFY(expire(s.m_pOSDTimer));
        QCOMPARE(text(s, "RecmodeText"), mode);
        QCOMPARE(text(s, "RecText"), rec);
        QVERIFY(
            QRegularExpression("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d$").match(text(s, "TimeText")).hasMatch());
        const QStringList recorder = m_fake.takeLog().filter("setRecordingText(2,");
        QCOMPARE(recorder.size(), 1);
        // The clock cannot be fixed, so date and time are matched by shape and the rest literally.
        // Escaping matters for the tail, whose dots would otherwise match any character. The
        // recorder's time has seconds, the screen's does not.
        QVERIFY2(QRegularExpression("^setRecordingText\\(2,\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d" +
                                    QRegularExpression::escape(recorderTail) + ",ts\\)$")
                     .match(recorder.first())
                     .hasMatch(),
                 qPrintable(recorder.first()));
        // The timer keeps running.
        QVERIFY(s.m_pOSDTimer->isActive());
    }

    // The first line comes before the ADC thread's first average: it shows
    // the supply as the board reads it, not 0.0V.
    void firstStatusLineShowsAMeasuredVoltage() {
        CPreviewScreen& s = screen();
        QVERIFY(expire(s.m_pOSDTimer));
        // The expected text goes through the screen's own DisplayVoltage(), so it is cut in the
        // same way. SetVolt() is deliberately not called before this tick.
        const QString expected = QString::asprintf(
            "%0.1fV", double(CPreviewScreen::DisplayVoltage(g_SystemFn.GetBatteryVoltage())));
        // Guards the comparison below: if the board reading itself were near zero, a line showing
        // 0.0V would pass.
        QVERIFY(!expected.startsWith("0.0"));
        QVERIFY2(text(s, "RecText").contains(" " + expected + " "), qPrintable(text(s, "RecText")));
    }

    void statusLineFreezesOnShutdown() {
        CPreviewScreen& s = screen();
        s.SetVolt(12.5f);
        s.OSDModeDisplay();
        const QString before = text(s, "RecText");
        g_SystemFn.bSystemDestory = true;
        // A clearly different voltage is set, so an unchanged text shows that the update was
        // refused and not that there was nothing new.
        s.SetVolt(11.0f);
        m_fake.takeLog();
        s.OSDModeDisplay();
        QCOMPARE(text(s, "RecText"), before);
        QVERIFY(!s.m_pOSDTimer->isActive());
        QVERIFY(m_fake.takeLog().filter("setRecordingText").isEmpty());
        // The ignition's return restarts it.
        g_SystemFn.bSystemDestory = false;
        // Starting the idle period also brings back the status timer, which had stopped itself
        // when it saw the shutdown flag.
        s.ResetLcdOffTimer();
        QVERIFY(s.m_pOSDTimer->isActive());
    }

    void recordingDot() {
        CPreviewScreen& s = screen();
        // Alpha 0 means the live view paints nothing here, so the video layer below can show
        // through.
        QCOMPARE(s.grab().toImage().pixelColor(128, 15).alpha(), 0);
        s.m_bRecDraw = true;
        // grab() paints the widget anew, so the flag takes effect without an explicit update().
        QCOMPARE(s.grab().toImage().pixelColor(128, 15), QColor(Qt::red));
    }

    // The distance labels of neighbouring vehicle boxes: each in the
    // screen, none over another label or another box, each beside its own
    // box (touching it or inside it); a label at its usual place above the
    // box's corner when that is free.
    void adasLabelsClearOfEachOther_data() {
        QTest::addColumn<QVector<QRect>>("boxes");
        QTest::addColumn<bool>("firstAbove");
        QTest::newRow("one box") << QVector<QRect>{{200, 150, 80, 60}} << true;
        // At their usual places the labels would cover x 200 to 249 and x 240 to 289 at nearly the
        // same height. The first keeps its place and the second has to give way.
        QTest::newRow("two side by side, labels would meet")
            << QVector<QRect>{{200, 150, 60, 45}, {240, 152, 60, 45}} << true;
        // The box starts at y = 0, so a label 14 pixels high has no room above it.
        QTest::newRow("a box at the top of the screen") << QVector<QRect>{{100, 0, 80, 60}} << false;
        // The first label's usual place is rows 145 to 158 from x = 200. The farther box fills
        // rows 135 to 158 from x = 205, so the label must go elsewhere.
        QTest::newRow("a farther box right above a nearer one")
            << QVector<QRect>{{200, 160, 90, 70}, {205, 135, 40, 24}} << false;
        QTest::newRow("five in a row")
            << QVector<QRect>{{10, 150, 70, 50}, {60, 152, 70, 50}, {110, 150, 70, 50}, {160, 153, 70, 50},
                              {210, 151, 70, 50}}
            << true;
    }
    void adasLabelsClearOfEachOther() {
        QFETCH(QVector<QRect>, boxes);
        QFETCH(bool, firstAbove);
        const QRect screen(0, 0, 480, 320);
        const QVector<QSize> sizes(boxes.size(), QSize(50, 14));
        const QVector<QRect> labels = PlaceAdasLabels(boxes, sizes, screen);
        // Labels come back in the order of the boxes, one for each, and the checks below pair them
        // by index.
        QCOMPARE(labels.size(), boxes.size());
        for (int i = 0; i < labels.size(); ++i) {
            QVERIFY2(screen.contains(labels[i]), qPrintable(QString::number(i)));
            QCOMPARE(labels[i].size(), sizes[i]);
            // Growing the label by 2 pixels allows for the usual gap: for a box at y = 150 the
            // label ends at 148, and the grown one reaches row 150.
            QVERIFY2(labels[i].adjusted(-2, -2, 2, 2).intersects(boxes[i]), qPrintable(QString::number(i)));
            for (int j = 0; j < labels.size(); ++j) {
                if (j == i)
                    continue;
                QVERIFY2(!labels[i].intersects(labels[j]), qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
                // The label's own box is left out by the test on j, as a label may lie inside the
                // box it belongs to.
                QVERIFY2(!labels[i].intersects(boxes[j]), qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
            }
        }
        QCOMPARE(labels[0].bottomLeft() == boxes[0].topLeft() + QPoint(0, -2), firstAbove);
    }

    // A block goes to the first place where it covers no box; with none
    // such, there is no place for it.
    void blockClearOfBoxes_data() {
        QTest::addColumn<QVector<QRect>>("boxes");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<QPoint>("corner");
        // These repeat, in the same order, the places passed to PlaceClearOf() in the test below;
        // change both together.
        const QVector<QPoint> choices{{50, 110}, {50, 24}, {50, 190}};
        QTest::newRow("no box") << QVector<QRect>{} << true << choices[0];
        // A block 300 by 90 at the first place fills rows 110 to 199 and meets this box at 150. At
        // the second it ends at row 113 and is clear.
        QTest::newRow("a box under the first place") << QVector<QRect>{{200, 150, 80, 60}} << true << choices[1];
        QTest::newRow("boxes under the first two")
            << QVector<QRect>{{200, 130, 80, 30}, {60, 40, 30, 20}} << true << choices[2];
        // The band covers rows 100 to 199 over the full width. It meets the places at rows 110 to
        // 199, 24 to 113 and 190 to 279, so none is left.
        QTest::newRow("every place covers one") << QVector<QRect>{{0, 100, 480, 100}} << false << QPoint();
    }
    void blockClearOfBoxes() {
        QFETCH(QVector<QRect>, boxes);
        QFETCH(bool, clear);
        QFETCH(QPoint, corner);
        QPoint placed;
        // The corner is compared only on success; when no place is free, the return value alone is
        // the answer.
        QCOMPARE(PlaceClearOf(boxes, QSize(300, 90), {{50, 110}, {50, 24}, {50, 190}}, placed), clear);
        if (clear)
            QCOMPARE(placed, corner);
    }
};

QTEST_MAIN(TestPreviewScreen)
#include "test_previewscreen.moc"
