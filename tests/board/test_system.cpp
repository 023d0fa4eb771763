// The board access layer against a board root of the test's own.
#include "boardfixture.h"

#include "board/system.h"
#include "config/log.h"
#include "platform/pointerinput.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QSignalSpy>
#include <QtTest>

// Checks CSystem through the files and commands it touches: a test writes a sysfs attribute below
// m_root, calls the board object, then compares the file, the return value or the captured console
// text. The clock and reboot tests compare m_root.commands(), the list of command lines that were
// run. Tests build their own CSystem, so its flags start fresh, but the file tree is shared
// between them and g_Log is global. A test therefore has to write or remove the files it depends
// on before it acts.
class TestSystem : public QObject {
    Q_OBJECT

    TestRoot m_root;

private slots:
    void initTestCase() {
        g_Log.bDebugMode = true;
        m_root.installStandIns();
    }
    void init() { m_root.installStandIns(); }

    void gpioWritesAndReadsTheValueFile() {
        CSystem board;
        m_root.write("/sys/class/gpio/gpio152/value", "0\n");
        board.SetGPIO(GPIO_ACC_OUT, true);
        // The file ends as "1" without a newline: the earlier "0\n" is replaced as a whole, not
        // just in its first byte.
        QCOMPARE(m_root.read("/sys/class/gpio/gpio152/value"), QByteArray("1"));
        QCOMPARE(board.GetGPIO(GPIO_ACC_OUT), 1);
        m_root.write("/sys/class/gpio/gpio200/value", "1\n");
        QCOMPARE(board.GetGPIO(QStringLiteral("/sys/class/gpio/gpio200/value")), 1);
    }

