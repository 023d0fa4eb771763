// The settings record: its defaults and line table, the user's reset and the
// parking power-off time.
#include "app/setupboard.h"
#include "board/system.h"
#include "config/settinginfo.h"
#include "testroot.h"

#include <QtTest>

// Builds a settings record in memory and compares its fields, its list of setup lines and the
// files under a test folder tree with fixed values. Each test makes its own CSettingInfo, so
// m_root is the state they share, and Qt calls init() before each test and each data row. The
// expected lines come from defaultSetupFile() and not from the record, so the table is checked
// against a second source.
class TestSettings : public QObject {
    Q_OBJECT
    TestRoot m_root;

    // The blanks around the product text are deliberate: the tests expect "DC-2CH" in both field
    // and line, so LoadDefaultSetup() has to trim it.
    static CSettingInfo withVersions() {
        CSettingInfo s;
        s.m_strVerProduct = " DC-2CH ";
        s.m_strVerHW = "V1.1";
        s.m_strVerSW = "V2.0.3";
        return s;
    }

private slots:
    // Runs before each data row too. Without it the elapsed time of 1000 from one timerMSec() row
    // would still be there for the next, which expects 0.
    void init() { m_root.clearCard(); }

    void constructorTouchesNothing() {
        CSettingInfo s;
        QVERIFY(s.m_SetupLines.isEmpty());
        QCOMPARE(s.m_nPIPmode, 2);
        QCOMPARE(s.m_nVideo_Channel, 0);
        QVERIFY(!s.m_bParkingRecord);
    }

    void defaultLines_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("line");
        const QList<QByteArray> lines = defaultSetupFile("DC-2CH", "V1.1", "V2.0.3").split('\n');
        // The text ends with a line break, so split() gives a twentieth, empty piece; the bound
        // leaves it out.
        for (int i = 0; i < 19; ++i)
            QTest::newRow(lines[i].constData()) << i << QString::fromLatin1(lines[i]);
    }
    void defaultLines() {
        QFETCH(int, index);
        QFETCH(QString, line);
        CSettingInfo s = withVersions();
        s.LoadDefaultSetup();
        // A failed QCOMPARE returns from the test, so at() is not reached with a list that is too
        // short.
        QCOMPARE(s.m_SetupLines.size(), 19);
        QCOMPARE(s.m_SetupLines.at(index), line);
    }

    void defaultFields() {
        CSettingInfo s = withVersions();
        // Set away from its default so that the 0 below shows the defaults overwriting it.
        // InitializeSetup() is the call that keeps it.
        s.m_nSDAllocation = 1;
        s.LoadDefaultSetup();
        QCOMPARE(s.m_strProductName, QString("DC-2CH"));
        QCOMPARE(s.m_nAccTriggerLevel, 3);
        QCOMPARE(s.m_nVideoQuality, 2);
        QCOMPARE(s.m_nRecAudio, 1);
        QCOMPARE(s.m_nSpkVolume, 5);
        QCOMPARE(s.m_nVideo_Channel, 2);
        QCOMPARE(s.m_nCutOffVolt, 3);
        QCOMPARE(s.m_nPowerOffTimer, 2);
        QCOMPARE(s.m_nSDAllocation, 0);
        QVERIFY(s.m_bParkingRecord);
        QVERIFY(!s.m_bNightVision);
        // Nothing is written by the defaults alone.
        QVERIFY(!m_root.exists("/mnt/extsd/setup.cfg"));
    }

    // A reset takes the defaults but carries the SD allocation over: it stays 1, while the
    // channels go from 1 back to 2 and the trigger level from 6 to 3. Fields and lines are stored
    // apart, so the test changes both.
    void initializeSetupKeepsAllocationAndPowersBoard() {
        m_root.write("/sys/class/gpio/gpio132/value", "0\n");
        CSettingInfo s = withVersions();
        s.LoadDefaultSetup();
        s.m_nSDAllocation = 1;
        s.m_nVideo_Channel = 1;
        s.m_nAccTriggerLevel = 6;
        s.SaveValue(CSettingInfo::LINE_SD_ALLOCATION, "1");
        s.SaveValue(CSettingInfo::LINE_VIDEO_CHANNEL, "1");
        s.m_fnApplyToBoard = ApplySetupToBoard;
        s.InitializeSetup();
        QCOMPARE(s.m_nSDAllocation, 1);
        QCOMPARE(s.m_SetupLines.at(CSettingInfo::LINE_SD_ALLOCATION), QString("SD Allocation           : 1"));
        QCOMPARE(s.m_SetupLines.at(CSettingInfo::LINE_VIDEO_CHANNEL), QString("Video Channels          : 2"));
        QCOMPARE(s.m_nAccTriggerLevel, 3);
        QCOMPARE(m_root.read("/sys/class/gpio/gpio132/value"), QByteArray("1"));
    }

    // The result is the chosen hours in milliseconds minus the time already spent: 6 h is
    // 21600000, less 3600000 leaves 18000000. It is not held at 0, so 30000000 spent gives
    // -8400000. Timer values without an entry count as 0 hours.
    void timerMSec_data() {
        QTest::addColumn<int>("timer");
        QTest::addColumn<QByteArray>("elapsedFile");
        QTest::addColumn<int>("expected");
        QTest::newRow("6 h, nothing spent") << 1 << QByteArray() << 21600000;
        QTest::newRow("12 h, no file") << 2 << QByteArray() << 43200000;
        QTest::newRow("24 h") << 3 << QByteArray() << 86400000;
        QTest::newRow("48 h") << 4 << QByteArray() << 172800000;
        QTest::newRow("6 h after 1 h spent") << 1 << QByteArray("3600000") << 18000000;
        QTest::newRow("spent beyond the total") << 1 << QByteArray("30000000") << -8400000;
        QTest::newRow("hand-edited timer 0") << 0 << QByteArray("1000") << -1000;
        QTest::newRow("timer out of range") << 9 << QByteArray() << 0;
        QTest::newRow("garbage file counts as 0") << 2 << QByteArray("abc") << 43200000;
    }
    void timerMSec() {
        QFETCH(int, timer);
        QFETCH(QByteArray, elapsedFile);
        QFETCH(int, expected);
        // A null array means no file at all, which is a different case from a file with unusable
        // text.
        if (!elapsedFile.isNull())
            m_root.write("/mnt/extsd/ElapsedTime", elapsedFile);
        CSettingInfo s;
        s.m_nPowerOffTimer = timer;
        s.m_nParkingElapsed = 777; // a stale value must not survive a missing file
        QCOMPARE(s.GetTimerMSec(), expected);
    }

    // Every entry of the value tables the settings pick from.
    void valueTables() {
        const float v12[7] = {11.0f, 11.5f, 11.7f, 11.9f, 12.1f, 12.3f, 12.5f};
        const float v24[7] = {22.0f, 23.5f, 23.7f, 23.9f, 24.1f, 24.3f, 24.5f};
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(V12Table[i], v12[i]);
            QCOMPARE(V24Table[i], v24[i]);
        }
        // Entry i belongs to "Power Off Timer" i + 1: timer 1 is 6 hours and timer 4 is 48.
        const int hours[4] = {6, 12, 24, 48};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(CutoffTime[i], hours[i]);
        const int speeds[3] = {60, 80, 100};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(g_AdasSpeedSetting[i], speeds[i]);
    }
};

QTEST_MAIN(TestSettings)
#include "test_settings.moc"
