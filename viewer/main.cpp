// dashcam-viewer: watches the dash camera's recordings on a desktop, or with
// --export-mp4 copies a span of one to MP4 without a window.
#include <QApplication>
#include <QFileInfo>
#include <QLocale>

#include "exportcli.h"
#include "grab.h"
#include "mainwindow.h"

int main(int argc, char** argv) {
    {
        QCoreApplication core(argc, argv);
        bool handled = false;
        const int status = runExportCommand(core.arguments(), handled);
        if (handled)
            return status;
    }
    QApplication app(argc, argv);
    CViewerWindow window;
    if (QLocale().language() == QLocale::Korean)
        window.setLanguage(QStringLiteral("ko"));
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == QLatin1String("--grab"))
        return grabScreens(window, args[2], args[1]);
    QStringList files;
    for (const QString& a : args) {
        if (QFileInfo(a).isDir()) {
            window.openFolder(a);
            files.clear();
            break;
        }
        files << a;
    }
    if (!files.isEmpty())
        window.openFiles(files);
    window.show();
    return app.exec();
}
