// The G-sensor reader on an event FIFO in the test's board root, fed with
// recorded sample streams.
#include "boardfixture.h"
#include "timerdrive.h"

#include "board/eventhandler.h"
#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/quenorctrl.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Sample {
    int x, y, z;
};

// The size of one event record as the kernel writes it: two words of the
// time stamp (4 bytes each on the 32-bit ARM board, 8 on a 64-bit PC), then
// type, code and value.
#if defined(__arm__)
constexpr int kRecordBytes = 16;
#elif defined(__x86_64__) || defined(__aarch64__)
constexpr int kRecordBytes = 24;
#else
constexpr int kRecordBytes = int(2 * sizeof(unsigned long) + 8);
#endif

// One event record laid out byte by byte as the kernel writes it, so that a
// reader taking another layout than the platform's reads garbage here.
QByteArray inputEvent(int type, int code, int value) {
    const int timeWord = (kRecordBytes - 8) / 2;
    QByteArray record(kRecordBytes, '\0');
    record[0] = char(0x5a); // a time stamp the reader must skip
    record[timeWord] = char(0x33);
    const quint16 t = quint16(type), c = quint16(code);
    const qint32 v = value;
    std::memcpy(record.data() + 2 * timeWord, &t, 2);
    std::memcpy(record.data() + 2 * timeWord + 2, &c, 2);
    std::memcpy(record.data() + 2 * timeWord + 4, &v, 4);
    return record;
}

QByteArray sampleEvents(const Sample& s) {
    return inputEvent(EV_ABS, ABS_X, s.x) + inputEvent(EV_ABS, ABS_Y, s.y) + inputEvent(EV_ABS, ABS_Z, s.z) +
           inputEvent(EV_SYN, 0, 0);
}

// n samples whose X averages step from a to b once.
QList<Sample> stepStream(int n, int from, int to, int at) {
    QList<Sample> samples;
    for (int i = 0; i < n; ++i)
        samples << Sample{i < at ? from : to, 5, 64};
    return samples;
}

} // namespace

Q_DECLARE_METATYPE(Sample)

class TestEventHandler : public QObject {
    Q_OBJECT

    TestRoot m_root;
    int m_writer = -1;

    // Lays out the event FIFO of device `number` with its sysfs name.
    void makeDevice(int number, const QByteArray& name) {
        const QString fifo = m_root.path(QStringLiteral("/dev/input/event%1").arg(number));
        QDir().mkpath(QFileInfo(fifo).path());
        QFile::remove(fifo);
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        m_root.write(QStringLiteral("/sys/class/input/input%1/name").arg(number), name + "\n");
        m_root.write(QStringLiteral("/sys/class/input/input%1/delay").arg(number), "200\n");
        m_root.write(QStringLiteral("/sys/class/input/input%1/enable").arg(number), "0\n");
    }

    void removeDevices() {
        for (int n : {2, 3}) {
            m_root.remove(QStringLiteral("/dev/input/event%1").arg(n));
            QDir(m_root.path(QStringLiteral("/sys/class/input/input%1").arg(n))).removeRecursively();
        }
    }

    // Opens the sensor on event3 and a writer for its FIFO.
    void openSensor(CEventHandler& handler) {
        makeDevice(3, "bma250");
        handler.CheckIEvt();
        QVERIFY(handler.nEvtFd >= 0);
        m_writer =
            ::open(QFile::encodeName(m_root.path("/dev/input/event3")).constData(), O_WRONLY | O_NONBLOCK);
        QVERIFY(m_writer >= 0);
    }

    void write(const QByteArray& bytes) {
        QCOMPARE(::write(m_writer, bytes.constData(), bytes.size()), ssize_t(bytes.size()));
    }

