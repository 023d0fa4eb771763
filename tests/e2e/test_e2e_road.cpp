// Driver assistance on the simulated board looking at real road footage as
// the front camera: driving straight down the lane at 80 km/h with the lane
// warning on never sounds the lane warning; the same road shifted sideways
// as the car changes into the lane on the right sounds it once.
#include "e2eadas.h"
#include "roadframes.h"
#include "simharness.h"
#include "testroot.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

const QString kLaneVideo = QStringLiteral(ROAD_DATA_DIR "/lanes-solid-white-right.mp4");

// The lane video with its road rows moved sideways from 2 s on, as a camera
// moving right over the road sees them, until the car is in the next lane.
bool writeLaneChange(const QString& path, QString* error) {
    std::unique_ptr<quenor::tools::H264Writer> writer;
    std::string why;
    const bool read = quenor::tools::readFrames(
        kLaneVideo.toStdString(),
        [&](int64_t t, const cv::Mat& frame) {
            if (!writer)
                writer = std::make_unique<quenor::tools::H264Writer>(path.toStdString(), frame.cols,
                                                                     frame.rows, 25);
            const double vanish = 0.6 * frame.rows, reference = 0.9 * frame.rows;
            const double laneWidth = 0.56 * frame.cols; // at the reference row
            const double shift = std::clamp((t / 1e9 - 2.0) * 0.2 * frame.cols, 0.0, 1.2 * laneWidth);
            const double a = shift / (reference - vanish);
            const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, a, -a * vanish, 0, 1, 0);
            cv::Mat out;
            cv::warpAffine(frame, out, m, frame.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                           cv::BORDER_REPLICATE);
            return writer->write(out);
        },
        why);
    if (!read || !writer || !writer->finish(why)) {
        *error = QString::fromStdString(why);
        return false;
    }
    return true;
}

int laneReports(SimHarness& sim) {
    return sim.output().count("onAdasLane = 0");
}

// The application's lane reports that carried a warning, for a failure message.
QByteArray warnings(SimHarness& sim) {
    QByteArray out;
    for (const QByteArray& line : sim.output().split('\n'))
        if (line.contains("onAdasLane") && line.contains("warn = 255"))
            out += line.trimmed() + '\n';
    return out + sim.command(QStringLiteral("sounds")).toUtf8();
}

int sounds(SimHarness& sim, const QString& sound) {
    return sim.command(QStringLiteral("sounds")).split(' ').count(sound);
}

} // namespace

class TestE2eRoad : public QObject {
    Q_OBJECT

private slots:
    void straightThenLaneChange() {
        QTemporaryDir work;
        QString error;
        const QString changed = work.path() + QStringLiteral("/lane-change.h264");
        QVERIFY2(writeLaneChange(changed, &error), qPrintable(error));

        SimHarness::Options o;
        o.simBinary = QStringLiteral(DASHCAM_SIM_BINARY);
        o.appBinary = QStringLiteral(DASHCAM_BINARY);
        o.simArguments << QStringLiteral("--front-camera") << kLaneVideo;
        o.files << qMakePair(QStringLiteral("/mnt/extsd/setup.cfg"), adasSetup());
        SimHarness sim;
        QVERIFY2(sim.start(o), qPrintable(sim.error()));
        driveAt80(sim);
        if (QTest::currentTestFailed())
            return;

        // More than one round of the video straight down the lane.
        QElapsedTimer straight;
        straight.start();
        const int before = laneReports(sim);
        QVERIFY2(sim.waitFor([&] { return laneReports(sim) >= before + 200; }, 60000),
                 "the detector reports no lane lines on the road video");
        QCOMPARE(sounds(sim, QStringLiteral("112")), 0);
        // How many lane reports a second come on this machine: fewer where
        // the detector skips pictures (a slow or emulated processor).
        const double reportsPerSecond = 200 * 1000.0 / double(std::max<qint64>(1, straight.elapsed()));

        QCOMPARE(sim.command(QStringLiteral("camera front ") + changed, 60000), QStringLiteral("ok"));
        QVERIFY2(sim.waitFor([&] { return sounds(sim, QStringLiteral("112")) >= 1; }, 60000),
                 sim.output().right(3000).constData());
        // Five seconds more of the changed video, past the application's own
        // three-second spacing of the sound and before the video's next round
        // (8.8 s long, the change 3 s into it) changes lanes again: still one.
        const int atWarning = laneReports(sim);
        const int window = std::max(10, int(std::ceil(5 * reportsPerSecond)));
        QVERIFY(sim.waitFor([&] { return laneReports(sim) >= atWarning + window; }, 30000));
        QVERIFY2(sounds(sim, QStringLiteral("112")) == 1, warnings(sim).constData());
        QVERIFY(sim.output().contains("rt_warn = 255"));
        sim.stop();
    }
};

QTEST_GUILESS_MAIN(TestE2eRoad)
#include "test_e2e_road.moc"
