// The launcher channel against a launcher played by the test over real local
// sockets in a socket folder and IPC namespace of this program's own.
#include "launcherear.h"
#include "isolation.h"
#include "otheruser.h"
#include "testroot.h"
#include "timerdrive.h"

#include "board/system.h"
#include "config/log.h"
#include "launcher/comm.h"
#include "media/quenorctrl.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The launcher's side: serves "MLCH" (what it sends to the application) and
// connects to the application's "MAPP" (what it receives).
class FakeLauncher {
public:
    // The option limits the socket file to its owner. The application's channel runs in this same
    // process, so it can still connect.
    FakeLauncher() { server.setSocketOptions(QLocalServer::UserAccessOption); }

    bool listen() { return server.listen(QStringLiteral("MLCH")); }

    // Takes the application's connection to "MLCH" made by CComm's constructor.
    bool acceptApplication() {
        // The connection made in CComm's constructor waits in the server's backlog until it is
        // taken here, so accepting after the construction is early enough.
        if (!server.waitForNewConnection(2000))
            return false;
        toApp = server.nextPendingConnection();
        return toApp != nullptr;
    }

    bool connectToApplication() {
        fromApp.connectToServer(QStringLiteral("MAPP"));
        return fromApp.waitForConnected(2000);
    }

    // Needs toApp, so acceptApplication() must have succeeded first. Flushing and waiting hands
    // the bytes to the system before the next call, which keeps separate calls separate writes.
    void sendRaw(const QByteArray& bytes) {
        toApp->write(bytes);
        toApp->flush();
        toApp->waitForBytesWritten(2000);
    }
    void send(const QString& text) { sendRaw(CComm::EncodeMessage(text)); }

    // Every whole message that has arrived from the application, waiting up
    // to timeoutMs for at least `atLeast` of them.
    QStringList receive(int atLeast = 1, int timeoutMs = 2000) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // Nothing is taken out of received, so atLeast counts from the first message of the
            // connection, and a second call returns the earlier messages again.
            received += fromApp.readAll();
            if (countMessages() >= atLeast || clock.elapsed() > timeoutMs)
                break;
            // The wait serves this socket alone. The channel lives in the same thread and needs
            // the event loop for its own part, so both are called in turn.
            fromApp.waitForReadyRead(50);
            QCoreApplication::processEvents();
        }
        return decodeMessages(received);
    }

    QLocalServer server;
    // Owned by the server, which is the parent of the sockets it hands out; it is replaced after a
    // reconnection but not deleted here.
    QLocalSocket* toApp = nullptr;
    QLocalSocket fromApp;
    QByteArray received;

private:
    // Walks the frames without decoding them: a big-endian count of four bytes, then that many
    // bytes of text. "VOL-3" has five characters of two bytes, so its count is 10 and the walk
    // moves on by 14. A frame that is not complete yet ends the walk uncounted.
    int countMessages() const {
        int n = 0;
        int at = 0;
        while (received.size() - at >= 4) {
            const quint32 count = qFromBigEndian<quint32>(received.constData() + at);
            if (received.size() - at < 4 + int(count))
                break;
            at += 4 + int(count);
            ++n;
        }
        return n;
    }
};

// Both ends up: the application's channel and a launcher that has connected.
struct Link {
    // Members go in reverse order: first the spy, then the channel it watches, then the launcher's
    // sockets.
    FakeLauncher launcher;
    std::unique_ptr<CComm> comm;
    std::unique_ptr<QSignalSpy> codes;

    // The launcher has to listen before the channel is made, because the constructor already tries
    // "MLCH". With launcherConnects false the link stops halfway: the application can hear the
    // launcher but has nobody to send to.
    bool open(bool launcherConnects = true) {
        if (!launcher.listen())
            return false;
        comm.reset(new CComm);
        codes.reset(new QSignalSpy(comm.get(), &CComm::NotifyAction));
        // The reboot and the event block the channel asks for, wired as the
        // main window wires them.
        QObject::connect(comm.get(), &CComm::RebootAsked, [] { g_SystemFn.SetReboot(); });
        QObject::connect(comm.get(), &CComm::EventBlockChanged, [](bool on) { g_Quenor.SetEventBlock(on); });
        if (!launcher.acceptApplication())
            return false;
        if (!launcherConnects)
            return true;
        if (!launcher.connectToApplication())
            return false;
        // Succeeds only if the first and sole code is CMM_READY. That code stays in the spy, which
        // is why the tests call takeCodes() before they look at codes of their own.
        return QTest::qWaitFor([&] { return codes->count() == 1; }, 2000) &&
               codes->at(0).at(0).toInt() == CMM_READY;
    }

    // n counts from the last takeCodes(), not from now.
    bool waitCodes(int n) {
        return QTest::qWaitFor([&] { return codes->count() >= n; }, 2000);
    }

    // Empties the spy as well, so each code is returned once.
    QList<int> takeCodes() {
        QList<int> list;
        for (const QList<QVariant>& args : *codes)
            list << args.at(0).toInt();
        codes->clear();
        return list;
    }

