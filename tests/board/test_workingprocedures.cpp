// The power procedures on a board root of the test's own: the voltage band
// and hard limit of both tables, the over-temperature minute and the cooling
// wait, the parking timer, the ACC change and the emergency levels, with the
// timers driven through short injected durations or inspected directly.
#include "boardfixture.h"
#include "fakecalls.h"
#include "isolation.h"
#include "launcherear.h"

#include "app/accpopups.h"
#include "board/system.h"
#include "board/workingprocedures.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"
#include "ui/popup.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Writing "0" to the hold line lets the board's power go, so the tests read it to tell a power-off
// from a reboot, which leaves it at "1".
const char* const kHold = "/sys/class/gpio/gpio68/value";
const char* const kRearPower = "/sys/class/gpio/gpio132/value";
const char* const kAccOut = "/sys/class/gpio/gpio152/value";
// This input is inverted: "1" means that ACC is off and "0" that it is on.
const char* const kAccNotOn = "/sys/class/gpio/gpio200/value";
const char* const kBacklight = "/sys/class/backlight/lcd0/brightness";

} // namespace

// Feeds readings and ACC changes straight into a CWorkingProcedures object and watches what comes
// out: its timers, the EmergencyCall signal with the level, the POFF records on the card, the
// power lines and the commands run. A reading arms or stops a protection timer, and its expiry
// begins a power-off that sets g_SystemFn.bSystemDestory. The procedures work on global objects
// such as g_Log, g_SystemFn and g_SettingInfo, so init() has to put these back before a test
// builds its own object.
class TestWorkingProcedures : public QObject {
    Q_OBJECT

    TestRoot m_root;
    // g_Quenor is handed the address of this object in initTestCase(), so it has to live as long
    // as the tests run. Its log shows the media calls that were made.
    CFakeCalls m_media;
    // The launcher channel, for what the procedures tell the launcher.
    LauncherEar m_ear;

    // Every record of both log files with the given tag.
    int logCount(const char* tag) {
        const QByteArray all =
            m_root.read("/mnt/extsd/system_info1.bin") + m_root.read("/mnt/extsd/system_info2.bin");
        // A record is found by the newline in front of it. The first one has none, so it is looked
        // for separately, behind the first two bytes. Tags fill six characters before the
        // separating space, which is why callers pass "POFF8 " with a space of its own but
        // "POFF12" without.
        return all.count(QByteArray("\n") + tag + ' ') + (all.mid(2).startsWith(tag) ? 1 : 0);
    }
    // Only visible popups count, since one that has closed may still be among the top-level
    // widgets.
    static QList<CPopup*> popups() {
        QList<CPopup*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<CPopup*>(w); p && p->isVisible())
                found << p;
        return found;
    }
    // The reboot goes through the command queue, so the queue has to be done before the list can
    // tell whether one was asked for.
    bool rebooted() { return commandsDone() && m_root.commands().contains(QStringLiteral("reboot -f")); }

    // A procedures object whose blocking waits are instant and whose ACC
    // notices are shown as the application shows them.
    static void quick(CWorkingProcedures& proc) {
        ConnectAccPopups(&proc, &proc);
        // The durations are read when a wait or timer starts, not in the constructor, so they can
        // be shortened on a finished object as long as it happens before the step under test.
        proc.m_nNoticeWaitMs = 0;
        proc.m_nLevel4SleepMs = 0;
        proc.m_nCoolPollMs = 0;
        proc.m_nPopupMs = 10;
        proc.m_nRearCheckMs = 10;
    }