    // Feeds the samples a few at a time and processes each batch as a
    // notification would.
    void feed(CEventHandler& handler, const QList<Sample>& samples, int perRead = 1) {
        for (int i = 0; i < samples.size(); i += perRead) {
            QByteArray bytes;
            for (int j = i; j < qMin(i + perRead, samples.size()); ++j)
                bytes += sampleEvents(samples.at(j));
            write(bytes);
            QCOMPARE(handler.ReadGSensorEvtData(0), 0);
        }
    }

private slots:
    void initTestCase() { g_Log.bDebugMode = true; }

    void init() {
        removeDevices();
        g_Log.bACC = true;
        g_SettingInfo.m_nAccTriggerLevel = 3;
        g_SystemFn.bSystemDestory = false;
        g_SystemFn.bSystemReboot = false;
    }

    void cleanup() {
        if (m_writer >= 0)
            ::close(m_writer);
        m_writer = -1;
    }

    void findsTheSensor_data() {
        QTest::addColumn<QByteArray>("name3");
        QTest::addColumn<QByteArray>("name2");
        QTest::addColumn<int>("found");
        QTest::newRow("event3") << QByteArray("bma250") << QByteArray() << 3;
        QTest::newRow("event2 behind another device") << QByteArray("gpio-keys") << QByteArray("bma250") << 2;
        QTest::newRow("event2 alone") << QByteArray() << QByteArray("bma250") << 2;
        QTest::newRow("none") << QByteArray("gpio-keys") << QByteArray("touchscreen") << -1;
    }
    void findsTheSensor() {
        QFETCH(QByteArray, name3);
        QFETCH(QByteArray, name2);
        QFETCH(int, found);
        if (!name3.isEmpty())
            makeDevice(3, name3);
        if (!name2.isEmpty())
            makeDevice(2, name2);
        CEventHandler handler;
        StdoutCapture out;
        handler.CheckIEvt();
        const QByteArray text = out.text();
        if (found < 0) {
            QVERIFY(text.contains("BMA250 is not found"));
            QCOMPARE(handler.nEvtFd, -1);
            return;
        }
        QVERIFY(text.contains("BMA250 Found"));
        QVERIFY(text.contains("GSensor Name = bma250"));
        QCOMPARE(handler.nEvtNum, found);
        QVERIFY(handler.nEvtFd >= 0);
        QCOMPARE(m_root.read(QStringLiteral("/sys/class/input/input%1/delay").arg(found)), QByteArray("50"));
        QCOMPARE(m_root.read(QStringLiteral("/sys/class/input/input%1/enable").arg(found)), QByteArray("1"));
    }

