// A stand-in for the application on the simulated board: it runs the real
// launcher channel and button listener and answers every launcher code with
// a message of its own, so a test can see both directions through the
// simulation's control interface.
//
// It also tells what it finds of the board after a card or ignition change
// (CARD-<readable>, ACCLINE-<GPIO 200>), and leaves its event loop on the
// code given with --quit-code, as the application does when it closes its
// windows.
//
//   launcher_fakeapp [--poll MS] [--quit-code CODE]
#include "base/boardroot.h"
#include "board/system.h"
#include "config/log.h"
#include "launcher/comm.h"
#include "launcher/sharedcomm.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QThread>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int pollMs = 1000;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--poll"));
    if (at > 0 && at + 1 < args.size())
        pollMs = args.at(at + 1).toInt();
    const int quitAt = args.indexOf(QStringLiteral("--quit-code"));
    const int quitCode = quitAt > 0 && quitAt + 1 < args.size() ? args.at(quitAt + 1).toInt() : -1;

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
        if (code == quitCode) {
            app.quit();
            return;
        }
        switch (code) {
        case CMM_DISK_DETACH:
        case CMM_DISK_ATTACH: {
            const bool card = QDir(boardroot::path(QStringLiteral("/mnt/extsd"))).exists();
            comm.SendMessage(QStringLiteral("CARD-%1").arg(card ? 1 : 0));
            break;
        }
        case CMM_ACC_ON:
        case CMM_ACC_OFF:
            comm.SendMessage(QStringLiteral("ACCLINE-%1")
                                 .arg(g_SystemFn.GetGPIO(QStringLiteral("/sys/class/gpio/gpio200/value"))));
            break;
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
