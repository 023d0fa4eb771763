// Supply voltage, temperature and accessory detection, and the ADC worker.
#include "boardfixture.h"

#include "board/adcthread.h"
#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A board with bBoardRevVE set is fed through the device2 (PMIC) supply and temperature channels,
// one without it through those of device1. The rear camera and GPS channels both sit on device0.
const char* kSupply = "/sys/bus/iio/devices/iio:device1/in_voltage0_raw";
const char* kTemp = "/sys/bus/iio/devices/iio:device1/in_voltage2_raw";
const char* kPmicSupply = "/sys/bus/iio/devices/iio:device2/in_voltage0_raw";
const char* kPmicTemp = "/sys/bus/iio/devices/iio:device2/in_voltage1_raw";
const char* kRear = "/sys/bus/iio/devices/iio:device0/in_voltage0_raw";
const char* kGps = "/sys/bus/iio/devices/iio:device0/in_voltage1_raw";

// Expected volts for the SoC channel: raw 1500 with offset 0.52 gives 12.2255 + 0.52 = 12.7455.
float socVolts(int raw, double offset) {
    return float(raw * 0.0081503224927326 + float(offset));
}
// Expected volts for the PMIC channel: raw 1000 with offset 0.55 gives (0.5 + 0.7) * 10.1 + 0.55 =
// 12.67. The 0.7 is added before scaling, so even raw 0 stands for 7.07 V plus the offset.
float pmicVolts(int raw, double offset) {
    return float((raw * 0.0005 + 0.7) * 10.1 + float(offset));
}

} // namespace

// Writes raw ADC values into sysfs files under the test root and checks what CSystem makes of
// them: volts, degrees and attached accessories. Voltage and temperature are averaged over a
// history kept in each CSystem, so most tests create a fresh object to start with an empty one.
// The worker tests use the global g_SystemFn instead, because CADCThread measures through it.
// Results also land in g_SettingInfo and g_Log, which outlive a single test.
class TestAdc : public QObject {
    Q_OBJECT

    TestRoot m_root;

    void setRaw(const char* path, int raw) {
        m_root.write(QLatin1String(path), QByteArray::number(raw) + "\n");
    }

private slots:
    void initTestCase() { qRegisterMetaType<float>("float"); }

    // The offset added to the converted volts depends on four load flags, so the sixteen rows
    // cover each combination of them. Every row lists one offset per battery system and board
    // type, in the order the cases array in voltageOffsets() picks them up.
    void voltageOffsets_data() {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("backlight");
        QTest::addColumn<bool>("gps");
        QTest::addColumn<bool>("rear");
        QTest::addColumn<QList<double>>("offsets"); // 12 V, 24 V, 12 V PMIC, 24 V PMIC
        const bool n = false, y = true;
        QTest::newRow("run dark bare") << n << n << n << n << QList<double>{0.52, 0.21, 0.55, 0.31};
        QTest::newRow("run dark rear") << n << n << n << y << QList<double>{0.68, 0.29, 0.68, 0.37};
        QTest::newRow("run dark gps") << n << n << y << n << QList<double>{0.58, 0.30, 0.57, 0.32};
        QTest::newRow("run dark both") << n << n << y << y << QList<double>{0.68, 0.37, 0.70, 0.39};
        QTest::newRow("run lit bare") << n << y << n << n << QList<double>{0.56, 0.32, 0.58, 0.33};
        QTest::newRow("run lit rear") << n << y << n << y << QList<double>{0.75, 0.39, 0.70, 0.38};
        QTest::newRow("run lit gps") << n << y << y << n << QList<double>{0.61, 0.35, 0.64, 0.34};
        QTest::newRow("run lit both") << n << y << y << y << QList<double>{0.71, 0.39, 0.70, 0.40};
        QTest::newRow("stop dark bare") << y << n << n << n << QList<double>{0.54, 0.31, 0.51, 0.29};
        QTest::newRow("stop dark rear") << y << n << n << y << QList<double>{0.68, 0.37, 0.68, 0.37};
        QTest::newRow("stop dark gps") << y << n << y << n << QList<double>{0.56, 0.32, 0.49, 0.29};
        QTest::newRow("stop dark both") << y << n << y << y << QList<double>{0.66, 0.38, 0.68, 0.37};
        QTest::newRow("stop lit bare") << y << y << n << n << QList<double>{0.56, 0.32, 0.55, 0.31};
        QTest::newRow("stop lit rear") << y << y << n << y << QList<double>{0.68, 0.41, 0.66, 0.34};
        QTest::newRow("stop lit gps") << y << y << y << n << QList<double>{0.59, 0.31, 0.55, 0.32};
        QTest::newRow("stop lit both") << y << y << y << y << QList<double>{0.70, 0.40, 0.70, 0.35};
    }
    void voltageOffsets() {
        QFETCH(bool, stopped);
        QFETCH(bool, backlight);
        QFETCH(bool, gps);
        QFETCH(bool, rear);
        QFETCH(QList<double>, offsets);
        // Registers itself as the media side for the length of the test; its screenStopRec is what
        // tells the board whether recording is stopped.
        boardtest::RecordingMedia media;
        media.screenStopRec = stopped;
        // The raw value alone decides which battery system is expected: 1500 and 1000 must be
        // taken as 12 V (flag 0), 3000 and 2500 as 24 V (flag 1).
        struct Case {
            bool pmic;
            int raw;
            int carBattery;
            double offset;
        } cases[] = {{false, 1500, 0, offsets[0]},
                     {false, 3000, 1, offsets[1]},
                     {true, 1000, 0, offsets[2]},
                     {true, 2500, 1, offsets[3]}};
        for (const Case& c : cases) {
            // A new board per case has no earlier readings, so the average equals this single
            // reading.
            CSystem board;
            board.bBoardRevVE = c.pmic;
            board.bBackLight = backlight;
            board.bAttachedGPS = gps;
            board.bAttachedRear = rear;
            setRaw(c.pmic ? kPmicSupply : kSupply, c.raw);
            const float expected = c.pmic ? pmicVolts(c.raw, c.offset) : socVolts(c.raw, c.offset);
            QCOMPARE(board.GetBatteryVoltage(), expected);
            QCOMPARE(board.nBattRaw, c.raw);
            QCOMPARE(g_SettingInfo.m_nCarBatteryVolt, c.carBattery);
        }
    }