    // Sends a marker after whatever the test sent and waits until it was
    // dispatched: everything before it has been handled by then.
    QList<int> codesUpToMarker() {
        // For example, after BUTTON-SHORT the spy holds 11 and 8, and the caller gets just 11. An
        // empty result therefore means that the message was handled and gave no code, not that it
        // is still under way.
        launcher.send(QStringLiteral("DISK-EMPTY"));
        const bool marked = QTest::qWaitFor(
            [&] {
                for (const QList<QVariant>& args : *codes)
                    if (args.at(0).toInt() == CMM_DISK_EMPTY)
                        return true;
                return false;
            },
            2000);
        // A timeout needs no check of its own, since it shows as the -100 below.
        Q_UNUSED(marked)
        QList<int> list = takeCodes();
        // The marker has to be the very last code. One that arrives after it also leads to -100,
        // which no expected list contains, so the comparison fails either way.
        if (!list.isEmpty() && list.last() == CMM_DISK_EMPTY)
            list.removeLast();
        else
            list << -100; // the marker never came
        return list;
    }
};

// The channel's timers are private to it and are reached by their object names. Gives null when no
// child timer has that name.
QTimer* timerOf(CComm* comm, const char* name) {
    return comm->findChild<QTimer*>(QLatin1String(name));
}

// Lets a timer's time run out now.
void expire(QTimer* timer) {
    // Calling the signal by name works from outside QTimer, where it cannot be emitted directly.
    // The connected slots run before this returns, but the timer itself is not stopped; if it is
    // inactive afterwards, a slot stopped it.
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
}

// Qt puts a local server with a plain name into the temporary folder, so "MAPP" is the file of
// that name in the isolation's socket folder.
QByteArray socketFile(const char* name) {
    return QFile::encodeName(LauncherIsolation::socketFolder() + QLatin1Char('/') + QLatin1String(name));
}

// Plain socket calls for a forked child.
sockaddr_un addressOf(const QByteArray& file) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than sun_path holds, so the zeroed last byte still ends the
    // string. A longer path is cut short.
    std::memcpy(addr.sun_path, file.constData(), size_t(qMin(file.size(), int(sizeof addr.sun_path) - 1)));
    return addr;
}
// Gives -1 when a step fails; bind also fails if the file name already exists.
int listenOn(const QByteArray& file) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un addr = addressOf(file);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 4) != 0)
        return -1;
    return fd;
}
// A connect succeeds as soon as the server's backlog takes it, before the server has looked at the
// peer. A refusal therefore shows only later, as a closed connection.
int connectTo(const QByteArray& file) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un addr = addressOf(file);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return -1;
    return fd;
}
// Whether the other end closed the connection within ms without sending.
bool closedWithoutData(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // Silence for the whole time counts as not closed.
    if (::poll(&p, 1, ms) != 1)
        return false;
    char byte = 0;
    // An orderly end reads as 0 and a reset as -1; both count as closed. A byte that arrives makes
    // the answer false.
    return ::recv(fd, &byte, 1, 0) <= 0;
}

// The test's socket folder opened to everybody while it lives, so that a
// process of another user can make and reach names in it.
class OpenFolderForOthers {
public:
    // The folder's mode applies to the whole process tree, so the object must live until the other
    // process has done its work with names in the folder.
    OpenFolderForOthers() { ::chmod(QFile::encodeName(LauncherIsolation::socketFolder()).constData(), 0777); }
    ~OpenFolderForOthers() {
        ::chmod(QFile::encodeName(LauncherIsolation::socketFolder()).constData(), 0700);
    }
};

// Builds the count alone, so that a test can announce a length that does not match what follows. 5
// becomes 00 00 00 05.
QByteArray countBytes(quint32 count) {
    QByteArray bytes(4, '\0');
    qToBigEndian(count, bytes.data());
    return bytes;
}

} // namespace

// QtTest runs the private slots in the order they are declared. A slot with a partner ending in
// _data runs once for each of its rows, and cleanup() follows every run.
class TestComm : public QObject {
    Q_OBJECT

private:
    TestRoot m_root;

private slots:
    void initTestCase() {
        // Skipping here skips all the tests of the class, so none runs on shared socket names.
        if (!LauncherIsolation::failure().isEmpty())
            QSKIP(qPrintable(LauncherIsolation::failure()));
        m_root.installStandIns();
        g_SystemFn.m_nRebootDelayMs = 0;
    }

    void cleanup() {
        // These objects are global and outlive each Link. A block left on by one case's sound, for
        // instance, would fail the next case that expects it off at the start.
        g_SystemFn.bSystemDestory = false;
        g_SystemFn.bSystemReboot = false;
        g_Log.bDebugMode = false;
        g_Quenor.bEventBlock = false;
    }

    // The codes are plain numbers, so a renumbered constant fails here, where the CMM_ names would
    // simply follow the change.
    void incomingMessageToCode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code"); // -1: no code

