#pragma once

#include <QObject>

class CMainWindow;
class QTimer;

// The end of the run on a stop signal: the system is told to shut down
// (recording, player and readers stop, the state a restart needs is saved),
// then the recorder's last files are given time to be closed while the event
// loop runs; Done() comes when the recorder has reported its stop, or after
// the bound in any case.
class CCleanStop : public QObject {
    Q_OBJECT
public:
    explicit CCleanStop(CMainWindow* window, QObject* parent = nullptr);

    // How long the recorder gets to close its files; tests shorten it.
    int m_nBoundMs = 5000;

public slots:
    void Begin(int signo);

signals:
    void Done();

private:
    void Finish();

    CMainWindow* m_pWindow;
    QTimer* m_pBoundTimer;
    bool m_bBegun = false;
    bool m_bDone = false;
};
