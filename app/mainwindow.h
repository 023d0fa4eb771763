#pragma once

#include <QMainWindow>

// The only top-level window. Its constructor brings up everything that needs
// the running application, starting with the stored configuration and the
// system log.
class CMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainWindow(QWidget* parent = nullptr);
    ~CMainWindow() override;
};
