// A current multi-system receiver on the simulated board. Sentences sent on
// the receiver's line with a wrong checksum, or checked but dated 2094, never
// set the board's clock. With the receiver using the GN talker while
// driving, the status line shows GPS, the fix sound comes, the recordings
// hold the receiver's sentences and quenor-read --gpx has a point a second.
// When the fix goes, the status line shows no GPS within 3 s, and the fix
// sound comes again with the next fix.
#include "quenorread.h"
#include "simharness.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

const QByteArray kMediaConfig = "front-source = videotestsrc is-live=true pattern=black\n"
                                "front-capture-resolution = 480p\n"
                                "rear-capture-resolution = 480p\n"
                                "front-fps = 15\n"
                                "rear-fps = 15\n"
                                "file-duration-secs = 4\n";

// Whether the live view's status line, as last traced after byte `from` of
// the output, shows GPS: 1 yes, 0 no, -1 not traced since.
int statusLineGps(SimHarness& sim, int from) {
    const QByteArray out = sim.output().mid(from);
    const int at = out.lastIndexOf("[OSD] status line ");
    if (at < 0)
        return -1;
    const QByteArray line = out.mid(at, out.indexOf('\n', at) - at);
    return line.contains(" GPS ") ? 1 : 0;
}

int fixSounds(SimHarness& sim) {
    return sim.command(QStringLiteral("sounds")).split(' ').count(QStringLiteral("78"));
}

} // namespace

class TestE2eGps : public QObject {
    Q_OBJECT

private slots:
    void multiSystemReceiverOnTheBoard() {
        SimHarness sim;
        SimHarness::Options o;
        o.simBinary = QStringLiteral(DASHCAM_SIM_BINARY);
        o.appBinary = QStringLiteral(DASHCAM_BINARY);
        o.files << qMakePair(QStringLiteral("/system/app/Ma/quenor.conf"), kMediaConfig);
        QVERIFY2(sim.start(o), qPrintable(sim.error()));
        // No fix yet: the clock is free for the sentences below.
        QCOMPARE(sim.command("gps detach"), QStringLiteral("ok"));
        QCOMPARE(sim.command("gps fix off"), QStringLiteral("ok"));
        QVERIFY2(sim.waitForOutput("listening for data on", 30000), sim.output().right(3000).constData());
        QCOMPARE(sim.command("gps attach"), QStringLiteral("ok"));
        QVERIFY2(sim.waitForOutput("Attached GPS.", 15000), sim.output().right(3000).constData());

        const QString unchecked = "$GNRMC,120001.00,A,3731.000,N,12658.000,E,1.0,90.0,010194,,,A*00";
        const QString checked2094 = "$GNRMC,120000.00,A,3731.000,N,12658.000,E,1.0,90.0,010194,,,A*78";
        for (const QString& s : {unchecked, unchecked})
            QCOMPARE(sim.command("gps raw " + s), QStringLiteral("ok"));
        QVERIFY2(sim.waitForOutput("[GPS] dropped: 1 with a missing or wrong checksum", 10000),
                 sim.output().right(3000).constData());
        for (const QString& s : {checked2094, checked2094})
            QCOMPARE(sim.command("gps raw " + s), QStringLiteral("ok"));
        // The checked one is taken as a fix (and traced), the void sentences
        // of the receiver end it again.
        QVERIFY2(sim.waitForOutput(checked2094.toLatin1(), 10000), sim.output().right(3000).constData());
        QVERIFY2(sim.waitForOutput("[GPS] fix lost", 10000), sim.output().right(3000).constData());
        QFile commands(sim.path("/run/commands.log"));
        if (commands.open(QIODevice::ReadOnly))
            QVERIFY2(!commands.readAll().contains("date -u"), "the board clock was set");
        const int soundsBefore = fixSounds(sim);

        // Driving with a GN receiver, once the live view shows its status line.
        QVERIFY2(sim.waitFor([&] { return statusLineGps(sim, 0) >= 0; }, 60000),
                 sim.output().right(3000).constData());
        QCOMPARE(sim.command("gps talker GN"), QStringLiteral("ok"));
        QCOMPARE(sim.command("gps speed 36"), QStringLiteral("ok"));
        int from = sim.output().size();
        QCOMPARE(sim.command("gps fix on"), QStringLiteral("ok"));
        QVERIFY2(sim.waitFor([&] { return statusLineGps(sim, from) == 1; }, 10000),
                 sim.output().right(3000).constData());
        QVERIFY(sim.waitFor([&] { return fixSounds(sim) == soundsBefore + 1; }, 5000));
        // The clock from the receiver's agreeing fixes.
        QVERIFY(sim.waitFor(
            [&] {
                QFile log(sim.path("/run/commands.log"));
                return log.open(QIODevice::ReadOnly) && log.readAll().contains("date -u");
            },
            10000));
        const QStringList names = sim.waitForFiles("/mnt/extsd/DRIVING", "REC_*.avi", 4, 90000);
        QVERIFY2(names.size() >= 4, sim.output().right(3000).constData());

        // Fix lost: gone from the status line within 3 s, and back with its sound.
        from = sim.output().size();
        QCOMPARE(sim.command("gps fix off"), QStringLiteral("ok"));
        QElapsedTimer lost;
        lost.start();
        QVERIFY2(sim.waitFor([&] { return statusLineGps(sim, from) == 0; }, 5000),
                 sim.output().mid(from).constData());
        QVERIFY2(lost.elapsed() <= 3500, qPrintable(QString::number(lost.elapsed())));
        from = sim.output().size();
        QCOMPARE(sim.command("gps fix on"), QStringLiteral("ok"));
        QVERIFY(sim.waitFor([&] { return statusLineGps(sim, from) == 1; }, 10000));
        QVERIFY(sim.waitFor([&] { return fixSounds(sim) == soundsBefore + 2; }, 5000));
        sim.stop();

        // A whole file of the drive: the receiver's sentences as it sent
        // them, a point a second.
        const QString file = sim.path("/mnt/extsd/DRIVING/" + names[1]);
        int fixes = 0;
        for (const QByteArray& line : quenorRead({QStringLiteral("--gps"), file}).split('\n')) {
            if (line.isEmpty())
                continue;
            QVERIFY2(line.startsWith("$GNRMC,"), line.constData());
            fixes += line.split(',').value(2) == "A";
        }
        const QByteArray gpx = quenorRead({QStringLiteral("--gpx"), file});
        QCOMPARE(gpx.count("<trkpt "), fixes);
        QVERIFY2(fixes >= 3 && fixes <= 6, qPrintable(QString::number(fixes)));
    }
};

QTEST_GUILESS_MAIN(TestE2eGps)
#include "test_e2e_gps.moc"