        // The spelling with the additional T is the one that the channel matches.
        QTest::newRow("DISK-DETATCH") << "DISK-DETATCH" << 0;
        QTest::newRow("DISK-ATTACH") << "DISK-ATTACH" << 1;
        QTest::newRow("DISK-ERROR") << "DISK-ERROR" << 2;
        QTest::newRow("COMPLETED-FORMAT") << "COMPLETED-FORMAT" << 3;
        QTest::newRow("ERROR-FORMAT") << "ERROR-FORMAT" << 5;
        QTest::newRow("START-APP") << "START-APP" << 6;
        QTest::newRow("START-FORMAT") << "START-FORMAT" << 7;
        QTest::newRow("BUTTON-LONG") << "BUTTON-LONG" << 10;
        QTest::newRow("BUTTON-SHORT") << "BUTTON-SHORT" << 11;
        QTest::newRow("BUTTON-WAKEUP") << "BUTTON-WAKEUP" << 12;
        QTest::newRow("CHANGED-ACCON") << "CHANGED-ACCON" << 13;
        QTest::newRow("CHANGED-ACCOFF") << "CHANGED-ACCOFF" << 14;
        QTest::newRow("ALL-STOP") << "ALL-STOP" << 15;
        QTest::newRow("SHUTDOWN") << "SHUTDOWN" << 16;
        // DISK-EMPTY (8) is the marker of every case.

