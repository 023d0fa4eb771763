// The button segment: the listener on its worker thread against a launcher
// played by the test through a real System V segment, in an IPC namespace of
// this program's own.
#include "isolation.h"
#include "otheruser.h"
#include "testroot.h"

#include "config/log.h"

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

    // The segments we make are for our user only, unless the deployment
    // asks for the launcher's open mode.
    void createdSegmentMode_data() {
        QTest::addColumn<QByteArray>("setting"); // null: unset
        QTest::addColumn<int>("mode");
        QTest::newRow("unset") << QByteArray() << 0600;
        QTest::newRow("0666") << QByteArray("0666") << 0666;
        QTest::newRow("anything else") << QByteArray("0777") << 0600;
    }
    void createdSegmentMode() {
        QFETCH(QByteArray, setting);
        QFETCH(int, mode);
        if (setting.isNull())
            qunsetenv("DASHCAM_SEGMENT_MODE");
        else
            qputenv("DASHCAM_SEGMENT_MODE", setting);
        Listener listener(10);
        QTRY_VERIFY(segmentExists());
        qunsetenv("DASHCAM_SEGMENT_MODE");
        shmid_ds info;
        QCOMPARE(shmctl(shmget(kButtonKey, kButtonSize, 0), IPC_STAT, &info), 0);
        QCOMPARE(int(info.shm_perm.mode & 0777), mode);
        QCOMPARE(int(info.shm_segsz), 36);
    }

    // A segment the launcher made first (our user or root, any mode) is the
    // one used: a press posted in it before we started is taken from it, and
    // it is neither replaced nor changed.
    void launcherSegmentIsUsedAsItIs_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("open to everybody") << 0666;
        QTest::newRow("readable by the group") << 0640;
        QTest::newRow("owner only") << 0600;
    }
    void launcherSegmentIsUsedAsItIs() {
        QFETCH(int, mode);
        const int made = shmget(kButtonKey, kButtonSize, IPC_CREAT | IPC_EXCL | mode);
        QVERIFY(made >= 0);
        ButtonSegment launcher;
        QVERIFY(launcher.ok());
        launcher.post("BUTTON-SHORT");

        Listener listener(10);
        QTRY_COMPARE(launcher.flag(), 0);
        QTRY_COMPARE(listener.codes, QList<int>{CMM_BTN_SHORT});
        QCOMPARE(shmget(kButtonKey, 0, 0), made);
        shmid_ds info{};
        QCOMPARE(shmctl(made, IPC_STAT, &info), 0);
        QCOMPARE(int(info.shm_perm.mode & 0777), mode);
        listener.stop();
        QVERIFY(!segmentExists());
    }

    // Ours but of another size: replaced by one of the right size, and what
    // was posted in the old one is not taken.
    void wrongSizeIsReplaced_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("four bytes") << 4;
        QTest::newRow("larger") << 64;
    }
    void wrongSizeIsReplaced() {
        QFETCH(int, size);
        const int wrong = shmget(kButtonKey, size_t(size), IPC_CREAT | IPC_EXCL | 0600);
        QVERIFY(wrong >= 0);
        char* planted = static_cast<char*>(shmat(wrong, nullptr, 0));
        QVERIFY(planted != reinterpret_cast<char*>(-1));
        if (size >= 36) {
            std::memcpy(planted + 4, "BUTTON-SHORT", 13);
            __atomic_store_n(reinterpret_cast<int32_t*>(planted), 1, __ATOMIC_RELEASE);
        }
        Listener listener(10);
        QTRY_VERIFY(shmget(kButtonKey, 0, 0) >= 0 && shmget(kButtonKey, 0, 0) != wrong);
        shmid_ds info{};
        QCOMPARE(shmctl(shmget(kButtonKey, 0, 0), IPC_STAT, &info), 0);
        QCOMPARE(int(info.shm_segsz), 36);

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

    // Another user's segment under the key is refused with the reason, not
    // used and not deleted; the listener keeps looking and takes up the key
    // once that segment is gone.
    void anotherUsersSegmentIsRefused() {
        if (geteuid() != 0)
            QSKIP("needs root to plant a segment of another user");
        const int foreign = shmget(kButtonKey, kButtonSize, IPC_CREAT | IPC_EXCL | 0666);
        QVERIFY(foreign >= 0);
        shmid_ds info{};
        QCOMPARE(shmctl(foreign, IPC_STAT, &info), 0);
        info.shm_perm.uid = 12345;
        QCOMPARE(shmctl(foreign, IPC_SET, &info), 0);
        char* planted = static_cast<char*>(shmat(foreign, nullptr, 0));
        QVERIFY(planted != reinterpret_cast<char*>(-1));
        std::memcpy(planted + 4, "BUTTON-SHORT", 13);
        __atomic_store_n(reinterpret_cast<int32_t*>(planted), 1, __ATOMIC_RELEASE);

        QString why;
        QCOMPARE(shmsegment::openOwn(kButtonKey, kButtonSize, true, &why), -1);
        QCOMPARE(why, QStringLiteral("owned by user 12345: not used"));

        g_Log.bDebugMode = true;
        StdoutCapture out;
        Listener listener(10);
        QTRY_VERIFY(out.sofar().contains("button segment owned by user 12345: not used; trying again"));
        QCOMPARE(shmget(kButtonKey, 0, 0), foreign);
        QCOMPARE(__atomic_load_n(reinterpret_cast<int32_t*>(planted), __ATOMIC_ACQUIRE), 1);
        QCoreApplication::sendPostedEvents();
        QVERIFY(listener.codes.isEmpty());
        shmdt(planted);
        QCOMPARE(shmctl(foreign, IPC_RMID, nullptr), 0);
        QTRY_VERIFY(segmentExists());
        ButtonSegment launcher;
        QVERIFY(launcher.ok());
        launcher.post("BUTTON-SHORT");
        QTRY_COMPARE(listener.codes, QList<int>{CMM_BTN_SHORT});
        listener.stop();
        g_Log.bDebugMode = false;
        QVERIFY(!segmentExists());
    }

    // As an unprivileged application (a child switched to nobody): root's
    // segment, whatever its mode, is used as it is; a segment of a third user
    // is refused and stays.
    void ownerSeenByAnUnprivilegedApplication_data() {
        QTest::addColumn<int>("owner");
        QTest::addColumn<bool>("used");
        QTest::newRow("root's, open to everybody") << 0 << true;
        QTest::newRow("a third user's") << 12345 << false;
    }
    void ownerSeenByAnUnprivilegedApplication() {
        QFETCH(int, owner);
        QFETCH(bool, used);
        if (geteuid() != 0)
            QSKIP("needs root to switch a child to another user");
        const int made = shmget(kButtonKey, kButtonSize, IPC_CREAT | IPC_EXCL | 0666);
        QVERIFY(made >= 0);
        shmid_ds info{};
        QCOMPARE(shmctl(made, IPC_STAT, &info), 0);
        info.shm_perm.uid = uid_t(owner);
        QCOMPARE(shmctl(made, IPC_SET, &info), 0);
        OtherUser app;
        QVERIFY(app.start([made](OtherUser&) {
            QString why;
            const int id = shmsegment::openOwn(kButtonKey, kButtonSize, true, &why);
            return id == made ? 0 : (id < 0 ? 1 : 2);
        }));
        QCOMPARE(app.wait(10000), used ? 0 : 1);
        QCOMPARE(shmget(kButtonKey, 0, 0), made);
        shmctl(made, IPC_RMID, nullptr);
    }
};

LAUNCHER_TEST_MAIN(TestSharedComm)
#include "test_sharedcomm.moc"
