// How the board goes off, through the real programs on the simulated board:
// the user's long press, the supply below the hard limit with the ignition
// on, the parking timer running out (its spent time seeded close to the
// limit), and the ignition coming back during a power-off.
#include "e2epower.h"

#include <QtTest>

using namespace e2epower;

using Settings = QList<QPair<QByteArray, QByteArray>>;
Q_DECLARE_METATYPE(Settings)

class TestE2ePowerOff : public QObject {
    Q_OBJECT

private slots:
    void powersOff_data() {
        QTest::addColumn<bool>("accOff");
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<QByteArray>("elapsed"); // parking time already spent
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("tag");
        // The user's power-off and the launcher's shutdown order, each the
        // first request: level 2 silences the speaker and releases the hold.
        QTest::newRow("button long") << false << Settings() << QByteArray() << "button long"
                                     << "VOL-0" << QString();
        QTest::newRow("shutdown order") << false << Settings() << QByteArray() << "shutdown"
                                        << "VOL-0" << QString();
        QTest::newRow("five readings below 8.5 V with ACC on")
            << false << Settings() << QByteArray() << "volt 8.4"
            << "BATT-CUTOFF"
            << "POFF8 ";
        // Six hours of parking with 20 s left.
        QTest::newRow("parking timer ends") << true << Settings{{"Power Off Timer", "1"}}
                                            << QByteArray("21580000") << QString() << "TIMEOUT-CUTOFF"
                                            << "POFF9 ";
    }
    void powersOff() {
        QFETCH(bool, accOff);
        QFETCH(Settings, settings);
        QFETCH(QByteArray, elapsed);
        QFETCH(QString, command);
        QFETCH(QString, message);
        QFETCH(QString, tag);
        SimHarness::Options o = options(accOff, settings);
        if (!elapsed.isEmpty())
            o.files << qMakePair(QStringLiteral("/mnt/extsd/ElapsedTime"), elapsed);
        SimHarness sim;
        QVERIFY2(sim.start(o), qPrintable(sim.error()));
        QVERIFY2(recording(sim), sim.output().right(3000).constData());
        if (!command.isEmpty())
            QCOMPARE(sim.command(command), QStringLiteral("ok"));
        QVERIFY2(sim.waitFor([&] { return state(sim) == QLatin1String("ok powered-off"); }, 90000),
                 sim.output().right(3000).constData());
        if (!message.isEmpty())
            QVERIFY(listed(sim, "messages").contains(message));
        if (!tag.isEmpty())
            QVERIFY(logTags(sim).contains(tag));
        QCOMPARE(sysfs(sim, "/sys/class/gpio/gpio68/value"), QByteArray("0"));
        QVERIFY(!sim.output().contains("launcher: reboot"));
    }

    // The launcher's stop order ends recording and preview for good: the
    // recorder reports its stop and nothing starts it again.
    void allStopEndsRecording() {
        SimHarness sim;
        QVERIFY2(sim.start(options(false)), qPrintable(sim.error()));
        QVERIFY2(recording(sim), sim.output().right(3000).constData());
        const int from = sim.output().size();
        QCOMPARE(sim.command("allstop"), QStringLiteral("ok"));
        QVERIFY(sim.waitForOutput("[App] CMM_ALL_STOP", 10000, from));
        QVERIFY2(sim.waitForOutput("onStopped Recording stopped", 20000, from),
                 sim.output().mid(from).constData());
        QVERIFY(sim.output().indexOf("startRecording success", from) < 0);
        QCOMPARE(state(sim), QStringLiteral("ok running"));
    }

    // ACC on while the long press's power-off runs restarts the board
    // instead of leaving it off.
    void accOnAfterALongPressReboots() {
        SimHarness sim;
        QVERIFY2(sim.start(options(false, {{"Parking Record", "0"}})), qPrintable(sim.error()));
        QVERIFY2(recording(sim), sim.output().right(3000).constData());
        const int from = sim.output().size();
        QCOMPARE(sim.command("button long"), QStringLiteral("ok"));
        QVERIFY(sim.waitForOutput("UserControl = ", 10000, from));
        QCOMPARE(sim.command("acc on"), QStringLiteral("ok"));
        QVERIFY2(sim.waitForOutput("[App] CMM_ACC_ON reboot", 20000, from),
                 sim.output().mid(from).constData());
        QVERIFY(sim.waitForOutput("launcher: reboot", 20000, from));
        QVERIFY2(recording(sim, sim.output().indexOf("launcher: reboot", from)),
                 sim.output().mid(from).constData());
        QCOMPARE(state(sim), QStringLiteral("ok running"));
    }
};

QTEST_GUILESS_MAIN(TestE2ePowerOff)
#include "test_e2e_poweroff.moc"
