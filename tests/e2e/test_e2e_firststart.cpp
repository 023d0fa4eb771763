// The real dashcam binary on a fresh simulated card: what it leaves on the
// card and in the board's flash at its first and second start.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include "testroot.h"

class TestE2eFirstStart : public QObject {
    Q_OBJECT
    TestRoot m_root;

    // Starts dashcam, waits until its start-up reads and writes are done, ends it.
    // Without the debug switch the backup, the last file written, marks the
    // end; with it, the trace line that closes the loaded setup lines.
    QByteArray runOnce(bool debug) {
        m_root.remove("/mnt/extsd/setup_bak.cfg");
        if (debug)
            m_root.write("/mnt/extsd/AppDebugMode.dat", QByteArray());
        else
            m_root.remove("/mnt/extsd/AppDebugMode.dat");
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DASHCAM_ROOT", m_root.path(QString()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TMPDIR", m_root.path("/tmp"));
        env.insert("XDG_RUNTIME_DIR", m_root.path("/tmp"));
        app.setProcessEnvironment(env);
        app.start(DASHCAM_BINARY, QStringList());
        if (!app.waitForStarted())
            qFatal("cannot start %s", DASHCAM_BINARY);
        QByteArray out;
        const bool written = QTest::qWaitFor(
            [&] {
                out += app.readAllStandardOutput();
                return debug ? out.contains("=====================================")
                             : m_root.exists("/mnt/extsd/setup_bak.cfg");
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
        QDir().mkpath(m_root.path("/tmp"));
        m_root.installStandIns();
        m_root.write("/system/app/Version", "SW=2.0.3\nREV=17\nHW=1.1\nPRODUCT=DC-2CH\nEXTRA=KR\n");
    }

    void firstStart() {
        const QByteArray out = runOnce(false);
        const QByteArray expected = defaultSetupFile("DC-2CH", "V1.1", "V2.0.3");
        QCOMPARE(m_root.read("/mnt/extsd/setup.cfg"), expected);
        QCOMPARE(m_root.read("/mnt/extsd/setup_bak.cfg"), expected);
        const QByteArray log = m_root.read("/mnt/extsd/system_info1.bin");
        QCOMPARE(log.size(), 2 + 27);
        QVERIFY(log.startsWith("1\nBT     20"));
        QVERIFY(!m_root.exists("/mnt/extsd/system_info2.bin"));
        const QByteArray firstBoot = m_root.read("/data/FirstTime.bin");
        QVERIFY(QRegularExpression("^\\d{4}\\.\\d{1,2}\\.\\d{1,2}\\.\\d{1,2}\\.\\d{1,2}$")
                    .match(QString::fromLatin1(firstBoot))
                    .hasMatch());
        // Without the debug switch nothing is traced.
        QVERIFY2(!out.contains("\033["), out.constData());
    }

    void secondStartAddsOneRecord() {
        const QByteArray setup = m_root.read("/mnt/extsd/setup.cfg");
        const QByteArray firstBoot = m_root.read("/data/FirstTime.bin");
        const QByteArray before = m_root.read("/mnt/extsd/system_info1.bin");
        const QByteArray out = runOnce(true);
        const QByteArray after = m_root.read("/mnt/extsd/system_info1.bin");
        QCOMPARE(after.size(), before.size() + 27);
        QVERIFY(after.startsWith(before));
        QCOMPARE(m_root.read("/mnt/extsd/setup.cfg"), setup);
        QCOMPARE(m_root.read("/data/FirstTime.bin"), firstBoot);
        // With the debug switch the trace shows the version texts and the loaded lines.
        QVERIFY2(out.contains("\033[33m 0-V2.0.3 \033[0m \r\n"), out.constData());
        QVERIFY(out.contains("\033[32m Acc Trigger Level       : 3 \033[0m \r\n"));
    }
};

QTEST_GUILESS_MAIN(TestE2eFirstStart)
#include "test_e2e_firststart.moc"
