#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM (a system shutdown) and SIGINT reach the GUI thread as a queued
// event: the handler only writes the signal's number into a pipe, whose read
// end a socket notifier watches. One instance at a time; its destruction
// gives both signals their default action back.
class CStopSignals : public QObject {
    Q_OBJECT
public:
    explicit CStopSignals(QObject* parent = nullptr);
    ~CStopSignals() override;

    // Whether the pipe and the handlers are in place.
    bool IsArmed() const { return m_pNotifier != nullptr; }

signals:
    void Received(int signo);

private:
    void ReadPipe();

    int m_nPipe[2] = {-1, -1};
    QSocketNotifier* m_pNotifier = nullptr;
};
