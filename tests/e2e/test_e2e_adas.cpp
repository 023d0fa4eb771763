// Driver assistance and parking motion on the simulated board, through the
// real programs: driving at 80 km/h with the lane warning on, a departure to
// the left sounds 112 at the launcher and the live view draws the left line
// red; parked, a still scene makes no motion clip while the recorder runs on,
// and movement makes exactly one.
#include "e2eadas.h"
#include "simharness.h"
#include "testroot.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QtEndian>
#include <QtTest>

#include <unistd.h>

namespace {

SimHarness::Options baseOptions() {
    SimHarness::Options o;
    o.simBinary = QStringLiteral(DASHCAM_SIM_BINARY);
    o.appBinary = QStringLiteral(DASHCAM_BINARY);
    return o;
}

// Small still test pictures that follow the simulated board's scene file.
const QByteArray kSceneMedia = "front-source = videotestsrc is-live=true pattern=smpte75\n"
                               "rear-source = videotestsrc is-live=true pattern=smpte75\n"
                               "scene-file = /run/scene\n"
                               "front-capture-resolution = 480p\n"
                               "rear-capture-resolution = 480p\n"
                               "front-fps = 15\n"
                               "rear-fps = 15\n"
                               "adas-detector = script\n";

// An X server of the test's own whose screen is a file: what the
// application shows can be read back as a picture.
class VirtualScreen {
public:
    ~VirtualScreen() {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000)) {
                m_server.kill();
                m_server.waitForFinished(5000);
            }
        }
    }
    bool start() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return false;
        for (int i = 0; i < 20; ++i) {
            const int display = 300 + (int(::getpid()) + 37 * i) % 600;
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) ||
                QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
                continue;
            m_server.start(QStringLiteral("Xvfb"),
                           {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("480x320x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-fbdir"), m_dir.path()});
            if (!m_server.waitForStarted(5000))
                return false;
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
            QDeadlineTimer deadline(10000);
            while (!deadline.hasExpired() && m_server.state() == QProcess::Running &&
                   !(QFileInfo::exists(socket) && QFileInfo::exists(fbFile())))
                QTest::qWait(50);
            if (m_server.state() == QProcess::Running && QFileInfo::exists(socket)) {
                m_display = QStringLiteral(":%1").arg(display);
                return true;
            }
            m_server.kill();
            m_server.waitForFinished(5000);
        }
        return false;
    }
    QString display() const { return m_display; }

    // The screen as an XWD file: a header of big-endian 32-bit fields, the
    // window name, the colour map, then the pixels.
    QImage grab() const {
        QFile f(fbFile());
        if (!f.open(QIODevice::ReadOnly))
            return QImage();
        const QByteArray bytes = f.readAll();
        if (bytes.size() < 100)
            return QImage();
        auto field = [&](int i) { return qFromBigEndian<quint32>(bytes.constData() + 4 * i); };
        const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                      bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
        const qint64 offset = qint64(headerSize) + qint64(colours) * 12;
        if (bitsPerPixel != 32 || offset + qint64(bytesPerLine) * height > bytes.size())
            return QImage();
        QImage img(int(width), int(height), QImage::Format_RGB32);
        for (quint32 y = 0; y < height; ++y) {
            const char* row = bytes.constData() + offset + qint64(y) * bytesPerLine;
            for (quint32 x = 0; x < width; ++x) {
                const quint32 px = byteOrder == 0 ? qFromLittleEndian<quint32>(row + 4 * x)
                                                  : qFromBigEndian<quint32>(row + 4 * x);
                img.setPixel(int(x), int(y), px | 0xff000000u);
            }
        }
        return img;
    }

private:
    QString fbFile() const { return m_dir.path() + QStringLiteral("/Xvfb_screen0"); }

    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_display;
};

bool isRed(QRgb c) {
    return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90;
}
bool isGreen(QRgb c) {
    return qGreen(c) > 150 && qRed(c) < 100 && qBlue(c) < 100;
}

// Whether some pixel near (x, y) passes the test: the lines are 5 pixels wide.
bool near(const QImage& img, int x, int y, bool (*test)(QRgb)) {
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (img.valid(x + dx, y + dy) && test(img.pixel(x + dx, y + dy)))
                return true;
    return false;
}

} // namespace

