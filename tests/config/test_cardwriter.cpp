// The card writer's whole-file replace when one of its calls fails, as a
// full or pulled card makes it fail: the write, the sync, the close or the
// rename. Each failure keeps the old file byte for byte, leaves no file
// aside and is reported; the calls are the C library's, failed here by
// this program's own definitions in front of them.
#include "config/cardfile.h"
#include "testroot.h"

#include <QtTest>

#include <cerrno>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// The call to fail next, by name; empty: none.
QByteArray g_fail;

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool failing(const char* call) {
    if (g_fail != call)
        return false;
    errno = ENOSPC;
    return true;
}

} // namespace

extern "C" {
ssize_t write(int fd, const void* data, size_t size) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    return failing("write") ? -1 : next(fd, data, size);
}
int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    return failing("fsync") ? -1 : next(fd);
}
int close(int fd) {
    static const auto next = real<int (*)(int)>("close");
    // The descriptor is closed all the same, as the kernel does.
    const int r = next(fd);
    return failing("close") ? -1 : r;
}
int rename(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    return failing("rename") ? -1 : next(from, to);
}
}

class TestCardWriter : public QObject {
    Q_OBJECT
    TestRoot m_root;

private slots:
    void init() { m_root.clearCard(); }
    void cleanup() { g_fail.clear(); }

    void failedCallKeepsTheOldFile_data() {
        QTest::addColumn<QByteArray>("call");
        QTest::newRow("none") << QByteArray();
        QTest::newRow("write") << QByteArray("write");
        QTest::newRow("fsync") << QByteArray("fsync");
        QTest::newRow("close") << QByteArray("close");
        QTest::newRow("rename") << QByteArray("rename");
    }
    void failedCallKeepsTheOldFile() {
        QFETCH(QByteArray, call);
        const QString file = QStringLiteral("/mnt/extsd/setup.cfg");
        const QByteArray before = "Product Name            : DC-2CH\nAcc Trigger Level       : 4\n";
        const QByteArray after = "Product Name            : DC-2CH\nAcc Trigger Level       : 1\n";
        m_root.write(file, before);
        g_fail = call;
        const bool written = cardfile::writeWhole(file, after);
        g_fail.clear();
        QCOMPARE(written, call.isEmpty());
        QCOMPARE(m_root.read(file), call.isEmpty() ? after : before);
        QVERIFY(!m_root.exists(file + QStringLiteral(".new")));
    }
};

QTEST_GUILESS_MAIN(TestCardWriter)
#include "test_cardwriter.moc"
