// The system log's two record files: the first start, turnover at 1000
// records in both directions, the start-up cases, and the marker files.
#include "config/log.h"
#include "testroot.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The tests place log files of known size and header on the card, run a CLog over them and compare
// the resulting bytes. A file is a two-byte header followed by 27-byte records, at most 1000 of
// them. CheckLogFile() has to run first, because it chooses the current file from what it finds;
// WriteLog() then appends there and moves to the other file when the current one is full. The
// header changes from "1" to "0" when a file is closed at that point.
const char* const kLog1 = "/mnt/extsd/system_info1.bin";
const char* const kLog2 = "/mnt/extsd/system_info2.bin";

// Identical records make sizes easy to work out: a full file is 2 + 27 * 1000 = 27002 bytes.
QByteArray records(int count, const char* tag = "POFF8 ") {
    QByteArray one = CLog::RecordText(tag, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
    return one.repeated(count);
}

} // namespace

// Each case starts from a cleared card and makes its own CLog, so a log's state passes from one
// object to the next only through the files.
class TestLog : public QObject {
    Q_OBJECT
    TestRoot m_root;

    // The size is compared first, since the slices below line up with records only if nothing is
    // missing or extra. A failed check returns from this helper alone, and the calling test runs
    // on.
    void verifyRecords(const QByteArray& file, int count) {
        QCOMPARE(file.size(), 2 + 27 * count);
        // Six printable tag characters, a blank, ten for the date, a blank, eight for the time and
        // a newline make 27. It is static because it is used for up to 1000 records a call.
        static const QRegularExpression record("^[ -~]{6} \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\n$");
        for (int i = 0; i < count; ++i)
            QVERIFY2(record.match(QString::fromLatin1(file.mid(2 + 27 * i, 27))).hasMatch(),
                     file.mid(2 + 27 * i, 27).constData());
    }

private slots:
    void init() { m_root.clearCard(); }

    void recordIs27Bytes() {
        const QByteArray r = CLog::RecordText("BT    ", QDateTime(QDate(2021, 11, 5), QTime(8, 3, 9)));
        // The four blanks of the tag and the separating one give five after "BT"; month, day and
        // time are padded with zeros.
        QCOMPARE(r, QByteArray("BT     2021/11/05 08:03:09\n"));
        // A tag of another length must not shift the records after it.
        QCOMPARE(CLog::RecordText("POFF4", QDateTime::currentDateTime()).size(), 27);
        // One character more than the tag field holds, where the case before is one short.
        QCOMPARE(CLog::RecordText("POFF123", QDateTime::currentDateTime()).size(), 27);
    }

    // Every start adds one "BT" record through InitLogFile(), while the first-boot file is written
    // once and then left alone. Each start has its own scope, so the second finds its state on the
    // card.
    void firstStartAndSecondStart() {
        {
            CLog log;
            log.CheckLogFile();
            log.InitLogFile();
        }
        QByteArray file1 = m_root.read(kLog1);
        QVERIFY(file1.startsWith("1\n"));
        verifyRecords(file1, 1);
        QVERIFY(file1.mid(2).startsWith("BT     "));
        // The second file is not created in advance; it appears when the first one is full.
        QVERIFY(!m_root.exists(kLog2));
        const QByteArray firstBoot = m_root.read("/data/FirstTime.bin");
        QVERIFY(!firstBoot.isEmpty());
        {
            CLog log;
            log.CheckLogFile();
            log.InitLogFile();
        }
        file1 = m_root.read(kLog1);
        verifyRecords(file1, 2);
        QCOMPARE(m_root.read("/data/FirstTime.bin"), firstBoot);
    }

