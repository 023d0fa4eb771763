// The board readers against a running dashcam-sim: the GPS receiver reports
// the simulated receiver's speed and fix, an injected impact reaches
// ValueChanged(), and the clock and reboot commands land in the board's
// stand-ins.
#include "boardfixture.h"
#include "simharness.h"

#include "base/boardroot.h"
#include "board/eventhandler.h"
#include "board/seriallistener.h"
#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"

#include <QSignalSpy>
#include <QtTest>

class TestSimBoard : public QObject {
    Q_OBJECT

    TestRoot m_root;
    // Declared after m_root so that it is destroyed first, while the root its simulator works in
    // still exists.
    SimHarness m_sim;

    QString command(const QString& line) { return m_sim.command(line); }

private slots:
    void initTestCase() {
        SimHarness::Options options;
        options.simBinary = QStringLiteral(DASHCAM_SIM);
        options.root = m_root.path(QString());
        // The tests build the readers themselves, so the harness is asked for the simulator
        // without an application beside it.
        options.withApp = false;
        options.debug = false;
        // A failure here keeps Qt Test from running the test functions, and the harness's own
        // error text says why the start failed.
        QVERIFY2(m_sim.start(options), qPrintable(m_sim.error()));
        g_Log.bACC = true;
        g_Log.bGPSDevice = true;
    }

    void cleanupTestCase() { m_sim.stop(); }

    void controlAnswersAndRefusesBadInput() {
        QCOMPARE(command("volt 13.1"), QStringLiteral("ok"));
        QCOMPARE(command("temp 40"), QStringLiteral("ok"));
        // A refused command must also leave the earlier value alone: the 13.1 read from the board
        // below was set before "volt lots" was sent.
        QVERIFY(command("volt lots").startsWith("error"));
        QVERIFY(command("gps speed").startsWith("error"));
        QVERIFY(command("rear sideways").startsWith("error"));
        QVERIFY(command("impact -1").startsWith("error"));
        CSystem board;
        board.bAttachedGPS = board.bAttachedRear = true; // as the simulated board starts
        // The reading is a float, so a margin is allowed: values between 13.08 and 13.12 pass.
        QVERIFY(qAbs(board.GetBatteryVoltage() - 13.1f) < 0.02f);
        QCOMPARE(board.GetTemperature(), 40);
        QCOMPARE(command("rear detach"), QStringLiteral("ok"));
        // Against what the name suggests, the result is 1 while the camera is attached and 0 once
        // it is detached.
        QCOMPARE(board.CheckDetach(ADC_REAR), 0);
        QCOMPARE(command("rear attach"), QStringLiteral("ok"));
        QCOMPARE(board.CheckDetach(ADC_REAR), 1);
    }

