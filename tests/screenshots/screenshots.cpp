// Writes pictures of the screens, grabbed from the real widgets of a main
// window on the platform in force (offscreen from scripts/screenshots.sh),
// into the folder named on the command line. The media controller works on a
// recording stand-in of the library, so the video layer under the screens
// stays black; only for the player does the real library play a recording it
// has just made into the video layer, under the player screen.
//
// Each picture is one line of the table in main(): a name and what to put on
// the screen; whatever it returns is closed again after the grab.
#include "fakecalls.h"

#include "app/mainwindow.h"
#include "base/boardroot.h"
#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"
#include "sim/boardlayout.h"
#include "sim/ipcnamespace.h"
#include "ui/mainscreen.h"
#include "ui/popup.h"
#include "ui/previewscreen.h"
#include "ui/recfilelist.h"
#include "ui/screensaver.h"
#include "ui/setting.h"
#include "ui/videoplayer.h"

#include <quenor/quenor.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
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
    // As the detector's reports arrive: the block moves off the boxes.
    emit g_Quenor.AdasRecordsChanged();
    return nullptr;
}

// The main menu over the live view; it belongs to the window and is only hidden again.
QWidget* mainMenu(CMainWindow& w) {
    w.m_pMainScreen->show();
    w.m_pMainScreen->DrawGPS();
    return nullptr;
}

// A settings screen opened on one of its pages through its navigation ids;
// as on the page change, the live view is hidden behind it.
QWidget* settings(CMainWindow& w, std::initializer_list<int> navigation) {
    w.m_pMainScreen->hide();
    w.m_pPreviewScreen->hide();
    g_Log.bGPSFix = false;
    auto* s = new CSetting(&w);
    s->show();
    for (int id : navigation)
        s->desertChosen(id);
    return s;
}

// Recordings of a morning's drive for the file list: empty files are enough,
// the list reads only names.
void putRecordings() {
    QDir().mkpath(boardroot::path(QStringLiteral("/mnt/extsd/DRIVING")));
    for (int i = 0; i < 7; ++i) {
        QFile f(boardroot::path(QStringLiteral("/mnt/extsd/DRIVING/REC_20240131_08%1_2.avi")
                                    .arg(i * 100 + 1000, 4, 10, QLatin1Char('0'))));
        f.open(QIODevice::WriteOnly);
    }
}

QWidget* fileList(CMainWindow& w) {
    putRecordings();
    // As the main window opens it: the live view goes while the list is shown.
    auto* list = new CRecFileList(&w);
    list->setGeometry(0, 0, 480, 320);
    w.m_pPreviewScreen->hide();
    QObject::connect(list, &QObject::destroyed, w.m_pPreviewScreen, &QWidget::show);
    list->show();
    return list;
}

// Names the one recording the player shot makes.
class ShotRecording : public quenor::MediaObserver {
public:
    void queryNewFilePath(void*, quenor::recording_mode_t, bool, bool, std::string& path) override {
        path = "/mnt/extsd/DRIVING/REC_20240131_085959_2.avi";
    }
};

// A three-second two-camera recording made by the real library, played by it
// into the video layer under the player screen with its buttons.
QWidget* player(CMainWindow& w) {
    QFile conf(boardroot::path(QStringLiteral("/system/app/Ma/quenor.conf")));
    conf.open(QIODevice::WriteOnly | QIODevice::Truncate);
    conf.write("front-source = videotestsrc is-live=true pattern=smpte\n"
               "rear-source = videotestsrc is-live=true pattern=ball\n"
               "audio-source = none\naudio-output = none\n"
               "front-capture-resolution = 480p\nrear-capture-resolution = 320x180\n"
               "front-fps = 15\nrear-fps = 15\nrear-media-wait-timeout-secs = 5\n");
    conf.close();
    QDir().mkpath(boardroot::path(QStringLiteral("/mnt/extsd/DRIVING")));
    quenor::configCameras({});
    auto recorder = quenor::createRecorder("/mnt/extsd/DRIVING", {{"file-duration-secs", "60"}});
    quenor::enableRearCameraRecording(recorder, true);
    auto names = std::make_shared<ShotRecording>();
    static const char header[18] = {'$', 'I'};
    quenor::startRecording(recorder, names, nullptr, false, header, 18);
    settle(3000);
    quenor::stopRecording(recorder);
    settle(500);

    g_ShData.m_RecFileList = QStringList{QStringLiteral("/mnt/extsd/DRIVING/REC_20240131_085959_2.avi")};
    g_ShData.m_nPlayIndex = 0;
    auto* screen = new CVideoPlayer(&w);
    screen->setGeometry(0, 0, 480, 320);
    w.m_pPreviewScreen->hide();
    QObject::connect(screen, &QObject::destroyed, w.m_pPreviewScreen, &QWidget::show);
    screen->show();
    screen->StartPlay();
    static quenor::ObjectHandle playback;
    playback = quenor::ui::createPlayer(0, {{"rotation", "90"}});
    quenor::ui::setSize(playback, 480, 320);
    quenor::ui::playerStart(playback, "/mnt/extsd/DRIVING/REC_20240131_085959_2.avi", nullptr, nullptr);
    QObject::connect(screen, &QObject::destroyed, [] { quenor::ui::playerStop(playback); });
    settle(1000);
    return screen;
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
        {"main_menu", mainMenu},
        {"settings_1_recording", [](CMainWindow& w) { return settings(w, {}); }},
        {"settings_2_power", [](CMainWindow& w) { return settings(w, {1}); }},
        {"settings_3_touch", [](CMainWindow& w) { return settings(w, {4}); }},
        {"settings_sd_allocation",
         [](CMainWindow& w) {
             return settings(w, {1, 2, 10});
         }},
        {"settings_sd_allocation_question",
         [](CMainWindow& w) {
             return settings(w, {1, 2, 10, 1});
         }},
        {"settings_calibration_notice",
         [](CMainWindow& w) {
             return settings(w, {4, 3});
         }},
        {"settings_time", [](CMainWindow& w) { return settings(w, {8}); }},
        {"settings_driver_assistance",
         [](CMainWindow& w) {
             g_SettingInfo.m_nADASSensitivity = 2;
             g_SettingInfo.m_nADASLaneAlram = 2;
             return settings(w, {1, 11});
         }},
        {"filelist", fileList},
        {"player", player},
        // Last: the white screen of the calibration hold stays.
        {"liveview_calibration",
         [](CMainWindow& w) -> QWidget* {
             w.m_pPreviewScreen->show();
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
