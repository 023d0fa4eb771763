#include "launcher/comm.h"

#include "base/trace.h"
#include "launcher/peer.h"
#include "launcher/shutdownflags.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <sys/stat.h>

namespace {

struct IncomingMessage {
    const char* text;
    int code;
};

// Compared in this order, exactly and case-sensitively. The detach message is
// spelt this way on the wire.
constexpr IncomingMessage kIncoming[] = {
    {"DISK-DETATCH", CMM_DISK_DETACH},  {"DISK-ATTACH", CMM_DISK_ATTACH},
    {"DISK-ERROR", CMM_DISK_ERROR},     {"COMPLETED-FORMAT", CMM_FORMAT_COMPLETED},
    {"ERROR-FORMAT", CMM_FORMAT_ERROR}, {"START-APP", CMM_START_APP},
    {"START-FORMAT", CMM_FORMAT_START}, {"DISK-EMPTY", CMM_DISK_EMPTY},
    {"BUTTON-LONG", CMM_BTN_LONG},      {"BUTTON-SHORT", CMM_BTN_SHORT},
    {"BUTTON-WAKEUP", CMM_BTN_WAKEUP},  {"CHANGED-ACCON", CMM_ACC_ON},
    {"CHANGED-ACCOFF", CMM_ACC_OFF},    {"ALL-STOP", CMM_ALL_STOP},
    {"SHUTDOWN", CMM_SHUTDOWN},
};

constexpr int kBlockMs = 2000;
constexpr int kFormatRetryMs = 1000;
constexpr int kConnectWaitMs = 1000;
constexpr int kWriteWaitMs = 30000;
constexpr int kReconnectFirstMs = 250;
constexpr int kReconnectMaxMs = 8000;
// A null string travels as this count and no characters.
constexpr quint32 kNullStringCount = 0xFFFFFFFFu;

// The launcher starts us and runs as the same user: nobody else may talk to
// the camera. Connecting needs write access to the socket file, which the
// usual umask already withholds from others until this narrows it further.
// (Qt's own access option would rename its socket over a name already taken
// instead of failing.)
bool RestrictToUser(const QString& socketFile) {
    return ::chmod(QFile::encodeName(socketFile).constData(), S_IRUSR | S_IWUSR) == 0;
}

// Whether a socket file is bound by a listening server right now, read from
// the kernel's table of local sockets so that a live server is not disturbed
// by a probe connection. Without that table a short connection attempt tells.
bool ServerAlive(const QString& socketFile) {
    QFile table(QStringLiteral("/proc/net/unix"));
    if (table.open(QIODevice::ReadOnly)) {
        const QByteArray wanted = QFile::encodeName(socketFile);
        table.readLine(); // column names
        while (!table.atEnd()) {
            const QList<QByteArray> columns = table.readLine().simplified().split(' ');
            // Num RefCount Protocol Flags Type St Inode Path; flag 0x10000 is a listener.
            if (columns.size() >= 8 && columns.at(7) == wanted &&
                (columns.at(3).toUInt(nullptr, 16) & 0x10000u))
                return true;
        }
        return false;
    }
    QLocalSocket probe;
    probe.connectToServer(socketFile);
    return probe.waitForConnected(200);
}

QString FormatText(int mode) {
    return mode != 0 ? QStringLiteral("PARKING-FORMAT") : QStringLiteral("ALWAYS-FORMAT");
}

} // namespace

