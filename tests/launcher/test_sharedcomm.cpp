// The button segment: the listener on its worker thread against a launcher
// played by the test through a real System V segment, in an IPC namespace of
// this program's own.
#include "isolation.h"

#include "board/system.h"
#include "launcher/comm.h"
#include "launcher/segment.h"
#include "launcher/sharedcomm.h"

#include <QThread>
#include <QtTest>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr key_t kButtonKey = 2018;
constexpr size_t kButtonSize = 36;

// The launcher's side of the segment: creates or opens it, writes the text,
// then raises the flag.
class ButtonSegment {
public:
    ButtonSegment() {
        m_id = shmget(kButtonKey, kButtonSize, IPC_CREAT | 0600);
        if (m_id >= 0) {
            void* at = shmat(m_id, nullptr, 0);
            if (at != reinterpret_cast<void*>(-1))
                m_base = static_cast<char*>(at);
        }
    }
    ~ButtonSegment() {
        if (m_base)
            shmdt(m_base);
    }
    bool ok() const { return m_base != nullptr; }

    void post(const QByteArray& text, int32_t flag = 1) {
        std::memset(m_base + 4, 0, 32);
        std::memcpy(m_base + 4, text.constData(), size_t(qMin(text.size(), 32)));
        __atomic_store_n(reinterpret_cast<int32_t*>(m_base), flag, __ATOMIC_RELEASE);
    }
    int32_t flag() const { return __atomic_load_n(reinterpret_cast<int32_t*>(m_base), __ATOMIC_ACQUIRE); }
    void* base() const { return m_base; }

private:
    int m_id = -1;
    char* m_base = nullptr;
};

bool segmentExists() {
    return shmget(kButtonKey, kButtonSize, 0) >= 0;
}

// The listener as the main window runs it: its own thread, a queued signal
// to an object on this thread.
class Listener {
public:
    explicit Listener(int pollMs) {
        comm.SetPollInterval(pollMs);
        comm.moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, &comm, &CSharedComm::RunListen);
        QObject::connect(&comm, &CSharedComm::NotifyAction, &receiver, [this](int code) { codes << code; });
        thread.start(QThread::LowestPriority);
    }
    ~Listener() { stop(); }

    // A shutdown ends the loop; the listener removes the segment on its way out.
    void stop() {
        if (!thread.isRunning())
            return;
        g_SystemFn.bSystemDestory = true;
        thread.quit();
        thread.wait();
        g_SystemFn.bSystemDestory = false;
    }

    QThread thread;
    CSharedComm comm;
    QObject receiver;
    QList<int> codes;
};

} // namespace

