// The car's events on the simulated board, through the real programs: event
// clips from the button and from impacts once the start-up hold is over, the
// ignition going off (notice, parking after the restart) and on again after
// parked clips (the count notice), the rear camera coming and going, and the
// card taken out.
#include "e2epower.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

using namespace e2epower;

class TestE2eEvents : public QObject {
    Q_OBJECT

private slots:
    void eventClips_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("sound");
        QTest::newRow("button short") << "button short"
                                      << "21";
        QTest::newRow("impact 3 g") << "impact 3"
                                    << "79";
    }
    void eventClips() {
        QFETCH(QString, command);
        QFETCH(QString, sound);
        SimHarness sim;
        QVERIFY2(sim.start(options(false)), qPrintable(sim.error()));
        QVERIFY2(recording(sim), sim.output().right(3000).constData());
        QVERIFY(sim.waitForOutput("StartGSensor", 20000));
        QCOMPARE(sim.command(command), QStringLiteral("ok"));
        const QStringList clips = sim.waitForFiles("/mnt/extsd/EVENT", "EVT_*.avi", 1, 30000);
        QCOMPARE(clips.size(), 1);
        QVERIFY(
            QRegularExpression(QStringLiteral("^EVT_\\d{8}_\\d{6}_2\\.avi$")).match(clips.at(0)).hasMatch());
        QTRY_VERIFY(listed(sim, "sounds").contains(sound));
    }

    // An impact in the first five seconds is ignored; a button press after
    // them is the marker that it would have shown by now.
    void impactDuringTheHoldMakesNoClip() {
        SimHarness sim;
        QVERIFY2(sim.start(options(false)), qPrintable(sim.error()));
        QVERIFY2(recording(sim), sim.output().right(3000).constData());
        if (sim.output().contains("StartGSensor"))
            QSKIP("the machine took the whole hold to start recording");
        QCOMPARE(sim.command("impact 3"), QStringLiteral("ok"));
        QVERIFY(sim.waitForOutput("StartGSensor", 20000));
        QVERIFY(!sim.output().contains("EventWarnig"));
        QCOMPARE(sim.command("button short"), QStringLiteral("ok"));
        QCOMPARE(sim.waitForFiles("/mnt/extsd/EVENT", "EVT_*.avi", 1, 30000).size(), 1);
        QTRY_VERIFY(listed(sim, "sounds").contains(QStringLiteral("21")));
        QVERIFY(!listed(sim, "sounds").contains(QStringLiteral("79")));
    }

    // With "Parking Record" on, ACC off shows the notice, logs POFF12 and,
    // once it closes, the board restarts and records in parking mode.
    void accOffParksAfterTheNotice() {
        SimHarness sim;
        QVERIFY2(sim.start(options(false)), qPrintable(sim.error()));
        QVERIFY2(recording(sim), sim.output().right(3000).constData());
        const int from = sim.output().size();
        QCOMPARE(sim.command("acc off"), QStringLiteral("ok"));
        QVERIFY(sim.waitForOutput("usMsg - 22 ", 10000, from));
        QTRY_VERIFY(listed(sim, "messages").contains(QStringLiteral("LISTENING-ACCOFF-READY")));
        QVERIFY(listed(sim, "sounds").contains(QStringLiteral("62")));
        QVERIFY(logTags(sim).contains(QStringLiteral("POFF12")));
        QVERIFY2(sim.waitForOutput("launcher: reboot", 20000, from), sim.output().mid(from).constData());
        const int restart = sim.output().size();
        QVERIFY2(recording(sim, restart), sim.output().mid(restart).constData());
        QVERIFY(sim.output().indexOf("=====   startRecording  bAcc = 0", restart) >= 0);
        QCOMPARE(state(sim), QStringLiteral("ok running"));
    }

    // Event clips made while parked are counted; ACC on shows their number,
    // logs POFF10 and drives again.
    void accOnAfterParkedClipsShowsTheCount() {
        SimHarness sim;
        QVERIFY2(sim.start(options(true)), qPrintable(sim.error()));
        QVERIFY2(recording(sim), sim.output().right(3000).constData());
        QVERIFY(sim.waitForOutput("StartGSensor", 20000));
        QCOMPARE(sim.command("impact 3"), QStringLiteral("ok"));
        QCOMPARE(sim.waitForFiles("/mnt/extsd/EVENT", "EVT_*.avi", 1, 30000).size(), 1);
        const int from = sim.output().size();
        QCOMPARE(sim.command("acc on"), QStringLiteral("ok"));
        QVERIFY2(sim.waitForOutput("usMsg - 1 ", 10000, from), sim.output().mid(from).constData());
        QTRY_VERIFY(listed(sim, "messages").contains(QStringLiteral("LISTENING-ACCON-READY")));
        QVERIFY(listed(sim, "sounds").contains(QStringLiteral("98")));
        QVERIFY(logTags(sim).contains(QStringLiteral("POFF10")));
        QVERIFY(sim.waitForOutput("=====   startRecording  bAcc = 1", 20000, from));
        QCOMPARE(sysfs(sim, "/sys/class/gpio/gpio152/value"), QByteArray("1"));
    }

    // The first detection logs nothing; each later change is logged once it
    // has held for 1500 ms: POFF5 when the camera goes, POFF4 when it is back.
    void rearCameraChangesAreLogged() {
        SimHarness sim;
        QVERIFY2(sim.start(options(false)), qPrintable(sim.error()));
        QVERIFY2(recording(sim), sim.output().right(3000).constData());
        auto rearTags = [&] {
            return logTags(sim).filter(QRegularExpression(QStringLiteral("^POFF[45] $")));
        };
        QVERIFY(rearTags().isEmpty());
        const struct {
            const char* command;
            QStringList tags;
        } steps[] = {
            {"rear detach", {QStringLiteral("POFF5 ")}},
            {"rear attach", {QStringLiteral("POFF5 "), QStringLiteral("POFF4 ")}},
        };
        for (const auto& step : steps) {
            QElapsedTimer sinceChange;
            sinceChange.start();
            QCOMPARE(sim.command(QLatin1String(step.command)), QStringLiteral("ok"));
            QVERIFY2(sim.waitFor([&] { return rearTags() == step.tags; }, 15000), step.command);
            // Not before the debounce: the window's timer is a coarse Qt
            // timer, which may fire up to 5 % early.
            QVERIFY2(sinceChange.elapsed() >= 1425,
                     qPrintable(QStringLiteral("%1 after %2 ms; log %3")
                                    .arg(QLatin1String(step.command))
                                    .arg(sinceChange.elapsed())
                                    .arg(logTags(sim).join(QLatin1Char(',')))));
        }
    }

    // Taking the card out stops the media and the accessories (level 1); the
    // application stays up.
    void cardRemovalRunsLevelOne() {
        SimHarness sim;
        QVERIFY2(sim.start(options(false)), qPrintable(sim.error()));
        QVERIFY2(recording(sim), sim.output().right(3000).constData());
        QCOMPARE(sysfs(sim, "/sys/class/gpio/gpio152/value"), QByteArray("1"));
        const int from = sim.output().size();
        QCOMPARE(sim.command("card remove"), QStringLiteral("ok"));
        QVERIFY(sim.waitForOutput("EmergencyProcedure = 1", 10000, from));
        // The rear camera's power goes last.
        QTRY_COMPARE(sysfs(sim, "/sys/class/gpio/gpio132/value"), QByteArray("0"));
        // The recorder's stop report comes through the queue after the level
        // has run; it must not light the record LED again.
        QVERIFY(sim.waitForOutput("ObserverCBSlot() - nObserverType : 1", 10000, from));
        QCOMPARE(sysfs(sim, "/sys/class/gpio/gpio152/value"), QByteArray("0"));
        QCOMPARE(sysfs(sim, "/sys/class/leds/record/brightness"), QByteArray("0"));
        QCOMPARE(sysfs(sim, "/sys/class/leds/security/brightness"), QByteArray("0"));
        QCOMPARE(state(sim), QStringLiteral("ok running"));
        QCOMPARE(sim.command("card insert"), QStringLiteral("ok"));
    }

    // The card out and back in: the notice says there is no card meanwhile,
    // and recording starts again by itself with the recording sound, driving
    // or parked with parking recording on.
    void cardBackRecordsAgain_data() {
        QTest::addColumn<bool>("accOff");
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("ACC on") << false << QByteArray("=====   startRecording  bAcc = 1");
        QTest::newRow("parked, parking recording on")
            << true << QByteArray("=====   startRecording  bAcc = 0");
    }
    void cardBackRecordsAgain() {
        QFETCH(bool, accOff);
        QFETCH(QByteArray, mode);
        SimHarness sim;
        QVERIFY2(sim.start(options(accOff)), qPrintable(sim.error()));
        QVERIFY2(recording(sim), sim.output().right(3000).constData());
        const int removed = sim.output().size();
        QCOMPARE(sim.command("card remove"), QStringLiteral("ok"));
        QVERIFY(sim.waitForOutput("EmergencyProcedure = 1", 10000, removed));
        QVERIFY(sim.waitForOutput("usMsg - 13 ", 10000, removed));
        QVERIFY(sim.waitForOutput("ObserverCBSlot() - nObserverType : 1", 10000, removed));
        const int sounds61 = listed(sim, "sounds").count(QStringLiteral("61"));

        const int inserted = sim.output().size();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(sim.command("card insert"), QStringLiteral("ok"));
        const int before = QDir(sim.path("/mnt/extsd/DRIVING")).entryList({"REC_*.avi"}, QDir::Files).size();
        QVERIFY2(sim.waitForOutput("startRecording success", 10000, inserted),
                 sim.output().mid(inserted).constData());
        QVERIFY(sim.output().indexOf(mode, inserted) >= 0);
        QVERIFY(sim.output().indexOf("=============InitLoadSetupFile=========", inserted) >= 0);
        qInfo("recording again %lld ms after the card was back", clock.elapsed());
        QVERIFY2(sim.waitForFiles("/mnt/extsd/DRIVING", "REC_*.avi", before + 1, 20000).size() > before,
                 qPrintable(QStringLiteral("%1 files after %2 ms").arg(before).arg(clock.elapsed())));
        QTRY_COMPARE(listed(sim, "sounds").count(QStringLiteral("61")), sounds61 + 1);
        QCOMPARE(state(sim), QStringLiteral("ok running"));
    }
};

QTEST_GUILESS_MAIN(TestE2eEvents)
#include "test_e2e_events.moc"
