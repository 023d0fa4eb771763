// The GPS receiver on a pseudo-terminal standing in for ttyS2.
#include "boardfixture.h"

#include "board/seriallistener.h"
#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"

#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QByteArray kExample = "$GPRMC,123519.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
const QByteArray kNext = "\r\n$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";

QByteArray rmc(const char* time, char status, const char* speed, const char* date) {
    return QByteArray("$GPRMC,") + time + "," + status + ",3731.000,N,12658.000,E," + speed + ",90.0," +
           date + ",,,A*00";
}

} // namespace

class TestSerialListener : public QObject {
    Q_OBJECT

    TestRoot m_root;
    int m_master = -1;
    CSerialListener* m_gps = nullptr;
    boardtest::RecordingMedia* m_media = nullptr;

    void send(const QByteArray& bytes) {
        QCOMPARE(::write(m_master, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }

    // Sends the bytes and waits until the port holds them, without the
    // receiver being told.
    void sendUnnoticed(const QByteArray& bytes) {
        m_gps->pPort->blockSignals(true);
        send(bytes);
        QElapsedTimer clock;
        clock.start();
        while (m_gps->pPort->bytesAvailable() < bytes.size() && clock.elapsed() < 5000)
            m_gps->pPort->waitForReadyRead(10);
        m_gps->pPort->blockSignals(false);
        QCOMPARE(m_gps->pPort->bytesAvailable(), qint64(bytes.size()));
    }

    // Hands the bytes to the receiver as exactly one read of the port.
    void readOnce(const QByteArray& bytes) {
        sendUnnoticed(bytes);
        m_gps->onReadyRead();
    }

private slots:
    void initTestCase() {
        g_Log.bDebugMode = true;
        m_root.installStandIns();
    }

    void init() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(m_master >= 0);
        QVERIFY(::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0);
        termios raw{};
        ::tcgetattr(m_master, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_master, TCSANOW, &raw);
        QDir().mkpath(m_root.path("/dev"));
        QFile::remove(m_root.path("/dev/ttyS2"));
        QVERIFY(QFile::link(QString::fromLatin1(::ptsname(m_master)), m_root.path("/dev/ttyS2")));
        m_root.installStandIns();
        g_Log.bACC = true;
        g_Log.bGPSDevice = true;
        g_Log.bGPSFix = false;
        g_Log.bGPSTimeSync = false;
        g_SettingInfo.m_bFVSA = false;
        g_SystemFn.bClockSet = false;
        g_SystemFn.bSystemDestory = false;
        g_SystemFn.bSystemReboot = false;
        m_media = new boardtest::RecordingMedia;
        m_gps = new CSerialListener;
        m_gps->m_nClockDelayMs = 10;
        QVERIFY(m_gps->pPort->isOpen());
    }

    void cleanup() {
        delete m_gps;
        m_gps = nullptr;
        delete m_media;
        m_media = nullptr;
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
        QFile::remove(m_root.path("/dev/ttyS2"));
    }

    void exampleSentence() {
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        QSignalSpy fix(m_gps, &CSerialListener::UpdateGPSMode);
        send(kExample + kNext);
        QTRY_COMPARE(speed.count(), 1);
        const __RMC_DATASTRUCT d = m_gps->stRMCData;
        QCOMPARE(d.Hour, 21);
        QCOMPARE(d.Minute, 35);
        QCOMPARE(d.Second, 19);
        QCOMPARE(d.MilliSec, 0);
        QCOMPARE(d.Day, 23);
        QCOMPARE(d.Month, 3);
        QCOMPARE(d.Year, 2094);
        QCOMPARE(d.Status, 'A');
        // The record is packed: its doubles are read by value.
        const double latitude = d.Latitude, longitude = d.Longitude, variation = d.MagVariation;
        QCOMPARE(latitude, 4807.038);
        QCOMPARE(d.LatDir, 'N');
        QCOMPARE(longitude, 1131.0);
        QCOMPARE(d.LonDir, 'E');
        QCOMPARE(variation, 3.1);
        QCOMPARE(d.MagVarDir, 'W');
        QCOMPARE(speed.at(0).at(0).toFloat(), 22.4f);
        QCOMPARE(speed.at(0).at(1).toFloat(), 84.4f);
        QCOMPARE(fix.count(), 1);
        QVERIFY(g_Log.bGPSFix);
        // Everything up to the next sentence.
        QCOMPARE(m_media->sentences, QStringList{QString::fromLatin1(kExample + "\r\n")});
        // The fix sets the clock once, a little later, with the local time.
        QTRY_COMPARE(m_root.commands(), QStringList({"date -u 032321352094.19", "hwclock -w"}));
        QVERIFY(g_SystemFn.bClockSet);
    }

    void sentenceSplitAcrossTwoReads() {
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        const int cut = kExample.indexOf("084.4");
        send(kExample.left(cut));
        QTRY_VERIFY(m_gps->bPending && !m_gps->strSentence.isEmpty());
        QCOMPARE(speed.count(), 0);
        send(kExample.mid(cut) + kNext);
        QTRY_COMPARE(speed.count(), 1);
        QCOMPARE(speed.at(0).at(1).toFloat(), 84.4f);
        QCOMPARE(m_gps->stRMCData.Year, 2094);
        // The sentence with its line end, as when it arrives in one read.
        QCOMPARE(m_media->sentences, QStringList{QString::fromLatin1(kExample + "\r\n")});
    }

    void sentenceInThreeReadsWithJunk() {
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        readOnce("garbage without a dollar\r\n");
        readOnce(kExample.left(20));
        readOnce(kExample.mid(20, 20));
        QCOMPARE(speed.count(), 0);
        readOnce(kExample.mid(40) + kNext);
        QCOMPARE(speed.count(), 1);
        QCOMPARE(speed.at(0).at(0).toFloat(), 22.4f);
    }

    // A receiver that writes one sentence per read, with the recommended-
    // minimum sentence anywhere in its burst: every one reaches the speed
    // signal once, and the recording gets each with its line end.
    void burstOneSentencePerRead_data() {
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<QList<float>>("speeds");

        const QByteArray gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
        const QByteArray gsa = "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n";
        const QByteArray gsv = "$GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75\r\n";
        const QByteArray a = rmc("010000.00", 'A', "10.0", "010324") + "\r\n";
        const QByteArray b = rmc("010001.00", 'A', "20.0", "010324") + "\r\n";
        QTest::newRow("first in the burst")
            << QByteArrayList{a, gga, gsa, gsv, b, gga, gsa, gsv} << QList<float>{10, 20};
        QTest::newRow("in the middle")
            << QByteArrayList{gga, gsa, a, gsv, gga, gsa, b, gsv} << QList<float>{10, 20};
        QTest::newRow("last in the burst")
            << QByteArrayList{gga, gsa, gsv, a, gga, gsa, gsv, b} << QList<float>{10, 20};
        QTest::newRow("one after the other") << QByteArrayList{a, b} << QList<float>{10, 20};
        QTest::newRow("line feed only")
            << QByteArrayList{gga, a.left(a.size() - 2) + "\n", gsa} << QList<float>{10};
        QTest::newRow("cut inside, next read starts with $GP")
            << QByteArrayList{a.left(30), a.mid(30), gga, b.left(5), b.mid(5)} << QList<float>{10, 20};
        QTest::newRow("two sentences in one read")
            << QByteArrayList{gga + a, b + gsa} << QList<float>{10, 20};
        QTest::newRow("without line ends, ended by the next sentence")
            << QByteArrayList{a.left(a.size() - 2), gga} << QList<float>{10};
    }

    void burstOneSentencePerRead() {
        QFETCH(QByteArrayList, reads);
        QFETCH(QList<float>, speeds);
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        for (const QByteArray& bytes : qAsConst(reads))
            readOnce(bytes);
        QList<float> got;
        for (const QList<QVariant>& args : qAsConst(speed))
            got << args.at(0).toFloat();
        QCOMPARE(got, speeds);
        QCOMPARE(m_media->sentences.size(), speeds.size());
        for (const QString& sentence : qAsConst(m_media->sentences))
            QVERIFY2(sentence.startsWith("$GPRMC,") && sentence.count('$') == 1, qPrintable(sentence));
    }

    // Noise never grows the sentence buffer past a sentence's longest length;
    // it is dropped and counted, and the next good sentence still counts.
    void noiseIsDroppedAndBounded_data() {
        QTest::addColumn<QByteArray>("noise");
        QTest::addColumn<int>("reads");
        QTest::newRow("no dollar") << QByteArray(150, 'x') << 40;
        QTest::newRow("a sentence that never ends") << "$GPRMC," + QByteArray(150, '7') << 40;
        QTest::newRow("binary") << QByteArray("\x01\xff\x7f\r\n", 5).repeated(30) << 20;
    }

    void noiseIsDroppedAndBounded() {
        QFETCH(QByteArray, noise);
        QFETCH(int, reads);
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        StdoutCapture out;
        for (int i = 0; i < reads; ++i) {
            readOnce(noise);
            QVERIFY(m_gps->strSentence.size() <= 82);
        }
        QVERIFY(m_gps->m_nDroppedChars >= qint64(reads) * 100);
        QVERIFY(out.text().contains("outside a sentence dropped"));
        readOnce(kExample + kNext);
        QCOMPARE(speed.count(), 1);
        QCOMPARE(m_media->sentences, QStringList{QString::fromLatin1(kExample + "\r\n")});
    }

    // A sentence of 12 to 14 fields is read, any other is dropped. A valid
    // sentence sent after it marks when the receiver has taken both.
    void fieldCount_data() {
        QTest::addColumn<QByteArray>("sentence");
        QTest::addColumn<bool>("read");
        QTest::newRow("11 fields")
            << QByteArray("$GPRMC,123519.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1") << false;
        QTest::newRow("12 fields") << kExample << true;
        QTest::newRow("14 fields") << QByteArray(kExample + ",1,2") << true;
        QTest::newRow("15 fields") << QByteArray(kExample + ",1,2,3") << false;
        QTest::newRow("cut short") << QByteArray("$GPRMC,1235") << false;
    }
    void fieldCount() {
        QFETCH(QByteArray, sentence);
        QFETCH(bool, read);
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        const QByteArray marker = rmc("010203.00", 'A', "33.3", "010124");
        // Two reads: together they would exceed what one read may hold.
        readOnce(sentence + "\r\n");
        send(marker + kNext);
        QTRY_VERIFY(!speed.isEmpty() && speed.last().at(0).toFloat() == 33.3f);
        QCOMPARE(speed.count(), read ? 2 : 1);
        QStringList sentences{QString::fromLatin1(marker + "\r\n")};
        if (read) {
            QCOMPARE(speed.first().at(0).toFloat(), 22.4f);
            sentences.prepend(QString::fromLatin1(sentence + "\r\n"));
        }
        QCOMPARE(m_media->sentences, sentences);
    }

    void wildNumbersReadAsZero() {
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        send("$GPRMC,xx:yy:zz,A,north,N,-5,E,fast,-,99999999999999,,,*00" + kNext);
        QTRY_COMPARE(speed.count(), 1);
        const __RMC_DATASTRUCT d = m_gps->stRMCData;
        QCOMPARE(d.Hour, 9);
        QCOMPARE(d.Minute, 0);
        const double latitude = d.Latitude;
        QCOMPARE(latitude, 0.0);
        QCOMPARE(d.Year, 2099);
        QCOMPARE(speed.at(0).at(0).toFloat(), 0.0f);
        // A fix with year 2099 and month 99 still sets the clock.
        QTRY_COMPARE(m_root.commands().size(), 2);
    }

    void burstIsDropped() {
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        StdoutCapture out;
        QByteArray burst;
        while (burst.size() <= 250)
            burst += kExample + kNext;
        // One write, so that the whole burst is waiting at the notification.
        m_gps->pPort->blockSignals(true);
        send(burst);
        QTRY_VERIFY(m_gps->pPort->waitForReadyRead(10) || m_gps->pPort->bytesAvailable() > 200);
        m_gps->pPort->blockSignals(false);
        QCOMPARE(m_gps->onReadyRead(), -1);
        QVERIFY(out.text().contains("[onReadyRead] Buffer clear...."));
        QCOMPARE(m_gps->pPort->bytesAvailable(), qint64(0));
        QCOMPARE(speed.count(), 0);
    }

    void ignoredWhileParkedOrWithoutReceiver_data() {
        QTest::addColumn<bool>("acc");
        QTest::addColumn<bool>("device");
        QTest::newRow("ACC off") << false << true;
        QTest::newRow("no receiver detected") << true << false;
    }
    void ignoredWhileParkedOrWithoutReceiver() {
        QFETCH(bool, acc);
        QFETCH(bool, device);
        g_Log.bACC = acc;
        g_Log.bGPSDevice = device;
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        // A whole sentence, ended by the start of the next one: it would be
        // reported at once if it were read.
        const QByteArray waiting = kExample + "\r\n$";
        sendUnnoticed(waiting);
        QCOMPARE(m_gps->onReadyRead(), -1);
        QCOMPARE(speed.count(), 0);
        QCOMPARE(m_gps->pPort->bytesAvailable(), qint64(waiting.size()));
        // Left unread, and taken up with the next notification once both are back.
        g_Log.bACC = g_Log.bGPSDevice = true;
        send("GPGSA,A,3*39\r\n");
        QTRY_COMPARE(speed.count(), 1);
        QCOMPARE(speed.at(0).at(0).toFloat(), 22.4f);
    }

    void localTimeRollsOver_data() {
        QTest::addColumn<QList<int>>("utc"); // year, month, day, hour
        QTest::addColumn<QList<int>>("local");
        QTest::newRow("same day") << QList<int>{2024, 5, 10, 3} << QList<int>{2024, 5, 10, 12};
        QTest::newRow("next day") << QList<int>{2024, 5, 10, 15} << QList<int>{2024, 5, 11, 0};
        QTest::newRow("end of April") << QList<int>{2023, 4, 30, 20} << QList<int>{2023, 5, 1, 5};
        QTest::newRow("February, leap year") << QList<int>{2024, 2, 28, 20} << QList<int>{2024, 2, 29, 5};
        QTest::newRow("February, common year") << QList<int>{2023, 2, 28, 20} << QList<int>{2023, 3, 1, 5};
        QTest::newRow("leap day") << QList<int>{2024, 2, 29, 23} << QList<int>{2024, 3, 1, 8};
        QTest::newRow("end of the year") << QList<int>{2019, 12, 31, 20} << QList<int>{2020, 1, 1, 5};
    }
    void localTimeRollsOver() {
        QFETCH(QList<int>, utc);
        QFETCH(QList<int>, local);
        int year = utc[0], month = utc[1], day = utc[2], hour = utc[3];
        CSerialListener::ToLocalTime(year, month, day, hour);
        QCOMPARE((QList<int>{year, month, day, hour}), local);
    }

    void yearEndThroughTheReceiver() {
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        send(rmc("201500.00", 'A', "0.0", "311219") + kNext);
        QTRY_COMPARE(speed.count(), 1);
        QCOMPARE(m_gps->stRMCData.Year, 2020);
        QCOMPARE(m_gps->stRMCData.Month, 1);
        QCOMPARE(m_gps->stRMCData.Day, 1);
        QCOMPARE(m_gps->stRMCData.Hour, 5);
        QCOMPARE(m_gps->stRMCData.Minute, 15);
    }

    void fixHandling() {
        QSignalSpy fix(m_gps, &CSerialListener::UpdateGPSMode);
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        // Void: reported and recorded, no fix.
        send(rmc("010000.00", 'V', "3.0", "010318") + kNext);
        QTRY_COMPARE(speed.count(), 1);
        QCOMPARE(fix.count(), 0);
        QCOMPARE(m_media->sentences.size(), 1);
        // A fix with year 2018 is announced but does not touch the clock (the
        // clock setting below is the first and only one in the log).
        send(rmc("010001.00", 'A', "3.0", "010318") + kNext);
        QTRY_COMPARE(fix.count(), 1);
        // Later fixes announce nothing until a resync is requested.
        send(rmc("010002.00", 'A', "3.0", "010324") + kNext);
        QTRY_COMPARE(speed.count(), 3);
        QCOMPARE(fix.count(), 1);
        g_Log.bGPSTimeSync = true;
        send(rmc("010003.00", 'A', "3.0", "010324") + kNext);
        QTRY_COMPARE(fix.count(), 2);
        QVERIFY(!g_Log.bGPSTimeSync);
        QTRY_COMPARE(m_root.commands(), QStringList({"date -u 030110002024.03", "hwclock -w"}));
        // Once set, the clock stays until the time page clears the flag; the
        // setting after the flag is cleared comes after any the earlier fix
        // could have caused.
        g_Log.bGPSTimeSync = true;
        send(rmc("010004.00", 'A', "3.0", "010324") + kNext);
        QTRY_COMPARE(fix.count(), 3);
        g_SystemFn.bClockSet = false;
        g_Log.bGPSTimeSync = true;
        send(rmc("010005.00", 'A', "3.0", "010324") + kNext);
        QTRY_COMPARE(m_root.commands(), QStringList({"date -u 030110002024.03", "hwclock -w",
                                                     "date -u 030110002024.05", "hwclock -w"}));
    }

    void frontVehicleStartAlarm() {
        g_SettingInfo.m_bFVSA = true;
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        const char* speeds[] = {"0.4", "0.4", "0.4", "1.2", "0.0", "0.2"};
        int n = 0;
        for (const char* knots : speeds) {
            send(rmc("010000.00", 'A', knots, "010324") + kNext);
            ++n;
            QTRY_COMPARE(speed.count(), n);
        }
        QCOMPARE(m_media->motionDetect, QList<bool>({true, false, true}));
        g_SettingInfo.m_bFVSA = false;
    }

    void shutdownAndRebootStopTheReceiver() {
        g_SystemFn.bSystemDestory = true;
        QCOMPARE(m_gps->onReadyRead(), -1);
        QVERIFY(m_gps->pPort->isOpen());
        g_SystemFn.bSystemDestory = false;
        g_SystemFn.bSystemReboot = true;
        QCOMPARE(m_gps->onReadyRead(), -1);
        QVERIFY(!m_gps->pPort->isOpen());
        g_SystemFn.bSystemReboot = false;
    }

    void onAndOff() {
        m_gps->GPS_Off();
        QVERIFY(!m_gps->pPort->isOpen());
        m_gps->GPS_On();
        QVERIFY(m_gps->pPort->isOpen());
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        send(kExample + kNext);
        QTRY_COMPARE(speed.count(), 1);
    }

    void vanishingPortIsClosed() {
        ::close(m_master);
        m_master = -1;
        QTRY_VERIFY(!m_gps->pPort->isOpen());
        m_gps->GPS_On(); // the device is gone: nothing opens, nothing breaks
        QCOMPARE(m_gps->onReadyRead(), -1);
    }

    void missingPortIsReported() {
        delete m_gps;
        m_gps = nullptr;
        QFile::remove(m_root.path("/dev/ttyS2"));
        StdoutCapture out;
        CSerialListener gps;
        QVERIFY(out.text().contains("device failed to open : "));
        QVERIFY(!gps.pPort->isOpen());
        QCOMPARE(gps.onReadyRead(), -1);
    }
};

QTEST_MAIN(TestSerialListener)
#include "test_seriallistener.moc"
