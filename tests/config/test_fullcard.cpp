// Every file the system rewrites, on a card that is full: a small tmpfs in
// this program's own mount namespace stands in for the SD card and /data.
// A write that cannot be made whole is reported, and the old file stays.
#include "config/fbtl.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "privatemounts.h"
#include "testroot.h"

#include <QDataStream>
#include <QDir>
#include <QtTest>

namespace {

// Each row mounts two small tmpfs folders, writes the file under test, fills both mounts and then
// makes the settings or log code rewrite that file. The table supplies the starting bytes and the
// trace to look for, a switch runs the action, and the checks after it compare the file, its
// backup and leftovers. Whatever a row needs on the card has to be there before the mounts are
// filled. A separate test then frees the space again and follows the log as it recovers.
const char* const kSetup = "/mnt/extsd/setup.cfg";
const char* const kBackup = "/mnt/extsd/setup_bak.cfg";
const char* const kLog1 = "/mnt/extsd/system_info1.bin";

// The fixed time makes every record the same 27 bytes, so a file of any length can be built and
// compared byte for byte.
QByteArray records(int count) {
    return CLog::RecordText("POFF8 ", QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5))).repeated(count);
}

// The binary form is five 32-bit numbers, 20 bytes in all: year, month, day, hour, minute. With
// the high byte first, 2018 is stored as 00 00 07 E2.
QByteArray binaryFirstBoot() {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    for (qint32 v : {2018, 12, 31, 23, 59})
        out << v;
    return bytes;
}

// What a case does once the card is full.
enum Action {
    SaveSettings,
    FirstStart,
    WriteScreenMode,
    SaveParkingTime,
    SaveEventCount,
    SaveFirstBoot,
    ConvertFirstBoot,
    AppendLogRecord,
    PowerOffMarker,
};

} // namespace

class TestFullCard : public QObject {
    Q_OBJECT
    TestRoot m_root;
    // A path is added only after its mount succeeded, so cleanup() never unmounts a folder that
    // was not mounted.
    QStringList m_mounts;

    // The SD card and /data folders as full tmpfs mounts.
    bool mountSmall(const char* systemFolder) {
        QString why;
        if (!privatemounts::mountTmpfs(m_root.path(systemFolder), 256 * 1024, &why)) {
            qWarning("cannot mount a tmpfs: %s", qPrintable(why));
            return false;
        }
        m_mounts << m_root.path(systemFolder);
        return true;
    }

private slots:
    void initTestCase() {
        if (!privatemounts::failure().isEmpty())
            QSKIP(qPrintable("no mount namespace of our own: " + privatemounts::failure()));
        // The rows search captured stdout for traces, so debug mode is on before the first of them
        // runs.
        g_Log.bDebugMode = true;
    }

    // Each row gets fresh, empty mounts, so the filler of the row before cannot affect it.
    void init() {
        QVERIFY(mountSmall("/mnt/extsd"));
        QVERIFY(mountSmall("/data"));
    }

    // Unmounting comes first, so that clearCard() works on the plain folders underneath and not on
    // the full mounts.
    void cleanup() {
        for (const QString& folder : qAsConst(m_mounts))
            privatemounts::unmount(folder);
        m_mounts.clear();
        m_root.clearCard();
    }

    void writeOnAFullCard_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("before"); // null: no file
        QTest::addColumn<QByteArray>("trace");

