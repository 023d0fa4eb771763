#include "sim/launcher/launcher.h"

#include "sim/appprocess.h"
#include "sim/boardlayout.h"
#include "sim/control.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace sim {

namespace {

constexpr key_t kAccKey = 1234;
constexpr size_t kAccSize = 4;
constexpr key_t kButtonKey = 2018;
constexpr size_t kButtonSize = 36;
constexpr size_t kButtonTextSize = 32;
// Nothing the application sends comes near this; a larger count means the
// stream is out of step.
constexpr quint32 kMaxMessageBytes = 64 * 1024;

// Maps a System V segment of the same user, creating it when missing.
char* attachSegment(key_t key, size_t size) {
    const int id = shmget(key, size, IPC_CREAT | 0600);
    if (id < 0)
        return nullptr;
    void* at = shmat(id, nullptr, 0);
    return at == reinterpret_cast<void*>(-1) ? nullptr : static_cast<char*>(at);
}

void log(const QString& line) {
    std::printf("dashcam-sim: launcher: %s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

Launcher::Launcher(const QString& root, AppProcess* app, QObject* parent)
    : QObject(parent), m_root(root), m_app(app), m_server(new QLocalServer(this)), m_toApp(nullptr),
      m_fromApp(new QLocalSocket(this)), m_poll(new QTimer(this)), m_acc(true), m_formatting(false),
      m_restartPending(false), m_cardRemoved(false), m_commandLogOffset(0) {
    connect(m_server, &QLocalServer::newConnection, this, &Launcher::onNewConnection);
    connect(m_fromApp, &QLocalSocket::readyRead, this, &Launcher::onFromAppReadable);
    connect(m_fromApp, &QLocalSocket::disconnected, this, [this] { m_pending.clear(); });
    connect(m_poll, &QTimer::timeout, this, &Launcher::onPoll);
    // The launcher switches the board off when its application has ended.
    connect(m_app, &AppProcess::endedByItself, this, [this](int code) {
        // On the board the reboot command never returns to its caller; here
        // the stand-in does, and the application may end before the next
        // look at the command log. A reboot it ran is what ended it.
        watchCommandLog();
        if (m_app->state() != AppProcess::State::Stopped)
            return;
        log(QStringLiteral("application ended (%1), board off").arg(code));
        m_app->setState(AppProcess::State::PoweredOff);
        m_fromApp->abort();
    });
}

Launcher::~Launcher() {
    m_server->close();
    // The board root is left with its card in place.
    if (m_cardRemoved) {
        QString error;
        if (!insertCard(&error))
            log(error);
    }
    // An application ended by a signal leaves its server's name behind.
    if (m_app->state() != AppProcess::State::Running)
        QLocalServer::removeServer(socketPath("MAPP"));
}

QString Launcher::socketPath(const char* name) const {
    return m_root + QStringLiteral("/tmp/") + QLatin1String(name);
}

bool Launcher::listen(QString* error) {
    QDir().mkpath(m_root + QStringLiteral("/tmp"));
    QLocalServer::removeServer(socketPath("MLCH"));
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath("MLCH"))) {
        *error = m_server->errorString();
        return false;
    }
    // Only what the application runs from now on counts.
    m_commandLogOffset = QFileInfo(m_root + QStringLiteral("/run/commands.log")).size();
    m_poll->start(m_timing.pollMs);
    return true;
}

QByteArray Launcher::encode(const QString& text) {
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    out << text;
    return block;
}

bool Launcher::send(const QString& text) {
    if (!applicationListening())
        return false;
    m_toApp->write(encode(text));
    m_toApp->flush();
    return true;
}

bool Launcher::applicationListening() const {
    return m_toApp && m_toApp->state() == QLocalSocket::ConnectedState;
}

bool Launcher::applicationReachable() const {
    return m_fromApp->state() == QLocalSocket::ConnectedState;
}

bool Launcher::writeAccSegment() {
    char* at = attachSegment(kAccKey, kAccSize);
    if (!at) {
        log(QStringLiteral("cannot write the ACC segment: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    char text[kAccSize] = {};
    std::memcpy(text, m_acc ? "ON" : "OFF", m_acc ? 2 : 3);
    std::memcpy(at, text, kAccSize);
    shmdt(at);
    return true;
}

void Launcher::writeIgnitionLine() {
    QFile line(m_root + QStringLiteral("/sys/class/gpio/gpio200/value"));
    if (!line.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        log(QStringLiteral("cannot write the ACC line: %1").arg(line.errorString()));
        return;
    }
    line.write(m_acc ? "0\n" : "1\n");
}

QString Launcher::cardPath() const {
    return m_root + QStringLiteral("/mnt/extsd");
}

QString Launcher::removedCardPath() const {
    return m_root + QStringLiteral("/run/card-removed");
}

// The card folder is moved aside and a plain file takes its place: every
// path below it then fails (the application runs as root, so permissions
// would not keep it out), and nothing can create folders there meanwhile.
// Files the application already has open stay writable, as on a card that
// is pulled while the recorder holds a file.
bool Launcher::removeCard(QString* error) {
    if (m_cardRemoved)
        return true;
    QDir().mkpath(QFileInfo(removedCardPath()).path());
    QDir(removedCardPath()).removeRecursively();
    if (!QDir().rename(cardPath(), removedCardPath())) {
        *error = QStringLiteral("cannot take %1 away").arg(cardPath());
        return false;
    }
    QFile placeholder(cardPath());
    if (!placeholder.open(QIODevice::WriteOnly)) {
        QDir().rename(removedCardPath(), cardPath());
        *error = QStringLiteral("cannot block %1").arg(cardPath());
        return false;
    }
    placeholder.close();
    m_cardRemoved = true;
    log(QStringLiteral("card removed"));
    return true;
}

bool Launcher::insertCard(QString* error) {
    if (!m_cardRemoved)
        return true;
    QFile::remove(cardPath());
    if (!QDir().rename(removedCardPath(), cardPath())) {
        *error = QStringLiteral("cannot put %1 back").arg(cardPath());
        return false;
    }
    m_cardRemoved = false;
    log(QStringLiteral("card inserted"));
    return true;
}

bool Launcher::postButtonSegment(const QByteArray& text) {
    char* at = attachSegment(kButtonKey, kButtonSize);
    if (!at)
        return false;
    // The text first, then the flag: the application takes the text only
    // once it sees the flag.
    std::memset(at + 4, 0, kButtonTextSize);
    std::memcpy(at + 4, text.constData(), size_t(qMin<int>(text.size(), int(kButtonTextSize))));
    __atomic_store_n(reinterpret_cast<int32_t*>(at), 1, __ATOMIC_RELEASE);
    shmdt(at);
    return true;
}

bool Launcher::startApplication() {
    // The board powers up with the power hold asserted and a clean /tmp.
    QFile hold(m_root + QStringLiteral("/sys/class/gpio/gpio68/value"));
    if (hold.exists() && hold.open(QIODevice::WriteOnly | QIODevice::Truncate))
        hold.write("1\n");
    hold.close();
    QLocalServer::removeServer(socketPath("MAPP"));
    writeAccSegment();
    writeIgnitionLine();
    if (!m_app->start())
        return false;
    log(QStringLiteral("application started (ACC %1)")
            .arg(m_acc ? QStringLiteral("on") : QStringLiteral("off")));
    return true;
}

void Launcher::onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (m_toApp)
            m_toApp->deleteLater();
        m_toApp = socket;
        // The launcher is the context: when it goes, the connection goes before
        // its sockets, which say they disconnected as they are destroyed.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            if (m_toApp == socket)
                m_toApp = nullptr;
            socket->deleteLater();
        });
    }
}

