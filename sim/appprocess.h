#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace sim {

// The dash camera application as the simulated board runs it: started with
// the board root in DASHCAM_ROOT and the run's own folder for socket names,
// its output passed through.
class AppProcess : public QObject {
    Q_OBJECT
public:
    enum class State { Stopped, Running, Rebooting, PoweredOff };

    AppProcess(const QString& program, const QString& root, QObject* parent = nullptr);

    void setArguments(const QStringList& arguments) { m_arguments = arguments; }
    bool start();
    // Ends the application (SIGTERM, then SIGKILL after a grace period) and
    // waits for it.
    void stop();
    void setState(State state) { m_state = state; }
    State state() const { return m_state; }
    QString stateName() const;
    qint64 pid() const;

signals:
    void finished(int exitCode);
    // The application left its event loop by itself (not stopped by us, not
    // killed by a signal).
    void endedByItself(int exitCode);

private:
    QString m_program;
    QString m_root;
    QStringList m_arguments;
    QProcess m_process;
    State m_state = State::Stopped;
    bool m_stopping = false;
};

} // namespace sim
