// The GUI thread's lateness probe: a stall of the event loop shows in the
// figures it writes under the board root, as the board benchmark reads them.
#include "app/latenessprobe.h"
#include "testroot.h"
#include "timerdrive.h"

#include <QThread>
#include <QtTest>

class TestLatenessProbe : public QObject {
    Q_OBJECT
    TestRoot m_root;

    // The figures of the last report, by name.
    QMap<QByteArray, qint64> figures() {
        QMap<QByteArray, qint64> result;
        for (const QByteArray& line : m_root.read(LatenessProbe::reportPath()).split('\n')) {
            const QByteArrayList words = line.split(' ');
            if (words.size() == 2)
                result.insert(words[0], words[1].toLongLong());
        }
        return result;
    }

private slots:
    void stallShowsInTheReport() {
        QDir().mkpath(m_root.path("/run"));
        LatenessProbe probe;
        QTRY_VERIFY(interval(&probe, "latenessTick") == 10);
        QCOMPARE(interval(&probe, "latenessReport"), 1000);
        QTest::qWait(50);
        // The GUI thread held for 150 ms, as a waiting call would hold it.
        QThread::msleep(150);
        QTest::qWait(30);
        QVERIFY(expire(&probe, "latenessReport"));
        QMap<QByteArray, qint64> f = figures();
        QCOMPARE(f.keys(), (QList<QByteArray>{"longest_ms", "period_ms", "uptime_ms"}));
        QVERIFY2(f["longest_ms"] >= 140, qPrintable(QString::number(f["longest_ms"])));
        QCOMPARE(f["period_ms"], f["longest_ms"]);
        QVERIFY(f["uptime_ms"] >= 200);
        // The next period without the stall: the longest stays, the
        // period's own is its own.
        const qint64 longest = f["longest_ms"];
        QTest::qWait(30);
        QVERIFY(expire(&probe, "latenessReport"));
        f = figures();
        QVERIFY(f["longest_ms"] >= longest);
        QVERIFY(f["period_ms"] <= f["longest_ms"]);
        QCOMPARE(probe.longestMs(), f["longest_ms"]);
    }
};

QTEST_MAIN(TestLatenessProbe)
#include "test_latenessprobe.moc"
