// dashcam-gallery OUTDIR: the dash camera application with a guide. Started
// by dashcam-sim in place of dashcam (--app), it brings up the real main
// window on the simulated board, walks through every screen and popup, and
// writes a picture of each with an index page into OUTDIR; then it ends.
#include "app/mainwindow.h"
#include "base/trace.h"
#include "sim/gallery/gallerywalk.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: dashcam-gallery OUTDIR (run by dashcam-sim --app)\n");
        return 2;
    }
    InitDebugOutput();
    CMainWindow window;
    window.show();

    GalleryWalk walk(&window, args.at(1));
    int rc = 1;
    QTimer::singleShot(0, &app, [&] {
        if (walk.run()) {
            rc = 0;
        } else {
            std::fprintf(stderr, "dashcam-gallery: %s\n", qPrintable(walk.error()));
        }
        app.quit();
    });
    app.exec();
    return rc;
}
