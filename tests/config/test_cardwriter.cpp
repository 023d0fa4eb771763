// The card writer's whole-file replace when one of its calls fails, as a
// full or pulled card makes it fail: the write, the sync, the close or the
// rename. Each failure keeps the old file byte for byte, leaves no file
// aside and is reported; the calls are the C library's, failed here by
// this program's own definitions in front of them. On FAT, which the
// program's statfs reports when asked to, the file is rewritten in place.
#include "config/cardfile.h"
#include "testroot.h"

#include <QtTest>

#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// The call to fail next, by name; empty: none.
QByteArray g_fail;
// Whether statfs reports the card as FAT; the renames made.
bool g_fat = false;
int g_renames = 0;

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
int ftruncate(int fd, off_t size) {
    static const auto next = real<int (*)(int, off_t)>("ftruncate");
    return failing("ftruncate") ? -1 : next(fd, size);
}
int rename(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    ++g_renames;
    return failing("rename") ? -1 : next(from, to);
}
int statfs(const char* path, struct statfs* fs) {
    static const auto next = real<int (*)(const char*, struct statfs*)>("statfs");
    const int r = next(path, fs);
    if (r == 0 && g_fat)
        fs->f_type = 0x4d44;
    return r;
}
}

class TestCardWriter : public QObject {
    Q_OBJECT
    TestRoot m_root;

private slots:
    void init() { m_root.clearCard(); }
    void cleanup() {
        g_fail.clear();
        g_fat = false;
    }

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

    // On FAT the file keeps its place on the card (the same inode here,
    // the same entry and clusters there), whether it grows, shrinks or is
    // new; a full card fails a growing file before its bytes changed.
    void onFatTheFileIsRewrittenInPlace_data() {
        QTest::addColumn<QByteArray>("before"); // empty: no file yet
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QByteArray>("call"); // the call that fails
        QTest::newRow("same length") << QByteArray("Acc Trigger Level : 4\n") << QByteArray("Acc Trigger Level : 1\n")
                                     << QByteArray();
        QTest::newRow("shorter") << QByteArray("Acc Trigger Level : 4\nLCD Off : 3\n")
                                 << QByteArray("Acc Trigger Level : 1\n") << QByteArray();
        QTest::newRow("longer") << QByteArray("Acc Trigger Level : 4\n")
                                << QByteArray("Acc Trigger Level : 1\nLCD Off : 3\n") << QByteArray();
        QTest::newRow("new") << QByteArray() << QByteArray("Acc Trigger Level : 1\n") << QByteArray();
        QTest::newRow("longer, card full") << QByteArray("Acc Trigger Level : 4\n")
                                           << QByteArray("Acc Trigger Level : 1\nLCD Off : 3\n")
                                           << QByteArray("ftruncate");
    }
    void onFatTheFileIsRewrittenInPlace() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QByteArray, call);
        const QString file = QStringLiteral("/mnt/extsd/setup.cfg");
        struct stat old {};
        if (!before.isEmpty()) {
            m_root.write(file, before);
            QCOMPARE(::stat(m_root.path(file).toLocal8Bit().constData(), &old), 0);
        }
        g_fat = true;
        g_renames = 0;
        g_fail = call;
        const bool written = cardfile::writeWhole(file, after);
        g_fail.clear();
        QCOMPARE(written, call.isEmpty());
        QCOMPARE(g_renames, 0);
        QCOMPARE(m_root.read(file), written ? after : before);
        QVERIFY(!m_root.exists(file + QStringLiteral(".new")));
        struct stat now {};
        QCOMPARE(::stat(m_root.path(file).toLocal8Bit().constData(), &now), 0);
        if (!before.isEmpty())
            QCOMPARE(now.st_ino, old.st_ino);
    }
};

QTEST_GUILESS_MAIN(TestCardWriter)
#include "test_cardwriter.moc"
