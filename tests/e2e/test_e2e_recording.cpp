// The running dash camera on the simulated board, through the real programs:
// with ACC on, continuous files follow each other in DRIVING, each beginning
// with the recording header and with the status line burned into the front
// picture; started with the ignition off, the recorder runs in parking mode.
// The launcher's messages reach the application in both.
#include "simharness.h"

#include <avireader.h>

#include <QRegularExpression>
#include <QtTest>

namespace {

// Small frames and short files (the library's file length overrides the
// application's 60 seconds): the behaviour is the same, the run stays short.
const QByteArray kMediaConfig = "front-source = videotestsrc is-live=true pattern=black\n"
                                "front-capture-resolution = 480p\n"
                                "rear-capture-resolution = 480p\n"
                                "front-fps = 15\n"
                                "rear-fps = 15\n"
                                "file-duration-secs = 4\n";

SimHarness::Options options(bool accOff) {
    SimHarness::Options o;
    o.simBinary = QStringLiteral(DASHCAM_SIM_BINARY);
    o.appBinary = QStringLiteral(DASHCAM_BINARY);
    o.accOff = accOff;
    o.files << qMakePair(QStringLiteral("/system/app/Ma/quenor.conf"), kMediaConfig);
    return o;
}

// Orange pixels of the status line in the lower left of a front frame.
int statusTextPixels(const std::string& path, int frame) {
    quenor::reader::Image img;
    if (!quenor::reader::decodeFrame(path, 0, frame, img))
        return -1;
    int n = 0;
    for (int y = img.height / 2; y < img.height; ++y)
        for (int x = 0; x < img.width / 2 + 40 && x < img.width; ++x) {
            const uint8_t* p = img.pixel(x, y);
            n += p[0] > 170 && p[1] > 60 && p[1] < 190 && p[2] < 90;
        }
    return n;
}

} // namespace

class TestE2eRecording : public QObject {
    Q_OBJECT

    // Sends a launcher command and waits for the application's trace of the
    // code it became.
    static bool reaches(SimHarness& sim, const char* command, int code) {
        const int from = sim.output().size();
        if (sim.command(QLatin1String(command)) != QLatin1String("ok"))
            return false;
        return sim.waitForOutput("RevCommMsg - " + QByteArray::number(code) + " ", 10000, from);
    }

private slots:
    void drivingFilesFollowEachOther() {
        SimHarness sim;
        QVERIFY2(sim.start(options(false)), qPrintable(sim.error()));
        const QStringList names = sim.waitForFiles("/mnt/extsd/DRIVING", "REC_*.avi", 3, 90000);
        QVERIFY2(names.size() >= 3, sim.output().right(3000).constData());
        QVERIFY(sim.output().contains("file_type = 0\r\n"));

        static const QRegularExpression name(QStringLiteral("^REC_\\d{8}_\\d{6}_2\\.avi$"));
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(name.match(names[i]).hasMatch(), qPrintable(names[i]));
            const std::string path = sim.path("/mnt/extsd/DRIVING/" + names[i]).toStdString();
            const quenor::reader::Recording r = quenor::reader::read(path);
            QVERIFY2(r.ok(), r.error.c_str());
            QVERIFY(r.video(0));
            QVERIFY(r.audio());
            QVERIFY(!r.records.empty());
            // The recording header comes first: "$I", product and software
            // version (six characters each), the channel tag.
            const std::string header = r.records.front().text();
            QCOMPARE(int(header.size()), 18);
            QCOMPARE(QByteArray::fromStdString(header.substr(0, 8)), QByteArray("$IDC-2CH"));
            QCOMPARE(QByteArray::fromStdString(header.substr(14, 4)), QByteArray("CH:2"));
            // The status line is in the picture: by the end of the first
            // file (it starts a second after the live view) and all through
            // the next. Frame counts, not times: a loaded machine drops
            // frames.
            const int frames = int(r.video(0)->packets);
            QVERIFY(frames > 0);
            const int frame = i == 0 ? frames - 1 : frames / 2;
            if (statusTextPixels(path, frame) <= 30) {
                int first = 0;
                while (first < frames && statusTextPixels(path, first) <= 30)
                    ++first;
                QFAIL(qPrintable(QStringLiteral("%1: no status line at frame %2; first at frame %3 of %4")
                                     .arg(names[i])
                                     .arg(frame)
                                     .arg(first)
                                     .arg(frames)));
            }
        }
        // The next file holds both cameras.
        const quenor::reader::Recording second =
            quenor::reader::read(sim.path("/mnt/extsd/DRIVING/" + names[1]).toStdString());
        QCOMPARE(second.videoCount(), 2);

