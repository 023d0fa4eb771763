// A drive on the simulated board, through the real programs on a virtual X
// display: with the settings open (recording stopped) an impact brings the
// live view back and records its event clip with its sound; then the
// simulation's quit (SIGTERM to the application, as a system shutdown) ends
// the run with the last continuous file closed, its duration in the header
// at once, with no repair needed.
#include "e2epower.h"
#include "virtualdisplay.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

using namespace e2epower;

namespace {

const QPoint kLiveView(100, 240);
const QPoint kMenuSettings(400, 240);

// The duration libavformat reads from the file's header, or a negative
// number when it has none.
double headerDuration(const QString& file) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=duration"), QStringLiteral("-of"),
                 QStringLiteral("default=nw=1:nk=1"), file});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return -2;
    bool ok = false;
    const double seconds = probe.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

} // namespace

class TestE2eCleanStop : public QObject {
    Q_OBJECT

    static bool tapUntil(SimHarness& sim, VirtualDisplay& display, const QPoint& at, const QByteArray& trace,
                         int timeoutMs) {
        const int from = sim.output().size();
        return display.tap(at) && sim.waitForOutput(trace, timeoutMs, from);
    }

private slots:
    void impactInTheSettingsThenShutdown() {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            QSKIP("Xvfb is not installed (scripts/install-deps.sh installs it)");
        if (QStandardPaths::findExecutable("ffprobe").isEmpty())
            QSKIP("ffprobe is not installed (scripts/install-deps.sh installs it)");
        VirtualDisplay display;
        QVERIFY2(display.start(), qPrintable(display.error()));
        SimHarness::Options o = options(false);
        o.environment << QStringLiteral("QT_QPA_PLATFORM=xcb") << QStringLiteral("DISPLAY=") + display.name();
        SimHarness sim;
        QVERIFY2(sim.start(o), qPrintable(sim.error()));
        QVERIFY2(recording(sim), sim.output().right(3000).constData());
        QVERIFY(sim.waitForOutput("StartGSensor", 20000));

        // Live view, menu, settings: the popup stops recording.
        QVERIFY(tapUntil(sim, display, kLiveView, "ChangeWidget() ----- :: 0", 10000));
        QVERIFY(tapUntil(sim, display, kMenuSettings, "ChangeWidget() ----- :: 1", 10000));
        QVERIFY(sim.files("/mnt/extsd/EVENT", "EVT_*.avi").isEmpty());

        // The popup's sound holds impacts back for a moment: the jolt is
        // repeated until the G-sensor takes it.
        int from = sim.output().size();
        QElapsedTimer sinceImpact;
        bool taken = false;
        for (int i = 0; i < 5 && !taken; ++i) {
            sinceImpact.start();
            QCOMPARE(sim.command("impact 4"), QStringLiteral("ok"));
            taken = sim.waitForOutput("EventWarnig", 3000, from);
        }
        if (!taken)
            qWarning("%s", sim.output().mid(from).constData());
        QVERIFY(taken);
        QVERIFY2(sim.waitForOutput("ChangeWidget() ----- :: 4", 10000, from),
                 sim.output().mid(from).constData());
        const QStringList clips = sim.waitForFiles("/mnt/extsd/EVENT", "EVT_*.avi", 1, 10000);
        QCOMPARE(clips.size(), 1);
        QVERIFY(sim.waitFor([&] { return listed(sim, "sounds").contains(QStringLiteral("79")); }, 5000));
        qInfo("impact taken to clip file and sound: %lld ms", sinceImpact.elapsed());
        // The clip came after recording ran again.
        const QByteArray after = sim.output().mid(from);
        QVERIFY(after.indexOf("startRecording success") >= 0);
        QVERIFY(after.indexOf("startRecording success") < after.indexOf("onEventRecordingStarted"));

        // A system shutdown: the last continuous file is closed, not cut.
        QVERIFY(sim.waitForOutput("onEventRecordingCompleted", 30000, from));
        from = sim.output().size();
        sim.stop();
        QVERIFY2(sim.output().indexOf("clean stop done", from) >= 0, sim.output().mid(from).constData());
        const QStringList files = sim.files("/mnt/extsd/DRIVING", "REC_*.avi");
        QVERIFY(!files.isEmpty());
        const QString last = sim.path("/mnt/extsd/DRIVING/" + files.last());
        const double seconds = headerDuration(last);
        QVERIFY2(seconds > 0, qPrintable(QStringLiteral("%1: %2").arg(last).arg(seconds)));
        QVERIFY(sim.files("/mnt/extsd/DRIVING", "*.repair").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestE2eCleanStop)
#include "test_e2e_cleanstop.moc"