CComm::CComm(QObject* parent)
    : QObject(parent), pServer(nullptr), pTxSocket(nullptr), pRxSocket(nullptr), bConnected(false),
      pBlockTimer(nullptr), pFormatTimer(nullptr), pReconnectTimer(nullptr), pListenTimer(nullptr),
      nFormatMode(0), m_nReconnectFirstMs(kReconnectFirstMs), m_nReconnectMaxMs(kReconnectMaxMs),
      m_nReconnectMs(kReconnectFirstMs), m_nListenMs(kReconnectFirstMs), m_bRxTrusted(false) {
    pRxSocket = new QLocalSocket(this);
    connect(pRxSocket, &QLocalSocket::readyRead, this, &CComm::ReadMessage);

    // The launcher may restart, or close our connection after a bad frame:
    // the receiving side is taken up again whenever it is lost.
    pReconnectTimer = new QTimer(this);
    pReconnectTimer->setObjectName(QStringLiteral("pReconnectTimer"));
    pReconnectTimer->setSingleShot(true);
    connect(pReconnectTimer, &QTimer::timeout, this, &CComm::Reconnect);

    // A name held by someone else's live server is tried again until it is
    // free: the launcher only ever looks for us under that name.
    pListenTimer = new QTimer(this);
    pListenTimer->setObjectName(QStringLiteral("pListenTimer"));
    pListenTimer->setSingleShot(true);
    connect(pListenTimer, &QTimer::timeout, this, &CComm::RetryListen);

    pServer = new QLocalServer(this);
    connect(pServer, &QLocalServer::newConnection, this, &CComm::ConnectedClient);
    if (!StartServer()) {
        cDebug(31, "\r\n\r\n Unable to start the server \r\n");
        ScheduleListen();
    }

    pRxSocket->connectToServer(QStringLiteral("MLCH"), QIODevice::ReadWrite);
    if (pRxSocket->waitForConnected(kConnectWaitMs) && TrustRxPeer()) {
        cDebug(32, "\r\n\r\n App :: Communication Connected! \r\n");
    } else {
        cDebug(31, "\r\n\r\n App :: Communication Error! \r\n");
        pRxSocket->abort();
        ScheduleReconnect("not reachable");
    }
    connect(pRxSocket, &QLocalSocket::connected, this, &CComm::OnRxConnected);
    connect(pRxSocket, &QLocalSocket::disconnected, this, [this] {
        m_bRxTrusted = false;
        ScheduleReconnect("closed");
    });
    // A failed attempt is reported before the socket has left its connecting state.
    connect(pRxSocket, &QLocalSocket::errorOccurred, this, [this] {
        if (pRxSocket->state() != QLocalSocket::ConnectedState)
            ScheduleReconnect("not reachable");
    });

    pBlockTimer = new QTimer(this);
    pBlockTimer->setObjectName(QStringLiteral("pBlockTimer"));
    connect(pBlockTimer, &QTimer::timeout, this, &CComm::ChangeEventBlock);
    pFormatTimer = new QTimer(this);
    pFormatTimer->setObjectName(QStringLiteral("pFormatTimer"));
    connect(pFormatTimer, &QTimer::timeout, this, &CComm::RetryCmdFormat);
}

CComm::~CComm() {
    pRxSocket->disconnect(this);
    if (pTxSocket)
        pTxSocket->disconnect();
    cDebug(32, "~CComm()");
}

QByteArray CComm::EncodeMessage(const QString& text) {
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    out << text;
    return block;
}

