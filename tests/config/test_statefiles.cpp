// The preview layout and the parking time spent survive a restart in their
// own files.
#include "config/settinginfo.h"
#include "testroot.h"

#include <QDir>
#include <QtTest>

// Each test works on files below m_root and on fresh CSettingInfo objects. Qt Test runs init()
// before every test function and every data row, so no state file carries over from one case to
// the next.
class TestStateFiles : public QObject {
    Q_OBJECT
    TestRoot m_root;

private slots:
    void init() { m_root.clearCard(); }

    void screenMode_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("layout");
        // Here nothing is written before the load, while the next row writes a file of zero bytes;
        // both must give layout 0.
        QTest::newRow("fresh card creates an empty file") << QByteArray() << false << 0;
        QTest::newRow("empty file") << QByteArray("") << true << 0;
        QTest::newRow("rear only") << QByteArray("1") << true << 1;
        QTest::newRow("with line end") << QByteArray("2\n") << true << 2;
        QTest::newRow("not a number") << QByteArray("pip") << true << 0;
    }
    void screenMode() {
        QFETCH(QByteArray, file);
        QFETCH(bool, present);
        QFETCH(int, layout);
        if (present)
            m_root.write("/mnt/extsd/SCRMODE", file);
        CSettingInfo s;
        s.LoadScreenMode();
        QCOMPARE(s.m_nPIPmode, layout);
        // In the row without a file, only LoadScreenMode() can have created it.
        QVERIFY(m_root.exists("/mnt/extsd/SCRMODE"));
    }

    void screenModeRoundTrip() {
        CSettingInfo s;
        s.m_nPIPmode = 1;
        s.WriteScreenMode();
        QCOMPARE(m_root.read("/mnt/extsd/SCRMODE"), QByteArray("1"));
        // A second object stands in for the restart: its 1 has to come from the file.
        CSettingInfo after;
        after.LoadScreenMode();
        QCOMPARE(after.m_nPIPmode, 1);
    }

    void noCardKeepsLayoutTwo() {
        QDir(m_root.path("/mnt/extsd")).removeRecursively();
        CSettingInfo s;
        s.LoadScreenMode();
        // Without the card directory the layout is 2, not the 0 that an empty file gives.
        QCOMPARE(s.m_nPIPmode, 2);
        s.WriteScreenMode();
        QVERIFY(!m_root.exists("/mnt/extsd/SCRMODE"));
        QVERIFY(!s.LoadElapsedTimeForParking());
    }

    void parkingTimeAddsUp() {
        // An earlier watchdog restart saved one hour; ten more minutes passed.
        m_root.write("/mnt/extsd/ElapsedTime", "3600000");
        CSettingInfo s;
        QVERIFY(s.LoadElapsedTimeForParking());
        QCOMPARE(s.m_nParkingElapsed, 3600000);
        // The argument is the time to add, not the new total: 3600000 + 600000 = 4200000 ms.
        s.SaveElapsedTimeForParking(600000);
        QCOMPARE(m_root.read("/mnt/extsd/ElapsedTime"), QByteArray("4200000"));
        QCOMPARE(s.m_nParkingElapsed, 4200000);
        s.m_nPowerOffTimer = 1;
        // Six hours less the 70 minutes already spent leaves 17400000 ms.
        QCOMPARE(s.GetTimerMSec(), 21600000 - 4200000);
    }

    void unwritableParkingFileKeepsTime() {
        QDir(m_root.path("/mnt/extsd")).removeRecursively();
        CSettingInfo s;
        s.m_nParkingElapsed = 1000;
        s.SaveElapsedTimeForParking(600000);
        // The total stays at 1000 instead of 601000 when the sum cannot be stored.
        QCOMPARE(s.m_nParkingElapsed, 1000);
    }
};

QTEST_MAIN(TestStateFiles)
#include "test_statefiles.moc"
