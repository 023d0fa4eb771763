#pragma once

#include <QObject>

// Polls the launcher's button segment (System V key 2018, 36 bytes) on a
// worker thread: a flag word set to 1 by the launcher and a NUL-terminated
// ASCII text of at most 32 bytes. A short press still reaches the main window
// this way when the socket channel is not available.
class CSharedComm : public QObject {
    Q_OBJECT
public:
    explicit CSharedComm(QObject* parent = nullptr);

    // Time between two looks at the segment; 1000 ms unless changed before
    // RunListen starts.
    void SetPollInterval(int ms) { m_nPollMs = ms; }

    // One look at a mapped button segment: a pending message is taken (the
    // flag cleared) and "BUTTON-SHORT" reported. Returns true when a message
    // was taken.
    bool TakeMessage(void* segment);

signals:
    void NotifyAction(int code);

public slots:
    // Runs until a shutdown or reboot begins, then removes the segment.
    void RunListen();

private:
    int m_nPollMs;
};
