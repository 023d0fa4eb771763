// Writes pictures of the screens, grabbed from the real widgets of a main
// window on the platform in force (offscreen from scripts/screenshots.sh),
// into the folder named on the command line. The media library is a
// recording stand-in, so the video layer under the screens stays black.
//
// Each picture is one line of the table in main(): a name and what to put on
// the screen; whatever it returns is closed again after the grab.
#include "fakecalls.h"

#include "app/boardroot.h"
#include "app/mainwindow.h"
#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/quenorctrl.h"
#include "sim/boardlayout.h"
#include "sim/ipcnamespace.h"
#include "ui/popup.h"
#include "ui/previewscreen.h"
#include "ui/screensaver.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QWidget* popup(CMainWindow& w, unsigned short layout, unsigned short message, unsigned short icon) {
    auto* p = new CPopup(&w);
    // No next page and no time limit: the popup stays as it is for the picture.
    p->SetScreen(layout, message, icon, 6, 600000);
    p->show();
    return p;
}

// The live view as a driver sees it a few seconds into a drive.
void drive(CMainWindow& w) {
    CPreviewScreen* live = w.m_pPreviewScreen;
    g_Quenor.m_nRecMode = 1;
    g_Log.bGPSFix = true;
    live->SetVolt(12.38f);
    live->m_bRecDraw = true;
    live->OSDModeDisplay();
}

// The same in diagnostic mode: the ADC block and a lane departure to the left.
QWidget* diagnostic(CMainWindow& w) {
    w.m_bShowOSD = true;
    g_SystemFn.nBattRaw = 1459;
    w.m_pPreviewScreen->SetTemp(25);
    w.m_pPreviewScreen->TestAdcOSD();
    w.m_pPreviewScreen->findChild<QLabel*>(QStringLiteral("HWTestTxt"))->show();
    g_Quenor.m_LaneLine[0] = QLine(60, 310, 200, 170);
    g_Quenor.m_LaneLine[1] = QLine(420, 310, 280, 170);
    g_Quenor.m_nLaneWarn = 1;
    g_Quenor.m_nCarNum = 2;
    g_Quenor.m_AdasCars[0].rect = QRect(200, 150, 80, 60);
    g_Quenor.m_AdasCars[0].nType = 1;
    g_Quenor.m_AdasCars[0].fDistance = 18.5f;
    g_Quenor.m_AdasCars[1].rect = QRect(330, 170, 50, 40);
    g_Quenor.m_AdasCars[1].nType = 0;
    g_Quenor.m_AdasCars[1].fDistance = 42.0f;
    w.m_pPreviewScreen->update();
    return nullptr;
}

void plain(CMainWindow& w) {
    w.m_bShowOSD = false;
    w.m_pPreviewScreen->findChild<QLabel*>(QStringLiteral("HWTestTxt"))->hide();
    g_Quenor.m_LaneLine[0] = g_Quenor.m_LaneLine[1] = QLine();
    g_Quenor.m_nCarNum = 0;
}

} // namespace

int main(int argc, char* argv[]) {
    // The launcher's segments of this run stay apart from the host's (before
    // any thread starts).
    QString ipcReason;
    if (!sim::enterOwnIpcNamespace(&ipcReason))
        std::fprintf(stderr, "no IPC namespace of its own (%s)\n", qPrintable(ipcReason));
    QApplication app(argc, argv);
    if (argc < 2 || boardroot::root().isEmpty()) {
        std::fprintf(stderr, "usage: DASHCAM_ROOT=<scratch folder> dashcam-screenshots <output folder>\n");
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);
    QString error;
    if (!sim::layOutBoard(boardroot::root(), sim::BoardLayoutOptions(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    CFakeCalls media;
    g_Quenor.SetCalls(&media);
    CMainWindow window;
    window.show();
    settle(300);
    g_SettingInfo.m_strVerSW = QStringLiteral("V1.0.0");
    drive(window);

    struct Shot {
        const char* name;
        std::function<QWidget*(CMainWindow&)> show;
    };
    const std::vector<Shot> shots = {
        {"liveview", [](CMainWindow&) -> QWidget* { return nullptr; }},
        {"liveview_diagnostic", diagnostic},
        {"popup_layout0_wait",
         [](CMainWindow& w) {
             plain(w);
             return popup(w, 0, 10, 0);
         }},
        {"popup_layout1_notice", [](CMainWindow& w) { return popup(w, 1, 0, 9); }},
        {"popup_layout2_ok", [](CMainWindow& w) { return popup(w, 2, 5, 5); }},
        {"popup_layout3_question", [](CMainWindow& w) { return popup(w, 3, 3, 5); }},
        {"popup_page_change", [](CMainWindow& w) { return popup(w, 2, 22, 9); }},
        {"screensaver",
         [](CMainWindow& w) -> QWidget* {
             auto* s = new CScreenSaver(w.m_pPreviewScreen);
             s->show();
             return s;
         }},
        // Last: the white screen of the calibration hold stays.
        {"liveview_calibration",
         [](CMainWindow& w) -> QWidget* {
             w.m_pPreviewScreen->RunCalibration();
             return nullptr;
         }},
    };

    int written = 0;
    for (const Shot& shot : shots) {
        QWidget* shown = shot.show(window);
        settle(200);
        const QString file = out + QLatin1Char('/') + QLatin1String(shot.name) + QStringLiteral(".png");
        if (window.grab().save(file)) {
            std::printf("%s\n", qPrintable(file));
            ++written;
        } else {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        }
        if (shown)
            shown->close();
        settle(50);
    }
    return written == int(shots.size()) ? 0 : 1;
}
