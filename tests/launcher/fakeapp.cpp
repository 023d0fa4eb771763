// A stand-in for the application on the simulated board: it runs the real
// launcher channel and button listener and answers every launcher code with
// a message of its own, so a test can see both directions through the
// simulation's control interface.
//
//   launcher_fakeapp [--poll MS]
#include "board/system.h"
#include "config/log.h"
#include "launcher/comm.h"
#include "launcher/sharedcomm.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int pollMs = 1000;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--poll"));
    if (at > 0 && at + 1 < args.size())
        pollMs = args.at(at + 1).toInt();

    const int acc = g_Log.GetSmAccStatus();

    CComm comm;
    CSharedComm shared;
    shared.SetPollInterval(pollMs);
    QThread sharedThread;
    shared.moveToThread(&sharedThread);
    QObject::connect(&sharedThread, &QThread::started, &shared, &CSharedComm::RunListen);

    auto stopListener = [&] {
        g_SystemFn.bSystemDestory = true;
        sharedThread.quit();
        sharedThread.wait();
    };

    auto onCode = [&](int code) {
        if (code == CMM_READY) {
            g_SystemFn.SetCommObject(&comm);
            comm.SendMessage(QStringLiteral("ACC-SEGMENT-%1").arg(acc));
            g_SystemFn.PlaySound(61, true);
            return;
        }
        comm.SendMessage(QStringLiteral("GOT-%1").arg(code));
        switch (code) {
        case CMM_BTN_LONG:
            comm.SetCmdFormat(0);
            break;
        case CMM_SHUTDOWN:
            // The board layer writes its reboot flag as a plain byte; the
            // listener that polls it is ended first.
            stopListener();
            g_SystemFn.SetReboot();
            break;
        case CMM_ALL_STOP:
            g_SystemFn.SetGPIO(GPIO_CPU_DC_EN_HOLD1, false);
            break;
        default:
            break;
        }
    };
    QObject::connect(&comm, &CComm::NotifyAction, &app, onCode);
    QObject::connect(&shared, &CSharedComm::NotifyAction, &app, onCode);
    sharedThread.start(QThread::LowestPriority);

    const int rc = app.exec();
    stopListener();
    return rc;
}
