#include "app/mainwindow.h"
#include "app/trace.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    InitDebugOutput();
    CMainWindow window;
    window.show();
    return app.exec();
}