    void sysfsReadsOfBadFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("expected");
        // A file that cannot be opened gives -1, while one that opens but holds no number gives 0.
        // A caller can tell a missing line from a low one, but not garbage from a real 0.
        QTest::newRow("missing") << QByteArray() << false << -1;
        QTest::newRow("empty") << QByteArray() << true << 0;
        QTest::newRow("garbage") << QByteArray("high\n") << true << 0;
        QTest::newRow("padded") << QByteArray("  1234 \n") << true << 1234;
        QTest::newRow("huge garbage") << QByteArray(100000, 'x') << true << 0;
    }
    void sysfsReadsOfBadFiles() {
        QFETCH(QByteArray, content);
        QFETCH(bool, present);
        QFETCH(int, expected);
        CSystem board;
        // The root outlives a data row, so the "missing" row must not find what another row or
        // test wrote.
        m_root.remove("/sys/class/gpio/gpio204/value");
        m_root.remove("/sys/bus/iio/devices/iio:device1/in_voltage3_raw");
        if (present) {
            m_root.write("/sys/class/gpio/gpio204/value", content);
            m_root.write("/sys/bus/iio/devices/iio:device1/in_voltage3_raw", content);
        }
        StdoutCapture out;
        QCOMPARE(board.GetGPIO(GPIO_BOARD_REV0), expected);
        QCOMPARE(board.GetADC_Raw(1, 3), expected);
        if (!present) {
            const QByteArray text = out.text();
            QVERIFY(text.contains("GPIOCtrl: Cannot open the gpio path."));
            QVERIFY(text.contains("RawCtrl: Cannot open the ADC Raw file."));
        }
    }

    void missingGpioFileForWritingIsReported() {
        CSystem board;
        // The whole directory goes, not just the value file, because opening for writing can
        // create a missing file in a directory that exists, and then no error would appear.
        QDir(m_root.path("/sys/class/gpio/gpio68")).removeRecursively();
        StdoutCapture out;
        board.SetGPIO(GPIO_CPU_DC_EN_HOLD1, false);
        QVERIFY(out.text().contains("SetGPIO GPIOCtrl: Cannot open the gpio path."));
        QVERIFY(!m_root.exists("/sys/class/gpio/gpio68/value"));
    }

    void ledsAndTheirErrors() {
        CSystem board;
        m_root.write("/sys/class/leds/record/brightness", "0");
        m_root.write("/sys/class/leds/security/brightness", "0");
        QCOMPARE(board.SetLED(LED_RECORD, true), 0);
        QCOMPARE(board.SetLED(LED_SECURITY, true), 0);
        QCOMPARE(m_root.read("/sys/class/leds/record/brightness"), QByteArray("1"));
        QCOMPARE(m_root.read("/sys/class/leds/security/brightness"), QByteArray("1"));
        // A value outside the two LEDs is refused with -1. Both files hold "1" and the call asks
        // for off, so a write that slipped through would show as "0".
        QCOMPARE(board.SetLED(LED_TYPE(2), false), -1);
        QCOMPARE(m_root.read("/sys/class/leds/record/brightness"), QByteArray("1"));
        QCOMPARE(m_root.read("/sys/class/leds/security/brightness"), QByteArray("1"));
        QDir(m_root.path("/sys/class/leds/record")).removeRecursively();
        StdoutCapture out;
        QCOMPARE(board.SetLED(LED_RECORD, false), -1);
        QVERIFY(out.text().contains("SetLED: Cannot open the gpio path."));
    }

    void backlightStaysDarkOncePowerOffBegan() {
        CSystem board;
        m_root.write("/sys/class/backlight/lcd0/brightness", "0");
        board.SetBackLight(true);
        QCOMPARE(m_root.read("/sys/class/backlight/lcd0/brightness"), QByteArray("1"));
        QVERIFY(board.GetBackLightState());
        // From here a request for light does the opposite: SetBackLight(true) writes "0" and the
        // remembered state becomes false, so late callers cannot light the panel during shutdown.
        board.bSystemDestory = true;
        board.SetBackLight(true);
        QCOMPARE(m_root.read("/sys/class/backlight/lcd0/brightness"), QByteArray("0"));
        QVERIFY(!board.GetBackLightState());
    }

    void backlightStateIsKeptWhenTheFileIsMissing() {
        CSystem board;
        QDir(m_root.path("/sys/class/backlight")).removeRecursively();
        StdoutCapture out;
        board.SetBackLight(true);
        QVERIFY(out.text().contains("SetBackLight: Cannot open the gpio path."));
        // The state follows the request, not the outcome of the write, so true here does not prove
        // that the panel is lit.
        QVERIFY(board.GetBackLightState());
    }

    void gsensorAttributes() {
        CSystem board;
        m_root.write("/sys/class/input/input3/enable", "0");
        m_root.write("/sys/class/input/input3/delay", "200");
        board.SetGSensorDelay(50, 3);
        board.SetGSensorPower(true, 3);
        QCOMPARE(m_root.read("/sys/class/input/input3/delay"), QByteArray("50"));
        QCOMPARE(m_root.read("/sys/class/input/input3/enable"), QByteArray("1"));
        QCOMPARE(g_Log.nGSensorDelay, 50);

        StdoutCapture out;
        board.SetGSensorDelay(70, 7);
        board.SetGSensorPower(true, 7);
        const QByteArray text = out.text();
        QVERIFY(text.contains("SetGSensorDelay GSenSorCtrl: Cannot open the gpio path. err = 2"));
        QVERIFY(text.contains("SetGSensorPower GSenSorCtrl: Cannot open the gpio path. err = 2"));
        // The delay is remembered in g_Log even though its write failed.
        QCOMPARE(g_Log.nGSensorDelay, 70);
    }

    void pmicBoardReadsItsOwnAdc_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("expected");
        // Once the board is identified, channels 0, 2 and 3 come from in_voltage0, 1 and 2 of
        // device 2, and channel 1 has no source. Device 2's files hold 100 plus their index, so
        // channel 2 giving 101 shows that in_voltage1 was read.
        QTest::newRow("supply") << 0 << 100;
        QTest::newRow("temperature") << 2 << 101;
        QTest::newRow("third") << 3 << 102;
        QTest::newRow("no such channel") << 1 << -1;
    }
    void pmicBoardReadsItsOwnAdc() {
        QFETCH(int, channel);
        QFETCH(int, expected);
        CSystem board;
        for (int i = 0; i < 4; ++i) {
            m_root.write(QStringLiteral("/sys/bus/iio/devices/iio:device1/in_voltage%1_raw").arg(i), "7\n");
            m_root.write(QStringLiteral("/sys/bus/iio/devices/iio:device2/in_voltage%1_raw").arg(i),
                         QByteArray::number(100 + i) + "\n");
        }
        QCOMPARE(board.GetADC_Raw(1, channel), 7);
        m_root.write("/data/VE_axp20", "");
        // GetBoardRevVE() finds the marker file, returns 0 and sets the flag that redirects device
        // 1, so it is called ahead of the redirected readings.
        QCOMPARE(board.GetBoardRevVE(), 0);
        QVERIFY(board.bBoardRevVE);
        StdoutCapture out;
        QCOMPARE(board.GetADC_Raw(1, channel), expected);
        if (expected < 0)
            QVERIFY(out.text().contains("RawCtrl: Cannot open the ADC Raw file."));
        QCOMPARE(board.GetADC_Raw(0, 1), -1); // device 0 is not redirected
        m_root.remove("/data/VE_axp20");
        board.GetBoardRevVE();
        QVERIFY(board.bBoardRevVE); // never cleared
    }

    void clockIsSetWithTheTwoCommands() {
        CSystem board;
        DATE_DATASTRUCT t{2019, 3, 7, 8, 5, 9, 0};
        StdoutCapture out;
        board.SetSystemTime(t);
        QVERIFY(board.bClockSet);
        QVERIFY(commandsDone(board));
        // The argument is month, day, hour, minute, year and seconds, zero-padded: 03 07 08 05
        // 2019 .09. The system clock has to be set first, since hwclock -w copies it to the
        // hardware clock.
        QCOMPARE(m_root.commands(), QStringList({"date -u 030708052019.09", "hwclock -w"}));
        QCOMPARE(board.nSysResult, 0);
        QVERIFY(out.text().contains("Command : date -u 030708052019.09"));
    }

    void rebootSilencesTheHardware() {
        CSystem board;
        board.m_nRebootDelayMs = 10;
        m_root.write("/sys/class/gpio/gpio152/value", "1");
        m_root.write("/sys/class/leds/record/brightness", "1");
        m_root.write("/sys/class/backlight/lcd0/brightness", "1");
        m_root.write("/sys/class/input/input3/enable", "1");
        m_root.write("/sys/bus/iio/devices/iio:device1/in_voltage0_raw", "1500");
        board.bBackLight = true;
        board.SetReboot();
        QTRY_COMPARE_WITH_TIMEOUT(m_root.commands(), QStringList({"reboot -f"}), int(timescale::scaledWait(10000)));

        // The four lines hold "1" and are now asked to go off. The requests are dropped, yet
        // SetLED still returns 0, so its callers see no error.
        board.SetGPIO(GPIO_ACC_OUT, false);
        QCOMPARE(board.SetLED(LED_RECORD, false), 0);
        board.SetBackLight(false);
        board.SetGSensorPower(false, 3);
        QCOMPARE(m_root.read("/sys/class/gpio/gpio152/value"), QByteArray("1"));
        QCOMPARE(m_root.read("/sys/class/leds/record/brightness"), QByteArray("1"));
        QCOMPARE(m_root.read("/sys/class/backlight/lcd0/brightness"), QByteArray("1"));
        QCOMPARE(m_root.read("/sys/class/input/input3/enable"), QByteArray("1"));
        // Reads are cut off as well, and give 0 rather than the -1 of a missing file, although the
        // files hold 1 and 1500.
        QCOMPARE(board.GetGPIO(GPIO_ACC_OUT), 0);
        QCOMPARE(board.GetADC_Raw(1, 0), 0);
        QVERIFY(board.GetBackLightState());
    }

    // The clock and the reboot queue their commands and return: the caller's
    // event loop goes on while a command takes its time, the commands run
    // one after another in the order asked, and a status arrives when its
    // command has ended. A command missing from the board root is not taken
    // from the host.
    void commandsRunInOrderWithoutWaiting() {
        for (const char* name : {"date", "hwclock", "reboot"}) {
            const QString command = QStringLiteral("/bin/") + QLatin1String(name);
            m_root.write(command, slowCommand(m_root.path(QString())));
            QFile::setPermissions(m_root.path(command), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        m_root.remove("/release");
        CSystem board;
        board.m_nRebootDelayMs = 0;
        // Neither outcome seen below, 0 for success or -1 for a missing command, gives 7, so a
        // status written too early would be noticed.
        board.nSysResult = 7;
        DATE_DATASTRUCT t{2019, 3, 7, 8, 5, 9, 0};
        QElapsedTimer took;
        took.start();
        board.SetSystemTime(t);
        board.SetReboot();
        QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
        // The first command has started and holds on; the next wait for it.
        QTRY_COMPARE(m_root.commands(), QStringList{"date -u 030708052019.09"});
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        tick.start(10);
        // Ten ticks of 10 ms give the queue about 100 ms of event loop in which it could wrongly
        // start hwclock.
        QTRY_VERIFY(ticks >= 10);
        QCOMPARE(m_root.commands(), QStringList{"date -u 030708052019.09"});
        QCOMPARE(board.nSysResult, 7);
        m_root.write("/release", "");
        QVERIFY(commandsDone(board));
        QCOMPARE(m_root.commands(), QStringList({"date -u 030708052019.09", "hwclock -w", "reboot -f"}));
        QCOMPARE(board.nSysResult, 0);

        m_root.remove("/bin/hwclock");
        board.SetSystemTime(t);
        QVERIFY(commandsDone(board));
        QCOMPARE(board.nSysResult, -1);
        m_root.remove("/release");
    }

    // The application ends while a reboot waits out its pause and a clock
    // setting waits behind a slow command: both still run, in order, before
    // it has gone.
    void endingRunsWhatWasAskedFor() {
        m_root.write("/bin/date", slowCommand(m_root.path(QString())));
        QFile::setPermissions(m_root.path("/bin/date"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_root.write("/release", "");
        {
            CSystem board;
            // A pause of 60 s cannot run out before the block closes, so a reboot in the list
            // below was seen to by the destructor.
            board.m_nRebootDelayMs = 60000;
            DATE_DATASTRUCT t{2019, 3, 7, 8, 5, 9, 0};
            board.SetSystemTime(t);
            board.SetReboot();
            QVERIFY(!board.Commands()->isIdle());
        }
        QCOMPARE(m_root.commands(), QStringList({"date -u 030708052019.09", "hwclock -w", "reboot -f"}));
        m_root.remove("/release");
    }

    void forwardingWithoutTargetsDoesNothing() {
        CSystem board;
        // No comm object has been set, so pComm is null. These six calls have no result to
        // compare; the test is that they return without using the pointer.
        board.PlaySound(113, true);
        board.SetSpkVolume(3);
        board.SetMicVolume(1);
        board.SetSoundInActive();
        board.SetSendMessage(QStringLiteral("BATT-CUTOFF"));
        board.SetBlinkLED(true, true, 1000, true, true, 1000);
        StdoutCapture out;
        board.SetCommObject(nullptr);
        QVERIFY(out.text().contains("SetCommObject - obj == nullptr"));
        QVERIFY(!board.pComm);
    }

    void touchLockSwallowsTaps() {
        CSystem board;
        QPushButton button;
        button.resize(100, 40);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QSignalSpy clicked(&button, &QPushButton::clicked);
        board.SetMouseLock(true);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 0);
        board.SetMouseLock(false);
        QTest::mouseClick(&button, Qt::LeftButton);
        // One click, not two: the tap made under the lock is dropped, not held back for later.
        QCOMPARE(clicked.count(), 1);
    }

    void calibrationIsReread_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("taken");
        // The first three numbers give x and the next three y, both divided by the seventh. For
        // (100, 50), x = (-2*100 + 0*50 + 1000) / 2 = 400 and y = (0*100 + 3*50 - 20) / 2 = 65.
        QTest::newRow("valid") << QByteArray("-2 0 1000 0 3 -20 2 480 320\n") << true;
        QTest::newRow("short") << QByteArray("1 0 0 0 1\n") << false;
        QTest::newRow("garbage") << QByteArray("a b c d e f g\n") << false;
        QTest::newRow("zero divisor") << QByteArray("1 0 0 0 1 0 0\n") << false;
        QTest::newRow("missing") << QByteArray() << false;
    }
    void calibrationIsReread() {
        QFETCH(QByteArray, file);
        QFETCH(bool, taken);
        // An identity calibration is loaded first. It maps (100, 50) to itself, so the unmoved
        // point after a refused file shows that nothing of that file was applied.
        m_root.write("/etc/pointercal", "1 0 0 0 1 0 1\n");
        QVERIFY(platform::reloadPointerCalibration());
        if (file.isEmpty())
            m_root.remove("/etc/pointercal");
        else
            m_root.write("/etc/pointercal", file);
        QCOMPARE(platform::reloadPointerCalibration(), taken);
        const QPoint mapped = platform::pointerCalibration().map(QPoint(100, 50));
        QCOMPARE(mapped, taken ? QPoint(400, 65) : QPoint(100, 50));
    }
};

// Supplies a main() with the QApplication that the button test needs. The moc output is included
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestSystem)
#include "test_system.moc"
