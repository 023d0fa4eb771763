// dashcam-sim: runs the unchanged dash camera application on a simulated
// board laid out under a root folder, and takes commands for the board on
// standard input and on the socket <root>/run/sim.sock.
//
//   dashcam-sim [--root DIR] [--app PATH] [--debug] [--layout-only] [--acc-off] [--no-app]
//               [--front-camera FILE] [-- app arguments]
#include "sim/appprocess.h"
#include "sim/board/simboard.h"
#include "sim/board/simcamera.h"
#include "sim/board/simscene.h"
#include "sim/boardlayout.h"
#include "sim/control.h"
#include "sim/ipcnamespace.h"
#include "sim/launcher/launcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

// The steps run in a fixed order and build on each other: board folders, front camera, launcher,
// board, control socket, then the application. Their shared "error" string is printed and main
// returns 1 as soon as one of them fails, so the event loop is entered with everything requested
// in place. The objects live on main's stack and refer to one another by pointer or reference, so
// their order of declaration is also their order of lifetime.
int main(int argc, char* argv[]) {
    // Before Qt starts any thread.
    QString ipcReason;
    // A failure here does not stop the run. The outcome is kept and reported once the board root
    // is known.
    const bool ownIpc = sim::enterOwnIpcNamespace(&ipcReason);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dashcam-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs dashcam on a simulated board."));
    parser.addHelpOption();
    QCommandLineOption rootOption(QStringLiteral("root"), QStringLiteral("Board root folder."),
                                  QStringLiteral("DIR"), QDir::currentPath() + QStringLiteral("/simboard"));
    QCommandLineOption appOption(QStringLiteral("app"), QStringLiteral("The dashcam binary."),
                                 QStringLiteral("PATH"),
                                 QCoreApplication::applicationDirPath() + QStringLiteral("/../app/dashcam"));
    QCommandLineOption debugOption(
        QStringLiteral("debug"),
        QStringLiteral("Switch the application's trace output on (AppDebugMode.dat)."));
    QCommandLineOption layoutOnlyOption(QStringLiteral("layout-only"),
                                        QStringLiteral("Lay out the board root and exit."));
    QCommandLineOption accOffOption(QStringLiteral("acc-off"),
                                    QStringLiteral("Start the application with the ignition off."));
    QCommandLineOption noAppOption(
        QStringLiteral("no-app"),
        QStringLiteral("Run the simulated board without starting the application."));
    QCommandLineOption frontCameraOption(
        QStringLiteral("front-camera"),
        QStringLiteral("Feed this video (looped) as the front camera, with driver assistance looking at it."),
        QStringLiteral("FILE"));
    parser.addOptions(
        {rootOption, appOption, debugOption, layoutOnlyOption, accOffOption, noAppOption, frontCameraOption});
    parser.process(app);

    // A relative --root is resolved once here, because the same string is handed to several
    // objects and joined into file paths.
    const QString root = QDir(parser.value(rootOption)).absolutePath();
    QString error;
    if (!sim::layOutBoard(root, sim::BoardLayoutOptions(), &error)) {
        std::fprintf(stderr, "dashcam-sim: %s\n", qPrintable(error));
        return 1;
    }
    // Opening the marker for writing is enough to create it; nothing is written, and the
    // destructor closes it.
    if (parser.isSet(debugOption)) {
        QFile marker(root + QStringLiteral("/mnt/extsd/AppDebugMode.dat"));
        marker.open(QIODevice::WriteOnly);
    }
    sim::SimCamera camera(root);
    // Without the option neither call is made. With it, useStream() runs only after setFront() has
    // accepted the file. This comes before the --layout-only exit, so both options together still
    // set the camera up.
    if (parser.isSet(frontCameraOption) &&
        (!camera.setFront(parser.value(frontCameraOption), &error) || !camera.useStream(&error))) {
        std::fprintf(stderr, "dashcam-sim: front camera: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("dashcam-sim: board root %s\n", qPrintable(root));
    if (!ownIpc)
        std::printf("dashcam-sim: no IPC namespace of its own (%s); shared-memory keys are the host's\n",
                    qPrintable(ipcReason));
    // Leaves before any socket, board or application object exists.
    if (parser.isSet(layoutOnlyOption))
        return 0;

    sim::CommandRegistry commands;
    sim::AppProcess dashcam(QFileInfo(parser.value(appOption)).absoluteFilePath(), root);
    // The parser treats all that follows "--" as positional, so options meant for the application
    // are not taken for the simulator's own.
    dashcam.setArguments(parser.positionalArguments());
    commands.add(QStringLiteral("state"),
                 [&](const QStringList&) { return QStringLiteral("ok ") + dashcam.stateName(); });
    // The exit is queued so that the handler can return its "ok" before the event loop ends. A
    // command handled before exec() also works this way, whereas a direct exit() would have no
    // loop to end.
    commands.add(QStringLiteral("quit"), [&](const QStringList&) {
        QMetaObject::invokeMethod(
            &app, [&] { app.exit(0); }, Qt::QueuedConnection);
        return QStringLiteral("ok");
    });

    sim::Launcher launcher(root, &dashcam);
    // The ignition state is set before the launcher listens and before the application starts.
    launcher.setAcc(!parser.isSet(accOffOption));
    if (!launcher.listen(&error)) {
        std::fprintf(stderr, "dashcam-sim: launcher socket: %s\n", qPrintable(error));
        return 1;
    }
    launcher.registerCommands(&commands);

    sim::SimBoard board(root);
    if (!board.start(&error)) {
        std::fprintf(stderr, "dashcam-sim: board: %s\n", qPrintable(error));
        return 1;
    }
    sim::registerBoardCommands(commands, board);
    sim::SimScene scene(root);
    sim::registerSceneCommands(commands, scene, camera);

    // Declared last and therefore destroyed first, so the server is gone before the registry it
    // points to and the objects the command lambdas refer to.
    sim::ControlServer control(&commands);
    if (!control.listen(root + QStringLiteral("/run/sim.sock"), &error)) {
        std::fprintf(stderr, "dashcam-sim: control socket: %s\n", qPrintable(error));
        return 1;
    }
    control.serveStandardInput();

    // The end of the application is only reported; the simulator keeps running and taking
    // commands.
    QObject::connect(&dashcam, &sim::AppProcess::finished, &app,
                     [&](int code) { std::printf("dashcam-sim: dashcam exited with %d\n", code); });
    if (!parser.isSet(noAppOption) && !launcher.startApplication()) {
        std::fprintf(stderr, "dashcam-sim: cannot start %s\n", qPrintable(parser.value(appOption)));
        return 1;
    }
    // The "quit" command makes this return 0. The application is stopped first, then the socket
    // file goes.
    const int rc = app.exec();
    dashcam.stop();
    QFile::remove(root + QStringLiteral("/run/sim.sock"));
    return rc;
}
