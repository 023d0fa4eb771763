// dashcam-sim: runs the unchanged dash camera application on a simulated
// board laid out under a root folder.
//
//   dashcam-sim [--root DIR] [--app PATH] [--debug] [-- app arguments]
#include "sim/boardlayout.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dashcam-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs dashcam on a simulated board."));
    parser.addHelpOption();
    QCommandLineOption rootOption(QStringLiteral("root"), QStringLiteral("Board root folder."), QStringLiteral("DIR"),
                                  QDir::currentPath() + QStringLiteral("/simboard"));
    QCommandLineOption appOption(QStringLiteral("app"), QStringLiteral("The dashcam binary."), QStringLiteral("PATH"),
                                 QCoreApplication::applicationDirPath() + QStringLiteral("/../app/dashcam"));
    QCommandLineOption debugOption(QStringLiteral("debug"),
                                   QStringLiteral("Switch the application's trace output on (AppDebugMode.dat)."));
    QCommandLineOption layoutOnlyOption(QStringLiteral("layout-only"),
                                        QStringLiteral("Lay out the board root and exit."));
    parser.addOptions({rootOption, appOption, debugOption, layoutOnlyOption});
    parser.process(app);

    const QString root = QDir(parser.value(rootOption)).absolutePath();
    QString error;
    if (!sim::layOutBoard(root, sim::BoardLayoutOptions(), &error)) {
        std::fprintf(stderr, "dashcam-sim: %s\n", qPrintable(error));
        return 1;
    }
    if (parser.isSet(debugOption)) {
        QFile marker(root + QStringLiteral("/mnt/extsd/AppDebugMode.dat"));
        marker.open(QIODevice::WriteOnly);
    }
    std::printf("dashcam-sim: board root %s\n", qPrintable(root));
    if (parser.isSet(layoutOnlyOption))
        return 0;

    QProcess dashcam;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DASHCAM_ROOT"), root);
    dashcam.setProcessEnvironment(env);
    dashcam.setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(&dashcam, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &app,
                     [&](int code, QProcess::ExitStatus) {
                         std::printf("dashcam-sim: dashcam exited with %d\n", code);
                         app.exit(code);
                     });
    dashcam.start(QFileInfo(parser.value(appOption)).absoluteFilePath(), parser.positionalArguments());
    if (!dashcam.waitForStarted()) {
        std::fprintf(stderr, "dashcam-sim: cannot start %s\n", qPrintable(parser.value(appOption)));
        return 1;
    }
    return app.exec();
}
