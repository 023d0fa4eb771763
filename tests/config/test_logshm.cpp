// The ACC state at start-up from the launcher's segment, read in an IPC
// namespace of the test's own so that no other program's key 1234 is touched.
#include "config/log.h"
#include "sim/ipcnamespace.h"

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

    // An "OFF" in a segment that is not the launcher's (open to others,
    // another user's, too small to hold the word) does not park the camera.
    void foreignSegmentIsNotBelieved_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("owner"); // -1: this user
        QTest::newRow("open to everybody") << 4 << 0666 << -1;
        QTest::newRow("two bytes") << 2 << 0600 << -1;
        if (geteuid() == 0)
            QTest::newRow("another user's") << 4 << 0600 << 12345;
    }
    void foreignSegmentIsNotBelieved() {
        QFETCH(int, size);
        QFETCH(int, mode);
        QFETCH(int, owner);
        const int id = shmget(1234, size_t(size), IPC_CREAT | IPC_EXCL | mode);
        QVERIFY(id >= 0);
        char* data = static_cast<char*>(shmat(id, nullptr, 0));
        std::memcpy(data, "OFF", size_t(qMin(size, 4)));
        shmdt(data);
        if (owner >= 0) {
            shmid_ds info{};
            QCOMPARE(shmctl(id, IPC_STAT, &info), 0);
            info.shm_perm.uid = uid_t(owner);
            QCOMPARE(shmctl(id, IPC_SET, &info), 0);
        }
        CLog log;
        QCOMPARE(log.GetSmAccStatus(), 1);
        QVERIFY(log.bACC);
        QVERIFY(!segmentExists());
    }
};

int main(int argc, char* argv[]) {
    g_ownNamespace = sim::enterOwnIpcNamespace(&g_reason);
    QCoreApplication app(argc, argv);
    TestLogShm test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_logshm.moc"