        // A whole file loads without repair, so the save in this row is what meets the full card.
        const QByteArray setup = defaultSetupFile("DC-2CH", "V1.1", "V2.0.3");
        QTest::newRow("settings saved")
            << int(SaveSettings) << kSetup << setup << QByteArray("SaveAlltoFile() Open error");
        QTest::newRow("first start") << int(FirstStart) << kSetup << QByteArray()
                                     << QByteArray("SaveAlltoFile() Open error");
        QTest::newRow("screen mode") << int(WriteScreenMode) << "/mnt/extsd/SCRMODE" << QByteArray("1")
                                     << QByteArray("WriteScreenMode() Open error");
        QTest::newRow("parking time")
            << int(SaveParkingTime) << "/mnt/extsd/ElapsedTime" << QByteArray("3600000")
            << QByteArray("SaveElapsedTimeForParking() Open error");
        // This row and the next have no trace to look for; the switch checks for a return value of
        // -1 instead.
        QTest::newRow("event count") << int(SaveEventCount) << "/mnt/extsd/EVT" << QByteArray()
                                     << QByteArray();
        QTest::newRow("first-boot record")
            << int(SaveFirstBoot) << "/data/FirstTime.bin" << QByteArray() << QByteArray();
        QTest::newRow("first-boot conversion")
            << int(ConvertFirstBoot) << "/data/FirstTime.bin" << binaryFirstBoot()
            << QByteArray("ReadFirstBootFile() Convert File Creation error");
        // 151 records end 17 bytes before a page boundary: the next record
        // reaches the card only in part.
        QTest::newRow("log record") << int(AppendLogRecord) << kLog1 << "1\n" + records(151)
                                    << QByteArray("WriteLog - LogF1 Write Error !!");
        // The one row where a file may appear that was not there before: the marker exists
        // although its write failed, and its content is not compared.
        QTest::newRow("power-off marker") << int(PowerOffMarker) << "/mnt/extsd/POFF8" << QByteArray()
                                          << QByteArray("SavePoweroffLogFile = Write Error !!");
    }

    void writeOnAFullCard() {
        QFETCH(int, action);
        QFETCH(QString, file);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, trace);
        if (!before.isNull())
            m_root.write(file, before);
        // The backup starts with the same bytes, so a failed save that harmed either file would
        // show.
        if (action == SaveSettings)
            m_root.write(kBackup, before);

        CSettingInfo settings;
        settings.m_strVerProduct = "DC-2CH";
        settings.m_strVerHW = "V1.1";
        settings.m_strVerSW = "V2.0.3";
        // Loading happens while there is still room, because this row is about saving. The first
        // start loads after the filling instead.
        if (action == SaveSettings)
            settings.InitLoadSetupFile();
        CLog log;
        // The log picks its current file before the card is full, which leaves the record as the
        // write that fails.
        if (action == AppendLogRecord)
            log.CheckLogFile();

        QVERIFY(privatemounts::fillUp(m_root.path("/mnt/extsd")));
        QVERIFY(privatemounts::fillUp(m_root.path("/data")));
        // Capturing starts after the preparation, so a trace printed there cannot satisfy the
        // check.
        StdoutCapture out;
        switch (action) {
        case SaveSettings:
            settings.SaveValue(CSettingInfo::LINE_ACC_TRIGGER_LEVEL, "6");
            settings.SaveAlltoFile();
            break;
        case FirstStart:
            settings.InitLoadSetupFile();
            // The defaults are in force all the same.
            QCOMPARE(settings.m_nVideo_Channel, 2);
            QCOMPARE(settings.m_SetupLines.size(), 19);
            break;
        case WriteScreenMode:
            settings.m_nPIPmode = 3;
            settings.WriteScreenMode();
            break;
        case SaveParkingTime:
            settings.m_nParkingElapsed = 3600000;
            // The 600000 ms passed in must not enter the total when the write fails, so memory and
            // file both stay at 3600000.
            settings.SaveElapsedTimeForParking(600000);
            QCOMPARE(settings.m_nParkingElapsed, 3600000);
            break;
        case SaveEventCount:
            // Both values are needed for a write to be tried: with ACC on or a count of 0 the
            // result is also -1, and the full card would not be tested.
            log.bACC = false;
            log.m_nEvtFileNum = 3;
            QCOMPARE(log.SaveEVTCntFile(), -1);
            break;
        case SaveFirstBoot:
            QCOMPARE(log.SaveFirstBootFile(), -1);
            break;
        case ConvertFirstBoot: {
            CFBTL fbtl;
            fbtl.ReadFirstBootFile();
            // The old binary file still has to be read correctly when its conversion cannot be
            // written.
            QCOMPARE((QList<int>{fbtl.nYear, fbtl.nMonth, fbtl.nDay, fbtl.nHour, fbtl.nMinute}),
                     (QList<int>{2018, 12, 31, 23, 59}));
            break;
        }
        // The file begins at 2 + 151 * 27 = 4079 bytes, so 17 bytes of the record fit into its
        // 4096-byte page and the last 10 do not. Comparing with the old bytes later shows whether
        // those 17 were taken back.
        case AppendLogRecord:
            log.WriteLog("BT    ");
            break;
        case PowerOffMarker:
            log.SavePoweroffLogFile("POFF8");
            break;
        }
        const QByteArray printed = out.text();
        if (!trace.isEmpty())
            QVERIFY2(printed.contains(trace), printed.right(400).constData());

        // The old file as it was, or still no file: never a short one.
        QCOMPARE(m_root.exists(file), !before.isNull() || action == PowerOffMarker);
        if (!before.isNull())
            QCOMPARE(m_root.read(file), before);
        if (action == SaveSettings || action == FirstStart)
            QCOMPARE(m_root.read(kBackup), before);
        // Nothing half-written is left beside it.
        const QStringList left =
            QDir(QFileInfo(m_root.path(file)).path()).entryList(QStringList{"*.new"}, QDir::Files);
        QCOMPARE(left, QStringList());
    }

    // A log started on a full card cannot even get its header; once there
    // is room again, the empty file it left gets one before the first record.
    void logStartedOnAFullCard() {
        QVERIFY(privatemounts::fillUp(m_root.path("/mnt/extsd")));
        {
            // The scope ends this CLog, so the second one knows only what is on the card.
            CLog log;
            log.CheckLogFile();
            log.WriteLog("BT    ");
        }
        QVERIFY(m_root.read(kLog1).isEmpty());
        QFile::remove(m_root.path("/mnt/extsd/.filler"));
        {
            CLog log;
            log.CheckLogFile();
            log.WriteLog("BT    ");
        }
        const QByteArray file = m_root.read(kLog1);
        // Two header bytes and one record: the record written while the card was full is lost, not
        // made up for later.
        QCOMPARE(file.size(), 2 + 27);
        QVERIFY(file.startsWith("1\nBT     "));
    }
};

QTEST_MAIN(TestFullCard)
#include "test_fullcard.moc"
