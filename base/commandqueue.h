#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QString>

#include <functional>

class QProcess;

// Runs the system's commands ("date -u ...", "hwclock -w", "reboot -f", the
// calibration programs) one after another without the caller waiting: each
// is resolved through the board root exactly as boardroot::run() does,
// started when the one before it has ended, and its exit status handed to
// its completion when it comes (-1 when it could not be started or did not
// exit normally). Lives on the thread that runs the event loop it was made
// on (the GUI thread); a call from another thread is queued to it.
class CommandQueue : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(int status)>;

    explicit CommandQueue(QObject* parent = nullptr);
    // The application is ending: a command still running gets a short time
    // to end, and the ones asked for after it (a reboot waiting out its
    // pause too) run now, each waited for, so that none asked for is lost.
    ~CommandQueue() override;

    // Queues the command line. `done` runs on this object's thread when the
    // command has ended, unless `context` is given and has gone by then.
    void run(const QString& commandLine, QObject* context = nullptr, Done done = {});

    // Queues the command line when `delayMs` has passed (a timer: nothing
    // waits for it).
    void runAfter(int delayMs, const QString& commandLine);

    // Nothing running, nothing waiting and nothing to be queued after a delay.
    bool isIdle() const;

signals:
    void finished(const QString& commandLine, int status);
    // The last queued command has ended.
    void idle();

private:
    struct Entry {
        QString commandLine;
        QPointer<QObject> context;
        bool hasContext = false;
        Done done;
    };

    void enqueue(Entry entry);
    void startNext();
    void complete(int status);

    QQueue<Entry> m_Waiting;
    QProcess* m_pProcess = nullptr;
    Entry m_Running;
    bool m_bRunning = false;
    // Commands waiting out their delay, in the order asked.
    QList<QPair<QObject*, QString>> m_Delayed;
};
