// The setup file on the card: loading hand-edited and foreign files, line
// edits, writing with its backup, and the firmware's version file.
#include "config/log.h"
#include "config/settinginfo.h"
#include "testroot.h"

#include <QDir>
#include <QFile>

#include <QtTest>
#include <unistd.h>

namespace {

// A whole file whose values mostly differ from the defaults, so that a test can tell which of the
// two was loaded: trigger level 4 against 3, channels 1 against 2, parking record 0 against 1.
// Tests compare written files with it byte for byte, so the padding of the labels and the last
// line break count.
QByteArray defaultFile() {
    return "Product Name            : DC-2CH\n"
           "H/W Version             : V1.1\n"
           "S/W Version             : V2.0.3\n"
           "Acc Trigger Level       : 4\n"
           "REC Video Qulity        : 1\n"
           "REC Audio Enable        : 0\n"
           "SPK Vol                 : 2\n"
           "Video Channels          : 1\n"
           "Car Battery Volt        : 1\n"
           "Battery CutOff Volt     : 6\n"
           "Power Off Timer         : 4\n"
           "SD Allocation           : 1\n"
           "LCD Off Time            : 3\n"
           "LDWS Set On             : 2\n"
           "FCWS Set On             : 1\n"
           "FVSA Set On             : 1\n"
           "Sensitivity_ADAS        : 3\n"
           "Night Vision OnOff      : 1\n"
           "Parking Record          : 0\n";
}

} // namespace

// Puts setup and version files into a test folder tree, runs CSettingInfo over them, and compares
// the fields, the lines in m_SetupLines and the bytes left on the card. loaded() reads one named
// file through LoadFileSetup(); InitLoadSetupFile() is the start-up path, which also falls back to
// the backup or the defaults and writes the result. SaveValue() edits a line in memory, and
// SaveAlltoFile() then brings the lines to the card.
class TestSetupFile : public QObject {
    Q_OBJECT
    TestRoot m_root;

    // The path stays set in the returned record, so a later SaveAlltoFile() by the caller writes
    // to the file that was read.
    CSettingInfo loaded(const QByteArray& file) {
        m_root.write("/mnt/extsd/setup.cfg", file);
        CSettingInfo s;
        s.m_strSetupFile = "/mnt/extsd/setup.cfg";
        // QVERIFY returns without a value and so cannot be used in a function that returns a
        // record; qFatal() stops the run instead.
        if (!s.LoadFileSetup())
            qFatal("setup file not read");
        return s;
    }

private slots:
    // A setup file or backup left by an earlier row would change the result of tests that start
    // from an empty card or from no backup.
    void init() { m_root.clearCard(); }

    // Values are taken by line position, so this fixes the order of the lines: index 3 gives
    // trigger level 4, and index 18, holding 0, gives parking record false.
    void loadsEveryField() {
        const CSettingInfo s = loaded(defaultFile());
        QCOMPARE(s.m_strProductName, QString("DC-2CH"));
        QCOMPARE(s.m_strSWVersion, QString("V2.0.3"));
        QCOMPARE(s.m_nAccTriggerLevel, 4);
        QCOMPARE(s.m_nVideoQuality, 1);
        QCOMPARE(s.m_nRecAudio, 0);
        QCOMPARE(s.m_nSpkVolume, 2);
        QCOMPARE(s.m_nVideo_Channel, 1);
        QCOMPARE(s.m_nCarBatteryVolt, 1);
        QCOMPARE(s.m_nCutOffVolt, 6);
        QCOMPARE(s.m_nPowerOffTimer, 4);
        QCOMPARE(s.m_nSDAllocation, 1);
        QCOMPARE(s.m_nLCDOffTime, 3);
        QCOMPARE(s.m_nADASLaneAlram, 2);
        QVERIFY(s.m_bFCWS);
        QVERIFY(s.m_bFVSA);
        QCOMPARE(s.m_nADASSensitivity, 3);
        QVERIFY(s.m_bNightVision);
        QVERIFY(!s.m_bParkingRecord);
        QCOMPARE(s.m_SetupLines.size(), 19);
    }

