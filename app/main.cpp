// The dash camera application: one process without arguments that owns the
// whole 480 x 320 screen. Under Qt 5 the platform plugin plays the display
// server's part (linuxfb or eglfs on the board; xcb, offscreen or a VNC
// display on a PC, chosen with QT_QPA_PLATFORM or -platform).
#include "app/cleanstop.h"
#include "app/latenessprobe.h"
#include "app/mainwindow.h"
#include "app/stopsignals.h"
#include "base/trace.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Unbuffered standard output, the debug switch on the card, and Qt's own
    // output silenced when it is off.
    InitDebugOutput();
    // A system shutdown ends the recording as a stop does, not as a power
    // cut; a signal during the start waits in the pipe for the event loop.
    CStopSignals stopSignals;
    // How late the GUI thread serves its timers, for the board benchmark.
    LatenessProbe lateness;
    CMainWindow window;
    window.show();
    CCleanStop cleanStop(&window);
    QObject::connect(&stopSignals, &CStopSignals::Received, &cleanStop, &CCleanStop::Begin);
    QObject::connect(&cleanStop, &CCleanStop::Done, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    return app.exec();
}