        QTest::newRow("lower case") << "button-short" << -1;
        // Matching is exact: a corrected spelling, a blank at the end or a mere beginning of a
        // known text gives no code.
        QTest::newRow("detach spelt right") << "DISK-DETACH" << -1;
        QTest::newRow("trailing blank") << "BUTTON-SHORT " << -1;
        QTest::newRow("prefix only") << "BUTTON" << -1;
        QTest::newRow("empty") << "" << -1;
        // Sound names travel the other way, from the application to the launcher, and mean nothing
        // when they come in.
        QTest::newRow("a sound name") << "61.wav" << -1;
    }

    void incomingMessageToCode() {
        QFETCH(QString, text);
        QFETCH(int, code);
        Link link;
        QVERIFY(link.open());
        // Drops the CMM_READY left by open(), which would otherwise head the list.
        link.takeCodes();
        link.launcher.send(text);
        const QList<int> expected = code < 0 ? QList<int>() : QList<int>{code};
        QCOMPARE(link.codesUpToMarker(), expected);
    }

    // The receiving side must see messages however the bytes are cut into reads.
    void framing_data() {
        QTest::addColumn<QByteArrayList>("writes");
        QTest::addColumn<QList<int>>("codes");

        // Twelve characters make 4 + 24 = 28 bytes; the fourteen of the next one make 4 + 28 = 32.
        // The cuts below are offsets into these.
        const QByteArray shortPress = CComm::EncodeMessage(QStringLiteral("BUTTON-SHORT"));
        const QByteArray accOff = CComm::EncodeMessage(QStringLiteral("CHANGED-ACCOFF"));
        QTest::newRow("two in one write") << QByteArrayList{shortPress + accOff} << QList<int>{11, 14};
        QTest::newRow("three in one write")
            << QByteArrayList{accOff + shortPress + accOff} << QList<int>{14, 11, 14};
        // Two of the count's four bytes come first, so the length is not known after the first
        // read.
        QTest::newRow("split inside the count")
            << QByteArrayList{shortPress.left(2), shortPress.mid(2)} << QList<int>{11};
        // The length is known here, but none of the 24 bytes of text has arrived.
        QTest::newRow("split after the count")
            << QByteArrayList{shortPress.left(4), shortPress.mid(4)} << QList<int>{11};
        // Nine bytes are the count, two whole characters and the first half of the third.
        QTest::newRow("split inside a character")
            << QByteArrayList{shortPress.left(9), shortPress.mid(9)} << QList<int>{11};
        // The first write holds 28 bytes of one message and 7 of the next: its count and one and a
        // half characters. The receiver must hand out the first and keep the rest.
        QTest::newRow("whole one and the start of the next")
            << QByteArrayList{shortPress + accOff.left(7), accOff.mid(7)} << QList<int>{11, 14};
        // Gives 28 writes, so the receiver is tried at every possible boundary within the message.
        QByteArrayList bytewise;
        for (char c : shortPress)
            bytewise << QByteArray(1, c);
        QTest::newRow("one byte per write") << bytewise << QList<int>{11};
    }

    void framing() {
        QFETCH(QByteArrayList, writes);
        QFETCH(QList<int>, codes);
        Link link;
        QVERIFY(link.open());
        link.takeCodes();
        for (const QByteArray& bytes : writes) {
            link.launcher.sendRaw(bytes);
            // Runs the event loop so the channel can read this piece before the next is written.
            // Without it the pieces could join in the socket and the cut would not be tested.
            QTest::qWait(5);
        }
        QCOMPARE(link.codesUpToMarker(), codes);
    }

    // A count no launcher message can have closes the connection; what came
    // before it in the same read is still handled. What follows the count
    // would be handled if the count were taken: a whole payload of that size
    // where one is small enough to send, then a valid message.
    void absurdCountClosesTheConnection_data() {
        QTest::addColumn<quint32>("count");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("256 MiB") << quint32(0x10000000) << QByteArray();
        // Two bytes more are one character more, so the count stays even and only its size is
        // wrong.
        QTest::newRow("just over the limit") << quint32(CComm::kMaxMessageBytes + 2) << QByteArray();
        // The payload is two characters and half a third, exactly five bytes. If the count were
        // taken, the next message would be in step and give its code.
        QTest::newRow("odd") << quint32(5) << QByteArray("\0A\0B\0", 5);
        // All bits set is how QDataStream writes a null string. This value is one lower, even, and
        // -2 when read as a signed number, so a signed comparison with the limit would let it
        // pass.
        QTest::newRow("just below the null count") << quint32(0xFFFFFFFE) << QByteArray();
    }

    void absurdCountClosesTheConnection() {
        QFETCH(quint32, count);
        QFETCH(QByteArray, payload);
        Link link;
        QVERIFY(link.open());
        link.takeCodes();
        // Everything goes out in one write, so the good message, the bad count and the tail can
        // reach the channel in a single read.
        link.launcher.sendRaw(CComm::EncodeMessage(QStringLiteral("BUTTON-SHORT")) + countBytes(count) +
                              payload + CComm::EncodeMessage(QStringLiteral("CHANGED-ACCOFF")));
        // Seen from the launcher's end: the channel has hung up.
        QTRY_COMPARE(link.launcher.toApp->state(), QLocalSocket::UnconnectedState);
        // The marker cannot be used on a closed connection, so the codes are read directly.
        // CMM_ACC_OFF in the list would mean that the tail had been handled.
        QCOMPARE(link.takeCodes(), QList<int>{CMM_BTN_SHORT});
    }

    void largestMessageIsAccepted() {
        Link link;
        QVERIFY(link.open());
        link.takeCodes();
        // Each character takes two bytes, so the text fills the limit exactly.
        link.launcher.send(QString(int(CComm::kMaxMessageBytes / 2), QLatin1Char('x')));
        // The text is no known message and gives no code. The marker that comes through after it
        // shows that the channel is still in step with the frames.
        QCOMPARE(link.codesUpToMarker(), QList<int>());
        QCOMPARE(link.launcher.toApp->state(), QLocalSocket::ConnectedState);
    }

    void serverIsForItsUserOnly() {
        Link link;
        QVERIFY(link.open());
        const QFileInfo socket(LauncherIsolation::socketFolder() + QStringLiteral("/MAPP"));
        QVERIFY(socket.exists());
        QVERIFY(socket.permissions() & QFile::WriteOwner);
        // Linux asks for write permission on the socket file before it lets a process connect, so
        // these bits decide who can reach the server.
        QVERIFY(!(socket.permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
    }

    void volumeOnTheWire() {
        Link link;
        QVERIFY(link.open());
        // The sending calls return 0 when the message went out and -1 when no launcher is
        // connected.
        QCOMPARE(link.comm->MakeVolumeMessage(3), 0);
        link.launcher.receive(1);
        // 0a is the length of 10 bytes, followed by V, O, L, - and 3 as two bytes each, high byte
        // first. The raw bytes are compared because decoding would use the same format and hide a
        // change on both sides.
        QCOMPARE(link.launcher.received.toHex(' '), QByteArray("00 00 00 0a 00 56 00 4f 00 4c 00 2d 00 33"));
    }

    void outgoingMessages() {
        Link link;
        QVERIFY(link.open());
        QCOMPARE(link.comm->MakeSoundMessage(61), 0);
        QCOMPARE(link.comm->MakeSoundMessage(113), 0);
        QCOMPARE(link.comm->MakeMicMessage(1), 0);
        QCOMPARE(link.comm->MakeMicMessage(0), 0);
        QCOMPARE(link.comm->MakeVolumeMessage(0), 0);
        QCOMPARE(link.comm->MakeSoundInactive(), 0);
        QCOMPARE(link.comm->SendMessage(QStringLiteral("LISTENING-ACCOFF-READY")), 0);
        // The check mark lies outside Latin-1, so the text survives only if it is sent as full
        // UTF-16.
        QCOMPARE(link.comm->SendMessage(QStringLiteral("Überprüfung ✓")), 0);
        const QStringList expected{
            "61.wav",       "113.wav", "MIC-1", "MIC-0", "VOL-0", "SOUND-INACTIVE", "LISTENING-ACCOFF-READY",
            "Überprüfung ✓"};
        // The order counts too: messages must arrive as they were sent.
        QCOMPARE(link.launcher.receive(expected.size()), expected);
    }

    void nothingIsSentBeforeTheLauncherConnects() {
        Link link;
        // The channel has reached "MLCH" but nobody has connected to "MAPP".
        QVERIFY(link.open(false));
        QCOMPARE(link.comm->MakeSoundMessage(61), -1);
        // A sound that could not be sent must not start the block that goes with a sound.
        QVERIFY(!g_Quenor.bEventBlock);
        QCOMPARE(link.comm->MakeVolumeMessage(3), -1);
        QCOMPARE(link.comm->MakeMicMessage(1), -1);
        QCOMPARE(link.comm->MakeSoundInactive(), -1);
        QCOMPARE(link.comm->SetCmdFormat(0), -1);
        // Likewise the retry timer stays off, or a later tick would send a format command that had
        // been reported as failed.
        QVERIFY(!timerOf(link.comm.get(), "pFormatTimer")->isActive());
        QCOMPARE(link.comm->SendMessage(QStringLiteral("EMC-CHECKSD")), -1);

        // Incoming messages are handled all the same.
        link.takeCodes();
        // The two directions are separate sockets, so hearing the launcher does not depend on
        // being able to send.
        link.launcher.send(QStringLiteral("BUTTON-SHORT"));
        QVERIFY(link.waitCodes(1));
        QCOMPARE(link.takeCodes(), QList<int>{CMM_BTN_SHORT});

        // The dropped messages are not delivered late.
        QVERIFY(link.launcher.connectToApplication());
        QVERIFY(link.waitCodes(1));
        QCOMPARE(link.takeCodes(), QList<int>{CMM_READY});
        QCOMPARE(link.comm->SendMessage(QStringLiteral("EMC-CHECKSD")), 0);
        // The list holds this one message alone; anything queued from the failed calls would stand
        // before it.
        QCOMPARE(link.launcher.receive(1), QStringList{"EMC-CHECKSD"});
    }

    void laterConnectionReplacesTheFirst() {
        Link link;
        QVERIFY(link.open());
        QLocalSocket second;
        second.connectToServer(QStringLiteral("MAPP"));
        QVERIFY(second.waitForConnected(2000));
        // Two codes, because the one from open() has not been taken.
        QVERIFY(link.waitCodes(2));
        // The additional parentheses keep the macro from splitting the list at its comma.
        QCOMPARE(link.takeCodes(), (QList<int>{CMM_READY, CMM_READY}));
        QCOMPARE(link.comm->SendMessage(QStringLiteral("END-PLAYER")), 0);
        QVERIFY(second.bytesAvailable() > 0 || second.waitForReadyRead(2000));
        QCOMPARE(second.readAll(), CComm::EncodeMessage(QStringLiteral("END-PLAYER")));
        // The channel closes the connection it replaced, so only one launcher is served at a time.
        QTRY_COMPARE(link.launcher.fromApp.state(), QLocalSocket::UnconnectedState);
    }

    void formatCommand_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("launcherStarts");
        QTest::addColumn<QStringList>("sent");

        QTest::newRow("mode 0, answered") << 0 << true << QStringList{"ALWAYS-FORMAT"};
        // The text appears twice without an answer: the command itself and a single repetition by
        // the timer.
        QTest::newRow("mode 0, no answer") << 0 << false << QStringList{"ALWAYS-FORMAT", "ALWAYS-FORMAT"};
        QTest::newRow("mode 1, answered") << 1 << true << QStringList{"PARKING-FORMAT"};
        QTest::newRow("mode 1, no answer") << 1 << false << QStringList{"PARKING-FORMAT", "PARKING-FORMAT"};
        // Mode 2 sends the same text as mode 1.
        QTest::newRow("mode 2, no answer") << 2 << false << QStringList{"PARKING-FORMAT", "PARKING-FORMAT"};
        // Modes outside 0 to 2 send nothing and start no timer.
        QTest::newRow("mode 3") << 3 << false << QStringList{};
        QTest::newRow("mode -1") << -1 << false << QStringList{};
    }

    void formatCommand() {
        QFETCH(int, mode);
        QFETCH(bool, launcherStarts);
        QFETCH(QStringList, sent);
        Link link;
        QVERIFY(link.open());
        link.takeCodes();
        QTimer* retry = timerOf(link.comm.get(), "pFormatTimer");
        QVERIFY(retry);

        link.comm->SetCmdFormat(mode);
        if (sent.isEmpty()) {
            QVERIFY(!retry->isActive());
        } else {
            QVERIFY(retry->isActive());
            QCOMPARE(retry->interval(), 1000);
        }
        // The launcher's START-FORMAT is the answer that stops the retry.
        if (launcherStarts) {
            link.launcher.send(QStringLiteral("START-FORMAT"));
            QVERIFY(link.waitCodes(1));
            QCOMPARE(link.takeCodes(), QList<int>{CMM_FORMAT_START});
            QVERIFY(!retry->isActive());
        } else if (retry->isActive()) {
            QVERIFY(fireStarted(retry, 1000));
            QVERIFY(!retry->isActive());
        }
        // Whatever happens next, there is no third send.
        if (retry->isActive())
            expire(retry);
        // END closes the list. A send too many would take a place before it and break the
        // comparison; for a mode that sends nothing, END is all that arrives.
        link.comm->SendMessage(QStringLiteral("END"));
        QCOMPARE(link.launcher.receive(sent.size() + 1), sent + QStringList{"END"});
    }

    void soundBlocksImpactsForTwoSeconds() {
        Link link;
        QVERIFY(link.open());
        QTimer* block = timerOf(link.comm.get(), "pBlockTimer");
        QVERIFY(block);
        QVERIFY(!g_Quenor.bEventBlock);

        link.comm->MakeSoundMessage(61);
        QVERIFY(g_Quenor.bEventBlock);
        QVERIFY(block->isActive());
        QCOMPARE(block->interval(), 2000);

        // A second request restarts the two seconds: the first block is cut
        // down to a moment, the second runs two seconds again.
        block->start(50);
        link.comm->MakeSoundMessage(113);
        // The interval was just set to 50, so reading 2000 again shows that the second request
        // restarted the timer.
        QCOMPARE(block->interval(), 2000);
        // Half the time is left as slack for a slow machine, while the shortened 50 could not
        // pass.
        QVERIFY(block->remainingTime() > 1000);
        QVERIFY(g_Quenor.bEventBlock);

        // Other messages do not touch the block.
        expire(block);
        // The timer's slot must both lift the block and stop the timer.
        QVERIFY(!g_Quenor.bEventBlock);
        QVERIFY(!block->isActive());
        link.comm->MakeVolumeMessage(2);
        link.comm->SendMessage(QStringLiteral("EMC-CHECKSD"));
        QVERIFY(!g_Quenor.bEventBlock);
        QCOMPARE(link.launcher.receive(4), (QStringList{"61.wav", "113.wav", "VOL-2", "EMC-CHECKSD"}));
    }

    void duringShutdownOnlyIgnitionOnActsAndReboots() {
        Link link;
        QVERIFY(link.open());
        link.takeCodes();
        g_SystemFn.bSystemDestory = true;
        link.launcher.send(QStringLiteral("BUTTON-SHORT"));
        link.launcher.send(QStringLiteral("CHANGED-ACCOFF"));
        link.launcher.send(QStringLiteral("SHUTDOWN"));
        QVERIFY(!g_SystemFn.bSystemReboot);

        // The messages are handled in order: by the time the ignition's
        // reboot is seen, the ones before it were, and did nothing.
        link.launcher.send(QStringLiteral("CHANGED-ACCON"));
        // The reboot comes through RebootAsked, which Link::open() has connected to SetReboot().
        QTRY_VERIFY(g_SystemFn.bSystemReboot);
        QTRY_COMPARE(m_root.commands(), QStringList{"reboot -f"});
        // None of the four messages gives a code, not even the ignition, which acts through the
        // reboot alone.
        QCOMPARE(link.takeCodes(), QList<int>());
        m_root.installStandIns();
    }

    // The board layer's forwarding calls reach the launcher once the channel is set.
    void boardLayerForwarding() {
        Link link;
        QVERIFY(link.open());
        // No channel is set yet, so this sound must not turn up; the expected list starts with
        // 62.wav.
        g_SystemFn.PlaySound(61, true);
        g_SystemFn.SetCommObject(link.comm.get());
        g_SystemFn.PlaySound(62, true);
        g_SystemFn.SetSpkVolume(2);
        g_SystemFn.SetMicVolume(0);
        g_SystemFn.SetSoundInActive();
        g_SystemFn.SetSendMessage(QStringLiteral("BATT-CUTOFF"));
        // The link deletes the channel when the case ends, while g_SystemFn lives on, so the
        // pointer is taken back first.
        g_SystemFn.pComm = nullptr;
        // The block reaches g_Quenor through EventBlockChanged, so a sound played by the board
        // layer blocks like one sent directly.
        QVERIFY(g_Quenor.bEventBlock);
        QCOMPARE(link.launcher.receive(5),
                 (QStringList{"62.wav", "VOL-2", "MIC-0", "SOUND-INACTIVE", "BATT-CUTOFF"}));
    }

    // After a bad frame closed the connection, or whenever the launcher's
    // side goes away, the application reaches "MLCH" again and hears the
    // launcher's next messages.
    void linkComesBack_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("odd count") << "odd count";
        QTest::newRow("oversized count") << "oversized count";
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("launcher closes the connection") << "close";
        QTest::newRow("launcher restarts its server") << "restart";
        QTest::newRow("launcher away for several attempts") << "away";
    }

    void linkComesBack() {
        QFETCH(QString, fault);
        Link link;
        QVERIFY(link.open());
        link.takeCodes();
        // Waits of 5 up to 40 milliseconds keep the reconnections well within the time the QTRY
        // macros allow.
        link.comm->SetReconnectDelays(5, 40);
        g_Log.bDebugMode = true;
        StdoutCapture out;
        QLocalSocket* const before = link.launcher.toApp;
        if (fault == "odd count") {
            link.launcher.sendRaw(countBytes(5) + QByteArray(8, 'A'));
        } else if (fault == "oversized count") {
            link.launcher.sendRaw(countBytes(CComm::kMaxMessageBytes + 2) + QByteArray(8, 'A'));
        } else if (fault == "garbage") {
            // The first four bytes, 7f 00 and the letters G and A, read as a count of 0x7F004741,
            // which is odd and larger than the 256 MiB refused above.
            link.launcher.sendRaw(QByteArray("\x7f\x00GARBAGE-GARBAGE", 17));
        } else if (fault == "close") {
            // The server goes on listening here, so the first new attempt can succeed.
            before->disconnectFromServer();
        } else {
            // Closing the server first means that an attempt made after the abort finds nobody
            // until listen() is called again.
            link.launcher.server.close();
            before->abort();
            if (fault == "away") {
                // Attempts fail while nobody listens; the wait grows to its bound.
                QTRY_COMPARE(link.comm->ReconnectDelay(), 40);
                // Longer than two waits at the bound, which leaves room for further failed
                // attempts; the wait must not grow past 40.
                QTest::qWait(100);
                QCOMPARE(link.comm->ReconnectDelay(), 40);
            }
            QVERIFY(link.launcher.listen());
        }
        // Nothing has prompted the channel: the new connection is its own doing.
        QTRY_VERIFY(link.launcher.server.hasPendingConnections());
        link.launcher.toApp = link.launcher.server.nextPendingConnection();
        QVERIFY(link.launcher.toApp != before);
        link.launcher.send(QStringLiteral("CHANGED-ACCOFF"));
        link.launcher.send(QStringLiteral("BUTTON-SHORT"));
        // The list is exact, so the reconnection itself must not report a code.
        QCOMPARE(link.codesUpToMarker(), (QList<int>{CMM_ACC_OFF, CMM_BTN_SHORT}));
        QVERIFY(out.text().contains("reconnecting in"));
        // A connection that succeeds resets the wait, so the next loss starts with quick attempts
        // again.
        QCOMPARE(link.comm->ReconnectDelay(), 5); // back to the first wait
        // Sending to the launcher was never affected.
        QCOMPARE(link.comm->SendMessage(QStringLiteral("EMC-CHECKSD")), 0);
        QCOMPARE(link.launcher.receive(1), QStringList{"EMC-CHECKSD"});
    }

    // A socket file left by an earlier run that ended without closing its
    // server does not keep the channel from listening.
    void staleServerNameIsRemoved() {
        const QByteArray file = QFile::encodeName(LauncherIsolation::socketFolder() + "/MAPP");
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, file.constData(), size_t(file.size()));
        // Binding creates the file, and closing the descriptor does not remove it. That is the
        // state a killed program leaves.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd); // the file stays, nobody listens
        QVERIFY(QFileInfo::exists(QFile::decodeName(file)));

        g_Log.bDebugMode = true;
        // Capturing begins before the link is made, since the channel starts its server while it
        // is constructed.
        StdoutCapture out;
        Link link;
        // This includes the launcher's connection to "MAPP", so the name leads to the new server
        // and not to the old file.
        QVERIFY(link.open());
        QVERIFY(!out.text().contains("Unable to start the server"));
        QCOMPARE(link.comm->SendMessage(QStringLiteral("EMC-CHECKSD")), 0);
        QCOMPARE(link.launcher.receive(1), QStringList{"EMC-CHECKSD"});
    }

    // A "MAPP" held by a live server (another run of ours, or another user's)
    // is tried again until it is free; the launcher's messages are heard all
    // the while, and once the name is free the launcher connects.
    void serverNameTakenThenFreed_data() {
        QTest::addColumn<bool>("otherUser");
        QTest::newRow("our user's server") << false;
        QTest::newRow("another user's server") << true;
    }
    void serverNameTakenThenFreed() {
        QFETCH(bool, otherUser);
        // Both holders are declared outside the branch, so the one in use keeps the name until it
        // is released below.
        QLocalServer squatter;
        OtherUser other;
        if (otherUser) {
            if (geteuid() != 0)
                QSKIP("needs root to run a server as another user");
            OpenFolderForOthers open;
            const QByteArray file = socketFile("MAPP");
            // The child's exit code carries its result: 1 if it could not take the name, 0 if it
            // held it until told to finish.
            QVERIFY(other.start([&file](OtherUser& self) {
                const int fd = listenOn(file);
                if (fd < 0)
                    return 1;
                self.ready();
                // The bound ends the child even if the test fails to release it.
                self.waitFinish(20000);
                ::close(fd);
                ::unlink(file.constData());
                return 0;
            }));
            // The name has to be held before the channel is made, or the channel would get it
            // first.
            QVERIFY(other.waitReady(5000));
        } else {
            QVERIFY(squatter.listen(QStringLiteral("MAPP")));
        }
        FakeLauncher launcher;
        QVERIFY(launcher.listen());
        g_Log.bDebugMode = true;
        StdoutCapture out;
        CComm comm;
        comm.SetReconnectDelays(5, 40);
        QSignalSpy codes(&comm, &CComm::NotifyAction);
        // Nobody can be connected while the channel has no server.
        QCOMPARE(comm.SendMessage(QStringLiteral("EMC-CHECKSD")), -1);
        QVERIFY(launcher.acceptApplication());
        launcher.send(QStringLiteral("BUTTON-SHORT"));
        QTRY_COMPARE(codes.count(), 1);
        QCOMPARE(codes.takeFirst().at(0).toInt(), int(CMM_BTN_SHORT));
        // Still trying after several attempts, the wait at its bound.
        QTimer* retry = timerOf(&comm, "pListenTimer");
        // An interval at the bound shows that several attempts have failed and each led to
        // another.
        QTRY_COMPARE(retry->interval(), 40);
        QVERIFY(retry->isActive());

        if (otherUser) {
            other.finish();
            // Waiting here also processes events, so the channel may already try again before the
            // child is reaped.
            QCOMPARE(other.wait(5000), 0);
        } else {
            squatter.close();
        }
        // Each try fails until the channel's timer has taken the freed name, so the connection is
        // attempted repeatedly with events running in between.
        QTRY_VERIFY(launcher.connectToApplication());
        QTRY_COMPARE(codes.count(), 1);
        // The earlier code was taken from the spy, so this is the first one since: the launcher
        // has arrived.
        QCOMPARE(codes.takeFirst().at(0).toInt(), int(CMM_READY));
        QCOMPARE(comm.SendMessage(QStringLiteral("EMC-CHECKSD")), 0);
        QCOMPARE(launcher.receive(1), QStringList{"EMC-CHECKSD"});
        const QByteArray trace = out.text();
        QVERIFY(trace.contains("Unable to start the server"));
        QVERIFY(trace.contains("held by a live server"));
        QVERIFY(trace.count("trying again") >= 3);
        QVERIFY(trace.contains("server MAPP started"));
    }

    // A process of another user that reaches our server (its file opened to
    // others here, as a careless card or folder could leave it) is refused by
    // its credentials and hears nothing; the launcher connects afterwards.
    void peerOfAnotherUserIsRefusedOnOurServer() {
        if (geteuid() != 0)
            QSKIP("needs root to run a peer as another user");
        Link link;
        QVERIFY(link.open(false));
        link.takeCodes();
        g_Log.bDebugMode = true;
        StdoutCapture out;
        OpenFolderForOthers open;
        const QByteArray file = socketFile("MAPP");
        // Both the folder and the file must be opened. Otherwise the system would turn the peer
        // away and the channel's own check would not be reached.
        QCOMPARE(::chmod(file.constData(), 0666), 0);
        OtherUser other;
        // Exit code 1 means that the peer could not connect at all, and 2 that it was sent
        // something or was not dropped in time.
        QVERIFY(other.start([&file](OtherUser&) {
            const int fd = connectTo(file);
            if (fd < 0)
                return 1;
            // Refused: the connection ends without a byte for us.
            return closedWithoutData(fd, 5000) ? 0 : 2;
        }));
        // The channel accepts and refuses in this thread's event loop, which wait() keeps running.
        // A plain blocking wait would leave the peer unanswered until its own time ran out.
        QCOMPARE(other.wait(10000), 0);
        QVERIFY(out.text().contains("refused a connection to MAPP from a peer of user 65534"));
        // A refused peer must not count as the launcher, or the application would take itself for
        // ready and start sending.
        QCOMPARE(link.takeCodes(), QList<int>{});
        QCOMPARE(link.comm->SendMessage(QStringLiteral("EMC-CHECKSD")), -1);

        QVERIFY(link.launcher.connectToApplication());
        QVERIFY(link.waitCodes(1));
        QCOMPARE(link.takeCodes(), QList<int>{CMM_READY});
        QCOMPARE(link.comm->SendMessage(QStringLiteral("EMC-CHECKSD")), 0);
        QCOMPARE(link.launcher.receive(1), QStringList{"EMC-CHECKSD"});
    }

    // A server of another user under the launcher's name is dropped before
    // anything it sends is obeyed; the real launcher is reached once it serves.
    void serverOfAnotherUserIsRefused() {
        if (geteuid() != 0)
            QSKIP("needs root to run a server as another user");
        // Stays open to the end of the test, so the child can also remove its file and leave the
        // name free for the real launcher.
        OpenFolderForOthers open;
        const QByteArray file = socketFile("MLCH");
        OtherUser other;
        // The exit code tells where it stopped: 1 no server, 2 no connection from the channel, 3
        // not dropped.
        QVERIFY(other.start([&file](OtherUser& self) {
            const int fd = listenOn(file);
            if (fd < 0)
                return 1;
            self.ready();
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                return 2;
            const int client = ::accept(fd, nullptr, nullptr);
            // A real command with a code of its own, so obeying it would show in the spy.
            const QByteArray command = CComm::EncodeMessage(QStringLiteral("CHANGED-ACCOFF"));
            ::send(client, command.constData(), size_t(command.size()), MSG_NOSIGNAL);
            const bool dropped = closedWithoutData(client, 5000);
            ::close(fd);
            ::unlink(file.constData());
            return dropped ? 0 : 3;
        }));
        QVERIFY(other.waitReady(5000));

        g_Log.bDebugMode = true;
        StdoutCapture out;
        // Made only after the child is ready, so that the first server it finds is the foreign
        // one.
        CComm comm;
        comm.SetReconnectDelays(5, 40);
        QSignalSpy codes(&comm, &CComm::NotifyAction);
        QCOMPARE(other.wait(10000), 0);
        QVERIFY(out.text().contains("refused the server MLCH of a peer of user 65534"));

        FakeLauncher launcher;
        // The child has been reaped by now, so its server is gone.
        QVERIFY(launcher.listen());
        QTRY_VERIFY(launcher.server.hasPendingConnections());
        launcher.toApp = launcher.server.nextPendingConnection();
        launcher.send(QStringLiteral("BUTTON-SHORT"));
        // Exactly one code, and the right one: the foreign server's command would have been
        // counted before it.
        QTRY_COMPARE(codes.count(), 1);
        QCOMPARE(codes.at(0).at(0).toInt(), int(CMM_BTN_SHORT));
    }

    void launcherServerMissing() {
        g_Log.bDebugMode = true;
        std::unique_ptr<CComm> comm;
        {
            // The message is printed during construction, so the capture must exist before the
            // channel; the braces end it straight afterwards.
            StdoutCapture out;
            comm.reset(new CComm);
            QVERIFY(out.text().contains("App :: Communication Error!"));
        }
        // Sending still works once the launcher connects.
        QSignalSpy codes(comm.get(), &CComm::NotifyAction);
        FakeLauncher launcher;
        // Sending needs only the launcher's connection to "MAPP", so it works although "MLCH" was
        // missing at the start.
        QVERIFY(launcher.connectToApplication());
        QTRY_COMPARE(codes.count(), 1);
        QCOMPARE(comm->MakeSoundMessage(78), 0);
        QCOMPARE(launcher.receive(1), QStringList{"78.wav"});
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it.
LAUNCHER_TEST_MAIN(TestComm)
#include "test_comm.moc"
