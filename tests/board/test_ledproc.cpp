// The LED blinker: patterns, phases and the disabled state, with the blink
// timers driven by hand.
#include "boardfixture.h"

#include "board/ledproc.h"
#include "board/system.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

// Feeds LEDProc its patterns and checks the two LEDs by different routes: the security LED through
// the brightness file, the record LED through the RecLEDState signal. A steady LED is set at once
// inside SetBlinkLED, while a blinking one changes only when its timer ticks. With periods of 1000
// ms and no event loop running, the tests make the ticks themselves by calling SetAutoSecLED and
// SetAutoRecLED; realTimerBlinks alone lets a timer run.
class TestLedProc : public QObject {
    Q_OBJECT

    TestRoot m_root;

    QByteArray security() const { return m_root.read("/sys/class/leds/security/brightness"); }
    QByteArray record() const { return m_root.read("/sys/class/leds/record/brightness"); }

private slots:
    // Runs before every test and every data row. The x is neither 0 nor 1, so reading it back
    // proves that the file was not written.
    void init() {
        m_root.write("/sys/class/leds/security/brightness", "x");
        m_root.write("/sys/class/leds/record/brightness", "x");
    }

    void patterns_data() {
        QTest::addColumn<QList<int>>("args");
        QTest::addColumn<QByteArray>("security");
        QTest::addColumn<int>("secPeriod");
        QTest::addColumn<QVariantList>("recSignals");
        QTest::addColumn<int>("recPeriod");
        // The six numbers are on, blink and period for the record LED, then the same for the
        // security LED. Here the record LED is steady: true is signalled at once and its 1000
        // starts no timer. The security file keeps its x because the first tick has yet to come.
        QTest::newRow("record on, security blinking")
            << QList<int>{1, 0, 1000, 1, 1, 1000} << QByteArray("x") << 1000 << QVariantList{true} << 0;
        QTest::newRow("both blinking")
            << QList<int>{1, 1, 1000, 1, 1, 1000} << QByteArray("x") << 1000 << QVariantList{} << 1000;
        QTest::newRow("event clip") << QList<int>{1, 1, 1000, 1, 1, 300} << QByteArray("x") << 300
                                    << QVariantList{} << 1000;
        // Switching off counts as a steady state too: 0 is written and one false is signalled.
        QTest::newRow("all off") << QList<int>{0, 0, 0, 0, 0, 0} << QByteArray("0") << 0
                                 << QVariantList{false} << 0;
        QTest::newRow("security steady, record off")
            << QList<int>{0, 0, 0, 1, 0, 0} << QByteArray("1") << 0 << QVariantList{false} << 0;
    }
    void patterns() {
        QFETCH(QList<int>, args);
        QFETCH(QByteArray, security);
        QFETCH(int, secPeriod);
        QFETCH(QVariantList, recSignals);
        QFETCH(int, recPeriod);
        LEDProc led;
        QSignalSpy rec(&led, &LEDProc::RecLEDState);
        led.SetBlinkLED(args[0], args[1], args[2], args[3], args[4], args[5]);
        // The fetched variable hides the method of the same name, hence this->.
        QCOMPARE(this->security(), security);
        QVariantList seen;
        for (const QList<QVariant>& call : rec)
            seen << call.at(0);
        QCOMPARE(seen, recSignals);
        QCOMPARE(led.pSecTimer->isActive(), secPeriod > 0);
        QCOMPARE(led.pRecTimer->isActive(), recPeriod > 0);
        // A period of 0 in a row means that no timer may run, so there is no interval to compare.
        if (secPeriod > 0)
            QCOMPARE(led.pSecTimer->interval(), secPeriod);
        if (recPeriod > 0)
            QCOMPARE(led.pRecTimer->interval(), recPeriod);
    }

    void blinkingContinuesFromItsPhase() {
        LEDProc led;
        QSignalSpy rec(&led, &LEDProc::RecLEDState);
        led.SetBlinkLED(true, true, 1000, true, true, 1000);
        led.SetAutoSecLED();
        QCOMPARE(security(), QByteArray("0"));
        led.SetAutoSecLED();
        QCOMPARE(security(), QByteArray("1"));
        led.SetAutoRecLED();
        // The same pattern again restarts the periods, not the phase.
        led.SetBlinkLED(true, true, 1000, true, true, 1000);
        QVERIFY(led.pSecTimer->isActive());
        led.SetAutoSecLED();
        QCOMPARE(security(), QByteArray("0"));
        led.SetAutoRecLED();
        // The record LED shows that the phase was kept: its tick before the second SetBlinkLED
        // gave true and the one after it gives false, where a phase started afresh would give true
        // again.
        QCOMPARE(rec.count(), 2);
        QCOMPARE(rec.at(0).at(0).toBool(), true);
        QCOMPARE(rec.at(1).at(0).toBool(), false);
    }

    void realTimerBlinks() {
        LEDProc led;
        QSignalSpy rec(&led, &LEDProc::RecLEDState);
        led.SetBlinkLED(true, true, 20, false, false, 0);
        // Waits in a running event loop, without which the 20 ms timer could not fire.
        QTRY_VERIFY(rec.count() >= 3);
        QCOMPARE(rec.at(0).at(0).toBool(), true);
        QCOMPARE(rec.at(1).at(0).toBool(), false);
    }

    void disabledLeavesEverythingOff() {
        LEDProc led;
        QSignalSpy rec(&led, &LEDProc::RecLEDState);
        led.SetBlinkLED(true, true, 1000, true, true, 1000);
        led.SetDisabledAllLED(true, true);
        QCOMPARE(record(), QByteArray("0"));
        QCOMPARE(security(), QByteArray("0"));
        QVERIFY(!led.pSecTimer->isActive());
        QVERIFY(!led.pRecTimer->isActive());
        led.SetBlinkLED(true, false, 1000, true, false, 1000);
        QCOMPARE(security(), QByteArray("0"));
        // Covers every call so far: neither starting to blink, nor disabling, nor a steady pattern
        // while disabled signals the record LED.
        QVERIFY(rec.isEmpty());
        QVERIFY(!led.pSecTimer->isActive());
        led.SetDisabledAllLED(false, false);
        // The pattern refused above is sent again and now takes effect.
        led.SetBlinkLED(true, false, 1000, true, false, 1000);
        QCOMPARE(security(), QByteArray("1"));
        QCOMPARE(rec.count(), 1);
    }
};

// Supplies main with the application object that timers need.
QTEST_MAIN(TestLedProc)
#include "test_ledproc.moc"
