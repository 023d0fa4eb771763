// The real dashcam binary on the simulated board, as the README runs it:
// dashcam-sim lays out the board, starts the application, and answers its
// control commands on the socket; quitting ends both.
#include "simharness.h"

#include <QFile>
#include <QtTest>

class TestE2eSim : public QObject {
    Q_OBJECT
    SimHarness m_sim;

private slots:
    void initTestCase() {
        SimHarness::Options options;
        options.simBinary = QStringLiteral(DASHCAM_SIM_BINARY);
        options.appBinary = QStringLiteral(DASHCAM_BINARY);
        QVERIFY2(m_sim.start(options), qPrintable(m_sim.error()));
    }

    void applicationComesUpOnTheBoard() {
        QCOMPARE(m_sim.command("state"), QString("ok running"));
        // The application's first start on the simulated card.
        QVERIFY(m_sim.waitFor([&] { return QFile::exists(m_sim.path("/mnt/extsd/setup_bak.cfg")); }, 20000));
        QFile setup(m_sim.path("/mnt/extsd/setup.cfg"));
        QVERIFY(setup.open(QIODevice::ReadOnly));
        QCOMPARE(setup.readAll().count('\n'), 19);
        QVERIFY(QFile::exists(m_sim.path("/mnt/extsd/system_info1.bin")));
        QVERIFY(QFile::exists(m_sim.path("/data/FirstTime.bin")));
        QVERIFY(QFile::exists(m_sim.path("/system/app/Version")));
    }

    void boardCommandsAnswer() {
        QCOMPARE(m_sim.command("volt 11.8"), QString("ok"));
        QCOMPARE(m_sim.command("temp 40"), QString("ok"));
        QVERIFY(m_sim.command("no-such-command").startsWith("error"));
    }

    void quitEndsSimulationAndApplication() {
        QCOMPARE(m_sim.stop(), 0);
        const QByteArray out = m_sim.output();
        // The application traced its start-up (debug switch on) and was ended with the simulation.
        QVERIFY2(out.contains("=============InitLoadSetupFile========="), out.constData());
        QVERIFY2(out.contains("dashcam exited"), out.constData());
    }
};

QTEST_GUILESS_MAIN(TestE2eSim)
#include "test_e2e_sim.moc"