class TestSharedComm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!LauncherIsolation::failure().isEmpty())
            QSKIP(qPrintable(LauncherIsolation::failure()));
    }

    void init() { QVERIFY(!segmentExists()); }

    void messages_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<int>("flagAfter");

        QTest::newRow("short press") << QByteArray("BUTTON-SHORT") << 1 << QList<int>{CMM_BTN_SHORT} << 0;
        QTest::newRow("long press is only acknowledged")
            << QByteArray("BUTTON-LONG") << 1 << QList<int>{} << 0;
        QTest::newRow("lower case") << QByteArray("button-short") << 1 << QList<int>{} << 0;
        QTest::newRow("flag 2 is left alone") << QByteArray("BUTTON-SHORT") << 2 << QList<int>{} << 2;
        QTest::newRow("flag -1 is left alone") << QByteArray("BUTTON-SHORT") << -1 << QList<int>{} << -1;
        QTest::newRow("32 bytes without a terminator")
            << QByteArray("BUTTON-SHORTBUTTON-SHORTBUTTON-S") << 1 << QList<int>{} << 0;
        QTest::newRow("short press and more text") << QByteArray("BUTTON-SHORTX") << 1 << QList<int>{} << 0;
    }

    // One look at the segment, as the listener's loop takes it.
    void messages() {
        QFETCH(QByteArray, text);
        QFETCH(int, flag);
        QFETCH(QList<int>, codes);
        QFETCH(int, flagAfter);
        ButtonSegment launcher;
        QVERIFY(launcher.ok());
        launcher.post(text, flag);

        CSharedComm comm;
        QList<int> seen;
        connect(&comm, &CSharedComm::NotifyAction, &comm, [&seen](int code) { seen << code; });
        QCOMPARE(comm.TakeMessage(launcher.base()), flagAfter == 0);
        QCOMPARE(launcher.flag(), flagAfter);
        QCOMPARE(seen, codes);
        shmctl(shmget(kButtonKey, kButtonSize, 0), IPC_RMID, nullptr);
    }

    // Every look after a message is taken sees a fresh one only when the flag
    // is raised again.
    void pressesAfterEachOther() {
        Listener listener(10);
        QTRY_VERIFY(segmentExists());
        ButtonSegment launcher;
        QVERIFY(launcher.ok());
        for (int i = 0; i < 3; ++i) {
            launcher.post("BUTTON-SHORT");
            QTRY_COMPARE(launcher.flag(), 0);
        }
        QTRY_COMPARE(listener.codes, (QList<int>{CMM_BTN_SHORT, CMM_BTN_SHORT, CMM_BTN_SHORT}));
        // A fourth press is reported before its flag is cleared: once the flag
        // is down, every report of the looks before it has been sent too.
        launcher.post("BUTTON-SHORT");
        QTRY_COMPARE(launcher.flag(), 0);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(listener.codes.size(), 4);
    }

    void noLoopAfterAShutdownBegan() {
        g_SystemFn.bSystemReboot = true;
        CSharedComm comm;
        comm.SetPollInterval(10);
        comm.RunListen(); // returns at once and removes what it created
        g_SystemFn.bSystemReboot = false;
        QVERIFY(!segmentExists());
    }

    void segmentIsOwnerOnly() {
        Listener listener(10);
        QTRY_VERIFY(segmentExists());
        shmid_ds info;
        QCOMPARE(shmctl(shmget(kButtonKey, kButtonSize, 0), IPC_STAT, &info), 0);
        QCOMPARE(int(info.shm_perm.mode & 0777), 0600);
        QCOMPARE(int(info.shm_segsz), 36);
    }

    // A segment under the key that is not ours (another owner, open to
    // others, another size) is never used as it is: it is replaced by an
    // owner-only one, so what was posted in it is not taken, and presses
    // through the new segment still arrive.
    void foreignSegmentIsReplaced_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("owner"); // -1: this user
        QTest::newRow("open to everybody") << 36 << 0666 << -1;
        QTest::newRow("readable by the group") << 36 << 0640 << -1;
        QTest::newRow("four bytes") << 4 << 0600 << -1;
        QTest::newRow("larger") << 64 << 0600 << -1;
        if (geteuid() == 0)
            QTest::newRow("another user's") << 36 << 0600 << 12345;
    }

    void foreignSegmentIsReplaced() {
        QFETCH(int, size);
        QFETCH(int, mode);
        QFETCH(int, owner);
        const int foreign = shmget(kButtonKey, size_t(size), IPC_CREAT | IPC_EXCL | mode);
        QVERIFY(foreign >= 0);
        if (owner >= 0) {
            shmid_ds info{};
            QCOMPARE(shmctl(foreign, IPC_STAT, &info), 0);
            info.shm_perm.uid = uid_t(owner);
            QCOMPARE(shmctl(foreign, IPC_SET, &info), 0);
        }
        // A press planted in the foreign segment.
        char* planted = static_cast<char*>(shmat(foreign, nullptr, 0));
        QVERIFY(planted != reinterpret_cast<char*>(-1));
        if (size >= 36) {
            std::memcpy(planted + 4, "BUTTON-SHORT", 13);
            __atomic_store_n(reinterpret_cast<int32_t*>(planted), 1, __ATOMIC_RELEASE);
        }

        Listener listener(10);
        QTRY_VERIFY(shmget(kButtonKey, 0, 0) >= 0 && shmget(kButtonKey, 0, 0) != foreign);
        shmid_ds info{};
        QCOMPARE(shmctl(shmget(kButtonKey, 0, 0), IPC_STAT, &info), 0);
        QCOMPARE(int(info.shm_perm.mode & 0777), 0600);
        QCOMPARE(int(info.shm_segsz), 36);
        QCOMPARE(info.shm_perm.uid, geteuid());

        ButtonSegment launcher;
        QVERIFY(launcher.ok());
        launcher.post("BUTTON-SHORT");
        QTRY_COMPARE(launcher.flag(), 0);
        QTRY_COMPARE(listener.codes, QList<int>{CMM_BTN_SHORT});
        if (size >= 36)
            QCOMPARE(__atomic_load_n(reinterpret_cast<int32_t*>(planted), __ATOMIC_ACQUIRE), 1);
        shmdt(planted);
        listener.stop();
        QVERIFY(!segmentExists());
    }

    // A segment we may not remove is left alone and not used; the listener
    // keeps looking and takes up the key once it is free.
    void segmentNotOursToRemove() {
        if (geteuid() != 0)
            QSKIP("needs root to plant a segment of another user");
        const int foreign = shmget(kButtonKey, kButtonSize, IPC_CREAT | IPC_EXCL | 0666);
        QVERIFY(foreign >= 0);
        // As an unprivileged user the check can only refuse it.
        const pid_t child = fork();
        if (child == 0) {
            if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
                _exit(2);
            QString why;
            const int id = shmsegment::openOwn(kButtonKey, kButtonSize, true, &why);
            _exit(id < 0 && shmget(kButtonKey, 0, 0) == foreign ? 0 : 1);
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        shmctl(foreign, IPC_RMID, nullptr);
    }
};

LAUNCHER_TEST_MAIN(TestSharedComm)
#include "test_sharedcomm.moc"