    void eventValuesKeepTheirLowByte_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("sample");
        QTest::addColumn<int>("raw");
        QTest::newRow("-3") << -3 << 125 << -3;
        QTest::newRow("+3") << 3 << 131 << 3;
        QTest::newRow("0x1ff") << 0x1ff << 127 << -1;
        QTest::newRow("256") << 256 << 128 << 0;
        QTest::newRow("-128") << -128 << 0 << -128;
    }
    void eventValuesKeepTheirLowByte() {
        QFETCH(int, value);
        QFETCH(int, sample);
        QFETCH(int, raw);
        CEventHandler handler;
        openSensor(handler);
        write(inputEvent(EV_ABS, ABS_X, value) + inputEvent(EV_ABS, ABS_Y, 7) +
              inputEvent(EV_ABS, ABS_Z, 64) + inputEvent(EV_SYN, 0, 0));
        QCOMPARE(handler.ReadGSensorEvtData(0), 0);
        QCOMPARE(handler.SampleList.size(), 1);
        QCOMPARE(int(handler.SampleList.at(0).X), sample);
        QCOMPARE(int(handler.SampleList.at(0).RawX), raw);
        QCOMPARE(int(handler.SampleList.at(0).Y), 135);
    }

    void unknownEventsAndEmptySamples() {
        CEventHandler handler;
        openSensor(handler);
        StdoutCapture out;
        write(inputEvent(EV_KEY, 30, 1) + inputEvent(EV_ABS, ABS_X, 9) + inputEvent(EV_ABS, 5, 99) +
              inputEvent(EV_ABS, ABS_Y, 8) + inputEvent(EV_MSC, 4, 77) + inputEvent(EV_ABS, ABS_Z, 70) +
              inputEvent(EV_SYN, 0, 0) + // a whole sample
              inputEvent(EV_ABS, ABS_X, 0) + inputEvent(EV_ABS, ABS_Y, 0) +
              inputEvent(EV_ABS, ABS_Z, 0) + // all zero
              inputEvent(EV_ABS, ABS_X, -1) + inputEvent(EV_ABS, ABS_Y, -1) +
              inputEvent(EV_ABS, ABS_Z, -1) +                           // all -1
              inputEvent(EV_ABS, ABS_X, 3) + inputEvent(EV_SYN, 0, 0) + // cut by a sync: dropped
              inputEvent(EV_ABS, ABS_Y, 4));                            // tail: newest of every axis
        QCOMPARE(handler.ReadGSensorEvtData(0), 0);
        QCOMPARE(out.text().count("All Zero Value."), 2);
        QCOMPARE(handler.SampleList.size(), 2);
        QCOMPARE(int(handler.SampleList.at(0).RawX), 9);
        QCOMPARE(int(handler.SampleList.at(0).RawY), 8);
        QCOMPARE(int(handler.SampleList.at(0).RawZ), 70);
        QCOMPARE(int(handler.SampleList.at(1).RawX), 3);
        QCOMPARE(int(handler.SampleList.at(1).RawY), 4);
        QCOMPARE(int(handler.SampleList.at(1).RawZ), -1);
    }

    void readsTheBoardsRecordSize() {
        // The reader takes the kernel's records whole: 16 bytes on the board.
        QCOMPARE(int(sizeof(input_event)), kRecordBytes);
        CEventHandler handler;
        openSensor(handler);
        write(sampleEvents({-7, 8, 9}));
        QCOMPARE(handler.ReadGSensorEvtData(0), 0);
        QCOMPARE(handler.m_nEvtCount, 4);
        QCOMPARE(handler.SampleList.size(), 1);
        QCOMPARE(int(handler.SampleList.at(0).RawX), -7);
        QCOMPARE(int(handler.SampleList.at(0).RawZ), 9);
    }

    void eventCutAcrossReadsStaysAligned() {
        CEventHandler handler;
        openSensor(handler);
        const QByteArray bytes = sampleEvents({11, 12, 13}) + sampleEvents({21, 22, 23});
        const int cut = kRecordBytes + 4; // one and a quarter events
        write(bytes.left(cut));
        QCOMPARE(handler.ReadGSensorEvtData(0), -1); // the rest is not there yet
        write(bytes.mid(cut));
        QCOMPARE(handler.ReadGSensorEvtData(0), 0);
        QCOMPARE(handler.SampleList.size(), 2);
        QCOMPARE(int(handler.SampleList.at(0).RawX), 11);
        QCOMPARE(int(handler.SampleList.at(1).RawZ), 23);
    }

    void endOfFileAndShutdown() {
        CEventHandler handler;
        openSensor(handler);
        ::close(m_writer);
        m_writer = -1;
        StdoutCapture out;
        QCOMPARE(handler.ReadGSensorEvtData(0), -1);
        QVERIFY(out.text().contains("Got EOF from the input device."));
        QCOMPARE(handler.nEvtFd, -1);

        // A shutdown closes the device for good: the next look finds nothing to do.
        handler.ReopenDevice();
        QVERIFY(handler.nEvtFd >= 0);
        g_SystemFn.bSystemDestory = true;
        QCOMPARE(handler.ReadGSensorEvtData(0), -1);
        QCOMPARE(handler.nEvtFd, -1);
        handler.ReopenDevice();
        QCOMPARE(handler.nEvtFd, -1);
        g_SystemFn.bSystemDestory = false;
        QCOMPARE(handler.ReadGSensorEvtData(0), -1); // closed for good
    }

    // A sensor whose device ends leaves the event loop idle, and is read
    // again once it is back, whether the same node reappears or it was gone
    // for a while.
    void endedDeviceIsDisarmedAndReopened_data() {
        QTest::addColumn<bool>("goneForAWhile");
        QTest::newRow("same device back") << false;
        QTest::newRow("device gone, then back") << true;
    }

    void endedDeviceIsDisarmedAndReopened() {
        QFETCH(bool, goneForAWhile);
        CEventHandler handler;
        handler.m_nReopenMs = 60 * 60 * 1000; // driven by hand below
        openSensor(handler);
        QTimer* reopen = handler.findChild<QTimer*>(QStringLiteral("pReopenTimer"));
        QVERIFY(reopen);
        ::close(m_writer);
        m_writer = -1;
        // The notifier reports the end of file through the event loop.
        QTRY_COMPARE(handler.nEvtFd, -1);
        QVERIFY(reopen->isActive());

        // An armed notifier on an ended device would keep this thread busy.
        timespec before{}, after{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        QTest::qWait(300);
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        const qint64 busyMs =
            (after.tv_sec - before.tv_sec) * 1000 + (after.tv_nsec - before.tv_nsec) / 1000000;
        QVERIFY2(busyMs < 100, qPrintable(QStringLiteral("%1 ms of CPU in 300 ms").arg(busyMs)));

        if (goneForAWhile) {
            removeDevices();
            QVERIFY(fireStarted(reopen, handler.m_nReopenMs));
            QCOMPARE(handler.nEvtFd, -1);
            QVERIFY(reopen->isActive()); // looks again later
            makeDevice(3, "bma250");
        }
        QVERIFY(fireStarted(reopen, handler.m_nReopenMs));
        QVERIFY(handler.nEvtFd >= 0);
        m_writer =
            ::open(QFile::encodeName(m_root.path("/dev/input/event3")).constData(), O_WRONLY | O_NONBLOCK);
        QVERIFY(m_writer >= 0);
        QSignalSpy impacts(&handler, &CEventHandler::ValueChanged);
        g_Log.bACC = true;
        handler.bEventActive = true;
        feed(handler, stepStream(40, 0, 60, 20));
        QVERIFY(impacts.count() > 0);
    }

    void sensitivityMapping_data() {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("sensitivity");
        QTest::addColumn<int>("threshold");
        QTest::newRow("0") << 0 << 0 << 0;
        QTest::newRow("1") << 1 << 80 << 25;
        QTest::newRow("2") << 2 << 65 << 20;
        QTest::newRow("3") << 3 << 58 << 18;
        QTest::newRow("4") << 4 << 50 << 15;
        QTest::newRow("5") << 5 << 40 << 12;
        QTest::newRow("6") << 6 << 30 << 9;
    }
    void sensitivityMapping() {
        QFETCH(int, setting);
        QFETCH(int, sensitivity);
        QFETCH(int, threshold);
        CEventHandler handler;
        g_SettingInfo.m_nAccTriggerLevel = setting;
        handler.SetSensitivity();
        QCOMPARE(handler.nSensitivity, sensitivity);
        g_SettingInfo.m_nAccTriggerLevel = 7;
        handler.SetSensitivity();
        QCOMPARE(handler.nSensitivity, sensitivity); // out of range: unchanged
        if (setting == 0)
            return;
        // A jolt just at the threshold triggers, one below does not.
        for (int range : {threshold - 1, threshold}) {
            CEventHandler h;
            openSensor(h);
            h.bEventActive = true;
            g_SettingInfo.m_nAccTriggerLevel = setting;
            h.SetSensitivity();
            QSignalSpy impact(&h, &CEventHandler::ValueChanged);
            feed(h, stepStream(30, -28, -28 + range, 15), 4);
            QCOMPARE(impact.isEmpty(), range < threshold);
            cleanup();
        }
    }

    // Sensitivity setting 3 (threshold 18): X averages spanning 100..117 stay
    // quiet, 100..118 are an impact, reported at every evaluation while the
    // jolt is inside the window of twenty averages.
    void impactThresholdAndWindow_data() {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("impacts");
        QTest::newRow("range 17") << 117 << 0;
        QTest::newRow("range 18") << 118 << 17;
    }
    void impactThresholdAndWindow() {
        QFETCH(int, top);
        QFETCH(int, impacts);
        boardtest::RecordingMedia media;
        CEventHandler handler;
        openSensor(handler);
        handler.bEventActive = true;
        QSignalSpy impact(&handler, &CEventHandler::ValueChanged);
        // 22 quiet samples give 20 averages and the first evaluation.
        feed(handler, stepStream(22, 100 - 128, 100 - 128, 0));
        QCOMPARE(media.records.size(), 1);
        QCOMPARE(impact.count(), 0);
        // Then 40 samples at the top value. The first two new averages are
        // mixed (106, 112 for a top of 118); from the third on the window
        // spans the whole step until the last quiet average leaves it after
        // the nineteenth evaluation.
        feed(handler, stepStream(40, top - 128, top - 128, 0));
        QCOMPARE(impact.count(), impacts);
        QCOMPARE(media.records.size(), 41);
        QCOMPARE(handler.AvgList.size(), 19);
        QCOMPARE(handler.SampleList.size(), 2);
    }

    void motionRecordLayout() {
        boardtest::RecordingMedia media;
        CEventHandler handler;
        openSensor(handler);
        QList<Sample> samples = stepStream(21, -28, -28, 0);
        samples << Sample{-20, 10, 60} << Sample{-10, -6, 61} << Sample{-5, -7, 62};
        feed(handler, samples);
        // 24 samples: 22 averages, 3 evaluations.
        QCOMPARE(media.records.size(), 3);
        const QDateTime now = QDateTime::currentDateTime();
        const QByteArray r = media.records.last();
        QCOMPARE(r.size(), 16);
        QCOMPARE(r.left(2), QByteArray("$M"));
        // Ranges over the last window (averages 2..21): X 100..116, Y 127..134,
        // Z 189..192.
        QCOMPARE(int(quint8(r[2])), 16);
        QCOMPARE(int(quint8(r[3])), 7);
        QCOMPARE(int(quint8(r[4])), 3);
        // Raw axes of the third-oldest sample of that pass, the newest one.
        QCOMPARE(int(qint8(r[5])), -5);
        QCOMPARE(int(qint8(r[6])), -7);
        QCOMPARE(int(qint8(r[7])), 62);
        QCOMPARE(int(quint8(r[8])), now.date().year() % 1000);
        QCOMPARE(int(quint8(r[9])), now.date().month());
        QCOMPARE(int(quint8(r[10])), now.date().day());
        QCOMPARE(r.right(2), QByteArray(2, '\0'));
    }

    void fewerThanTwentyAveragesWriteNothing() {
        boardtest::RecordingMedia media;
        CEventHandler handler;
        openSensor(handler);
        handler.bEventActive = true;
        feed(handler, stepStream(21, -28, 60, 10), 3);
        QCOMPARE(handler.AvgList.size(), 19);
        QVERIFY(media.records.isEmpty());
    }

    void quietOrBlockedStillRecords_data() {
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("setting");
        QTest::addColumn<bool>("acc");
        QTest::addColumn<bool>("impact");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("active") << true << 3 << true << true << false;
        QTest::newRow("not on the live view") << false << 3 << true << false << false;
        QTest::newRow("just after a sound request") << true << 3 << true << false << true;
        QTest::newRow("setting 0 with ACC on") << true << 0 << true << false << false;
        QTest::newRow("setting 0 parked") << true << 0 << false << true << false;
    }
    void quietOrBlockedStillRecords() {
        QFETCH(bool, active);
        QFETCH(int, setting);
        QFETCH(bool, acc);
        QFETCH(bool, impact);
        QFETCH(bool, blocked);
        boardtest::RecordingMedia media;
        g_Quenor.bEventBlock = blocked;
        g_Log.bACC = acc;
        g_SettingInfo.m_nAccTriggerLevel = setting;
        CEventHandler handler;
        openSensor(handler);
        handler.bEventActive = active;
        QSignalSpy spy(&handler, &CEventHandler::ValueChanged);
        // A slow ramp of 30 steps of 2: no spikes, range well above 18.
        QList<Sample> samples;
        for (int i = 0; i < 40; ++i)
            samples << Sample{-40 + 2 * qMin(i, 30), 5, 64};
        feed(handler, samples);
        g_Quenor.bEventBlock = false;
        QCOMPARE(!spy.isEmpty(), impact);
        QVERIFY(!media.records.isEmpty());
    }

    void parkedThresholdIsSix_data() {
        QTest::addColumn<int>("range");
        QTest::addColumn<bool>("impact");
        QTest::newRow("5") << 5 << false;
        QTest::newRow("6") << 6 << true;
    }
    void parkedThresholdIsSix() {
        QFETCH(int, range);
        QFETCH(bool, impact);
        g_Log.bACC = false;
        g_SettingInfo.m_nAccTriggerLevel = 1; // 25 with ACC on: not used parked
        CEventHandler handler;
        openSensor(handler);
        handler.bEventActive = true;
        QSignalSpy spy(&handler, &CEventHandler::ValueChanged);
        feed(handler, stepStream(40, -28, -28 + range, 20));
        QCOMPARE(!spy.isEmpty(), impact);
        QCOMPARE(handler.SampleList.size(), 7);
    }

    // The parked spike filter: a lone jump of one axis in the newest sample
    // is repaired in the sample after the sixth once a phase of two passes
    // has gone by; jolts on two axes at once are left alone.
    void spikeFilter_data() {
        QTest::addColumn<int>("phase");
        QTest::addColumn<Sample>("newest");
        QTest::addColumn<QByteArray>("copied");
        QTest::newRow("lone X jump repaired") << 2 << Sample{40, 5, 64} << QByteArray(" X--COPY !!!");
        QTest::newRow("lone Z jump repaired") << 3 << Sample{-28, 5, 90} << QByteArray(" Z--COPY !!!");
        QTest::newRow("too early in the phase") << 1 << Sample{40, 5, 64} << QByteArray();
        QTest::newRow("two axes: a real jolt") << 2 << Sample{40, 30, 64} << QByteArray();
        QTest::newRow("small change") << 2 << Sample{-18, 5, 64} << QByteArray();
    }
    void spikeFilter() {
        QFETCH(int, phase);
        QFETCH(Sample, newest);
        QFETCH(QByteArray, copied);
        g_Log.bACC = false;
        CEventHandler handler;
        openSensor(handler);
        // Seven quiet samples, the one at position 6 marked on every axis.
        for (int i = 0; i < 7; ++i)
            handler.SampleList << GSENSOR_DATA{100, 133, 192, -28, 5, 64};
        handler.SampleList[6] = GSENSOR_DATA{110, 143, 202, -18, 15, 74};
        handler.AvgData = {100, 133, 192};
        handler.sPhase = qint16(phase);
        StdoutCapture out;
        feed(handler, {newest});
        QCOMPARE(out.text().contains("COPY"), !copied.isEmpty());
        if (!copied.isEmpty())
            QVERIFY(out.text().contains(copied));
        // After the pass the oldest sample is gone: the marked one is at 5.
        const GSENSOR_DATA& marked = handler.SampleList.at(5);
        const bool x = copied.contains('X'), z = copied.contains('Z');
        QCOMPARE(int(marked.X), x ? 100 : 110);
        QCOMPARE(int(marked.Y), 143);
        QCOMPARE(int(marked.Z), z ? 192 : 202);
        QCOMPARE(int(handler.sPhase), (phase + 1) % 4);
    }
};

QTEST_MAIN(TestEventHandler)
#include "test_eventhandler.moc"
