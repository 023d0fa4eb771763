// Soak run of continuous recording: the media controller drives the real
// library with the production settings (1080p front, 720p rear, sound,
// 60-second files) for a while, starts one event clip half way, and then
// reads every file back. Prints each file's frames and keyframes, the
// frames lost or doubled at file boundaries (front frames against the
// recording's length at 30 frames a second), the event clip's length and
// the process's memory over the run.
//
//   dashcam_bench_soak [seconds]   (default 150: two whole files and a third)
#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/previewthread.h"
#include "media/quenorctrl.h"

#include <avireader.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

QStringList recordings(const QString& dir) {
    QStringList names = QDir(dir).entryList({QStringLiteral("*.avi")}, QDir::Files, QDir::Name);
    for (QString& name : names)
        name = dir + QLatin1Char('/') + name;
    return names;
}

} // namespace

int main(int argc, char* argv[]) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 150;
    QTemporaryDir root;
    qputenv("DASHCAM_ROOT", root.path().toLocal8Bit());
    QDir().mkpath(root.path() + QStringLiteral("/mnt/extsd"));
    QCoreApplication app(argc, argv);

    g_Log.bACC = true;
    g_Log.bFrontHD = false; // 1080p front
    g_SystemFn.bAttachedRear = true;
    g_SettingInfo.LoadDefaultSetup();
    g_SettingInfo.m_nPIPmode = 2;

    QThread thread;
    auto* worker = new CPreviewThread;
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, worker, &CPreviewThread::run);
    QElapsedTimer clock;
    QObject::connect(worker, &CPreviewThread::ThreadStart, &g_Quenor, [&] {
        clock.start();
        g_Quenor.StartRecordAndPreview();
    });
    thread.start(QThread::LowPriority);

    long rssMax = 0;
    const long rssStart = residentKiB();
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { rssMax = std::max(rssMax, residentKiB()); });
    sampler.start(5000);
    QTimer::singleShot(seconds * 500,
                       [] { std::printf("event clip start: %d\n", g_Quenor.StartEventRec()); });
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double recordedSecs = clock.elapsed() / 1000.0;
    const long rssEnd = residentKiB();
    QElapsedTimer stopClock;
    stopClock.start();
    worker->thrdStop();
    const qint64 stopMs = stopClock.elapsed();
    delete worker;

    std::printf("recorded %.1f s; stop took %lld ms\n", recordedSecs, stopMs);
    std::printf("%-34s %8s %6s %8s %6s %8s %s\n", "file", "front", "keys", "rear", "keys", "sound s",
                "first key");
    long long frontTotal = 0;
    const QString card = root.path() + QStringLiteral("/mnt/extsd");
    for (const QString& folder : {QStringLiteral("DRIVING"), QStringLiteral("EVENT")}) {
        for (const QString& path : recordings(card + QLatin1Char('/') + folder)) {
            const quenor::reader::Recording rec = quenor::reader::read(path.toStdString());
            if (!rec.ok()) {
                std::printf("%s: %s\n", qPrintable(path), rec.error.c_str());
                continue;
            }
            const auto* front = rec.video(0);
            const auto* rear = rec.video(1);
            const auto* sound = rec.audio();
            if (folder == QLatin1String("DRIVING") && front)
                frontTotal += front->packets;
            std::printf("%-34s %8lld %6lld %8lld %6lld %8.1f %s\n",
                        qPrintable(folder + QLatin1Char('/') + QFileInfo(path).fileName()),
                        front ? (long long)front->packets : 0LL, front ? (long long)front->keyframes : 0LL,
                        rear ? (long long)rear->packets : 0LL, rear ? (long long)rear->keyframes : 0LL,
                        sound ? sound->durationSecs : 0.0, front && front->firstIsKeyframe ? "yes" : "NO");
        }
    }
    std::printf("front frames in DRIVING: %lld, expected about %.0f at 30 fps\n", frontTotal,
                recordedSecs * 30);
    std::printf("memory: %ld KiB at start, %ld KiB at most, %ld KiB at the end\n", rssStart, rssMax, rssEnd);
    return 0;
}