private slots:
    void initTestCase() {
        g_Log.bDebugMode = false;
        g_SystemFn.m_nRebootDelayMs = 0;
        g_Quenor.SetCalls(&m_media);
        // A skip in initTestCase() skips the whole class, so no test runs against a launcher
        // channel that is not isolated.
        if (!LauncherIsolation::failure().isEmpty())
            QSKIP(qPrintable(LauncherIsolation::failure()));
        QVERIFY(m_ear.openChannel());
    }

    void init() {
        m_root.clearCard();
        m_root.installStandIns();
        // The starting values end in a newline while the board code writes a bare digit. A test
        // can thus tell an untouched line, "1\n", from one that was written again with the same
        // value, "1".
        for (const char* line : {kHold, kBacklight})
            m_root.write(line, "1\n");
        for (const char* line : {kRearPower, kAccOut, kAccNotOn})
            m_root.write(line, "0\n");
        // The card has just been cleared, so the log files are set up anew before a test counts
        // records in them.
        g_Log.CheckLogFile();
        g_Log.InitLogFile();
        g_Log.bACC = false;
        g_Log.bSavedACC = false;
        g_Log.m_nEvtFileNum = 0;
        // A power-off leaves this flag set in the global object. Left at true, it would make the
        // next test's protections do nothing.
        g_SystemFn.bSystemDestory = false;
        g_SystemFn.bSystemReboot = false;
        g_SettingInfo.m_nCarBatteryVolt = 0;
        // With the 12 V system chosen above, level 3 puts the band at 11.7 V. Tests that do not
        // set a level rely on this: 11.69 V arms the low-voltage timer and 11.70 V does not.
        g_SettingInfo.m_nCutOffVolt = 3;
        g_SettingInfo.m_bParkingRecord = false;
        g_SettingInfo.m_nVideo_Channel = 1;
        g_ShData.bScreenStopRec = false;
        m_media.takeLog();
    }

    void timersHaveTheirDurations() {
        CWorkingProcedures proc;
        proc.HighTemperature(105);
        QCOMPARE(proc.pHighTempTimer->interval(), 60000);
        proc.LowBattStep(11.0f);
        QCOMPARE(proc.pLowBattTimer->interval(), 300000);
        QVERIFY(!proc.pPowerOffTimer->isActive());
    }

    // Readings at the edges of the band below each table entry, parked.
    void lowVoltageTimerStartsBelowTheBand_data() {
        QTest::addColumn<int>("system");
        QTest::addColumn<int>("level");
        QTest::addColumn<float>("volt");
        QTest::addColumn<bool>("armed");
        // Every cut-off level of both systems: the timer starts 0.2 V below
        // the level's voltage.
        const float bands[2][7] = {{10.8f, 11.3f, 11.5f, 11.7f, 11.9f, 12.1f, 12.3f},
                                   {21.8f, 23.3f, 23.5f, 23.7f, 23.9f, 24.1f, 24.3f}};
        for (int system = 0; system < 2; ++system)
            for (int level = 0; level < 7; ++level) {
                // The comparison is strict, so each level gets a reading just below the band and
                // one exactly on it. For 24 V at level 0, 21.79 arms the timer and 21.80 does not.
                const float band = bands[system][level];
                QTest::addRow("%dV level %d %.2f", system ? 24 : 12, level, double(band - 0.01f))
                    << system << level << band - 0.01f << true;
                QTest::addRow("%dV level %d %.2f", system ? 24 : 12, level, double(band))
                    << system << level << band << false;
            }
    }
    void lowVoltageTimerStartsBelowTheBand() {
        QFETCH(int, system);
        QFETCH(int, level);
        QFETCH(float, volt);
        QFETCH(bool, armed);
        g_SettingInfo.m_nCarBatteryVolt = system;
        g_SettingInfo.m_nCutOffVolt = level;
        CWorkingProcedures proc;
        proc.LowBattStep(volt);
        QCOMPARE(proc.pLowBattTimer->isActive(), armed);
        QCOMPARE(proc.bLowBattArmed, armed);
        // The same reading with ACC on never starts the timer.
        CWorkingProcedures driving;
        // Set after the object is built: LowBattStep goes by the flag as it stands when the
        // reading arrives. init() clears it again for the next row.
        g_Log.bACC = true;
        driving.LowBattStep(volt);
        QVERIFY(!driving.pLowBattTimer->isActive());
    }

    void lowVoltageTimerStopsWhenTheVoltageRecovers() {
        CWorkingProcedures proc;
        proc.LowBattStep(11.69f);
        QVERIFY(proc.pLowBattTimer->isActive());
        // The same voltage separates starting from stopping, with no gap between them: 11.70 V,
        // exactly on the band, already counts as recovered.
        proc.LowBattStep(11.70f);
        QVERIFY(!proc.pLowBattTimer->isActive());
        QVERIFY(!proc.bLowBattArmed);
        proc.LowBattStep(11.69f);
        QVERIFY(proc.pLowBattTimer->isActive());
        proc.LowBattStep(11.71f);
        QVERIFY(!proc.pLowBattTimer->isActive());
    }

    void lowVoltageTimerExpiryPowersOff() {
        CWorkingProcedures proc;
        quick(proc);
        // Replaces the five minutes, so the expiry falls inside the time that QTRY_COMPARE waits
        // while it runs the event loop.
        proc.m_nLowBattMs = 20;
        QSignalSpy adcoff(&proc, &CWorkingProcedures::adcoff);
        QSignalSpy level(&proc, &CWorkingProcedures::EmergencyCall);
        proc.LowBattStep(11.0f);
        QTRY_COMPARE(level.count(), 1);
        QCOMPARE(level.at(0).at(0).toInt(), int(EMR_LEVEL_3_NoSound));
        QCOMPARE(adcoff.count(), 1);
        QVERIFY(g_SystemFn.bSystemDestory);
        QCOMPARE(logCount("POFF8 "), 1);
        QVERIFY(m_root.exists("/mnt/extsd/POFF8"));
        QCOMPARE(m_root.read(kHold), QByteArray("0"));
        QCOMPARE(m_root.read(kBacklight), QByteArray("0"));
        QVERIFY(!rebooted());
    }

    // Sequences of averaged readings: only five in a row below the hard
    // limit power off, with or without ACC.
    void hardLimitPowersOffOnTheFifthReading_data() {
        QTest::addColumn<int>("system");
        QTest::addColumn<bool>("acc");
        QTest::addColumn<QVector<float>>("readings");
        QTest::addColumn<int>("offAfter"); // 0: never
        QTest::newRow("12V 8.4 x5 ACC on") << 0 << true << QVector<float>{8.4f, 8.4f, 8.4f, 8.4f, 8.4f} << 5;
        QTest::newRow("12V 8.4 x5 parked") << 0 << false << QVector<float>{8.4f, 8.4f, 8.4f, 8.4f, 8.4f} << 5;
        QTest::newRow("12V 9.0 x10 ACC on") << 0 << true << QVector<float>(10, 9.0f) << 0;
        QTest::newRow("12V 8.5 is not below") << 0 << true << QVector<float>(6, 8.5f) << 0;
        // Eight readings lie below 8.5 V, but 12.0 V is above the 11.7 V band and sets the count
        // back to zero, so neither run of four reaches five.
        QTest::newRow("12V recovery resets the count")
            << 0 << true << QVector<float>{8.4f, 8.4f, 8.4f, 8.4f, 12.0f, 8.4f, 8.4f, 8.4f, 8.4f} << 0;
        // 9.0 V lies between the hard limit of 8.5 V and the band at 11.7 V. It neither counts nor
        // resets, so the count goes 1, 2, 2, 3, 4, 5 and the power-off comes on the sixth reading.
        QTest::newRow("12V below band but above hard keeps the count")
            << 0 << true << QVector<float>{8.4f, 8.4f, 9.0f, 8.4f, 8.4f, 8.4f} << 6;
        QTest::newRow("24V level 0 21.79 counts") << 1 << true << QVector<float>(5, 21.79f) << 5;
        QTest::newRow("24V level 0 21.80 does not") << 1 << true << QVector<float>(6, 21.80f) << 0;
    }
    void hardLimitPowersOffOnTheFifthReading() {
        QFETCH(int, system);
        QFETCH(bool, acc);
        QFETCH(QVector<float>, readings);
        QFETCH(int, offAfter);
        g_SettingInfo.m_nCarBatteryVolt = system;
        // Level 0 of the 24 V system has its band at 21.8 V, the same voltage as the hard limit
        // its rows test. The 12 V rows use level 3, where the two lie apart.
        g_SettingInfo.m_nCutOffVolt = system == 1 ? 0 : 3;
        g_Log.bACC = acc;
        CWorkingProcedures proc;
        quick(proc);
        QSignalSpy level(&proc, &CWorkingProcedures::EmergencyCall);
        for (int i = 0; i < readings.size(); ++i) {
            proc.LowBattStep(readings.at(i));
            // Checked after each reading, so a power-off that comes too early fails as well as one
            // that comes too late. With offAfter 5 the count is 0 up to i = 3 and 1 from i = 4;
            // with offAfter 0 it stays 0.
            QCOMPARE(level.count(), offAfter && i + 1 >= offAfter ? 1 : 0);
        }
        QCOMPARE(logCount("POFF8 "), offAfter ? 1 : 0);
    }

    void overTemperatureMinute() {
        CWorkingProcedures proc;
        proc.HighTemperature(104);
        QVERIFY(!proc.pHighTempTimer->isActive());
        proc.HighTemperature(105);
        QVERIFY(proc.pHighTempTimer->isActive());
        // A dip restarts the minute; further high readings do not.
        proc.HighTemperature(104);
        QVERIFY(!proc.pHighTempTimer->isActive());
        QVERIFY(!proc.bHighTempArmed);
        proc.HighTemperature(119);
        QVERIFY(proc.pHighTempTimer->isActive());
        // Restarting a QTimer registers a new timer under a new id. The same id after the next hot
        // reading shows that the minute already running was left alone, so steady heat cannot keep
        // pushing the power-off back.
        const int running = proc.pHighTempTimer->timerId();
        proc.HighTemperature(110);
        QCOMPARE(proc.pHighTempTimer->timerId(), running);
    }

    // 60 s at 105 degrees powers off; the board then waits, held off, for 60
    // readings in a row at or below 65 degrees and starts again.
    void overTemperaturePowersOffAndRebootsWhenCool() {
        m_ear.clear();
        CWorkingProcedures proc;
        quick(proc);
        proc.m_nHighTempMs = 20;
        QVector<int> readings;
        // The list proves that the cool readings must be in a row: 90 is hot, 59 readings of 65
        // fall one short, 66 starts the count again, and the last 60 complete it. That is 121
        // readings; without the reset the wait would end at the 62nd.
        readings << 90;
        readings += QVector<int>(59, 65);
        readings << 66;
        readings += QVector<int>(60, 40);
        int reads = 0;
        // Past the end of the list it returns 0, a cool value, so the blocking wait can still
        // finish if it asks for more.
        proc.m_ReadTemperature = [&] { return reads < readings.size() ? readings.at(reads++) : 0; };
        QSignalSpy level(&proc, &CWorkingProcedures::EmergencyCall);
        proc.HighTemperature(105);
        QTRY_COMPARE(level.count(), 1);
        QCOMPARE(level.at(0).at(0).toInt(), int(EMR_LEVEL_3_NoSound));
        QVERIFY(proc.bHighTempOff);
        QVERIFY(m_ear.upToMarker().contains("HIGH-TEMP"));
        QCOMPARE(logCount("POFF1 "), 1);
        QVERIFY(m_root.exists("/mnt/extsd/POFF1"));
        QCOMPARE(reads, readings.size());
        QVERIFY(rebooted());
    }

    void parkingTimerPowersOffOnlyWhileParked_data() {
        QTest::addColumn<bool>("acc");
        QTest::newRow("parked") << false;
        QTest::newRow("ACC on") << true;
    }
    void parkingTimerPowersOffOnlyWhileParked() {
        QFETCH(bool, acc);
        g_Log.bACC = acc;
        CWorkingProcedures proc;
        quick(proc);
        QSignalSpy level(&proc, &CWorkingProcedures::EmergencyCall);
        proc.pPowerOffTimer->start(10);
        // The timer fires once and then is inactive in both rows. With ACC on the expiry has to
        // pass without a signal, a record or the shutdown flag.
        QTRY_VERIFY(!proc.pPowerOffTimer->isActive());
        QCOMPARE(level.count(), acc ? 0 : 1);
        QCOMPARE(logCount("POFF9 "), acc ? 0 : 1);
        QCOMPARE(bool(g_SystemFn.bSystemDestory), !acc);
    }

    // Whichever path begins the power-off, the others do nothing after it.
    void secondPowerOffRequestDoesNothing() {
        CWorkingProcedures proc;
        quick(proc);
        QSignalSpy level(&proc, &CWorkingProcedures::EmergencyCall);
        proc.PowerOff();
        QCOMPARE(level.count(), 1);
        proc.CheckLowBatt();
        proc.CheckHighTemp();
        proc.PowerOff();
        proc.UserControl(1);
        // Five readings far below the hard limit and one hot reading would each start something on
        // a fresh object. Here they must not even arm a timer, and the record counts below show
        // that just the first path, POFF9, was logged.
        for (int i = 0; i < 5; ++i)
            proc.LowBattStep(5.0f);
        proc.HighTemperature(119);
        QVERIFY(!proc.pHighTempTimer->isActive());
        QVERIFY(!proc.pLowBattTimer->isActive());
        QCOMPARE(level.count(), 1);
        QCOMPARE(logCount("POFF9 "), 1);
        QCOMPARE(logCount("POFF8 "), 0);
        QCOMPARE(logCount("POFF1 "), 0);
    }

    void userPowerOffRunsLevelTwoOnce_data() {
        QTest::addColumn<bool>("parkingRecord");
        QTest::newRow("parking record on releases the hold") << true;
        QTest::newRow("parking record off keeps it") << false;
    }
    void userPowerOffRunsLevelTwoOnce() {
        QFETCH(bool, parkingRecord);
        g_SettingInfo.m_bParkingRecord = parkingRecord;
        m_root.write(kRearPower, "1\n");
        CWorkingProcedures proc;
        quick(proc);
        QSignalSpy level(&proc, &CWorkingProcedures::EmergencyCall);
        proc.UserControl(0);
        QCOMPARE(level.count(), 0);
        // As the long press and the launcher's shutdown order both ask.
        g_SystemFn.bSystemDestory = true;
        // The shutdown flag alone does not stop this request, although
        // secondPowerOffRequestDoesNothing() shows it refused once PowerOff() has run. The second
        // call is refused because the first one has already begun the power-off.
        proc.UserControl(1);
        proc.UserControl(1);
        QCOMPARE(level.count(), 1);
        QCOMPARE(level.at(0).at(0).toInt(), int(EMR_LEVEL_2));
        QCOMPARE(m_root.read(kRearPower), QByteArray("0"));
        // The bare "0" was written by the procedure, while "1\n" is still the value from init(),
        // so with parking record off the line was not touched at all.
        QCOMPARE(m_root.read(kHold), parkingRecord ? QByteArray("0") : QByteArray("1\n"));
        QVERIFY(!rebooted());
    }

    void storageRemovedRunsLevelOne() {
        m_root.write(kAccOut, "1\n");
        m_root.write(kRearPower, "1\n");
        CWorkingProcedures proc;
        // Called directly, as no timer or reading leads here. Level 1 cuts the ACC output and the
        // rear camera's power but leaves the hold and the running system alone.
        proc.EmergencyProcedure(EMR_LEVEL_1);
        QCOMPARE(m_root.read(kAccOut), QByteArray("0"));
        QCOMPARE(m_root.read(kRearPower), QByteArray("0"));
        QCOMPARE(m_root.read(kHold), QByteArray("1\n"));
        QVERIFY(!rebooted());
    }

    // ACC off: POFF12, and after the notice level 3 reboots into parking or
    // releases the hold, by the setting and what the ignition line reads.
    void accOffEndsInRebootOrPowerOff_data() {
        QTest::addColumn<bool>("parkingRecord");
        QTest::addColumn<QByteArray>("accNotOn");
        QTest::addColumn<bool>("reboot");
        // With parking record on the board reboots even though ACC is off. With it off, the
        // ignition line decides: "1" releases the hold, while "0" means that ACC came back during
        // the notice, so the board reboots instead of going dark.
        QTest::newRow("parking record on") << true << QByteArray("1\n") << true;
        QTest::newRow("parking record off, ACC still off") << false << QByteArray("1\n") << false;
        QTest::newRow("parking record off, ACC back on") << false << QByteArray("0\n") << true;
    }
    void accOffEndsInRebootOrPowerOff() {
        QFETCH(bool, parkingRecord);
        QFETCH(QByteArray, accNotOn);
        QFETCH(bool, reboot);
        g_SettingInfo.m_bParkingRecord = parkingRecord;
        m_root.write(kAccNotOn, accNotOn);
        g_Log.bACC = true;
        // bSavedACC is the state last dealt with and bACC the present one. Both start as on, and
        // clearing only bACC below makes ChangeAccMode() see a change.
        g_Log.bSavedACC = true;
        CWorkingProcedures proc;
        quick(proc);
        QSignalSpy level(&proc, &CWorkingProcedures::EmergencyCall);
        g_Log.bACC = false;
        proc.ChangeAccMode();
        QCOMPARE(logCount("POFF12"), 1);
        QVERIFY(!g_Log.bSavedACC);
        QVERIFY(g_Quenor.m_ParkingElapsed.isValid());
        // The level must not run inside ChangeAccMode(); it follows through the event loop once
        // the notice has had its time, even with a wait of 0 ms.
        QCOMPARE(level.count(), 0);
        QTRY_COMPARE(level.count(), 1);
        QCOMPARE(level.at(0).at(0).toInt(), int(EMR_LEVEL_3_Reboot));
        QCOMPARE(rebooted(), reboot);
        QCOMPARE(m_root.read(kHold), reboot ? QByteArray("1\n") : QByteArray("0"));
        QCOMPARE(m_root.read(kBacklight), QByteArray("0"));
    }

    // ACC on with no clips parked: the recording notice with its sound.
    void accOnWithoutParkedClips() {
        g_Log.m_nEvtFileNum = 0;
        m_ear.clear();
        CWorkingProcedures proc;
        quick(proc);
        g_Log.bACC = true;
        proc.ChangeAccMode();
        // The notice is up as soon as ChangeAccMode() returns. Its image is checked first, because
        // at 10 ms it closes soon after the event loop runs.
        const QList<CPopup*> notices = popups();
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.first()->findChild<QLabel*>("MsgImg")->styleSheet().contains("popup_msg_8.png"));
        QVERIFY(m_ear.upToMarker().contains("61.wav"));
        QTRY_VERIFY(popups().isEmpty());
    }

    void accOnRestartsDriving() {
        // The parked time is kept in three places: this file, the setting and the running clock in
        // g_Quenor. All three have to be cleared when driving starts, or the next parking would
        // begin with old time.
        m_root.write("/mnt/extsd/ElapsedTime", "3600000");
        g_SettingInfo.m_nParkingElapsed = 3600000;
        g_Quenor.m_ParkingElapsed.start();
        g_ShData.bScreenStopRec = true;
        g_Log.m_nEvtFileNum = 2;
        // Parked in the sensor's night mode, two channels without a rear camera.
        g_SettingInfo.m_bNightVision = true;
        g_Quenor.m_bNightMode = true;
        g_SettingInfo.m_nVideo_Channel = 2;
        g_SystemFn.bAttachedRear = false;
        m_ear.clear();
        CWorkingProcedures proc;
        quick(proc);
        proc.pPowerOffTimer->start(100000);
        // Four readings below 8.5 V leave the count one short of a power-off. As ACC is still off,
        // they also arm the low-voltage timer, so there is something to stop.
        for (int i = 0; i < 4; ++i)
            proc.LowBattStep(8.0f);
        proc.HighTemperature(110);
        QSignalSpy accOn(&proc, &CWorkingProcedures::AccOn);
        g_Log.bACC = true;
        proc.ChangeAccMode();
        QCOMPARE(accOn.count(), 1);
        QCOMPARE(logCount("POFF10"), 1);
        QVERIFY(g_Log.bSavedACC);
        QVERIFY(!m_root.exists("/mnt/extsd/ElapsedTime"));
        QCOMPARE(g_SettingInfo.m_nParkingElapsed, 0);
        QVERIFY(!g_Quenor.m_ParkingElapsed.isValid());
        QVERIFY(!proc.pPowerOffTimer->isActive());
        QVERIFY(!proc.pLowBattTimer->isActive());
        QVERIFY(!proc.pHighTempTimer->isActive());
        // The stopped protections start from nothing: still hot, the minute
        // runs again; a low reading is the first of five, not the fifth.
        proc.HighTemperature(110);
        QVERIFY(proc.pHighTempTimer->isActive());
        QSignalSpy level(&proc, &CWorkingProcedures::EmergencyCall);
        proc.LowBattStep(8.0f);
        QCOMPARE(level.count(), 0);
        QCOMPARE(proc.nLowBattCount, 1);
        // Stops the minute that the hot reading above started again.
        proc.HighTemperature(60);
        // init() wrote "0\n" here and "1\n" to the backlight, so a bare "1" in both shows that the
        // ACC change itself switched them on.
        QCOMPARE(m_root.read(kAccOut), QByteArray("1"));
        QCOMPARE(m_root.read(kBacklight), QByteArray("1"));
        QVERIFY(!g_ShData.bScreenStopRec);
        // The count notice showed the parked clips and took the count.
        QCOMPARE(g_Log.m_nEvtFileNum, 0);
        const QList<CPopup*> notices = popups();
        QCOMPARE(notices.size(), 1);
        QTRY_VERIFY(popups().isEmpty());
        // Driving: the sensor's day mode; the rear camera is missed.
        const QStringList isp = m_media.log().filter("SetISP");
        QVERIFY2(!isp.isEmpty() && isp.last().endsWith(",0)"), qPrintable(isp.join(' ')));
        QVERIFY(!g_Quenor.m_bNightMode);
        QTRY_VERIFY(m_ear.heardSound(94));
        QVERIFY(m_ear.heardSound(98));
        // init() does not reset this setting, so it is put back here for whatever runs next.
        g_SettingInfo.m_bNightVision = false;

        // The same state again only traces.
        proc.ChangeAccMode();
        QCOMPARE(accOn.count(), 1);
        QCOMPARE(logCount("POFF10"), 1);
    }
};

int main(int argc, char** argv) {
    // Built before QApplication and destroyed after it, an order that QTEST_MAIN leaves no room
    // for. A failure in it does not stop the program here; initTestCase() asks for it and skips
    // the tests.
    LauncherIsolation isolation;
    QApplication app(argc, argv);
    TestWorkingProcedures test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_workingprocedures.moc"
