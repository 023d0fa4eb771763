// Playback on the simulated board, through the real programs on a virtual X
// display: two continuous files and an event clip are recorded, the file
// list is opened from the live view through the menu, the event clip is
// played to its end with its picture composed in the video layer and its
// sound sent to the audio output, and the list returns.
#include "simharness.h"
#include "virtualdisplay.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString colourAt(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    if (c.red() > 170 && c.green() < 80 && c.blue() < 80)
        return "red";
    if (c.blue() > 170 && c.red() < 80 && c.green() < 80)
        return "blue";
    return c.name();
}

// Points of the screens the scenario taps.
const QPoint kLiveView(100, 240);
const QPoint kMenuPlay(77, 242);
const QPoint kEventTab(192, 37);
const QPoint kFirstRow(200, 90);

} // namespace

class TestE2ePlayback : public QObject {
    Q_OBJECT

    // Taps a point and waits for the trace line that the tap must bring.
    static bool tapUntil(SimHarness& sim, VirtualDisplay& display, const QPoint& at, const QByteArray& trace,
                         int timeoutMs) {
        const int from = sim.output().size();
        return display.tap(at) && sim.waitForOutput(trace, timeoutMs, from);
    }

    // The same for a tap that changes nothing when repeated (a tab): tapped
    // again every 2 s, as a user would whose first tap came before the
    // screen took taps.
    static bool tapAgainUntil(SimHarness& sim, VirtualDisplay& display, const QPoint& at, const QByteArray& trace,
                              int timeoutMs) {
        const int from = sim.output().size();
        for (int waited = 0; waited < timeoutMs; waited += 2000)
            if (display.tap(at) && sim.waitForOutput(trace, 2000, from))
                return true;
        return false;
    }

private slots:
    void eventClipPlaysToItsEnd() {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            QSKIP("Xvfb is not installed (scripts/install-deps.sh installs it)");
        VirtualDisplay display;
        QVERIFY2(display.start(), qPrintable(display.error()));

        QTemporaryDir root;
        const QString sound = root.path() + "/run/played.wav";
        SimHarness::Options o;
        o.simBinary = QStringLiteral(DASHCAM_SIM_BINARY);
        o.appBinary = QStringLiteral(DASHCAM_BINARY);
        o.root = root.path();
        o.environment << QStringLiteral("QT_QPA_PLATFORM=xcb") << QStringLiteral("DISPLAY=") + display.name();
        // Small frames and short files and clips; a red front and a blue rear
        // camera; the sound that is played goes into a file of the board.
        o.files << qMakePair(QStringLiteral("/system/app/Ma/quenor.conf"),
                             QByteArray("front-source = videotestsrc is-live=true pattern=red\n"
                                        "rear-source = videotestsrc is-live=true pattern=blue\n"
                                        "front-capture-resolution = 320x180\n"
                                        "rear-capture-resolution = 320x180\n"
                                        "front-fps = 15\nrear-fps = 15\n"
                                        "file-duration-secs = 3\n"
                                        "event-pre-secs = 1\nevent-post-secs = 2\n"
                                        "rear-media-wait-timeout-secs = 5\n"
                                        "audio-output = audioconvert ! wavenc ! filesink location=") +
                                 sound.toLocal8Bit() + "\n");
        SimHarness sim;
        QVERIFY2(sim.start(o), qPrintable(sim.error()));

        // Two whole continuous files, then an event clip from an impact.
        QVERIFY2(sim.waitForFiles("/mnt/extsd/DRIVING", "REC_*.avi", 3, 60000).size() >= 3,
                 sim.output().right(3000).constData());
        QCOMPARE(sim.command("impact 4"), QString("ok"));
        QVERIFY2(sim.waitForOutput("onEventRecordingCompleted", 30000), sim.output().right(3000).constData());
        const QStringList clips = sim.files("/mnt/extsd/EVENT", "EVT_*.avi");
        QCOMPARE(clips.size(), 1);

        // Live view, menu, the play button: the popup stops recording and
        // the list opens on the continuous recordings; then the event tab.
        QVERIFY(tapUntil(sim, display, kLiveView, "ChangeWidget() ----- :: 0", 10000));
        QVERIFY(tapUntil(sim, display, kMenuPlay, "ChangeWidget() ----- :: 2", 10000));
        QVERIFY(!sim.command("messages").contains("END-PLAYER"));
        const int beforePlay = sim.output().size();
        // The event tab lists the one clip (the tap waits for it: a slow
        // machine would take the next tap on the continuous list).
        QVERIFY2(tapAgainUntil(sim, display, kEventTab, "file list tab 1: 1 files", 10000),
                 sim.output().mid(beforePlay).right(3000).constData());
        // The clip is the only row and is highlighted: one more tap plays it.
        QVERIFY(tapUntil(sim, display, kFirstRow, "player list m_selected = 0", 10000));
        QVERIFY2(sim.waitForOutput("Playing started, file path \"/mnt/extsd/EVENT/" + clips[0].toLatin1(),
                                   10000, beforePlay),
                 sim.output().mid(beforePlay).constData());

        // The clip's front picture fills the screen under the transparent player.
        QVERIFY(sim.waitFor([&] { return colourAt(display.grab(), 240, 120) == "red"; }, 10000));
        const QImage shot = display.grab();
        const QByteArray dir = qgetenv("DASHCAM_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            shot.save(QString::fromLocal8Bit(dir) + "/e2e-player.png");
        QVERIFY(sim.command("messages").contains("SOUND-INACTIVE"));

        // Played to its end: the player closes and the list is back.
        QVERIFY2(sim.waitForOutput("~CVideoPlayer()", 20000, beforePlay),
                 sim.output().right(3000).constData());
        QVERIFY(sim.output().mid(beforePlay).contains("Playing stopped, reason: 200"));
        QVERIFY(sim.output().mid(beforePlay).contains("path Empty"));
        QVERIFY(sim.waitFor([&] { return sim.command("messages").contains("END-PLAYER"); }, 5000));
        // The list's own dark rows, not the clip's picture, are on the screen.
        QVERIFY(sim.waitFor([&] { return colourAt(display.grab(), 200, 200) == QColor(48, 49, 58).name(); },
                            5000));
        if (!dir.isEmpty())
            display.grab().save(QString::fromLocal8Bit(dir) + "/e2e-filelist.png");

        // The clip's sound went to the audio output.
        QVERIFY(QFile(sound).size() > 44 + 8000);
        sim.stop();
    }
};

QTEST_GUILESS_MAIN(TestE2ePlayback)
#include "test_e2e_playback.moc"
