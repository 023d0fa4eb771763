// The board readers against a running dashcam-sim: the GPS receiver reports
// the simulated receiver's speed and fix, an injected impact reaches
// ValueChanged(), and the clock and reboot commands land in the board's
// stand-ins.
#include "boardfixture.h"
#include "simharness.h"

#include "app/boardroot.h"
#include "board/eventhandler.h"
#include "board/seriallistener.h"
#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"

#include <QSignalSpy>
#include <QtTest>

class TestSimBoard : public QObject {
    Q_OBJECT

    TestRoot m_root;
    SimHarness m_sim;

    QString command(const QString& line) { return m_sim.command(line); }

private slots:
    void initTestCase() {
        SimHarness::Options options;
        options.simBinary = QStringLiteral(DASHCAM_SIM);
        options.root = m_root.path(QString());
        options.withApp = false;
        options.debug = false;
        QVERIFY2(m_sim.start(options), qPrintable(m_sim.error()));
        g_Log.bACC = true;
        g_Log.bGPSDevice = true;
    }

    void cleanupTestCase() { m_sim.stop(); }

    void controlAnswersAndRefusesBadInput() {
        QCOMPARE(command("volt 13.1"), QStringLiteral("ok"));
        QCOMPARE(command("temp 40"), QStringLiteral("ok"));
        QVERIFY(command("volt lots").startsWith("error"));
        QVERIFY(command("gps speed").startsWith("error"));
        QVERIFY(command("rear sideways").startsWith("error"));
        QVERIFY(command("impact -1").startsWith("error"));
        CSystem board;
        board.bAttachedGPS = board.bAttachedRear = true; // as the simulated board starts
        QVERIFY(qAbs(board.GetBatteryVoltage() - 13.1f) < 0.02f);
        QCOMPARE(board.GetTemperature(), 40);
        QCOMPARE(command("rear detach"), QStringLiteral("ok"));
        QCOMPARE(board.CheckDetach(ADC_REAR), 0);
        QCOMPARE(command("rear attach"), QStringLiteral("ok"));
        QCOMPARE(board.CheckDetach(ADC_REAR), 1);
    }

    void gpsReportsSpeedAndFix() {
        boardtest::RecordingMedia media;
        QCOMPARE(command("gps fix on"), QStringLiteral("ok"));
        QCOMPARE(command("gps speed 36"), QStringLiteral("ok"));
        CSerialListener gps;
        QVERIFY(gps.pPort->isOpen());
        QSignalSpy speed(&gps, &CSerialListener::GetSpeedCourseSignal);
        QSignalSpy fix(&gps, &CSerialListener::UpdateGPSMode);
        g_Log.bGPSFix = false;
        g_SystemFn.bClockSet = false;
        QTRY_VERIFY_WITH_TIMEOUT(!speed.isEmpty() && qAbs(speed.last().at(0).toFloat() - 19.4f) < 0.1f,
                                 10000);
        QVERIFY(fix.count() >= 1);
        QCOMPARE(gps.stRMCData.Status, 'A');
        QCOMPARE(gps.stRMCData.LatDir, 'N');
        QCOMPARE(speed.last().at(1).toFloat(), 90.0f);
        QVERIFY(media.sentences.last().startsWith("$GPRMC,"));
        // The fix set the clock through the board's stand-ins.
        QTRY_VERIFY_WITH_TIMEOUT(m_root.commands().contains("hwclock -w"), 5000);
        QVERIFY(m_root.commands().first().startsWith("date -u "));

        QCOMPARE(command("gps fix off"), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(gps.stRMCData.Status == 'V', 5000);
    }

    void impactReachesValueChanged() {
        boardtest::RecordingMedia media;
        g_SettingInfo.m_nAccTriggerLevel = 3;
        CEventHandler sensor;
        sensor.CheckIEvt();
        QCOMPARE(sensor.nEvtNum, 3);
        QVERIFY(sensor.nEvtFd >= 0);
        sensor.bEventActive = true;
        QSignalSpy impact(&sensor, &CEventHandler::ValueChanged);
        // The window of twenty averages fills at the driver's rate.
        QTRY_VERIFY_WITH_TIMEOUT(media.records.size() >= 5, 10000);
        QCOMPARE(impact.count(), 0);
        QCOMPARE(command("impact 1.5"), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!impact.isEmpty(), 5000);
    }

    void rebootIsRecordedNotRun() {
        QCOMPARE(boardroot::run(QStringLiteral("reboot -f")), 0);
        QVERIFY(m_root.commands().contains("reboot -f"));
    }
};

QTEST_MAIN(TestSimBoard)
#include "test_simboard.moc"