    // The last raw value counted as a 12 V system and the first counted as 24 V, for each channel.
    // One raw step flips the flag.
    void systemVoltageBoundary_data() {
        QTest::addColumn<bool>("pmic");
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("carBattery");
        QTest::newRow("soc 2140") << false << 2140 << 0;
        QTest::newRow("soc 2141") << false << 2141 << 1;
        QTest::newRow("pmic 1964") << true << 1964 << 0;
        QTest::newRow("pmic 1965") << true << 1965 << 1;
    }
    void systemVoltageBoundary() {
        QFETCH(bool, pmic);
        QFETCH(int, raw);
        QFETCH(int, carBattery);
        CSystem board;
        board.bBoardRevVE = pmic;
        setRaw(pmic ? kPmicSupply : kSupply, raw);
        // Start from the opposite value, so the check passes only if the reading really stores the
        // flag.
        g_SettingInfo.m_nCarBatteryVolt = 1 - carBattery;
        board.GetBatteryVoltage();
        QCOMPARE(g_SettingInfo.m_nCarBatteryVolt, carBattery);
    }

    // A few raw readings with the volts worked out by hand from the
    // conversion factors and the offsets of a running board with its screen
    // dark and nothing attached, the cases either side of the 12/24 V switch.
    void anchoredVolts_data() {
        QTest::addColumn<bool>("pmic");
        QTest::addColumn<int>("raw");
        QTest::addColumn<double>("volts");
        // The offset changes together with the battery system, so volts drop at the switch
        // although raw rises: 2140 gives 17.4417 + 0.52 = 17.9617, while 2141 gives 17.4498 + 0.21
        // = 17.6598.
        QTest::newRow("soc 1500") << false << 1500 << 12.7455;
        QTest::newRow("soc 1300") << false << 1300 << 11.1154;
        QTest::newRow("soc 2140, last 12 V reading") << false << 2140 << 17.9617;
        QTest::newRow("soc 2141, first 24 V reading") << false << 2141 << 17.6598;
        // A missing file reads as raw -1 and still goes through the conversion: -0.0082 + 0.52 =
        // 0.5118 here, and (-0.0005 + 0.7) * 10.1 + 0.55 = 7.6149 on the PMIC.
        QTest::newRow("soc unreadable") << false << -1 << 0.5118;
        QTest::newRow("pmic 1000") << true << 1000 << 12.6700;
        QTest::newRow("pmic 1964, last 12 V reading") << true << 1964 << 17.5382;
        QTest::newRow("pmic 1965, first 24 V reading") << true << 1965 << 17.3032;
        QTest::newRow("pmic unreadable") << true << -1 << 7.6149;
    }
    void anchoredVolts() {
        QFETCH(bool, pmic);
        QFETCH(int, raw);
        QFETCH(double, volts);
        boardtest::RecordingMedia media;
        media.screenStopRec = false;
        CSystem board;
        board.bBoardRevVE = pmic;
        board.bBackLight = false;
        board.bAttachedGPS = false;
        board.bAttachedRear = false;
        // A negative raw in the table means the file is removed, not that -1 is written to it.
        if (raw >= 0)
            setRaw(pmic ? kPmicSupply : kSupply, raw);
        else
            m_root.remove(QLatin1String(pmic ? kPmicSupply : kSupply));
        const float got = board.GetBatteryVoltage();
        QVERIFY2(qAbs(double(got) - volts) < 0.0005, qPrintable(QString::number(got, 'f', 4)));
    }