class TestE2eAdas : public QObject {
    Q_OBJECT

private slots:
    void laneDepartureLeftWhileDriving() {
        SimHarness::Options o = baseOptions();
        VirtualScreen screen;
#if defined(__SANITIZE_THREAD__)
        // On a display platform Qt runs threads of its own (the X11 session
        // bus) and the video layer composes, both ordered by locks inside Qt
        // that the race detector cannot see: the application stays offscreen.
        const bool shown = false;
#else
        const bool shown = screen.start();
        if (!shown)
            QSKIP("no Xvfb to show the live view on");
        o.environment << QStringLiteral("QT_QPA_PLATFORM=xcb")
                      << QStringLiteral("DISPLAY=") + screen.display();
#endif
        o.files << qMakePair(QStringLiteral("/mnt/extsd/setup.cfg"), adasSetup())
                << qMakePair(QStringLiteral("/mnt/extsd/ShowOSD.txt"), QByteArray())
                << qMakePair(QStringLiteral("/system/app/Ma/quenor.conf"), kSceneMedia);
        SimHarness sim;
        QVERIFY2(sim.start(o), qPrintable(sim.error()));
        driveAt80(sim);
        if (QTest::currentTestFailed())
            return;

        // The application takes no lane warning for 3 s after it starts
        // recording and preview, and driving at 80 km/h may be reached
        // sooner: the departure lasts past that and the checks below.
        QCOMPARE(sim.command(QStringLiteral("lane left 60")), QStringLiteral("ok"));
        QVERIFY2(sim.waitFor([&] { return sim.command(QStringLiteral("sounds")).split(' ').contains("112"); },
                             20000),
                 sim.output().right(3000).constData());

        if (!shown) {
            sim.stop();
            QSKIP("sound checked; the drawn line needs a display platform");
        }
        // 640 x 372 detection image to the screen: the left line runs from
        // (90, 320) to (217, 172), the right one from (390, 320) to (262, 172).
        QImage shot;
        const bool drawn = sim.waitFor(
            [&] {
                shot = screen.grab();
                return near(shot, 153, 246, isRed) && near(shot, 201, 191, isRed) &&
                       near(shot, 326, 246, isGreen);
            },
            5000);
        if (qEnvironmentVariableIsSet("DASHCAM_TEST_SHOT"))
            shot.save(qEnvironmentVariable("DASHCAM_TEST_SHOT"));
        QVERIFY2(drawn, "the left lane line is not drawn red on the live view");
        QVERIFY(sim.command(QStringLiteral("sounds")).split(' ').count("117") == 0);
        sim.stop();
    }

    void parkedStillSceneThenMovement() {
        SimHarness::Options o = baseOptions();
        o.accOff = true;
        // A shortened minute: the recorder's files last six seconds here.
        o.files << qMakePair(QStringLiteral("/system/app/Ma/quenor.conf"),
                             kSceneMedia +
                                 "file-duration-secs = 6\nmotion-pre-secs = 1\nmotion-post-secs = 2\n");
        SimHarness sim;
        QVERIFY2(sim.start(o), qPrintable(sim.error()));
        QVERIFY2(sim.waitForOutput("startRecording success", 60000), sim.output().right(3000).constData());
        // Motion detection has its tuning once the start-up's 1.5 s passed.
        QVERIFY2(sim.waitForOutput("SetMotion.txt file not found.", 20000),
                 sim.output().right(3000).constData());

        // Still scene for a minute of the recorder (the next file after
        // the one being written): no motion clip.
        const int files = sim.files(QStringLiteral("/mnt/extsd/DRIVING"), QStringLiteral("REC_*.avi")).size();
        QVERIFY2(sim.waitForFiles(QStringLiteral("/mnt/extsd/DRIVING"), QStringLiteral("REC_*.avi"),
                                  files + 2, 60000)
                         .size() >= files + 2,
                 sim.output().right(3000).constData());
        QVERIFY(sim.files(QStringLiteral("/mnt/extsd/PARKING"), QStringLiteral("MDI_*.avi")).isEmpty());
        QVERIFY(!sim.output().contains("Motion from camera"));

        // Movement that goes on: one clip, however long it lasts.
        QCOMPARE(sim.command(QStringLiteral("camera move")), QStringLiteral("ok"));
        QVERIFY2(sim.waitForFiles(QStringLiteral("/mnt/extsd/PARKING"), QStringLiteral("MDI_*.avi"), 1, 30000)
                         .size() == 1,
                 sim.output().right(3000).constData());
        QVERIFY2(sim.waitForOutput("onMotionRecordingCompleted", 30000),
                 sim.output().right(3000).constData());
        const int later = sim.files(QStringLiteral("/mnt/extsd/DRIVING"), QStringLiteral("REC_*.avi")).size();
        QVERIFY(sim.waitForFiles(QStringLiteral("/mnt/extsd/DRIVING"), QStringLiteral("REC_*.avi"), later + 1,
                                 60000)
                    .size() >= later + 1);
        QCOMPARE(sim.files(QStringLiteral("/mnt/extsd/PARKING"), QStringLiteral("MDI_*.avi")).size(), 1);
        sim.stop();
    }
};

QTEST_MAIN(TestE2eAdas)
#include "test_e2e_adas.moc"
