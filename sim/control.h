#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;
class QSocketNotifier;

namespace sim {

// The simulation's commands: one line each, answered by one line that starts
// with "ok" or "error". Each part of the simulated board registers the verbs
// it serves ("acc", "button", "volt", ...).
class CommandRegistry {
public:
    // Receives the words after the verb; returns the answer line without its line end.
    using Handler = std::function<QString(const QStringList& args)>;

    void add(const QString& verb, Handler handler);
    QString execute(const QString& line) const;
    QStringList verbs() const;

private:
    QHash<QString, Handler> m_handlers;
};

// Serves a registry on standard input/output and on a Unix socket, one
// command per line on each.
class ControlServer : public QObject {
    Q_OBJECT
public:
    ControlServer(const CommandRegistry* registry, QObject* parent = nullptr);
    ~ControlServer() override;

    bool listen(const QString& socketPath, QString* error);
    void serveStandardInput();

signals:
    void standardInputClosed();

private:
    void onStdinReadable();
    void onNewConnection();

    const CommandRegistry* m_registry;
    QLocalServer* m_server;
    QSocketNotifier* m_stdin;
    QByteArray m_stdinBuffer;
};

} // namespace sim