    void voltageAveragesTheLastThree() {
        CSystem board;
        // 12.3 V and 11.7 V with the bare load offset.
        const int first = 1445, second = 1372;
        const float v1 = socVolts(first, 0.52), v2 = socVolts(second, 0.52);
        setRaw(kSupply, first);
        // The first reading fills all three places of the history, so the average is right from
        // the start instead of being pulled toward zero.
        QCOMPARE(board.GetBatteryVoltage(), (v1 + v1 + v1) / 3.0f);
        setRaw(kSupply, second);
        // Each later reading pushes out the oldest one: after one reading of the second value the
        // history is v1, v1, v2, and after the next it is v1, v2, v2.
        QCOMPARE(board.GetBatteryVoltage(), (v1 + v1 + v2) / 3.0f);
        QVERIFY(qAbs(board.GetBatteryVoltage() - (v1 + v2 + v2) / 3.0f) < 1e-5f);
        QCOMPARE(board.VoltList.size(), 3);
    }

    // An unreadable supply does not come out as 0 V: the SoC channel gives about 0.51 V, the PMIC
    // about 7.61 V because of its fixed term. Code comparing against a voltage limit has to expect
    // both.
    void unreadableSupplyIsBelowEveryCutOff() {
        CSystem board;
        m_root.remove(QLatin1String(kSupply));
        QVERIFY(board.GetBatteryVoltage() < 1.0f);
        CSystem pmic;
        pmic.bBoardRevVE = true;
        m_root.remove(QLatin1String(kPmicSupply));
        const float v = pmic.GetBatteryVoltage();
        QVERIFY(v > 7.0f && v < 8.0f);
    }

    // Raw values fall as the temperature rises, and the nearest table entry wins. Values beyond
    // either end therefore stay at -40 or 119 degrees. A missing or non-numeric file yields a very
    // low raw value and so reads as the hottest entry, 119.
    void temperatureTables_data() {
        QTest::addColumn<bool>("pmic");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("celsius");
        QTest::newRow("exact 25") << false << QByteArray("1862") << 25;
        QTest::newRow("between 18 and 19") << false << QByteArray("2100") << 19;
        // Raw 2114 is equally far from the entries for 18 and 19 degrees; the lower temperature is
        // chosen.
        QTest::newRow("tie goes colder") << false << QByteArray("2114") << 18;
        QTest::newRow("coldest entry") << false << QByteArray("3859") << -40;
        QTest::newRow("hottest entry") << false << QByteArray("198") << 119;
        QTest::newRow("far above every entry") << false << QByteArray("4900") << -40;
        QTest::newRow("far below, still nearest") << false << QByteArray("0") << 119;
        QTest::newRow("missing file") << false << QByteArray() << 119;
        QTest::newRow("garbage") << false << QByteArray("hot") << 119;
        QTest::newRow("pmic exact 25") << true << QByteArray("1246") << 25;
        QTest::newRow("pmic flat cold end") << true << QByteArray("4096") << -40;
        QTest::newRow("pmic tie at the flat end") << true << QByteArray("4073") << -40;
        QTest::newRow("pmic hottest") << true << QByteArray("92") << 119;
    }
    void temperatureTables() {
        QFETCH(bool, pmic);
        QFETCH(QByteArray, raw);
        QFETCH(int, celsius);
        CSystem board;
        board.bBoardRevVE = pmic;
        const QString path = QLatin1String(pmic ? kPmicTemp : kTemp);
        if (raw.isEmpty())
            m_root.remove(path);
        else
            m_root.write(path, raw + "\n");
        QCOMPARE(board.GetTemperature(), celsius);
        // The raw value behind the result is also kept in g_Log, even when the file was missing or
        // held no number.
        QCOMPARE(g_Log.nTempAdc, board.nTempRaw);
    }