    void gpsReportsSpeedAndFix() {
        boardtest::RecordingMedia media;
        QCOMPARE(command("gps fix on"), QStringLiteral("ok"));
        QCOMPARE(command("gps speed 36"), QStringLiteral("ok"));
        CSerialListener gps;
        QVERIFY(gps.pPort->isOpen());
        QSignalSpy speed(&gps, &CSerialListener::GetSpeedCourseSignal);
        QSignalSpy fix(&gps, &CSerialListener::UpdateGPSMode);
        // Both flags are cleared so that state left by an earlier fix cannot pass for the work of
        // this reader.
        g_Log.bGPSFix = false;
        g_SystemFn.bClockSet = false;
        // RMC gives speed in knots: 36 km/h divided by 1.852 is 19.44, within 0.1 of 19.4. The
        // isEmpty() test comes first because last() must not be called on an empty list.
        QTRY_VERIFY_WITH_TIMEOUT(!speed.isEmpty() && qAbs(speed.last().at(0).toFloat() - 19.4f) < 0.1f,
                                 10000);
        QVERIFY(fix.count() >= 1);
        QCOMPARE(gps.stRMCData.Status, 'A');
        QCOMPARE(gps.stRMCData.LatDir, 'N');
        QCOMPARE(speed.last().at(1).toFloat(), 90.0f);
        QVERIFY(media.sentences.last().startsWith("$GPRMC,"));
        // The fix set the clock through the board's stand-ins.
        QTRY_VERIFY_WITH_TIMEOUT(m_root.commands().contains("hwclock -w"), 5000);
        // first() looks at the whole command record, so this also needs the tests before it to
        // have run no command, and it shows that date ran before hwclock.
        QVERIFY(m_root.commands().first().startsWith("date -u "));

        QCOMPARE(command("gps fix off"), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(gps.stRMCData.Status == 'V', 5000);
        // Checked without a wait, because the flag has to be down already when the parsed status
        // reads V.
        QVERIFY(!g_Log.bGPSFix);
    }

    // The simulated receiver as a multi-system one, and text sent on its
    // line as it stands: a sentence with a wrong checksum and a checked one
    // dated 2094 reach the reader, which records the checked one as
    // received (once, however often it came) and sets the clock from neither.
    void gpsTalkerAndRawText() {
        boardtest::RecordingMedia media;
        QCOMPARE(command("gps fix on"), QStringLiteral("ok"));
        QCOMPARE(command("gps talker GN"), QStringLiteral("ok"));
        CSerialListener gps;
        g_Log.bGPSFix = false;
        QTRY_VERIFY_WITH_TIMEOUT(!media.sentences.isEmpty() && media.sentences.last().startsWith("$GNRMC,"),
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(g_Log.bGPSFix, 5000);
        QVERIFY(command("gps talker GL").startsWith("error"));
        QVERIFY(command("gps raw").startsWith("error"));

        QCOMPARE(command("gps fix off"), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!g_Log.bGPSFix, 5000);
        m_root.installStandIns();
        g_SystemFn.bClockSet = false;
        const QString checked = "$GNRMC,120000.00,A,3731.000,N,12658.000,E,1.0,90.0,010194,,,A*78";
        const QString unchecked = "$GNRMC,120001.00,A,3731.000,N,12658.000,E,1.0,90.0,010194,,,A*00";
        for (const QString& sentence : {checked, unchecked, checked, unchecked})
            QCOMPARE(command("gps raw " + sentence), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(gps.m_nBadChecksum == 2, 5000);
        // Sent twice, the same sentence is one reading.
        QCOMPARE(media.sentences.count(checked + "\r\n"), 1);
        QVERIFY(!m_root.commands().contains("hwclock -w"));
        QCOMPARE(command("gps talker GP"), QStringLiteral("ok"));
    }

    // A receiver log played on the line has it to itself: its sentences
    // arrive in order with none of the board's own between them, and the
    // board's own come back when it has ended.
    void gpsReplayAlone() {
        boardtest::RecordingMedia media;
        QCOMPARE(command("gps fix on"), QStringLiteral("ok"));
        QCOMPARE(command("gps talker GP"), QStringLiteral("ok"));
        CSerialListener gps;
        QTRY_VERIFY_WITH_TIMEOUT(!media.sentences.isEmpty(), 5000);
        QStringList replayed;
        QByteArray log = "# a receiver's log\n";
        for (int i = 0; i < 4; ++i) {
            const QByteArray time = "1200" + QByteArray::number(10 + i);
            const QByteArray rmc = boardtest::nmeaSentence("GPRMC," + time + ".00,A,3731.000,N,12658.000,E,1.0,90.0,"
                                                           "010325,,,A");
            log += rmc.trimmed() + "\n" +
                   boardtest::nmeaSentence("GPGGA," + time + ".00,3731.000,N,12658.000,E,1,08,0.9,35.0,M,20.0,M,,");
            replayed << QString::fromLatin1(rmc);
        }
        m_root.write("/replay.log", log);
        QVERIFY(command("gps replay " + m_root.path("/missing.log")).startsWith("error"));
        QVERIFY(command("gps replay " + m_root.path("/replay.log") + " 0").startsWith("error"));
        QCOMPARE(command("gps replay " + m_root.path("/replay.log") + " 4"), QStringLiteral("ok 4 s"));
        QTRY_VERIFY_WITH_TIMEOUT(media.sentences.contains(replayed.last()), 5000);
        const int first = media.sentences.indexOf(replayed.first());
        QCOMPARE(media.sentences.mid(first, replayed.size()), replayed);
        const int end = media.sentences.size();
        QTRY_VERIFY_WITH_TIMEOUT(media.sentences.size() > end, 5000);
        QVERIFY(!media.sentences.last().contains(",010325,"));
    }

    // The application holds none of the board's descriptors: the receiver's
    // line is its own to open and close.
    void applicationInheritsNoBoardDescriptors() {
        // A harness of its own, since the one of the class was started without an application.
        SimHarness sim;
        SimHarness::Options options;
        options.simBinary = QStringLiteral(DASHCAM_SIM);
        options.appBinary = QStringLiteral("/bin/sh");
        // A shell takes the application's place and lists its own descriptors, $$ being its
        // process id. The list is renamed into place when complete, so the wait below cannot catch
        // it half written, and exec leaves a process running under the same id.
        options.appArguments =
            QStringList{"-c", "ls -l /proc/$$/fd > \"$DASHCAM_ROOT/run/fds.new\"; "
                              "mv \"$DASHCAM_ROOT/run/fds.new\" \"$DASHCAM_ROOT/run/fds\"; "
                              "exec sleep 60"};
        options.debug = false;
        QVERIFY2(sim.start(options), qPrintable(sim.error()));
        QFile fds(sim.path("/run/fds"));
        QVERIFY(sim.waitFor([&] { return fds.exists(); }, 10000));
        QVERIFY(fds.open(QIODevice::ReadOnly));
        const QByteArray list = fds.readAll();
        const QString tty = QFile::symLinkTarget(sim.path("/dev/ttyS2"));
        // An empty target would leave only the newline to search for below, and that is in the
        // listing anyway.
        QVERIFY(!tty.isEmpty());
        // The newline ends the name, so that a target such as /dev/pts/1 is not found in
        // /dev/pts/10.
        QVERIFY2(!list.contains("/dev/ptmx") && !list.contains(tty.toLatin1() + "\n"), list.constData());
        QVERIFY2(!list.contains("event3"), list.constData());
        sim.stop();
    }

    void impactReachesValueChanged() {
        boardtest::RecordingMedia media;
        g_SettingInfo.m_nAccTriggerLevel = 3;
        CEventHandler sensor;
        sensor.CheckIEvt();
        QCOMPARE(sensor.nEvtNum, 3);
        QVERIFY(sensor.nEvtFd >= 0);
        sensor.bEventActive = true;
        QSignalSpy impact(&sensor, &CEventHandler::ValueChanged);
        // The window of twenty averages fills at the driver's rate.
        QTRY_VERIFY_WITH_TIMEOUT(media.records.size() >= 5, 10000);
        // Records arrive but nothing has fired, so the signal awaited below can only follow the
        // injected impact.
        QCOMPARE(impact.count(), 0);
        QCOMPARE(command("impact 1.5"), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!impact.isEmpty(), 5000);
    }

    void rebootIsRecordedNotRun() {
        QCOMPARE(boardroot::run(QStringLiteral("reboot -f")), 0);
        QVERIFY(m_root.commands().contains("reboot -f"));
    }
};

QTEST_MAIN(TestSimBoard)
#include "test_simboard.moc"