    // The record that fills a file is followed by a move to the other file.
    // Log file 1 is written before log file 2 within one record, so only a
    // move from file 1 to file 2 repeats that record at the start of the new file.
    void turnover_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("copied");
        QTest::newRow("file 1 to file 2") << kLog1 << kLog2 << 1;
        QTest::newRow("file 2 to file 1") << kLog2 << kLog1 << 0;
    }
    // The starting file holds 999 records, so a single WriteLog() call brings it to 1000 and sets
    // off the move.
    void turnover() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, copied);
        m_root.write(from, "1\n" + records(999));
        // The "0" header and full size make file 2 the current one at start-up, and the old
        // records show that file 1 is emptied before it is used again.
        if (to == kLog1)
            m_root.write(to, "0\n" + records(1000)); // the older, full file
        CLog log;
        log.CheckLogFile();
        log.WriteLog("POFF10");
        const QByteArray full = m_root.read(from);
        QCOMPARE(full.size(), 27002);
        QVERIFY(full.startsWith("0\n"));
        // m_strLogLine holds the last record with its newline, so the test need not know the time
        // it was written.
        QVERIFY(full.endsWith(log.m_strLogLine.toLatin1()));
        // With copied at 1 the new file has 2 + 27 = 29 bytes; with 0 it is the bare two-byte
        // header.
        QCOMPARE(m_root.read(to), "1\n" + log.m_strLogLine.toLatin1().repeated(copied));
        // Records go on into the new file, and the full one is left alone.
        log.WriteLog("BT    ");
        verifyRecords(m_root.read(to), copied + 1);
        QCOMPARE(m_root.read(from), full);
    }

    void thousandRecordsFromEmpty() {
        CLog log;
        log.CheckLogFile();
        // The thousandth record fills file 1 and is repeated in file 2, which is why file 2
        // already counts one.
        for (int i = 0; i < 1000; ++i)
            log.WriteLog("BT    ");
        QVERIFY(m_root.read(kLog1).startsWith("0\n"));
        verifyRecords(m_root.read(kLog1), 1000);
        verifyRecords(m_root.read(kLog2), 1);
        // Only 999 are needed now, because the repeated record was the first of file 2's thousand.
        for (int i = 0; i < 999; ++i)
            log.WriteLog("BT    ");
        // File 2 filled: file 1 is deleted and begins again.
        QVERIFY(m_root.read(kLog2).startsWith("0\n"));
        verifyRecords(m_root.read(kLog2), 1000);
        // Going back to file 1 repeats nothing, so it holds just its header until the next record.
        QCOMPARE(m_root.read(kLog1), QByteArray("1\n"));
        log.WriteLog("BT    ");
        verifyRecords(m_root.read(kLog1), 1);
    }

    void startUp_data() {
        QTest::addColumn<QByteArray>("file1");
        QTest::addColumn<QByteArray>("file2");
        QTest::addColumn<int>("records1"); // after one record; -1 missing
        QTest::addColumn<int>("records2");
        QTest::addColumn<QByteArray>("header1");
        QTest::addColumn<QByteArray>("header2");
        // A null array means that the file is not created, whereas QByteArray("") in the rows
        // below creates an empty one.
        const QByteArray none;
        QTest::newRow("only file 1, partly filled")
            << "1\n" + records(5) << none << 6 << -1 << QByteArray("1\n") << QByteArray();
        // A full file found at start-up is closed with "0", and the record goes to a new file 2
        // without being repeated.
        QTest::newRow("only file 1, full")
            << "1\n" + records(1000) << none << 1000 << 1 << QByteArray("0\n") << QByteArray("1\n");
        QTest::newRow("only file 2, partly filled")
            << none << "1\n" + records(3) << -1 << 4 << QByteArray() << QByteArray("1\n");
        QTest::newRow("only file 2, full")
            << none << "1\n" + records(1000) << 1 << 1000 << QByteArray("1\n") << QByteArray("0\n");
        // The file with room goes on whichever number it has: 10 records become 11 and the full
        // one is untouched.
        QTest::newRow("file 1 full, file 2 partly") << "0\n" + records(1000) << "1\n" + records(10) << 1000
                                                    << 11 << QByteArray("0\n") << QByteArray("1\n");
        QTest::newRow("file 2 full, file 1 partly") << "1\n" + records(10) << "0\n" + records(1000) << 11
                                                    << 1000 << QByteArray("1\n") << QByteArray("0\n");
        // With both full, header "1" tells which was current. That one is closed, and the other,
        // holding the older records, is started afresh.
        QTest::newRow("both full, file 1 was current") << "1\n" + records(1000) << "0\n" + records(1000)
                                                       << 1000 << 1 << QByteArray("0\n") << QByteArray("1\n");
        QTest::newRow("both full, file 2 was current") << "0\n" + records(1000) << "1\n" + records(1000) << 1
                                                       << 1000 << QByteArray("1\n") << QByteArray("0\n");
        // A header that is not "1" does not make file 1 current, so the outcome is the same as in
        // the row before.
        QTest::newRow("both full, broken header on file 1")
            << "x\n" + records(1000) << "1\n" + records(1000) << 1 << 1000 << QByteArray("1\n")
            << QByteArray("0\n");
        QTest::newRow("both partly filled: file 1 goes on")
            << "1\n" + records(4) << "0\n" + records(2) << 5 << 2 << QByteArray("1\n") << QByteArray("0\n");
        // File 2 is not touched here, so it keeps its "1" although it is full.
        QTest::newRow("file 1 empty, file 2 full")
            << QByteArray("") << "1\n" + records(1000) << 1 << 1000 << QByteArray("1\n") << QByteArray("1\n");
        // A file that exists without its header (left empty by a full card)
        // gets it before the first record, like a new file.
        QTest::newRow("only file 1, empty")
            << QByteArray("") << none << 1 << -1 << QByteArray("1\n") << QByteArray();
        QTest::newRow("only file 2, empty")
            << none << QByteArray("") << -1 << 1 << QByteArray() << QByteArray("1\n");
        // One byte is less than a header, so the file is begun again and does not end up with
        // "11".
        QTest::newRow("only file 1, half a header")
            << QByteArray("1") << none << 1 << -1 << QByteArray("1\n") << QByteArray();
        QTest::newRow("file 1 empty, file 2 partly")
            << QByteArray("") << "0\n" + records(2) << 1 << 2 << QByteArray("1\n") << QByteArray("0\n");
    }
    void startUp() {
        QFETCH(QByteArray, file1);
        QFETCH(QByteArray, file2);
        QFETCH(int, records1);
        QFETCH(int, records2);
        QFETCH(QByteArray, header1);
        QFETCH(QByteArray, header2);
        if (!file1.isNull())
            m_root.write(kLog1, file1);
        if (!file2.isNull())
            m_root.write(kLog2, file2);
        CLog log;
        log.CheckLogFile();
        log.WriteLog("BT    ");
        const QByteArray got1 = m_root.read(kLog1), got2 = m_root.read(kLog2);
        QCOMPARE(m_root.exists(kLog1), records1 >= 0);
        QCOMPARE(m_root.exists(kLog2), records2 >= 0);
        // A missing file has no header to compare and its size would give -2. For an existing one
        // the zero remainder rules out a cut record: 6 records are 164 bytes, and (164 - 2) / 27 =
        // 6.
        if (records1 >= 0) {
            QCOMPARE(got1.left(2), header1);
            QCOMPARE((got1.size() - 2) % 27, qint64(0));
            QCOMPARE((got1.size() - 2) / 27, qint64(records1));
        }
        if (records2 >= 0) {
            QCOMPARE(got2.left(2), header2);
            QCOMPARE((got2.size() - 2) % 27, qint64(0));
            QCOMPARE((got2.size() - 2) / 27, qint64(records2));
        }
    }

    void missingCardLogsNothing() {
        // The folder itself goes, not just its files, so no log file can be created.
        QDir(m_root.path("/mnt/extsd")).removeRecursively();
        CLog log;
        log.CheckLogFile();
        log.WriteLog("BT    ");
        log.SaveLogFile("POFF8 ");
        QVERIFY(!m_root.exists(kLog1));
        QVERIFY(!m_root.exists(kLog2));
    }

    void eventCountFile_data() {
        QTest::addColumn<bool>("acc");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("content");
        // The result is 0 when the count was written, 1 when a file was already there and -1 when
        // there was nothing to write.
        QTest::newRow("parked with events") << false << 3 << QByteArray() << 0 << QByteArray("3");
        QTest::newRow("acc on writes nothing") << true << 3 << QByteArray() << -1 << QByteArray();
        QTest::newRow("no events writes nothing") << false << 0 << QByteArray() << -1 << QByteArray();
        // The count of 5 must not replace the 2 on the card.
        QTest::newRow("existing file is kept") << false << 5 << QByteArray("2") << 1 << QByteArray("2");
    }
    void eventCountFile() {
        QFETCH(bool, acc);
        QFETCH(int, count);
        QFETCH(QByteArray, existing);
        QFETCH(int, result);
        QFETCH(QByteArray, content);
        if (!existing.isNull())
            m_root.write("/mnt/extsd/EVT", existing);
        CLog log;
        log.bACC = acc;
        log.m_nEvtFileNum = count;
        QCOMPARE(log.SaveEVTCntFile(), result);
        QCOMPARE(m_root.read("/mnt/extsd/EVT"), content);
    }

    void powerOffMarkerAppends() {
        CLog log;
        log.SavePoweroffLogFile("POFF8");
        log.SavePoweroffLogFile("POFF8");
        // The second call adds to the first with no separator, giving ten bytes.
        QCOMPARE(m_root.read("/mnt/extsd/POFF8"), QByteArray("POFF8POFF8"));
    }
};

QTEST_MAIN(TestLog)
#include "test_log.moc"