void Launcher::onPoll() {
    if (m_app->state() == AppProcess::State::Running &&
        m_fromApp->state() == QLocalSocket::UnconnectedState && QFileInfo::exists(socketPath("MAPP"))) {
        m_fromApp->connectToServer(socketPath("MAPP"));
        if (!m_fromApp->waitForConnected(100))
            m_fromApp->abort();
    }
    watchCommandLog();
    watchPowerHold();
}

void Launcher::onFromAppReadable() {
    m_pending += m_fromApp->readAll();
    while (m_pending.size() >= 4) {
        const quint32 count = qFromBigEndian<quint32>(m_pending.constData());
        if (count == 0xFFFFFFFFu) {
            m_pending.remove(0, 4);
            handle(QString());
            continue;
        }
        if (count > kMaxMessageBytes || (count & 1u)) {
            log(QStringLiteral("unreadable byte count %1 from the application, connection closed")
                    .arg(count));
            m_pending.clear();
            m_fromApp->abort();
            return;
        }
        const int size = 4 + int(count);
        if (m_pending.size() < size)
            return;
        QDataStream in(m_pending.left(size));
        in.setVersion(QDataStream::Qt_4_8);
        QString text;
        in >> text;
        m_pending.remove(0, size);
        handle(text);
    }
}

