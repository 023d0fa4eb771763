#include "app/mainwindow.h"

#include "config/log.h"
#include "config/settinginfo.h"

CMainWindow::CMainWindow(QWidget* parent) : QMainWindow(parent, Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(0, 0, 480, 320);

    g_SettingInfo.LoadVersion();
    g_Log.CheckLogFile();
    g_Log.InitLogFile();
    g_SettingInfo.InitLoadSetupFile();
}

CMainWindow::~CMainWindow() = default;
