// The screen-saver clock: the pictures it shows for a time of day, the
// blinking colon and the touch that closes it.
#include "testroot.h"

#include "ui/screensaver.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QtTest>

namespace {

// Cuts the bare picture name out of a label's style sheet: "/ScreenSaver/" is 13 characters long,
// so ".../ScreenSaver/c_3.png" gives "c_3". The label must exist under that object name, because
// the found pointer is used directly.
QString picture(CScreenSaver* clock, const char* label) {
    const QString style = clock->findChild<QLabel*>(QLatin1String(label))->styleSheet();
    const int start = style.indexOf("/ScreenSaver/") + 13;
    return style.mid(start, style.indexOf(".png") - start);
}

} // namespace

class TestScreenSaver : public QObject {
    Q_OBJECT

    TestRoot m_root;

private slots:
    void timeOfDay_data() {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QStringList>("pictures"); // AMPM, HOUR10, HOUR1, MINUTE10, MINUTE1
        // Midnight counts as hour 00 with the AM picture, not as 12, while noon below keeps 12
        // with the PM picture.
        QTest::newRow("after midnight") << 0 << 30 << QStringList{"watch_am_on", "c_0", "c_0", "c_3", "c_0"};
        QTest::newRow("before noon") << 11 << 59 << QStringList{"watch_am_on", "c_1", "c_1", "c_5", "c_9"};
        QTest::newRow("noon") << 12 << 5 << QStringList{"watch_pm_on", "c_1", "c_2", "c_0", "c_5"};
        // From 13 on, 12 is taken off the hour: 13 shows as 01 and 23 as 11.
        QTest::newRow("afternoon") << 13 << 5 << QStringList{"watch_pm_on", "c_0", "c_1", "c_0", "c_5"};
        QTest::newRow("late evening") << 23 << 48 << QStringList{"watch_pm_on", "c_1", "c_1", "c_4", "c_8"};
        QTest::newRow("morning keeps the leading zero")
            << 9 << 7 << QStringList{"watch_am_on", "c_0", "c_9", "c_0", "c_7"};
    }
    void timeOfDay() {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QStringList, pictures);
        CScreenSaver clock;
        clock.ShowTime(hour, minute);
        // The order must match that of the pictures column, since the two lists are compared as a
        // whole.
        const QStringList shown{picture(&clock, "AMPM"), picture(&clock, "HOUR10"), picture(&clock, "HOUR1"),
                                picture(&clock, "MINUTE10"), picture(&clock, "MINUTE1")};
        QCOMPARE(shown, pictures);
    }

    void midnightNeedsNoChange() {
        CScreenSaver clock;
        // A fresh clock given 0:00 must have its pictures in place too, even though no digit
        // differs from zero.
        clock.ShowTime(0, 0);
        QCOMPARE(picture(&clock, "AMPM"), QString("watch_am_on"));
        QCOMPARE(picture(&clock, "HOUR10"), QString("c_0"));
        QCOMPARE(picture(&clock, "MINUTE1"), QString("c_0"));
    }

    void colonBlinks() {
        CScreenSaver clock;
        // A child of a hidden window reports itself invisible, so without this call both readings
        // below would be false.
        clock.show();
        auto* colon = clock.findChild<QLabel*>("COLON");
        QCOMPARE(clock.findChild<QTimer*>("colonTimer")->interval(), 500);
        const bool before = colon->isVisible();
        // Called directly, so the test does not wait for the 500 ms timer; no event loop runs in
        // between that could add a blink.
        clock.FlickerColon();
        QCOMPARE(colon->isVisible(), !before);
        clock.FlickerColon();
        QCOMPARE(colon->isVisible(), before);
    }

    void touchCloses() {
        // On the heap because the touch ends in the clock's deletion; the QPointer turns null
        // then, and the waiting check lets the event loop carry out a delayed delete.
        QPointer<CScreenSaver> clock = new CScreenSaver;
        clock->show();
        QTest::mouseClick(clock, Qt::LeftButton, Qt::NoModifier, QPoint(240, 160));
        QTRY_VERIFY(clock.isNull());
    }
};

QTEST_MAIN(TestScreenSaver)
#include "test_screensaver.moc"
