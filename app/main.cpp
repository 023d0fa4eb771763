// The dash camera application: one process without arguments that owns the
// whole 480 x 320 screen. Under Qt 5 the platform plugin plays the display
// server's part (linuxfb or eglfs on the board; xcb, offscreen or a VNC
// display on a PC, chosen with QT_QPA_PLATFORM or -platform).
#include "app/mainwindow.h"
#include "app/trace.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Unbuffered standard output, the debug switch on the card, and Qt's own
    // output silenced when it is off.
    InitDebugOutput();
    CMainWindow window;
    window.show();
    return app.exec();
}