        // The launcher's messages reach the application.
        // Those that change the recording mode or stop it come last: the
        // application acts on each before it reads the next.
        QVERIFY(reaches(sim, "button short", 11));
        QVERIFY(reaches(sim, "card insert", 1));
        QVERIFY(reaches(sim, "acc off", 14));
        QVERIFY(reaches(sim, "allstop", 15));
    }

    // A rear camera that is attached but gives no picture at all: the
    // recorder restarts its capture, then reports it dead, and the board
    // reboots once. The start after that reboot records the front camera
    // alone and says so, and nothing reboots the board again. The first file
    // of the first start has the rear camera all the same (its slots empty).
    void deadRearCameraRebootsTheBoardOnce() {
        SimHarness::Options o = options(false);
        o.files.clear();
        o.files << qMakePair(QStringLiteral("/system/app/Ma/quenor.conf"),
                             kMediaConfig + "rear-source = videotestsrc is-live=true ! identity drop-probability=1.0\n"
                                            "rear-media-wait-timeout-secs = 1\n");
        SimHarness sim;
        QVERIFY2(sim.start(o), qPrintable(sim.error()));
        QVERIFY2(sim.waitForOutput("rear camera: no picture for", 60000), sim.output().right(3000).constData());
        QVERIFY2(sim.waitForOutput("CB_REC_ERROR - reboot", 30000), sim.output().right(3000).constData());
        const QStringList before = sim.files("/mnt/extsd/DRIVING", "REC_*.avi");
        QVERIFY(!before.isEmpty());
        QVERIFY2(before.first().endsWith("_2.avi"), qPrintable(before.first()));
        const int reboot = sim.output().indexOf("launcher: reboot");
        QVERIFY(sim.waitForOutput("launcher: reboot", 30000));
        QVERIFY2(sim.waitForOutput("rear camera left out: it gave no picture before the last reboot", 60000,
                                   reboot < 0 ? 0 : reboot),
                 sim.output().right(3000).constData());
        // Two files of the start after the reboot, both of the front camera alone.
        QStringList after;
        QVERIFY(sim.waitFor(
            [&] {
                after.clear();
                for (const QString& name : sim.files("/mnt/extsd/DRIVING", "REC_*.avi"))
                    if (!before.contains(name))
                        after << name;
                return after.size() >= 3;
            },
            90000));
        for (int i = 0; i < 2; ++i)
            QVERIFY2(after[i].endsWith("_1.avi"), qPrintable(after[i]));
        QCOMPARE(sim.output().count("launcher: reboot"), 1);
        QCOMPARE(sim.output().count("CB_REC_ERROR - reboot"), 1);
    }

    void parkedRecorderRunsInParkingMode() {
        SimHarness sim;
        QVERIFY2(sim.start(options(true)), qPrintable(sim.error()));
        QVERIFY2(sim.waitForOutput("file_type = 1\r\n", 60000), sim.output().right(3000).constData());
        QVERIFY(sim.output().contains("=====   startRecording  bAcc = 0"));
        QVERIFY(sim.output().contains("SetWatchdogTimer - ACCOFF_WATCHDOG_TIMER"));
        QVERIFY(!sim.waitForFiles("/mnt/extsd/DRIVING", "REC_*.avi", 1, 10000).isEmpty());
        QVERIFY(reaches(sim, "shutdown", 16));
    }
};

QTEST_GUILESS_MAIN(TestE2eRecording)
#include "test_e2e_recording.moc"
