// The real dashcam binary on the simulated board, as the README runs it:
// dashcam-sim lays out the board, starts the application, and answers its
// control commands on the socket; quitting ends both.
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestE2eSim : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    QProcess m_sim;
    QLocalSocket m_control;

    QString command(const QString& line) {
        m_control.write(line.toUtf8() + '\n');
        if (!QTest::qWaitFor([&] { return m_control.canReadLine(); }, 10000))
            return QStringLiteral("(no answer)");
        return QString::fromUtf8(m_control.readLine()).trimmed();
    }

private slots:
    void initTestCase() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", m_root.path());
        m_sim.setProcessEnvironment(env);
        m_sim.setProcessChannelMode(QProcess::MergedChannels);
        m_sim.start(DASHCAM_SIM_BINARY, {"--root", m_root.path(), "--app", DASHCAM_BINARY, "--debug"});
        QVERIFY(m_sim.waitForStarted());
        const QString socket = m_root.filePath("run/sim.sock");
        QVERIFY(QTest::qWaitFor(
            [&] {
                m_control.connectToServer(socket);
                return m_control.waitForConnected(100);
            },
            10000));
    }

    void applicationComesUpOnTheBoard() {
        QCOMPARE(command("state"), QString("ok running"));
        // The application's first start on the simulated card.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(m_root.filePath("mnt/extsd/setup_bak.cfg")); },
                                20000));
        QFile setup(m_root.filePath("mnt/extsd/setup.cfg"));
        QVERIFY(setup.open(QIODevice::ReadOnly));
        QCOMPARE(setup.readAll().count('\n'), 19);
        QVERIFY(QFile::exists(m_root.filePath("mnt/extsd/system_info1.bin")));
        QVERIFY(QFile::exists(m_root.filePath("data/FirstTime.bin")));
        QVERIFY(QFile::exists(m_root.filePath("system/app/Version")));
    }

    void boardCommandsAnswer() {
        QCOMPARE(command("volt 11.8"), QString("ok"));
        QCOMPARE(command("temp 40"), QString("ok"));
        QVERIFY(command("no-such-command").startsWith("error"));
    }

    void quitEndsSimulationAndApplication() {
        QCOMPARE(command("quit"), QString("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.state(), QProcess::NotRunning, 15000);
        QCOMPARE(m_sim.exitCode(), 0);
        const QByteArray out = m_sim.readAll();
        // The application traced its start-up (debug switch on) and was ended with the simulation.
        QVERIFY2(out.contains("=============InitLoadSetupFile========="), out.constData());
        QVERIFY2(out.contains("dashcam exited"), out.constData());
    }

    void cleanupTestCase() {
        if (m_sim.state() != QProcess::NotRunning) {
            m_sim.kill();
            m_sim.waitForFinished(5000);
        }
    }
};

QTEST_GUILESS_MAIN(TestE2eSim)
#include "test_e2e_sim.moc"
