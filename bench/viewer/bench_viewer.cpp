// dashcam-viewer on a full card: how long a folder of 2,000 recordings
// takes until its list shows (read from the files' headers, rows made and
// painted), how long until every thumbnail is in, and the time from a seek
// to its pictures of both cameras; then, with the same files named back to
// back (one drive of 2,000 files), the time from opening one of them to its
// first pictures and to the drive's whole track and graphs.
//
//   dashcam_bench_viewer [RECORDING] [files] [seeks]   (default: a recording
//   of 20 s made by the library at 1280x720 and 640x360, 2000, 40)
//
// The folder holds hard links of the one recording under recording names a
// minute apart. Run with QT_QPA_PLATFORM=offscreen on a machine without a display.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <unistd.h>

#include <quenor/quenor.h>
#include <quenor/reader.h>

#include "filelist.h"
#include "mainwindow.h"
#include "playercore.h"
#include "videoview.h"

namespace {

// Nanoseconds are divided down because elapsed() gives whole milliseconds, too coarse for a single
// seek.
double msSince(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// Gives the recorder its file path and turns the started and stopped reports into flags that
// makeRecording() can block on. The other reports are ignored. Flags and path counter are touched
// under m_mutex, so the reports may arrive on another thread than the waiting one.
class Namer : public quenor::MediaObserver {
public:
    explicit Namer(std::string path) : m_path(std::move(path)) {}
    void onStarted(void*, const std::string&) override { signal(m_started); }
    void onStopped(void*, quenor::media_report_reason_t, int) override { signal(m_stopped); }
    void onFileChanged(void*, const std::string&) override {}
    void onError(void*, quenor::media_report_reason_t, int) override {}
    void onInfo(void*, quenor::media_report_reason_t, int) override {}
    void onInfoEx(void*, quenor::media_report_reason_t, const std::string&) override {}
    void onEventRecordingStarted(void*, quenor::media_report_reason_t, const std::string&) override {}
    void onEventRecordingCompleted(void*, quenor::media_report_reason_t, const std::string&) override {}
    void onMotionRecordingStarted(void*, quenor::media_report_reason_t, const std::string&) override {}
    void onMotionRecordingCompleted(void*, quenor::media_report_reason_t, const std::string&) override {}
    // The first request gets the plain path and later ones the path with ".more.avi" added, so a
    // second file cannot overwrite the recording that is measured.
    void queryNewFilePath(void*, quenor::recording_mode_t, bool, bool, std::string& path) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        path = m_path + (m_count++ ? ".more.avi" : "");
    }
    // Flag must be a member that signal() sets. The predicate is tested before sleeping, so a
    // report that came before the call is not missed; false means that secs passed without it.
    bool wait(bool& flag, int secs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(secs), [&] { return flag; });
    }
    bool m_started = false, m_stopped = false;

private:
    void signal(bool& flag) {
        std::lock_guard<std::mutex> lock(m_mutex);
        flag = true;
        m_cv.notify_all();
    }
    std::string m_path;
    int m_count = 0;
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

// A 20-second recording of both cameras with sound, made by the library in a
// board root of its own under `dir`.
QString makeRecording(const QString& dir) {
    // Returns the full path of the recording, or an empty string when the cameras cannot be
    // configured or the recording does not start within 20 s.
    const QString root = dir + QStringLiteral("/board");
    QDir().mkpath(root + QStringLiteral("/system/app/Ma"));
    QDir().mkpath(root + QStringLiteral("/mnt/card/DRIVING"));
    QFile conf(root + QStringLiteral("/system/app/Ma/quenor.conf"));
    conf.open(QIODevice::WriteOnly);
    conf.write("front-source = videotestsrc is-live=true pattern=ball\n"
               "rear-source = videotestsrc is-live=true pattern=smpte\n"
               "front-capture-resolution = 1280x720\nrear-capture-resolution = 640x360\n"
               "file-duration-secs = 30\n");
    conf.close();
    // Set before the first library call, so that the configuration written above is the one in
    // reach.
    qputenv("DASHCAM_ROOT", root.toLocal8Bit());
    if (quenor::configCameras({}) != 0)
        return {};
    // The file duration of 30 s is longer than the 20 s recorded, so the recording stays in one
    // file. A keyframe interval of 30 at 30 fps puts a keyframe in every second, which bounds what
    // a seek has to decode.
    quenor::Parameters params{{"front-fps", "30"},
                              {"rear-fps", "30"},
                              {"file-duration-secs", "30"},
                              {"front-bitrate", "4000000"},
                              {"rear-bitrate", "1500000"},
                              {"front-h264-keyframe-interval", "30"},
                              {"rear-h264-keyframe-interval", "30"},
                              {"snd-input-channels", "1"},
                              {"snd-input-sampling-rate", "22050"}};
    auto rec = quenor::createRecorder("/mnt/card", params);
    quenor::enableRearCameraRecording(rec, true);
    quenor::enableSoundRecording(rec, true);
    // A path as the board sees it, without the root; the return value puts the root in front to
    // reach the file on this machine.
    const std::string board = "/mnt/card/DRIVING/REC_20240131_120000_2.avi";
    auto namer = std::make_shared<Namer>(board);
    if (quenor::startRecording(rec, namer, nullptr, false, nullptr, 0) != 0 ||
        !namer->wait(namer->m_started, 20))
        return {};
    QThread::sleep(20);
    quenor::stopRecording(rec);
    // The file is complete only after the stop report, so the wait comes before the path is handed
    // out for linking.
    namer->wait(namer->m_stopped, 20);
    return root + QString::fromStdString(board);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir dir;
    QString recording = args.value(1);
    if (recording.isEmpty() || recording == QLatin1String("-"))
        recording = makeRecording(dir.path());
    const int files = args.value(2, QStringLiteral("2000")).toInt();
    const int seeks = args.value(3, QStringLiteral("40")).toInt();
    if (recording.isEmpty() || !QFile::exists(recording)) {
        std::fprintf(stderr, "bench_viewer: no recording to measure on\n");
        return 1;
    }

    const QString card = dir.path() + QStringLiteral("/card");
    QDir().mkpath(card + QStringLiteral("/DRIVING"));
    const QDateTime first(QDate(2024, 1, 1), QTime(0, 0));
    for (int i = 0; i < files; ++i) {
        const QString name = first.addSecs(60 * i).toString(QStringLiteral("'REC_'yyyyMMdd_HHmmss'_2.avi'"));
        const QString to = card + QStringLiteral("/DRIVING/") + name;
        if (::link(recording.toLocal8Bit().constData(), to.toLocal8Bit().constData()) != 0 &&
            !QFile::copy(recording, to))
            return 1;
    }
    // Cold or warm, the headers come from the page cache after the links were made.
    CViewerWindow window;
    window.resize(1280, 860);
    window.show();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    window.openFolder(card);
    window.fileList()->viewport()->repaint();
    const double listed = msSince(t);
    while (window.fileList()->thumbnailsShown() < files && t.elapsed() < 600000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    const double thumbnails = msSince(t);
    std::printf("list of %d recordings shown        %8.1f ms   (goal 1000 ms)\n", files, listed);
    std::printf("all %d thumbnails in               %8.1f ms   (%d made)\n", files, thumbnails,
                window.fileList()->thumbnailsShown());

    // One drive: the files named back to back, a file's length apart.
    const double length = quenor::files::summarize(recording.toStdString()).durationSecs;
    const QString drive = dir.path() + QStringLiteral("/drive");
    QDir().mkpath(drive + QStringLiteral("/DRIVING"));
    for (int i = 0; i < files; ++i) {
        const QString name =
            first.addSecs(qint64(std::lround(length * i))).toString(QStringLiteral("'REC_'yyyyMMdd_HHmmss'_2.avi'"));
        if (::link(recording.toLocal8Bit().constData(),
                   (drive + QStringLiteral("/DRIVING/") + name).toLocal8Bit().constData()) != 0)
            return 1;
    }
    window.openFolder(drive);
    QApplication::processEvents();
    QElapsedTimer d;
    d.start();
    const bool played = window.playEntry(files / 2);
    window.videoView()->repaint();
    const double firstPictures = msSince(d);
    while (window.driveDataLoaded() < window.driveFiles().size() && d.elapsed() < 1200000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    const double wholeTrack = msSince(d);
    std::printf("one file of a %d-file drive opened: first pictures %8.1f ms (goal 1000 ms)%s, whole track "
                "%.1f s (%d of %d files)\n",
                int(window.driveFiles().size()), firstPictures, played ? "" : " NOT PLAYED", wholeTrack / 1000,
                window.driveDataLoaded(), int(window.driveFiles().size()));

    CPlayerCore player;
    player.setSoundOutput({});
    if (!player.open(recording))
        return 1;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(0, player.durationSecs());
    QVector<double> ms;
    for (int i = 0; i < seeks; ++i) {
        const double to = at(random);
        QElapsedTimer s;
        s.start();
        player.seek(to);
        ms << msSince(s);
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "first pictures after a seek        median %6.1f ms   90%% %6.1f ms   worst %6.1f ms   (goal 150 ms, "
        "%d seeks in %.0f s, both cameras)\n",
        ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.last(), int(ms.size()), player.durationSecs());
    return 0;
}
