// The first-boot record: the text written once, the binary form converted,
// odd files read safely, and the service reset.
#include "config/fbtl.h"
#include "config/log.h"
#include "testroot.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QtTest>

// Drives the record from both sides: CLog creates the file and CFBTL reads, converts or resets it.
// The cases check the return codes, the parsed fields and the bytes left on the board root.
class TestFbtl : public QObject {
    Q_OBJECT
    TestRoot m_root;
    static constexpr const char* kFile = "/data/FirstTime.bin";

    // Builds the binary form: each value takes four bytes, highest first, so 2018 becomes 00 00 07
    // E2 and a full record of five values has 20 bytes.
    static QByteArray binary(const QList<qint32>& values) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::BigEndian);
        for (qint32 v : values)
            out << v;
        return bytes;
    }

private slots:
    // Runs before every case and every data row, so no record carries over from one to the next.
    void init() { m_root.clearCard(); }

    void writtenOnceAsText() {
        CLog log;
        const QDateTime before = QDateTime::currentDateTime();
        QCOMPARE(log.SaveFirstBootFile(), 0);
        const QByteArray text = m_root.read(kFile);
        // The longest form, such as "2024.12.31.23.59", has exactly 16 characters.
        QVERIFY(text.size() <= 16);
        QVERIFY(!text.endsWith('\n'));
        const QList<QByteArray> parts = text.split('.');
        QCOMPARE(parts.size(), 5);
        QCOMPARE(parts.at(0).toInt(), before.date().year());
        QCOMPARE(parts.at(1).toInt(), before.date().month());
        // Numbers carry no leading zero: March is "3", not "03".
        QVERIFY(!parts.at(1).startsWith('0'));
        // A second save finds the record, answers 1 instead of 0 and leaves the text as it was.
        QCOMPARE(log.SaveFirstBootFile(), 1);
        QCOMPARE(m_root.read(kFile), text);
    }

    void unwritableFlash() {
        // Taking the folder away makes the save fail even for root, whom permission bits would not
        // stop.
        QDir(m_root.path("/data")).removeRecursively();
        CLog log;
        QCOMPARE(log.SaveFirstBootFile(), -1);
        QDir().mkpath(m_root.path("/data"));
    }

    // Each row gives the file's bytes, the five fields expected from them and the bytes expected
    // afterwards. Only the binary rows expect a rewrite; text stays as it is, even when short or
    // odd.
    void read_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<int>>("fields");
        QTest::addColumn<QByteArray>("afterwards");
        QTest::newRow("text") << QByteArray("2021.11.5.8.3") << QList<int>{2021, 11, 5, 8, 3}
                              << QByteArray("2021.11.5.8.3");
        QTest::newRow("binary is converted")
            << binary({2018, 12, 31, 23, 59}) << QList<int>{2018, 12, 31, 23, 59}
            << QByteArray("2018.12.31.23.59");
        QTest::newRow("short text") << QByteArray("2019.3") << QList<int>{2019, 3, 0, 0, 0}
                                    << QByteArray("2019.3");
        // An empty part counts as 0 and keeps its place, so the 7 is still the day.
        QTest::newRow("empty parts") << QByteArray("2019..7") << QList<int>{2019, 0, 7, 0, 0}
                                     << QByteArray("2019..7");
        QTest::newRow("not numbers") << QByteArray("a.b.c.d.e") << QList<int>{0, 0, 0, 0, 0}
                                     << QByteArray("a.b.c.d.e");
        QTest::newRow("up to the first blank")
            << QByteArray("2020.1.2.3.4 junk") << QList<int>{2020, 1, 2, 3, 4}
            << QByteArray("2020.1.2.3.4 junk");
        // Four whole values make 16 bytes and two more follow. The fifth value is incomplete and
        // reads as 0, yet the file is still converted.
        QTest::newRow("18-byte binary reads what is there")
            << binary({2017, 6, 1, 12}) + QByteArray(2, '\0') << QList<int>{2017, 6, 1, 12, 0}
            << QByteArray("2017.6.1.12.0");
        QTest::newRow("empty file") << QByteArray("") << QList<int>{0, 0, 0, 0, 0} << QByteArray("");
    }
    void read() {
        QFETCH(QByteArray, file);
        QFETCH(QList<int>, fields);
        QFETCH(QByteArray, afterwards);
        m_root.write(kFile, file);
        CFBTL f;
        // A value no row expects, so a read that leaves the year untouched is noticed, even where
        // 0 is expected.
        f.nYear = 99;
        QCOMPARE(f.ReadFirstBootFile(), 0);
        QCOMPARE((QList<int>{f.nYear, f.nMonth, f.nDay, f.nHour, f.nMinute}), fields);
        QCOMPARE(m_root.read(kFile), afterwards);
    }

    // After a reset the file is gone and reading gives zeros. The next save then answers 0, as on
    // a first start, and the same CFBTL object picks up the new year.
    void resetThenNextStart() {
        m_root.write(kFile, "2019.3.7.9.5");
        CFBTL f;
        f.ResetFBTL();
        QVERIFY(!m_root.exists(kFile));
        f.ReadFirstBootFile();
        QCOMPARE((QList<int>{f.nYear, f.nMonth, f.nDay, f.nHour, f.nMinute}), (QList<int>{0, 0, 0, 0, 0}));
        CLog log;
        QCOMPARE(log.SaveFirstBootFile(), 0);
        f.ReadFirstBootFile();
        QCOMPARE(f.nYear, QDate::currentDate().year());
    }
};

QTEST_MAIN(TestFbtl)
#include "test_fbtl.moc"