void CComm::ConnectedClient() {
    while (QLocalSocket* socket = pServer->nextPendingConnection()) {
        QString why;
        if (!peer::trusted(socket->socketDescriptor(), &why)) {
            // Not the launcher: it hears nothing of ours, and the wait for the
            // real one goes on.
            cDebug(31, "App :: refused a connection to MAPP from %s", qPrintable(why));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        cDebug(32, "\r\n\r\n Connected to Launcher \r\n");
        // A launcher that connects again replaces its earlier connection; the
        // old one would otherwise stay open for the rest of the run.
        if (pTxSocket)
            pTxSocket->deleteLater();
        pTxSocket = socket;
        bConnected = true;
        emit NotifyAction(CMM_READY);
    }
}

bool CComm::TakeMessages(QByteArray& pending, QStringList& texts, quint32& refusedCount) {
    while (pending.size() >= 4) {
        const quint32 count = qFromBigEndian<quint32>(pending.constData());
        if (count == kNullStringCount) {
            texts << QString();
            pending.remove(0, 4);
            continue;
        }
        if (count > kMaxMessageBytes || (count & 1u) != 0) {
            refusedCount = count;
            return false;
        }
        const int size = 4 + int(count);
        if (pending.size() < size)
            break;
        QDataStream in(pending.left(size));
        in.setVersion(QDataStream::Qt_4_8);
        QString text;
        in >> text;
        texts << text;
        pending.remove(0, size);
    }
    return true;
}

void CComm::ReadMessage() {
    QMutexLocker locker(&mutex);
    if (!m_bRxTrusted) {
        // Whatever a server we refused managed to send before it was dropped.
        pRxSocket->readAll();
        return;
    }
    m_baPending += pRxSocket->readAll();

    // Every whole message in arrival order; an incomplete one waits for the
    // rest of its bytes.
    QStringList texts;
    quint32 count = 0;
    const bool bRefused = !TakeMessages(m_baPending, texts, count);

    for (const QString& text : qAsConst(texts))
        Dispatch(text);

    if (bRefused) {
        // No launcher message is that long or has half a character: the
        // stream is out of step and nothing after this point can be trusted.
        cDebug(31, "App :: ReadMessage refused a count of %u bytes, connection closed", count);
        m_baPending.clear();
        ScheduleReconnect("closed after a bad frame");
        pRxSocket->abort();
    }
}

bool CComm::Listen() {
    const QString name = QStringLiteral("MAPP");
    if (pServer->listen(name))
        return true;
    if (pServer->serverError() != QAbstractSocket::AddressInUseError)
        return false;
    // A name left behind by an earlier run that ended without closing its
    // server is removed; a server that is alive under that name is left alone.
    const QString socketFile = QDir(QDir::tempPath()).absoluteFilePath(name);
    if (ServerAlive(socketFile)) {
        cDebug(31, "App :: the server name %s is held by a live server", qPrintable(socketFile));
        return false;
    }
    cDebug(33, "App :: removing the stale server name %s", qPrintable(socketFile));
    QLocalServer::removeServer(name);
    return pServer->listen(name);
}

bool CComm::StartServer() {
    if (Listen() && RestrictToUser(pServer->fullServerName()))
        return true;
    pServer->close();
    return false;
}

void CComm::ScheduleListen() {
    cDebug(31, "App :: server MAPP not started, trying again in %d ms", m_nListenMs);
    pListenTimer->start(m_nListenMs);
    m_nListenMs = qMin(m_nListenMs * 2, m_nReconnectMaxMs);
}

void CComm::RetryListen() {
    if (pServer->isListening())
        return;
    if (!StartServer()) {
        ScheduleListen();
        return;
    }
    m_nListenMs = m_nReconnectFirstMs;
    cDebug(32, "App :: server MAPP started");
}

bool CComm::TrustRxPeer() {
    QString why;
    m_bRxTrusted = peer::trusted(pRxSocket->socketDescriptor(), &why);
    if (!m_bRxTrusted)
        cDebug(31, "App :: refused the server MLCH of %s", qPrintable(why));
    return m_bRxTrusted;
}

void CComm::SetReconnectDelays(int firstMs, int maxMs) {
    m_nReconnectFirstMs = qMax(1, firstMs);
    m_nReconnectMaxMs = qMax(m_nReconnectFirstMs, maxMs);
    m_nReconnectMs = m_nReconnectFirstMs;
    m_nListenMs = m_nReconnectFirstMs;
}

void CComm::ScheduleReconnect(const char* why) {
    if (!pReconnectTimer || pReconnectTimer->isActive())
        return;
    cDebug(31, "App :: launcher link %s, reconnecting in %d ms", why, m_nReconnectMs);
    pReconnectTimer->start(m_nReconnectMs);
    m_nReconnectMs = qMin(m_nReconnectMs * 2, m_nReconnectMaxMs);
}

void CComm::Reconnect() {
    if (pRxSocket->state() == QLocalSocket::ConnectedState)
        return;
    {
        QMutexLocker locker(&mutex);
        m_baPending.clear();
    }
    pRxSocket->abort();
    // A failure is reported through errorOccurred, which schedules the next try.
    pRxSocket->connectToServer(QStringLiteral("MLCH"), QIODevice::ReadWrite);
}

void CComm::OnRxConnected() {
    if (!TrustRxPeer()) {
        // Someone else's server under the launcher's name: dropped, and the
        // real launcher looked for again.
        ScheduleReconnect("refused");
        pRxSocket->abort();
        return;
    }
    m_nReconnectMs = m_nReconnectFirstMs;
    if (pReconnectTimer)
        pReconnectTimer->stop();
    cDebug(32, "App :: Communication reconnected");
}

void CComm::Dispatch(const QString& text) {
    if (SystemEnding()) {
        // The ignition came back while the system was shutting down.
        if (text == QLatin1String("CHANGED-ACCON")) {
            cDebug(32, "[App] CMM_ACC_ON reboot");
            emit RebootAsked();
        }
        cDebug(32, "App :: ReadMessage m_destroying!");
        return;
    }

    for (const IncomingMessage& message : kIncoming) {
        if (text == QLatin1String(message.text)) {
            if (message.code == CMM_FORMAT_START && pFormatTimer)
                pFormatTimer->stop();
            emit NotifyAction(message.code);
            break;
        }
    }

    cDebug(32, "App :: ReadMessage");
    cDebug(32, "Rev :: %d", int(text.length()));
    cDebug(32, "Rev :: %s", qPrintable(text));
}

int CComm::Send(const QString& text) {
    if (!bConnected)
        return -1;
    const QByteArray block = EncodeMessage(text);
    if (pTxSocket->write(block) < 0)
        return -1;
    pTxSocket->flush();
    pTxSocket->waitForBytesWritten(kWriteWaitMs);
    return 0;
}

int CComm::SendMessage(QString strMsg) {
    cDebug(32, "App->SendMessage : %s", qPrintable(strMsg));
    return Send(strMsg);
}

int CComm::MakeSoundMessage(int n) {
    if (!bConnected)
        return -1;
    m_bEventBlocked = true;
    emit EventBlockChanged(true);
    pBlockTimer->start(kBlockMs);
    return Send(QStringLiteral("%1%2").arg(n).arg(QStringLiteral(".wav")));
}

int CComm::MakeMicMessage(int n) {
    if (!bConnected)
        return -1;
    return Send(QStringLiteral("%1%2").arg(QStringLiteral("MIC-")).arg(n));
}

int CComm::MakeVolumeMessage(int n) {
    if (!bConnected)
        return -1;
    if (!pTxSocket->isWritable())
        QThread::msleep(300);
    return Send(QStringLiteral("%1%2").arg(QStringLiteral("VOL-")).arg(n));
}

int CComm::MakeSoundInactive() {
    if (!bConnected)
        return -1;
    return Send(QStringLiteral("SOUND-INACTIVE"));
}

int CComm::SetCmdFormat(int mode) {
    if (!bConnected || mode < 0 || mode > 2)
        return -1;
    nFormatMode = mode;
    const int result = Send(FormatText(nFormatMode));
    pFormatTimer->start(kFormatRetryMs);
    cDebug(32, "Sending to Launcher / Timer 1 Sec.");
    return result;
}

void CComm::ChangeEventBlock() {
    pBlockTimer->stop();
    m_bEventBlocked = false;
    emit EventBlockChanged(false);
}

void CComm::RetryCmdFormat() {
    pFormatTimer->stop();
    if (bConnected)
        Send(FormatText(nFormatMode));
}

bool CComm::EventBlocked() const {
    return m_bEventBlocked;
}