    void crlfLoadsLikeLfAndIsWrittenAsLf_data() {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        // The whole run of carriage returns before the line feed has to go, not just the last one.
        QTest::newRow("CR CR CR LF") << QByteArray("\r\r\r\n");
    }
    // A carriage return left in place would end up in the product text as its last character. The
    // file is compared with defaultFile() and not with what was put on the card, because saving
    // writes plain line feeds.
    void crlfLoadsLikeLfAndIsWrittenAsLf() {
        QFETCH(QByteArray, lineEnd);
        QByteArray crlf = defaultFile();
        crlf.replace("\n", lineEnd);
        CSettingInfo s = loaded(crlf);
        QCOMPARE(s.m_nAccTriggerLevel, 4);
        QCOMPARE(s.m_strProductName, QString("DC-2CH"));
        QCOMPARE(s.m_nPowerOffTimer, 4);
        s.SaveAlltoFile();
        QCOMPARE(m_root.read("/mnt/extsd/setup.cfg"), defaultFile());
    }

    // A byte Latin-1 has no use for, even NUL, stays in its line: what is
    // written is what was read, and reads back the same.
    void oddBytesAreWrittenBackAsRead() {
        QByteArray file = defaultFile();
        // The length is given because the NUL would otherwise end the text; the six bytes are D,
        // C, NUL, 0xFF, 2 and C. The literal is split after \xff because the compiler would read
        // the following 2C as more digits of the escape.
        file.replace("DC-2CH", QByteArray("DC\0\xff"
                                          "2CH",
                                          6));
        CSettingInfo s = loaded(file);
        // Latin-1 turns each byte into one character and back, so no byte is lost or merged
        // between file, QString and file.
        QCOMPARE(s.m_strProductName, QString::fromLatin1("DC\0\xff"
                                                         "2CH",
                                                         6));
        s.SaveAlltoFile();
        QCOMPARE(m_root.read("/mnt/extsd/setup.cfg"), file);
        QCOMPARE(loaded(file).m_SetupLines, s.m_SetupLines);
    }

