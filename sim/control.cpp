/*
 * Maps the first word of a command line to a handler and serves that mapping on standard input and
 * on a local socket. Both inputs cut their bytes into lines, pass each to CommandRegistry::execute
 * and write back one line. Handlers run inside the event loop, so a slow one holds up both inputs.
 */
#include "sim/control.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace sim {

void CommandRegistry::add(const QString& verb, Handler handler) {
    // A verb added twice keeps the later handler.
    m_handlers.insert(verb, std::move(handler));
}

QString CommandRegistry::execute(const QString& line) const {
    // Runs of white space shrink to one space, and a line end goes too: " volt  12.6" calls volt
    // with the single argument 12.6.
    QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("error empty command");
    const QString verb = words.takeFirst();
    const auto it = m_handlers.constFind(verb);
    if (it == m_handlers.constEnd())
        return QStringLiteral("error unknown command %1").arg(verb);
    const QString answer = it.value()(words);
    return answer.isEmpty() ? QStringLiteral("ok") : answer;
}

QStringList CommandRegistry::verbs() const {
    QStringList v = m_handlers.keys();
    v.sort();
    return v;
}

ControlServer::ControlServer(const CommandRegistry* registry, QObject* parent)
    : QObject(parent), m_registry(registry), m_server(new QLocalServer(this)), m_stdin(nullptr) {
    connect(m_server, &QLocalServer::newConnection, this, &ControlServer::onNewConnection);
}

ControlServer::~ControlServer() = default;

bool ControlServer::listen(const QString& socketPath, QString* error) {
    // A socket file left by an earlier run would make listen fail.
    QFile::remove(socketPath);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath)) {
        *error = m_server->errorString();
        return false;
    }
    return true;
}

void ControlServer::serveStandardInput() {
    m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_stdin, &QSocketNotifier::activated, this, &ControlServer::onStdinReadable);
}

void ControlServer::onStdinReadable() {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // At its end the input stays readable, so the notifier would fire without pause if it were
    // left enabled.
    if (n <= 0) {
        m_stdin->setEnabled(false);
        emit standardInputClosed();
        return;
    }
    m_stdinBuffer.append(buffer, int(n));
    int end;
    // One read may bring several lines or part of one; the remainder waits in the buffer. Decoding
    // complete lines keeps a UTF-8 character split between two reads intact.
    while ((end = m_stdinBuffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_stdinBuffer.left(end));
        m_stdinBuffer.remove(0, end + 1);
        if (line.trimmed().isEmpty())
            continue;
        const QByteArray answer = m_registry->execute(line).toUtf8() + '\n';
        std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
        std::fflush(stdout);
    }
}

void ControlServer::onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // With the socket as context the handler goes when the socket does. Unlike standard input,
        // an empty line here is answered with an error.
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            while (socket->canReadLine()) {
                const QString line = QString::fromUtf8(socket->readLine());
                socket->write(m_registry->execute(line).toUtf8() + '\n');
            }
        });
    }
}

} // namespace sim