    // The average of three temperatures is an integer division, so a change shows only when the
    // sum reaches the next multiple of three: 60, 60, 61 and 60, 61, 61 both still give 60.
    void temperatureHistoryTruncates() {
        CSystem board;
        setRaw(kTemp, 822); // 60 degrees
        QCOMPARE(board.GetTemperature(), 60);
        setRaw(kTemp, 802);                   // 61
        QCOMPARE(board.GetTemperature(), 60); // 181 / 3
        QCOMPARE(board.GetTemperature(), 60); // 182 / 3
        QCOMPARE(board.GetTemperature(), 61);
        // A second board starts with an empty history; otherwise the 61 degree readings would be
        // averaged with the cold ones.
        CSystem cold;
        setRaw(kTemp, 3194); // -10
        QCOMPARE(cold.GetTemperature(), -10);
        setRaw(kTemp, 3226);                  // -11
        // The history is -10, -10, -11. Rounding down would give -11, truncation gives -10.
        QCOMPARE(cold.GetTemperature(), -10); // -31 / 3 toward zero
    }

    // The two inputs work in opposite directions: GPS is attached at 50 or below, the rear camera
    // at 63 or above. A missing file reads as -1 and text as 0, so a failed read reports the GPS
    // as attached and the rear camera as absent.
    void accessoryDetection_data() {
        QTest::addColumn<int>("input");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("attached");
        QTest::newRow("gps 50") << int(ADC_GPS) << QByteArray("50") << 1;
        QTest::newRow("gps 51") << int(ADC_GPS) << QByteArray("51") << 0;
        QTest::newRow("gps missing") << int(ADC_GPS) << QByteArray() << 1;
        QTest::newRow("gps garbage") << int(ADC_GPS) << QByteArray("nope") << 1;
        QTest::newRow("rear 62") << int(ADC_REAR) << QByteArray("62") << 0;
        QTest::newRow("rear 63") << int(ADC_REAR) << QByteArray("63") << 1;
        QTest::newRow("rear missing") << int(ADC_REAR) << QByteArray() << 0;
        QTest::newRow("rear out of range") << int(ADC_REAR) << QByteArray("99999") << 1;
    }
    void accessoryDetection() {
        QFETCH(int, input);
        QFETCH(QByteArray, raw);
        QFETCH(int, attached);
        CSystem board;
        const QString path = QLatin1String(input == ADC_GPS ? kGps : kRear);
        if (raw.isEmpty())
            m_root.remove(path);
        else
            m_root.write(path, raw + "\n");
        // Both flags start opposite to the expected result, so CheckDetach() has to write the flag
        // and not merely return the right number.
        board.bAttachedGPS = board.bAttachedRear = !attached;
        QCOMPARE(board.CheckDetach(ADC_INPUT(input)), attached);
        QCOMPARE(input == ADC_GPS ? board.bAttachedGPS : board.bAttachedRear, bool(attached));
        const int stored = input == ADC_GPS ? g_Log.nGpsAdc : g_Log.nRearAdc;
        // A missing file is logged as -1, while text logs as 0, which is what toInt() returns for
        // "nope".
        QCOMPARE(stored, raw.isEmpty() ? -1 : raw.toInt());
        // An input that is neither GPS nor rear camera returns 0.
        QCOMPARE(board.CheckDetach(ADC_INPUT(7)), 0);
    }

    // Once a reboot is requested the files no longer count. Raw 3000 would mean no GPS and a rear
    // camera, yet the results are the reverse and the logged values are 0, which fits a raw value
    // of 0 on both sides of the limits.
    void detectionAfterRebootRequest() {
        CSystem board;
        board.bSystemReboot = true;
        setRaw(kGps, 3000);
        setRaw(kRear, 3000);
        QCOMPARE(board.CheckDetach(ADC_GPS), 1);
        QCOMPARE(board.CheckDetach(ADC_REAR), 0);
        QVERIFY(board.bAttachedGPS);
        QVERIFY(!board.bAttachedRear);
        QCOMPARE(g_Log.nGpsAdc, 0);
        QCOMPARE(g_Log.nRearAdc, 0);
    }