    // One hand-edited line at index 3 ("Acc Trigger Level") and what it
    // loads as; a line without a value of the setting's choices (0 to 6)
    // becomes the default line.
    void oddLines_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("kept"); // null: the line as read
        // The default line replaces the whole bad line, label included, so that memory and field
        // agree on 3.
        const QByteArray fallback = "Acc Trigger Level       : 3";
        QTest::newRow("plain") << QByteArray("Acc Trigger Level       : 6") << 6 << QByteArray();
        QTest::newRow("no colon") << QByteArray("Acc Trigger Level 6") << 3 << fallback;
        QTest::newRow("nothing after colon") << QByteArray("Acc Trigger Level       :") << 3 << fallback;
        QTest::newRow("not a number") << QByteArray("Acc Trigger Level       : high") << 3 << fallback;
        QTest::newRow("past the last choice") << QByteArray("Acc Trigger Level       : 7") << 3 << fallback;
        QTest::newRow("below the first") << QByteArray("Acc Trigger Level       : -1") << 3 << fallback;
        QTest::newRow("first choice") << QByteArray("Acc Trigger Level       : 0") << 0 << QByteArray();
        QTest::newRow("trailing blanks") << QByteArray("Acc Trigger Level       : 5   ") << 5 << QByteArray();
        // The value is what stands between the first and the second colon, here 2. The ":9" stays
        // in the line for as long as nobody saves a new value to it.
        QTest::newRow("second colon ends value") << QByteArray("Acc Trigger Level       : 2:9") << 2 << QByteArray();
        // The position decides which setting a line is, so the fourth line sets the trigger level
        // whatever its label says.
        QTest::newRow("label is not compared") << QByteArray("Something else: 4") << 4 << QByteArray();
        // The value begins two characters after the colon, where the blank of ": " would normally
        // be skipped. Here the 1 is skipped in its place and 2 is read, which is a valid choice,
        // so the line is kept.
        QTest::newRow("no blank after colon") << QByteArray("Acc Trigger Level       :12") << 2 << QByteArray();
    }
    void oddLines() {
        QFETCH(QByteArray, line);
        QFETCH(int, value);
        QFETCH(QByteArray, kept);
        QByteArray file = defaultFile();
        // The file ends with a line break, so split() leaves an empty last piece and join() puts
        // the final line break back.
        QList<QByteArray> lines = file.split('\n');
        lines[3] = line;
        const CSettingInfo s = loaded(lines.join('\n'));
        QCOMPARE(s.m_nAccTriggerLevel, value);
        // A line with a usable value is kept character for character, trailing blanks and foreign
        // label included.
        QCOMPARE(s.m_SetupLines.at(3), QString::fromLatin1(kept.isNull() ? line : kept));
    }

    // A value outside its menu's choices (a hand-edited file) would act at
    // once ("Power Off Timer : 0" powers a parked board off at the start):
    // it becomes the default, is written back and traced. Values at the
    // ends of the choices stay.
    void outOfChoicesBecomesTheDefault_data() {
        // Where corrected is true, loaded is the default of that setting and not the nearest
        // choice: timers 0 and 5 both become 2, and parking record 2 becomes 1.
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<bool>("corrected");
        QTest::newRow("power-off timer 0") << 10 << QByteArray("0") << 2 << true;
        QTest::newRow("power-off timer 5") << 10 << QByteArray("5") << 2 << true;
        QTest::newRow("power-off timer 1") << 10 << QByteArray("1") << 1 << false;
        QTest::newRow("power-off timer 4") << 10 << QByteArray("4") << 4 << false;
        QTest::newRow("channels 0") << 7 << QByteArray("0") << 2 << true;
        QTest::newRow("channels 3") << 7 << QByteArray("3") << 2 << true;
        QTest::newRow("channels 1") << 7 << QByteArray("1") << 1 << false;
        QTest::newRow("volume 6") << 6 << QByteArray("6") << 5 << true;
        QTest::newRow("quality 3") << 4 << QByteArray("3") << 2 << true;
        QTest::newRow("cut-off volt 7") << 9 << QByteArray("7") << 3 << true;
        QTest::newRow("LCD off 4") << 12 << QByteArray("4") << 0 << true;
        QTest::newRow("ADAS 4") << 16 << QByteArray("4") << 0 << true;
        QTest::newRow("lane warning 9") << 13 << QByteArray("9") << 0 << true;
        QTest::newRow("parking record 2") << 18 << QByteArray("2") << 1 << true;
        QTest::newRow("allocation 2") << 11 << QByteArray("2") << 0 << true;
        // This line has no list of choices to be held against, so 7 is loaded, nothing is traced
        // and the file stays as it was.
        QTest::newRow("battery class 7 (measured, not chosen)") << 8 << QByteArray("7") << 7 << false;
    }
    void outOfChoicesBecomesTheDefault() {
        QFETCH(int, index);
        QFETCH(QByteArray, value);
        QFETCH(int, loaded);
        QFETCH(bool, corrected);
        QList<QByteArray> lines = defaultFile().split('\n');
        // The label comes padded but without its colon, so adding ": " and the value gives the
        // exact form of a line in the file.
        const QByteArray label = CSettingInfo::SetupLineLabel(index).toLatin1();
        lines[index] = label + ": " + value;
        const QByteArray file = lines.join('\n');
        m_root.write("/mnt/extsd/setup.cfg", file);
        CSettingInfo s;
        // The trace is printed in debug mode, so the switch goes on before the load. It goes off
        // again before the first comparison, because a failed one returns and would leave it on
        // for the tests that follow.
        g_Log.bDebugMode = true;
        StdoutCapture out;
        s.InitLoadSetupFile();
        g_Log.bDebugMode = false;
        const QByteArray trace = out.text();
        // Indexed like the lines of the file. The first three are texts and only hold a place; no
        // row uses them. The on/off fields become 0 or 1 here.
        const int fields[19] = {0,
                                0,
                                0,
                                s.m_nAccTriggerLevel,
                                s.m_nVideoQuality,
                                s.m_nRecAudio,
                                s.m_nSpkVolume,
                                s.m_nVideo_Channel,
                                s.m_nCarBatteryVolt,
                                s.m_nCutOffVolt,
                                s.m_nPowerOffTimer,
                                s.m_nSDAllocation,
                                s.m_nLCDOffTime,
                                s.m_nADASLaneAlram,
                                s.m_bFCWS,
                                s.m_bFVSA,
                                s.m_nADASSensitivity,
                                s.m_bNightVision,
                                s.m_bParkingRecord};
        QCOMPARE(fields[index], loaded);
        const QByteArray line = label + ": " + QByteArray::number(loaded);
        QCOMPARE(s.m_SetupLines.at(index).toLatin1(), corrected ? line : lines[index]);
        // Makes the expected file: the input with at most this one line changed, so that a
        // correction that touched another line would show in the comparison of the whole file.
        lines[index] = corrected ? line : lines[index];
        QCOMPARE(m_root.read("/mnt/extsd/setup.cfg"), lines.join('\n'));
        QCOMPARE(trace.contains("is not one of"), corrected);
        // The other settings are the file's.
        QCOMPARE(s.m_nAccTriggerLevel, 4);
    }

    // The card taken out and put back (or another card) is read anew: its
    // lines replace the ones in memory, in the setup file and its backup.
    void cardPutBackReplacesTheLines() {
        CSettingInfo s;
        s.m_strVerProduct = "DC-2CH";
        s.m_strVerHW = "V1.1";
        s.m_strVerSW = "V2.0.3";
        // No setup file exists yet, so this load gives the defaults and trigger level 3. The 4
        // further down can then only come from the file put on the card afterwards.
        s.InitLoadSetupFile();
        QCOMPARE(s.m_SetupLines.size(), 19);
        QCOMPARE(s.m_nAccTriggerLevel, 3);
        m_root.write("/mnt/extsd/setup.cfg", defaultFile());
        // The first load has written a backup with the defaults. With it gone, the backup checked
        // below has to be made from the new lines.
        m_root.remove("/mnt/extsd/setup_bak.cfg");
        // The second round loads into a record that is already filled. Lines added to the old ones
        // instead of replacing them would give 38 and not 19.
        for (int again = 0; again < 2; ++again) {
            s.InitLoadSetupFile();
            QCOMPARE(s.m_SetupLines.size(), 19);
            QCOMPARE(s.m_nAccTriggerLevel, 4);
            QCOMPARE(s.m_nPowerOffTimer, 4);
            QVERIFY(!s.m_bParkingRecord);
            s.SaveAlltoFile();
            QCOMPARE(m_root.read("/mnt/extsd/setup.cfg"), defaultFile());
            QCOMPARE(m_root.read("/mnt/extsd/setup_bak.cfg"), defaultFile());
        }
    }

    // A setup file cut short would turn every missing setting into 0: it is
    // repaired from a whole backup, else from the defaults, and both files
    // are written back.
    void damagedFileIsRepaired_data() {
        // A file is whole when it has at least nineteen lines. The rows cover none, four and
        // eighteen lines for the setup file, and for the backup none at all, empty, short, whole
        // and longer.
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QByteArray>("backup"); // null: no backup
        QTest::addColumn<QByteArray>("repaired");

        // Built from the same version texts the test gives the record, since they fill the first
        // three lines of the defaults.
        const QByteArray defaults = defaultSetupFile("DC-2CH", "V1.1", "V2.0.3");
        // Cuts just before the fifth label, which leaves four complete lines; the next one stops
        // before the nineteenth in the same way.
        const QByteArray fourLines = defaultFile().left(defaultFile().indexOf("REC Video"));
        const QByteArray eighteenLines = defaultFile().left(defaultFile().indexOf("Parking Record"));
        const QByteArray withExtra = defaultFile() + "Extra One: 1\n";
        QTest::newRow("empty, no backup") << QByteArray("") << QByteArray() << defaults;
        QTest::newRow("empty, whole backup") << QByteArray("") << defaultFile() << defaultFile();
        QTest::newRow("four lines, whole backup") << fourLines << defaultFile() << defaultFile();
        // The backup has to pass the same check as the setup file. Two short files are not
        // combined, and the defaults are used.
        QTest::newRow("four lines, short backup") << fourLines << fourLines << defaults;
        QTest::newRow("eighteen lines, empty backup") << eighteenLines << QByteArray("") << defaults;
        // Twenty lines are more than the record needs, so this backup counts as whole, and its
        // extra line goes into both files.
        QTest::newRow("empty, backup with an extra line") << QByteArray("") << withExtra << withExtra;
    }

    void damagedFileIsRepaired() {
        QFETCH(QByteArray, setup);
        QFETCH(QByteArray, backup);
        QFETCH(QByteArray, repaired);
        m_root.write("/mnt/extsd/setup.cfg", setup);
        // isNull() and not isEmpty(): QByteArray("") has to write an empty backup, which is
        // another case than no backup.
        if (!backup.isNull())
            m_root.write("/mnt/extsd/setup_bak.cfg", backup);
        CSettingInfo s;
        // The version texts have to be set before the load, because a repair from the defaults
        // writes them into the file.
        s.m_strVerProduct = "DC-2CH";
        s.m_strVerHW = "V1.1";
        s.m_strVerSW = "V2.0.3";
        s.InitLoadSetupFile();
        QCOMPARE(m_root.read("/mnt/extsd/setup.cfg"), repaired);
        QCOMPARE(m_root.read("/mnt/extsd/setup_bak.cfg"), repaired);
        // What the recorder and the power procedures see.
        const bool fromBackup = repaired.startsWith(defaultFile());
        // The row with the extra line also begins with defaultFile() and so counts as taken from
        // the backup: 1 channel, level 4 and no parking record, against 2, 3 and parking record on
        // from the defaults.
        QCOMPARE(s.m_nVideo_Channel, fromBackup ? 1 : 2);
        QCOMPARE(s.m_nAccTriggerLevel, fromBackup ? 4 : 3);
        QCOMPARE(s.m_bParkingRecord, !fromBackup);
        QCOMPARE(s.m_SetupLines.size(), repaired.count('\n'));
    }

    // Lines after the nineteenth have no field, but they stay in m_SetupLines and are written
    // after the others in their order.
    void extraLinesSurviveWrites() {
        CSettingInfo s = loaded(defaultFile() + "Extra One: 1\nExtra Two: 2\n");
        QCOMPARE(s.m_SetupLines.size(), 21);
        s.SaveValue(3, "0");
        s.SaveAlltoFile();
        const QByteArray written = m_root.read("/mnt/extsd/setup.cfg");
        QVERIFY(written.endsWith("Extra One: 1\nExtra Two: 2\n"));
        QVERIFY(written.contains("Acc Trigger Level       : 0\n"));
    }

    // SaveValue() keeps the text before the first colon and puts the new value after it, but only
    // in a line that already has something behind its colon. The rows without such text end in a
    // bare colon, and the value is not stored.
    void saveValue_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("after");
        QTest::newRow("only the value changes") << "Acc Trigger Level       : 3" << 3 << "6"
                                                << "Acc Trigger Level       : 6";
        QTest::newRow("longer value") << "SPK Vol                 : 5" << 6 << "10"
                                      << "SPK Vol                 : 10";
        QTest::newRow("text after a second colon is dropped") << "Acc Trigger Level       : 3:x" << 3 << "1"
                                                              << "Acc Trigger Level       : 1";
        QTest::newRow("no colon gets one, no value") << "Acc Trigger Level 3" << 3 << "1"
                                                     << "Acc Trigger Level 3:";
        QTest::newRow("nothing after colon stays empty") << "Acc Trigger Level       :" << 3 << "1"
                                                         << "Acc Trigger Level       :";
        // The new value goes in as it is, colon included. Loading such a line later cuts it, as
        // productWithColonReadsBackCut() shows.
        QTest::newRow("product text with a colon") << "Product Name            : A" << 0 << "DC:2"
                                                   << "Product Name            : DC:2";
        QTest::newRow("last record line changes") << "Parking Record          : 0" << 18 << "1"
                                                  << "Parking Record          : 1";
        // The record has nineteen lines; the file has two more, so the bound
        // refuses index 19, not the file's size.
        QTest::newRow("index 19 ignored") << "Extra One               : 3" << 19 << "1"
                                          << "Extra One               : 3";
        QTest::newRow("negative index ignored") << "Acc Trigger Level       : 3" << -1 << "1"
                                                << "Acc Trigger Level       : 3";
    }
    void saveValue() {
        QFETCH(QString, before);
        QFETCH(int, index);
        QFETCH(QString, value);
        QFETCH(QString, after);
        CSettingInfo s;
        s.LoadDefaultSetup();
        // With these two the list has 21 entries, so index 19 exists in it.
        s.m_SetupLines << QStringLiteral("Extra One               : 1")
                       << QStringLiteral("Extra Two               : 2");
        const int line = index >= 0 ? index : 3;
        s.m_SetupLines[line] = before;
        // Copied after the line is set and before the call, so that the comparison covers the
        // whole list. For a refused index, before and after are equal and nothing may change.
        QStringList expected = s.m_SetupLines;
        expected[line] = after; // and no other line moves or changes
        s.SaveValue(index, value);
        QCOMPARE(s.m_SetupLines, expected);
    }

    // Writing and reading are not symmetric for a product text with a colon: the line holds
    // "DC:2", but the second colon ends the value and the field becomes "DC".
    void productWithColonReadsBackCut() {
        CSettingInfo s;
        s.LoadDefaultSetup();
        // LoadDefaultSetup() only fills memory, so the test names the file itself before
        // SaveAlltoFile() uses it.
        s.m_strSetupFile = "/mnt/extsd/setup.cfg";
        s.SaveValue(0, "DC:2");
        s.SaveAlltoFile();
        CSettingInfo again;
        again.m_strSetupFile = "/mnt/extsd/setup.cfg";
        QVERIFY(again.LoadFileSetup());
        QCOMPARE(again.m_strProductName, QString("DC"));
    }

    // The backup is a second copy of the lines just saved, not the previous version of the file:
    // after the save both hold quality 0, and the stale text is gone.
    void backupHasTheSameBytes() {
        m_root.write("/mnt/extsd/setup_bak.cfg", "stale backup");
        CSettingInfo s = loaded(defaultFile());
        s.SaveValue(4, "0");
        s.SaveAlltoFile();
        QCOMPARE(m_root.read("/mnt/extsd/setup_bak.cfg"), m_root.read("/mnt/extsd/setup.cfg"));
        QVERIFY(m_root.read("/mnt/extsd/setup.cfg").contains("REC Video Qulity        : 0\n"));
    }

    void unwritableCardKeepsOldFiles() {
        if (geteuid() == 0)
            QSKIP("root writes into read-only folders");
        CSettingInfo s = loaded(defaultFile());
        // Without write permission on the folder no file can be created or renamed in it, though
        // an existing file could still be overwritten in place. The old content therefore stays
        // only if saving goes through a new file.
        QFile::setPermissions(m_root.path("/mnt/extsd"), QFile::ReadOwner | QFile::ExeOwner);
        s.SaveValue(3, "0");
        s.SaveAlltoFile();
        // Given back before the comparisons, since a failed one returns at once and would leave
        // the folder locked for the next tests.
        QFile::setPermissions(m_root.path("/mnt/extsd"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(m_root.read("/mnt/extsd/setup.cfg"), defaultFile());
        // The edit stays in memory although it could not be written, so the record and the card
        // differ from here on.
        QCOMPARE(s.m_SetupLines.at(3), QString("Acc Trigger Level       : 0"));
    }

    // Without the folder the load has to finish with usable settings and must not create the card
    // path by itself.
    void missingCardGivesDefaultsInMemory() {
        QDir(m_root.path("/mnt/extsd")).removeRecursively();
        CSettingInfo s;
        s.InitLoadSetupFile();
        QCOMPARE(s.m_SetupLines.size(), 19);
        QCOMPARE(s.m_nVideo_Channel, 2);
        QCOMPARE(s.m_nPIPmode, 2); // no screen-mode file could be made
        QVERIFY(!m_root.exists("/mnt/extsd/setup.cfg"));
        // The tests that follow write into this folder, so it is made again.
        QDir().mkpath(m_root.path("/mnt/extsd"));
    }

    // With neither setup file nor backup, the defaults are written to both, so the next start
    // finds a whole file and a backup for it.
    void firstStartWritesDefaults() {
        CSettingInfo s;
        s.m_strVerProduct = "DC-2CH";
        s.m_strVerHW = "V1.1";
        s.m_strVerSW = "V2.0.3";
        s.InitLoadSetupFile();
        const QByteArray lines = defaultSetupFile("DC-2CH", "V1.1", "V2.0.3");
        QCOMPARE(m_root.read("/mnt/extsd/setup.cfg"), lines);
        QCOMPARE(m_root.read("/mnt/extsd/setup_bak.cfg"), lines);
        QCOMPARE(s.m_nPIPmode, 0); // a fresh card's empty screen-mode file
    }

    // The two version fields have different sources: m_strVerSW is the firmware's text,
    // m_strSWVersion the one read from the setup file. The firmware's text goes into new default
    // lines and does not replace that of an existing file.
    void existingFileKeepsItsVersionTexts() {
        m_root.write("/mnt/extsd/setup.cfg", defaultFile());
        CSettingInfo s;
        s.m_strVerSW = "V9.9";
        s.InitLoadSetupFile();
        QCOMPARE(s.m_strSWVersion, QString("V2.0.3"));
        QCOMPARE(m_root.read("/mnt/extsd/setup.cfg"), defaultFile());
    }

    // Values are taken by position, so the names before "=" may be anything. The first three get a
    // "V" in front, product and extra do not.
    void versionFile_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("texts"); // SW, Rev, HW, Product, Extra
        QTest::newRow("five lines") << QByteArray("SW=1.2.3\nREV=7\nHW=2.0\nPRODUCT=DC-2CH\nEXTRA=KR\n")
                                    << QStringList{"V1.2.3", "V7", "V2.0", "DC-2CH", "KR"};
        QTest::newRow("leading blank kept after V")
            << QByteArray("SW= 1.0\nREV=1\nHW=1\nP=x\nE=y\n") << QStringList{"V 1.0", "V1", "V1", "x", "y"};
        QTest::newRow("second = ends the value")
            << QByteArray("SW=1=2\nREV=1\nHW=1\nP=a=b\nE=\n") << QStringList{"V1", "V1", "V1", "a", ""};
        QTest::newRow("crlf") << QByteArray("SW=1.0\r\nREV=2\r\nHW=3\r\nP=DC\r\nE=E\r\n")
                              << QStringList{"V1.0", "V2", "V3", "DC", "E"};
        // A line that is absent leaves its text empty.
        QTest::newRow("three lines leave product empty")
            << QByteArray("SW=1\nREV=2\nHW=3\n") << QStringList{"V1", "V2", "V3", "", ""};
        QTest::newRow("sixth line ignored")
            << QByteArray("SW=1\nREV=2\nHW=3\nP=4\nE=5\nX=6\n") << QStringList{"V1", "V2", "V3", "4", "5"};
        // A line that is present but has no "=" counts as an empty value and still gets its "V",
        // unlike an absent line.
        QTest::newRow("line without =")
            << QByteArray("garbage\nREV=2\nHW=3\nP=4\nE=5\n") << QStringList{"V", "V2", "V3", "4", "5"};
    }
    void versionFile() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, texts);
        m_root.write("/system/app/Version", file);
        CSettingInfo s;
        s.LoadVersion();
        // The extra parentheses keep the commas of the list from being read as further arguments
        // of the macro.
        QCOMPARE((QStringList{s.m_strVerSW, s.m_strVerRev, s.m_strVerHW, s.m_strVerProduct, s.m_strVerExtra}),
                 texts);
    }

    // Without the file the texts stay empty and get no "V", and the default line then ends with
    // the blank after its colon.
    void missingVersionFile() {
        m_root.remove("/system/app/Version");
        CSettingInfo s;
        s.LoadVersion();
        QVERIFY(s.m_strVerSW.isEmpty());
        s.LoadDefaultSetup();
        QCOMPARE(s.m_SetupLines.at(2), QString("S/W Version             : "));
    }
};

QTEST_MAIN(TestSetupFile)
#include "test_setupfile.moc"
