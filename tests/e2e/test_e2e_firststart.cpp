// The real dashcam binary on a fresh simulated card: what it leaves on the
// card and in the board's flash at its first and second start.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "testroot.h"

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestE2eFirstStart : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;

    // Starts dashcam, waits until its start-up reads and writes are done, ends it.
    // Without the debug switch the backup, the last file written, marks the
    // end; with it, the trace line that closes the loaded setup lines.
    QByteArray runOnce(bool debug) {
        QFile::remove(m_root.filePath("mnt/extsd/setup_bak.cfg"));
        if (debug)
            QFile(m_root.filePath("mnt/extsd/AppDebugMode.dat")).open(QIODevice::WriteOnly);
        else
            QFile::remove(m_root.filePath("mnt/extsd/AppDebugMode.dat"));
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DASHCAM_ROOT", m_root.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TMPDIR", m_root.filePath("tmp"));
        env.insert("XDG_RUNTIME_DIR", m_root.filePath("tmp"));
        app.setProcessEnvironment(env);
        app.start(DASHCAM_BINARY, QStringList());
        if (!app.waitForStarted())
            qFatal("cannot start %s", DASHCAM_BINARY);
        QByteArray out;
        const bool written = QTest::qWaitFor(
            [&] {
                out += app.readAllStandardOutput();
                return debug ? out.contains("=====================================")
                             : QFile::exists(m_root.filePath("mnt/extsd/setup_bak.cfg"));
            },
            20000);
        app.terminate();
        app.waitForFinished(5000);
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
        if (!written)
            qWarning("dashcam did not write its start-up files");
        return out + app.readAllStandardOutput();
    }

private slots:
    void initTestCase() {
        QDir root(m_root.path());
        root.mkpath("mnt/extsd");
        root.mkpath("data");
        root.mkpath("system/app");
        root.mkpath("tmp");
        QFile version(m_root.filePath("system/app/Version"));
        QVERIFY(version.open(QIODevice::WriteOnly));
        version.write("SW=2.0.3\nREV=17\nHW=1.1\nPRODUCT=DC-2CH\nEXTRA=KR\n");
    }

    void firstStart() {
        const QByteArray out = runOnce(false);
        const QByteArray expected = defaultSetupFile("DC-2CH", "V1.1", "V2.0.3");
        QCOMPARE(readFile(m_root.filePath("mnt/extsd/setup.cfg")), expected);
        QCOMPARE(readFile(m_root.filePath("mnt/extsd/setup_bak.cfg")), expected);
        const QByteArray log = readFile(m_root.filePath("mnt/extsd/system_info1.bin"));
        QCOMPARE(log.size(), 2 + 27);
        QVERIFY(log.startsWith("1\nBT     20"));
        QVERIFY(!QFile::exists(m_root.filePath("mnt/extsd/system_info2.bin")));
        const QByteArray firstBoot = readFile(m_root.filePath("data/FirstTime.bin"));
        QVERIFY(QRegularExpression("^\\d{4}\\.\\d{1,2}\\.\\d{1,2}\\.\\d{1,2}\\.\\d{1,2}$")
                    .match(QString::fromLatin1(firstBoot))
                    .hasMatch());
        // Without the debug switch nothing is traced.
        QVERIFY2(!out.contains("\033["), out.constData());
    }

    void secondStartAddsOneRecord() {
        const QByteArray setup = readFile(m_root.filePath("mnt/extsd/setup.cfg"));
        const QByteArray firstBoot = readFile(m_root.filePath("data/FirstTime.bin"));
        const QByteArray before = readFile(m_root.filePath("mnt/extsd/system_info1.bin"));
        const QByteArray out = runOnce(true);
        const QByteArray after = readFile(m_root.filePath("mnt/extsd/system_info1.bin"));
        QCOMPARE(after.size(), before.size() + 27);
        QVERIFY(after.startsWith(before));
        QCOMPARE(readFile(m_root.filePath("mnt/extsd/setup.cfg")), setup);
        QCOMPARE(readFile(m_root.filePath("data/FirstTime.bin")), firstBoot);
        // With the debug switch the trace shows the version texts and the loaded lines.
        QVERIFY2(out.contains("\033[33m 0-V2.0.3 \033[0m \r\n"), out.constData());
        QVERIFY(out.contains("\033[32m Acc Trigger Level       : 3 \033[0m \r\n"));
    }
};

QTEST_GUILESS_MAIN(TestE2eFirstStart)
#include "test_e2e_firststart.moc"
