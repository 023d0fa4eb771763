/*
 * Shows the window on a folder, picks the playable recording whose drive has the most files, seeks
 * to the drive's middle and writes three PNG pictures. The pictures share one window, so what is
 * set for one stays for the next: the Korean picture still has the inset layout and the track tab.
 * The status is 1 when nothing plays or a picture cannot be written.
 */
#include "grab.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTabWidget>
#include <cstdio>

#include "filelist.h"
#include "mainwindow.h"
#include "playercore.h"
#include "trackview.h"
#include "videoview.h"

namespace {

bool save(QWidget& w, const QString& file) {
    // Layout and paint events still pending are run first, so that the picture has the state just
    // set.
    QApplication::processEvents();
    const bool ok = w.grab().save(file, "PNG");
    std::printf("%s %s\n", ok ? "saved" : "cannot save", file.toLocal8Bit().constData());
    return ok;
}

} // namespace

int grabScreens(CViewerWindow& window, const QString& folder, const QString& outDir) {
    QDir().mkpath(outDir);
    window.resize(1280, 860);
    window.show();
    window.openFolder(folder);
    const QVector<RecordingEntry>& entries = window.fileList()->entries();
    int best = -1, bestLength = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const int length = int(driveOf(entries, i).size());
        // Length counts files, not seconds, and of equally long drives the first found stays.
        if (entries[i].playable() && length > bestLength) {
            best = i;
            bestLength = length;
        }
    }
    if (best < 0 || !window.playEntry(driveOf(entries, best).value(0))) {
        std::fprintf(stderr, "dashcam-viewer: no recording to show in %s\n",
                     folder.toLocal8Bit().constData());
        return 1;
    }
    // Half way through the drive: a moving picture, a track on both sides of the dot.
    double total = 0;
    for (int i : driveOf(entries, best))
        total += entries[i].durationSecs;
    window.seekDrive(total / 2);
    // The drive's track and graphs come in from a thread: all of them in the pictures.
    QElapsedTimer waited;
    waited.start();
    // After 60 seconds the pictures are taken with what has arrived.
    while (window.driveDataLoaded() < window.driveFiles().size() && waited.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    window.seekDrive(total / 2);
    bool ok = save(window, QDir(outDir).filePath(QStringLiteral("viewer-side-by-side.png")));
    window.setInset(true);
    window.showTrackTab();
    // save() stands before the && so that a failed picture does not skip this one.
    ok = save(window, QDir(outDir).filePath(QStringLiteral("viewer-inset-track.png"))) && ok;
    window.setLanguage(QStringLiteral("ko"));
    ok = save(window, QDir(outDir).filePath(QStringLiteral("viewer-korean.png"))) && ok;
    return ok ? 0 : 1;
}
