// The ACC state at start-up from the launcher's segment, read in an IPC
// namespace of the test's own so that no other program's key 1234 is touched.
#include "config/log.h"
#include "sim/ipcnamespace.h"
#include "testroot.h"

#include <QtTest>

#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {
bool g_ownNamespace = false;
QString g_reason;

bool segmentExists() {
    return shmget(1234, 0, 0) >= 0;
}

void putSegment(const char* text) {
    const int id = shmget(1234, 4, IPC_CREAT | 0600);
    QVERIFY(id >= 0);
    char* data = static_cast<char*>(shmat(id, nullptr, 0));
    std::memset(data, 0, 4);
    std::memcpy(data, text, std::min<size_t>(4, std::strlen(text)));
    shmdt(data);
}
} // namespace

class TestLogShm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!g_ownNamespace)
            QSKIP(qPrintable("no IPC namespace of our own: " + g_reason));
    }

    void segment_data() {
        QTest::addColumn<QByteArray>("text"); // null: no segment
        QTest::addColumn<bool>("acc");
        QTest::addColumn<int>("result");
        QTest::newRow("OFF") << QByteArray("OFF") << false << 0;
        QTest::newRow("ON") << QByteArray("ON") << true << 1;
        QTest::newRow("lower case") << QByteArray("off") << true << 1;
        QTest::newRow("no terminator") << QByteArray("OFFX") << true << 1;
        QTest::newRow("freshly created, empty") << QByteArray() << true << 1;
    }
    void segment() {
        QFETCH(QByteArray, text);
        QFETCH(bool, acc);
        QFETCH(int, result);
        if (!text.isNull())
            putSegment(text.constData());
        CLog log;
        QCOMPARE(log.GetSmAccStatus(), result);
        QCOMPARE(log.bACC, acc);
        // The segment is consumed by the reading.
        QVERIFY(!segmentExists());
    }

    // The launcher's segment, made before us with any mode, is read as it
    // is: "OFF" parks the camera.
    void launcherSegmentIsRead_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("open to everybody") << 0666;
        QTest::newRow("owner only") << 0600;
    }
    void launcherSegmentIsRead() {
        QFETCH(int, mode);
        const int id = shmget(1234, 4, IPC_CREAT | IPC_EXCL | mode);
        QVERIFY(id >= 0);
        char* data = static_cast<char*>(shmat(id, nullptr, 0));
        std::memcpy(data, "OFF", 4);
        shmdt(data);
        CLog log;
        QCOMPARE(log.GetSmAccStatus(), 0);
        QVERIFY(!log.bACC);
        QVERIFY(!segmentExists());
    }

    // Our own segment too small to hold the word is replaced, not read.
    void tooSmallIsNotBelieved() {
        const int id = shmget(1234, 2, IPC_CREAT | IPC_EXCL | 0600);
        QVERIFY(id >= 0);
        char* data = static_cast<char*>(shmat(id, nullptr, 0));
        std::memcpy(data, "OF", 2);
        shmdt(data);
        CLog log;
        QCOMPARE(log.GetSmAccStatus(), 1);
        QVERIFY(log.bACC);
        QVERIFY(!segmentExists());
    }

    // Another user's "OFF" does not park the camera, and the segment is left
    // as it was, with the reason traced.
    void anotherUsersSegmentIsLeftAlone() {
        if (geteuid() != 0)
            QSKIP("needs root to plant a segment of another user");
        const int id = shmget(1234, 4, IPC_CREAT | IPC_EXCL | 0666);
        QVERIFY(id >= 0);
        char* data = static_cast<char*>(shmat(id, nullptr, 0));
        std::memcpy(data, "OFF", 4);
        shmid_ds info{};
        QCOMPARE(shmctl(id, IPC_STAT, &info), 0);
        info.shm_perm.uid = 12345;
        QCOMPARE(shmctl(id, IPC_SET, &info), 0);
        CLog log;
        g_Log.bDebugMode = true;
        QByteArray trace;
        {
            StdoutCapture out;
            QCOMPARE(log.GetSmAccStatus(), -1); // not read: ACC stays on
            trace = out.text();
        }
        g_Log.bDebugMode = false;
        QVERIFY(log.bACC);
        QVERIFY(trace.contains("ACC segment owned by user 12345: not used"));
        QCOMPARE(shmget(1234, 0, 0), id);
        QCOMPARE(QByteArray(data, 3), QByteArray("OFF"));
        shmdt(data);
        shmctl(id, IPC_RMID, nullptr);
    }
};

int main(int argc, char* argv[]) {
    g_ownNamespace = sim::enterOwnIpcNamespace(&g_reason);
    QCoreApplication app(argc, argv);
    TestLogShm test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_logshm.moc"