void Launcher::handle(const QString& text) {
    m_messages << text;
    log(QStringLiteral("received %1").arg(text));
    static const QRegularExpression sound(QStringLiteral("^(\\d+)\\.wav$"));
    const QRegularExpressionMatch match = sound.match(text);
    static const QRegularExpression volume(QStringLiteral("^VOL-([0-5])$"));
    const QRegularExpressionMatch level = volume.match(text);
    if (match.hasMatch())
        m_sounds << match.captured(1);
    else if (level.hasMatch())
        setSpeakerLevel(level.captured(1).toInt());
    else if (text == QLatin1String("ALWAYS-FORMAT") || text == QLatin1String("PARKING-FORMAT"))
        startFormat();
    emit messageReceived(text);
}

// The board's speaker follows the level the application asks for; the media
// library's player reads it from this file (its "speaker-volume-file").
void Launcher::setSpeakerLevel(int level) {
    QDir().mkpath(m_root + QStringLiteral("/run"));
    QFile file(m_root + QStringLiteral("/run/speaker-volume"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(level) + '\n');
    else
        log(QStringLiteral("cannot set the speaker level %1").arg(level));
}

void Launcher::startFormat() {
    // A repeat of the command while the card is being formatted is the same request.
    if (m_formatting)
        return;
    if (m_cardRemoved) {
        log(QStringLiteral("no card to format"));
        return;
    }
    m_formatting = true;
    send(QStringLiteral("START-FORMAT"));
    QTimer::singleShot(m_timing.formatStepMs, this, [this] {
        const QString card = m_root + QStringLiteral("/mnt/extsd");
        QDir(card).removeRecursively();
        QDir().mkpath(card);
        QString error;
        if (!layOutBoard(m_root, BoardLayoutOptions(), &error))
            log(error);
        log(QStringLiteral("card formatted"));
        QTimer::singleShot(m_timing.formatStepMs, this, [this] {
            send(QStringLiteral("COMPLETED-FORMAT"));
            QTimer::singleShot(m_timing.restartDelayMs, this, [this] {
                m_formatting = false;
                restartApplication();
            });
        });
    });
}

void Launcher::restartApplication() {
    m_app->setState(AppProcess::State::Rebooting);
    m_app->stop();
    m_fromApp->abort();
    startApplication();
}

void Launcher::reboot() {
    if (m_restartPending || m_app->state() == AppProcess::State::PoweredOff)
        return;
    log(QStringLiteral("reboot"));
    m_restartPending = true;
    m_app->setState(AppProcess::State::Rebooting);
    m_app->stop();
    m_fromApp->abort();
    QTimer::singleShot(m_timing.restartDelayMs, this, [this] {
        m_restartPending = false;
        if (m_app->state() == AppProcess::State::Rebooting)
            startApplication();
    });
}

void Launcher::watchCommandLog() {
    QFile file(m_root + QStringLiteral("/run/commands.log"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    if (file.size() < m_commandLogOffset)
        m_commandLogOffset = 0;
    if (file.size() == m_commandLogOffset)
        return;
    file.seek(m_commandLogOffset);
    const QByteArray added = file.readAll();
    // Only whole lines; a line being written is read at the next look.
    const int end = added.lastIndexOf('\n');
    if (end < 0)
        return;
    m_commandLogOffset += end + 1;
    for (const QByteArray& line : added.left(end).split('\n'))
        if (line.trimmed().startsWith("reboot"))
            reboot();
}

void Launcher::watchPowerHold() {
    if (m_app->state() != AppProcess::State::Running)
        return;
    QFile file(m_root + QStringLiteral("/sys/class/gpio/gpio68/value"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    if (file.readAll().trimmed() != "0")
        return;
    log(QStringLiteral("power hold released, board off"));
    m_app->setState(AppProcess::State::PoweredOff);
    m_app->stop();
    m_fromApp->abort();
}

QString Launcher::sendCommand(const QString& text) {
    return send(text) ? QStringLiteral("ok") : QStringLiteral("error application not connected");
}

void Launcher::registerCommands(CommandRegistry* registry) {
    registry->add(QStringLiteral("acc"), [this](const QStringList& args) {
        if (args.size() != 1 || (args[0] != QLatin1String("on") && args[0] != QLatin1String("off")))
            return QStringLiteral("error usage: acc on|off");
        m_acc = args[0] == QLatin1String("on");
        writeIgnitionLine();
        // The ignition powers a board that is off.
        if (m_acc && m_app->state() == AppProcess::State::PoweredOff)
            return startApplication() ? QStringLiteral("ok powered on")
                                      : QStringLiteral("error cannot start the application");
        return sendCommand(m_acc ? QStringLiteral("CHANGED-ACCON") : QStringLiteral("CHANGED-ACCOFF"));
    });
    registry->add(QStringLiteral("button"), [this](const QStringList& args) {
        if (args == QStringList{QStringLiteral("short")})
            return sendCommand(QStringLiteral("BUTTON-SHORT"));
        if (args == QStringList{QStringLiteral("long")})
            return sendCommand(QStringLiteral("BUTTON-LONG"));
        if (args == QStringList{QStringLiteral("short"), QStringLiteral("shm")})
            return postButtonSegment("BUTTON-SHORT")
                       ? QStringLiteral("ok")
                       : QStringLiteral("error cannot write the button segment");
        return QStringLiteral("error usage: button short|long|short shm");
    });
    registry->add(QStringLiteral("card"), [this](const QStringList& args) {
        // The card moves whether or not the application hears of it.
        QString error;
        if (args == QStringList{QStringLiteral("remove")})
            return removeCard(&error) ? sendCommand(QStringLiteral("DISK-DETATCH"))
                                      : QStringLiteral("error ") + error;
        if (args == QStringList{QStringLiteral("insert")})
            return insertCard(&error) ? sendCommand(QStringLiteral("DISK-ATTACH"))
                                      : QStringLiteral("error ") + error;
        return QStringLiteral("error usage: card remove|insert");
    });
    registry->add(QStringLiteral("allstop"),
                  [this](const QStringList&) { return sendCommand(QStringLiteral("ALL-STOP")); });
    registry->add(QStringLiteral("shutdown"),
                  [this](const QStringList&) { return sendCommand(QStringLiteral("SHUTDOWN")); });
    registry->add(QStringLiteral("sounds"), [this](const QStringList&) {
        return (QStringList{QStringLiteral("ok")} + m_sounds).join(QLatin1Char(' '));
    });
    registry->add(QStringLiteral("messages"), [this](const QStringList&) {
        return (QStringList{QStringLiteral("ok")} + m_messages).join(QLatin1Char(' '));
    });
}

} // namespace sim