    // The worker's rotation on a thread of its own while the GUI thread runs
    // its own conversions at the same time. A plain thread and direct
    // connections, so that the thread checker sees only our code.
    void workerReportsTheRotation() {
        // Both accessories read as attached, raw 1862 is 25 degrees, and supply 1460 gives 11.8995
        // + 0.68 = 12.5795 V with the screen dark. The raw files stay unchanged for the whole run,
        // so readings from either thread must agree.
        setRaw(kRear, 1000);
        setRaw(kGps, 10);
        setRaw(kSupply, 1460);
        setRaw(kTemp, 1862);
        g_SystemFn.bBackLight = false;
        CADCThread worker;
        // Short sleeps let several rotations finish quickly.
        worker.m_nStepSleepMs = 5;
        worker.m_nGapSleepMs = 1;
        std::mutex lock;
        std::condition_variable reported;
        QList<QVariantList> detect, measure;
        QList<int> finish;
        // With a direct connection the lambda runs on the worker's thread, so the lists are shared
        // between threads and every access while the worker runs needs the lock.
        connect(
            &worker, &CADCThread::ADCGpsAndRearCam, this,
            [&](int gps, int rear) {
                std::lock_guard<std::mutex> guard(lock);
                detect << QVariantList{gps, rear};
                reported.notify_all();
            },
            Qt::DirectConnection);
        connect(
            &worker, &CADCThread::ADCTempAndVoltage, this,
            [&](int temp, float volt) {
                std::lock_guard<std::mutex> guard(lock);
                measure << QVariantList{temp, volt};
            },
            Qt::DirectConnection);
        connect(
            &worker, &CADCThread::ADCThreadFinish, this,
            [&](int code) {
                std::lock_guard<std::mutex> guard(lock);
                finish << code;
            },
            Qt::DirectConnection);
        // Takes the lock for the size alone, because the worker may be appending at that moment.
        auto measured = [&] {
            std::lock_guard<std::mutex> guard(lock);
            return measure.size();
        };

        m_root.write("/sys/class/backlight/lcd0/brightness", "0\n");
        std::thread thread([&worker] { worker.run(); });
        // The voltage offset depends on what is attached, and the average
        // keeps the last three readings (the first one three times): the
        // GUI thread's readings join in once the worker has told both
        // detections, as the main window learns them, or a reading taken
        // with the bare board's offset would still be in the worker's
        // first averages.
        {
            std::unique_lock<std::mutex> guard(lock);
            // The condition is tested before waiting, so detections reported earlier are not
            // missed, and the time limit keeps a silent worker from blocking the test forever.
            reported.wait_for(guard, std::chrono::seconds(10), [&] { return detect.size() >= 2; });
        }
        QElapsedTimer clock;
        clock.start();
        // Runs until the worker has reported three measurements, or for ten seconds at most.
        while (measured() < 3 && clock.elapsed() < 10000) {
            g_SystemFn.GetBatteryVoltage();
            g_SystemFn.GetTemperature();
            // What the GUI thread does meanwhile with the load flags the
            // worker's voltage offset depends on: the screen switches the
            // backlight, the main window stores the rear camera it was told
            // about and the media controller reads it.
            g_SystemFn.SetBackLight(false);
            g_SystemFn.bAttachedRear = true;
            QVERIFY(g_SystemFn.bAttachedRear);
        }
        worker.bRunning = false;
        // After the join no other thread touches the lists, so the checks below read them without
        // the lock.
        thread.join();

        QCOMPARE(finish, QList<int>{0});
        QVERIFY(measure.size() >= 3);
        // Rear first, then GPS, then the measurements; the first report
        // already tells the receiver as it is attached.
        QCOMPARE(detect.at(0), QVariantList({1, 1}));
        QCOMPARE(detect.at(1), QVariantList({1, 1}));
        for (const QVariantList& m : measure) {
            QCOMPARE(m.at(0).toInt(), 25);
            // The 0.68 offset applies only with the rear camera counted as attached; a reading
            // taken with the bare board's 0.52 would pull the average outside the tolerance.
            QVERIFY(qAbs(m.at(1).toFloat() - socVolts(1460, 0.68)) < 1e-4f);
        }
        // A rotation is two detections followed by one measurement. The stop may come after the
        // detections but before the measurement, so three measurements go with six to eight
        // detections.
        QVERIFY(detect.count() >= 2 * measure.count() && detect.count() <= 2 * measure.count() + 2);
    }

    // With the shutdown flag set before run(), the worker makes no detection but still sends its
    // finish signal once, so whoever waits for that signal is not left hanging. run() is called
    // directly here and returns on this thread.
    void workerStopsAtOnceDuringShutdown() {
        g_SystemFn.bSystemDestory = true;
        CADCThread worker;
        QSignalSpy detect(&worker, &CADCThread::ADCGpsAndRearCam);
        QSignalSpy finish(&worker, &CADCThread::ADCThreadFinish);
        worker.run();
        // Reset before the checks: a failing QCOMPARE leaves the function at once and would
        // otherwise leave the global flag set.
        g_SystemFn.bSystemDestory = false;
        QCOMPARE(detect.count(), 0);
        QCOMPARE(finish.count(), 1);
    }
};

QTEST_MAIN(TestAdc)
#include "test_adc.moc"
