// The GPS receiver on a pseudo-terminal standing in for ttyS2.
#include "boardfixture.h"

#include "board/localzone.h"
#include "board/seriallistener.h"
#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"

#include "timerdrive.h"

#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The helper frames the body with a leading "$", a star with two checksum digits and CR LF, so a
// body of 76 characters makes a sentence of 82.
QByteArray nmea(const QByteArray& body) {
    return boardtest::nmeaSentence(body);
}

// The time is UTC and the date is day, month, two-digit year: with the default zone 9 h ahead and
// the build year set to 2024, 12:35:19 on 230394 is expected as 21:35:19 on 23 March 2094.
const QByteArray kExample = nmea("GPRMC,123519.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
// A sentence of another type, sent after or between RMC sentences to show that it yields no speed
// and no recording.
const QByteArray kNext = nmea("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");

// A fix (or a void sentence) of the given UTC time and date, NMEA 2.3.
QByteArray rmc(const char* time, char status, const char* speed, const char* date,
               const char* talker = "GP") {
    // Gives 13 fields counting the name: the two empty ones after the date are the magnetic
    // variation and its direction, the last is the mode, A for a fix and N otherwise. Void
    // sentences pass an empty speed.
    return nmea(QByteArray(talker) + "RMC," + time + "," + status + ",3731.000,N,12658.000,E," + speed +
                ",90.0," + date + ",,," + (status == 'A' ? "A" : "N"));
}

// The sentence must contain a star, because the position to alter is counted from it.
QByteArray withWrongChecksum(QByteArray sentence) {
    const int star = sentence.indexOf('*');
    // Only the second checksum digit changes, to 1 if it was 0 and to 0 if it was anything else,
    // so it always differs from the right one while the body stays readable.
    sentence[star + 2] = sentence[star + 2] == '0' ? '1' : '0';
    return sentence;
}

// The speed is the first argument of each captured signal; the second, the course, is left out.
QList<float> speeds(const QSignalSpy& spy) {
    QList<float> got;
    for (const QList<QVariant>& args : spy)
        got << args.at(0).toFloat();
    return got;
}

// The RMC lines of a receiver log, as the receiver sent them.
QByteArrayList rmcLines(const QByteArray& log) {
    // In "$GPRMC," the talker takes positions 1 and 2 and "RMC," positions 3 to 6, hence the size
    // above 6. Splitting removes only the line feed, so it is put back and the CR before it is
    // kept for exact comparisons.
    QByteArrayList lines;
    for (const QByteArray& line : log.split('\n'))
        if (line.size() > 6 && line.startsWith('$') && line.mid(3, 4) == "RMC,")
            lines << line + "\n";
    return lines;
}

} // namespace

// Tests reach the receiver in three ways: send() goes through the pseudo-terminal and needs a QTRY
// wait for the event loop, readOnce() uses the port but calls the slot itself, and take() bypasses
// the port and is finished when it returns. Qt Test runs init() and cleanup() around every data
// row, and it does not run take() as a test because that slot has a parameter.
class TestSerialListener : public QObject {
    Q_OBJECT

    TestRoot m_root;
    // The test's end of the pseudo-terminal; -1 means none is open, which cleanup() relies on to
    // avoid closing a descriptor twice.
    int m_master = -1;
    // Owned here and replaced by makeReceiver(). A test that deletes it must set it to null, since
    // cleanup() deletes it again.
    CSerialListener* m_gps = nullptr;
    // Collects the recorded sentences and the motion detection switches in order, so a test can
    // compare whole lists.
    boardtest::RecordingMedia* m_media = nullptr;
    // The monotonic time the receiver sees sentences arrive at.
    qint64 m_nowMs = 0;

    // A receiver of its own clock, for the zone in the card's zone file.
    void makeReceiver() {
        // The old receiver goes first, so that two of them never have the port open together. The
        // zone file is read during construction, so it has to be written before this call and may
        // be removed right after it.
        delete m_gps;
        m_gps = new CSerialListener;
        // Fixing the year keeps the expected dates independent of when the test is built:
        // two-digit years map to 2004 to 2103, and fixes dated before 2024 must not set the clock.
        m_gps->m_nBuildYear = 2024;
        // The lambda reads the member at each call, so a test moves the receiver's time just by
        // assigning m_nowMs; no real time has to pass.
        m_gps->m_fnNowMs = [this] { return m_nowMs; };
    }

    void send(const QByteArray& bytes) {
        // A short write counts as a failure, because the receiver would then see a cut sentence. A
        // failed check returns from this helper only, not from the test that called it.
        QCOMPARE(::write(m_master, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }

    // Sends the bytes and waits until the port holds them, without the
    // receiver being told.
    void sendUnnoticed(const QByteArray& bytes) {
        // With its signals blocked the port still fills its buffer, but readyRead does not reach
        // the receiver, which would otherwise take the bytes away piece by piece.
        m_gps->pPort->blockSignals(true);
        send(bytes);
        QElapsedTimer clock;
        clock.start();
        // The terminal may deliver the bytes in several portions, so the loop goes on until all
        // have arrived, for at most 5 s.
        while (m_gps->pPort->bytesAvailable() < bytes.size() && clock.elapsed() < 5000)
            m_gps->pPort->waitForReadyRead(10);
        // Unblocked before the check, so that a failed comparison does not leave the port mute.
        m_gps->pPort->blockSignals(false);
        QCOMPARE(m_gps->pPort->bytesAvailable(), qint64(bytes.size()));
    }

    // Hands the bytes to the receiver as exactly one read of the port.
    void readOnce(const QByteArray& bytes) {
        sendUnnoticed(bytes);
        // Blocked signals are lost rather than postponed, so the slot has to be called by hand; it
        // then finds all the bytes waiting at once.
        m_gps->onReadyRead();
    }

private slots:
    void initTestCase() {
        g_Log.bDebugMode = true;
        m_root.installStandIns();
    }

    void init() {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(m_master >= 0);
        // The other end cannot be opened until access is granted and the lock released, so both
        // come before the receiver is made.
        QVERIFY(::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0);
        // Raw mode switches off echo, line editing and the translation of CR and LF; otherwise the
        // sentences would not arrive byte for byte, as the comparisons with the recorded text
        // require.
        termios raw{};
        ::tcgetattr(m_master, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_master, TCSANOW, &raw);
        QDir().mkpath(m_root.path("/dev"));
        // QFile::link() does not replace an existing name, so a leftover link would make it fail.
        QFile::remove(m_root.path("/dev/ttyS2"));
        // The receiver opens its usual device name under the test root and so reaches the
        // pseudo-terminal. The link must exist before makeReceiver(), as the port is opened during
        // construction.
        QVERIFY(QFile::link(QString::fromLatin1(::ptsname(m_master)), m_root.path("/dev/ttyS2")));
        // Also empties the list of recorded commands, so each row sees only its own date and
        // hwclock calls.
        m_root.installStandIns();
        // These flags are global and outlive the receiver. Without the reset a row would inherit,
        // for example, the fix or the set clock of the row before it.
        g_Log.bACC = true;
        g_Log.bGPSDevice = true;
        g_Log.bGPSFix = false;
        g_Log.bGPSTimeSync = false;
        g_SettingInfo.m_bFVSA = false;
        g_SystemFn.bClockSet = false;
        g_SystemFn.bSystemDestory = false;
        g_SystemFn.bSystemReboot = false;
        // Made before the receiver and deleted after it, so that the recorder exists for as long
        // as m_gps can report to it.
        m_media = new boardtest::RecordingMedia;
        m_nowMs = 0;
        makeReceiver();
        // Stops the row early if the link or the terminal did not work, instead of letting each
        // later wait run into its timeout.
        QVERIFY(m_gps->pPort->isOpen());
    }

    void cleanup() {
        // The receiver closes its end before the master is closed, so an ordinary cleanup does not
        // look to it like a vanishing device. Deleting null is harmless when a test has already
        // removed it.
        delete m_gps;
        m_gps = nullptr;
        delete m_media;
        m_media = nullptr;
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
        QFile::remove(m_root.path("/dev/ttyS2"));
    }

    // Hands bytes to the reader as the port would, without the port.
    int take(const QByteArray& bytes) { return m_gps->takeBytes(bytes); }

    void exampleSentence() {
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        QSignalSpy fix(m_gps, &CSerialListener::UpdateGPSMode);
        // Both sentences go out in one write, and the speed is expected just once: the second is
        // no RMC sentence.
        send(kExample + kNext);
        QTRY_COMPARE(speed.count(), 1);
        const RMC_DATASTRUCT d = m_gps->stRMCData;
        // 12 h UTC plus the default 9 h gives 21 h, still on the same day, so only the hour
        // differs from the sentence.
        QCOMPARE(d.Hour, 21);
        QCOMPARE(d.Minute, 35);
        QCOMPARE(d.Second, 19);
        QCOMPARE(d.MilliSec, 0);
        QCOMPARE(d.Day, 23);
        QCOMPARE(d.Month, 3);
        // 94 becomes 2094 rather than 1994, because the hundred years in use start at 2004.
        QCOMPARE(d.Year, 2094);
        QCOMPARE(d.Status, 'A');
        // The record is packed: its doubles are read by value.
        const double latitude = d.Latitude, longitude = d.Longitude, variation = d.MagVariation;
        // Positions stay in the NMEA form of degrees times 100 plus minutes: 4807.038 is 48
        // degrees and 7.038 minutes, not decimal degrees.
        QCOMPARE(latitude, 4807.038);
        QCOMPARE(d.LatDir, 'N');
        QCOMPARE(longitude, 1131.0);
        QCOMPARE(d.LonDir, 'E');
        QCOMPARE(variation, 3.1);
        QCOMPARE(d.MagVarDir, 'W');
        QCOMPARE(speed.at(0).at(0).toFloat(), 22.4f);
        QCOMPARE(speed.at(0).at(1).toFloat(), 84.4f);
        QCOMPARE(fix.count(), 1);
        // A date far in the future does not spoil the fix itself; it only keeps the clock from
        // being set, as the row "dated 2094" of clock() shows.
        QVERIFY(g_Log.bGPSFix);
        QCOMPARE(m_media->sentences, QStringList{QString::fromLatin1(kExample)});
    }

    // Every satellite system's talker, in the field counts of NMEA 2.0, 2.3
    // and 4.1, gives its speed and is recorded as received; other sentences
    // and unknown talkers give nothing.
    void talkersAndVersions_data() {
        QTest::addColumn<QByteArray>("sentence");
        QTest::addColumn<bool>("taken");
        // 12 fields counting the name, with the last two empty. Adding the mode makes 13 and
        // adding the navigational status makes 14, the three lengths that are accepted.
        const QByteArray fields = "RMC,010203.00,A,3731.000,N,12658.000,E,12.5,90.0,010324,,";
        for (const char* talker : {"GP", "GN", "GL", "GA", "GB", "BD", "GQ", "GI", "IN"}) {
            QTest::addRow("%s NMEA 2.0", talker) << nmea(talker + fields) << true;
            QTest::addRow("%s NMEA 2.3", talker) << nmea(talker + fields + ",A") << true;
            QTest::addRow("%s NMEA 4.1", talker) << nmea(talker + fields + ",A,S") << true;
        }
        // mid(3) cuts off "RMC" but keeps the comma, so only the talker differs from the accepted
        // rows, and the checksum is computed anew to rule that out as the cause.
        QTest::newRow("unknown talker") << nmea("XXRMC" + fields.mid(3) + ",A") << false;
        QTest::newRow("another sentence") << kNext << false;
        QTest::newRow("proprietary") << nmea("PGRME,15.0,M,45.0,M,25.0,M") << false;
    }
    void talkersAndVersions() {
        QFETCH(QByteArray, sentence);
        QFETCH(bool, taken);
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        take(sentence);
        // No wait is needed: take() works directly and the signal has been emitted by the time it
        // returns.
        QCOMPARE(speeds(speed), taken ? QList<float>{12.5f} : QList<float>{});
        QCOMPARE(m_media->sentences, taken ? QStringList{QString::fromLatin1(sentence)} : QStringList{});
        QCOMPARE(g_Log.bGPSFix, taken);
    }

    // Only a sentence whose checksum matches is believed: one without or
    // with a wrong one is dropped and counted, and recorded nowhere.
    void checksums_data() {
        QTest::addColumn<QByteArray>("sentence");
        QTest::addColumn<bool>("taken");
        const QByteArray good = rmc("010203.00", 'A', "12.5", "010324");
        QTest::newRow("right") << good << true;
        QTest::newRow("wrong") << withWrongChecksum(good) << false;
        // Cut before the star, so there is no checksum at all; it lands in the same counter as a
        // wrong one.
        QTest::newRow("missing") << good.left(good.indexOf('*')) + "\r\n" << false;
        QTest::newRow("star without digits") << good.left(good.indexOf('*') + 1) + "\r\n" << false;
        // The checksum is the XOR of the characters between "$" and "*". Turning 1 (0x31) into 9
        // (0x39) shifts it by 0x08, so the old digits no longer match, although 92.5 would be a
        // readable speed.
        QTest::newRow("one byte changed") << QByteArray(good).replace("12.5", "92.5") << false;
    }
    void checksums() {
        QFETCH(QByteArray, sentence);
        QFETCH(bool, taken);
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        take(sentence);
        QCOMPARE(speed.count(), taken ? 1 : 0);
        QCOMPARE(m_media->sentences.size(), taken ? 1 : 0);
        QCOMPARE(m_gps->m_nBadChecksum, taken ? 0 : 1);
        QCOMPARE(g_Log.bGPSFix, taken);
    }

    // The first drop is traced at once and starts a timer; drops while it runs are only counted,
    // and its expiry prints the running total if that has grown.
    void dropsAreTracedOnceAMinute() {
        const QByteArray bad = withWrongChecksum(rmc("010203.00", 'A', "12.5", "010324"));
        {
            StdoutCapture out;
            take(bad + bad + bad);
            // Three sentences were dropped, but the line says 1: it was printed at the first of
            // them, and the other two wait for the timer.
            QCOMPARE(out.text().count("[GPS] dropped: 1 with a missing or wrong checksum"), 1);
        }
        QCOMPARE(interval(m_gps, "gpsDropTraceTimer"), 60000);
        StdoutCapture out;
        QVERIFY(expire(m_gps, "gpsDropTraceTimer"));
        // The total since the start, 3, not the 2 that were added since the last line.
        QVERIFY(out.text().contains("[GPS] dropped: 3 with a missing or wrong checksum"));
        // Nothing new: the next minute passes in silence, and then nothing waits.
        StdoutCapture quiet;
        QVERIFY(expire(m_gps, "gpsDropTraceTimer"));
        QVERIFY(!quiet.text().contains("[GPS] dropped"));
        // An interval of 0 means that no timer is running. The next drop would thus be traced at
        // once again.
        QCOMPARE(interval(m_gps, "gpsDropTraceTimer"), 0);
    }

    // The clock is set only from agreeing live fixes of a plausible date,
    // and set again, at most once a minute, when later ones show it wrong,
    // in local time: a change to or from daylight saving sets it again.
    // Each row is a run of sentences with the second each arrived at (one a
    // second when none is given), in a zone; the dates the clock was set to
    // follow.
    void clock_data() {
        QTest::addColumn<QByteArrayList>("sentences");
        QTest::addColumn<QList<int>>("arrivals");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QStringList>("settings");
        // 01:00:01 and 01:00:02 UTC on 1 March 2025, so 10:00:01 and 10:00:02 in the default zone.
        const QByteArray a1 = rmc("010001.00", 'A', "1.0", "010325");
        const QByteArray a2 = rmc("010002.00", 'A', "1.0", "010325");
        // An empty list stands for the default in clock(): sentence i arrives at second i + 1.
        const QList<int> each;
        QTest::newRow("one fix") << QByteArrayList{a1} << each << QString() << QStringList{};
        // The argument of date reads month, day, hour, minute, year, then seconds: 03 01 10 00
        // 2025 .02. It is the second fix that supplies the time.
        QTest::newRow("two agreeing fixes")
            << QByteArrayList{a1, a2} << each << QString() << QStringList{"030110002025.02"};
        // The two fixes agree with each other, and it is the year 2094 alone that rules them out.
        QTest::newRow("dated 2094") << QByteArrayList{rmc("010001.00", 'A', "1.0", "010394"),
                                                      rmc("010002.00", 'A', "1.0", "010394")}
                                    << each << QString() << QStringList{};
        QTest::newRow("before the build year")
            << QByteArrayList{rmc("010001.00", 'A', "1.0", "010323"), rmc("010002.00", 'A', "1.0", "010323")}
            << each << QString() << QStringList{};
        // Sent 60 s apart but arriving 1 s apart, so the two do not confirm each other.
        QTest::newRow("a minute apart")
            << QByteArrayList{a1, rmc("010101.00", 'A', "1.0", "010325")} << each << QString() << QStringList{};
        QTest::newRow("going back") << QByteArrayList{a2, a1} << each << QString() << QStringList{};
        QTest::newRow("void between") << QByteArrayList{a1, rmc("010001.50", 'V', "", "010325"), a2} << each
                                      << QString() << QStringList{};
        // The bad sentence and a2 both arrive at second 2, so a1 and a2 are 1 s apart in sending
        // and in arrival. The dropped sentence neither breaks up the pair nor brings in its own
        // date.
        QTest::newRow("wrong checksum between")
            << QByteArrayList{a1, withWrongChecksum(rmc("010001.50", 'A', "1.0", "010394")), a2}
            << QList<int>{1, 2, 2} << QString() << QStringList{"030110002025.02"};
        QTest::newRow("wrong checksum second")
            << QByteArrayList{a1, withWrongChecksum(a2)} << each << QString() << QStringList{};
        // Sent a second apart but arriving in the same second, as sentences from a buffer do, so
        // their time may be old.
        QTest::newRow("arrived together") << QByteArrayList{a1, a2} << QList<int>{1, 1} << QString()
                                          << QStringList{};
        // The opposite case: 1 s between the sending times, 3 s between the arrivals.
        QTest::newRow("arrived later than sent")
            << QByteArrayList{a1, a2} << QList<int>{1, 4} << QString() << QStringList{};
        // The clock is set at second 2, and the pair at seconds 70 and 71 comes more than a minute
        // later, so its different date may correct it: 02:00:02 UTC on 5 March is 11:00:02 local.
        QTest::newRow("set wrong, corrected later")
            << QByteArrayList{a1, a2, rmc("020001.00", 'A', "1.0", "050325"), rmc("020002.00", 'A', "1.0", "050325")}
            << QList<int>{1, 2, 70, 71} << QString() << QStringList{"030110002025.02", "030511002025.02"};
        // The pair at seconds 30 and 31 shows the same error but falls within a minute of the
        // setting at second 2. The correction waits for second 63 and takes the time of that fix,
        // 02:00:34 UTC.
        QTest::newRow("wrong within the minute, corrected after it")
            << QByteArrayList{a1, a2, rmc("020001.00", 'A', "1.0", "050325"), rmc("020002.00", 'A', "1.0", "050325"),
                              rmc("020033.00", 'A', "1.0", "050325"), rmc("020034.00", 'A', "1.0", "050325")}
            << QList<int>{1, 2, 30, 31, 62, 63} << QString()
            << QStringList{"030110002025.02", "030511002025.34"};
        // From second 2 to second 91 the clock has run 89 s, from 01:00:02 to 01:01:31, just what
        // the fix says, so there is nothing to correct.
        QTest::newRow("right, left alone")
            << QByteArrayList{a1, a2, rmc("010003.00", 'A', "1.0", "010325"), rmc("010004.00", 'A', "1.0", "010325"),
                              rmc("010131.00", 'A', "1.0", "010325"), rmc("010132.00", 'A', "1.0", "010325")}
            << QList<int>{1, 2, 3, 4, 91, 92} << QString() << QStringList{"030110002025.02"};
        // UTC simply runs on, but at 01:00 UTC Berlin goes from UTC + 1 h to UTC + 2 h: 00:59:01
        // is 01:59:01 local and 01:00:31 is 03:00:31.
        QTest::newRow("daylight saving begins")
            << QByteArrayList{rmc("005900.00", 'A', "1.0", "310324"), rmc("005901.00", 'A', "1.0", "310324"),
                              rmc("010030.00", 'A', "1.0", "310324"), rmc("010031.00", 'A', "1.0", "310324")}
            << QList<int>{1, 2, 92, 93} << "Europe/Berlin" << QStringList{"033101592024.01", "033103002024.31"};
        // The change back: 00:59:01 UTC is 02:59:01 at UTC + 2 h, and 01:00:31 UTC is 02:00:31 at
        // UTC + 1 h, so the local clock is set to an earlier time.
        QTest::newRow("daylight saving ends")
            << QByteArrayList{rmc("005900.00", 'A', "1.0", "271024"), rmc("005901.00", 'A', "1.0", "271024"),
                              rmc("010030.00", 'A', "1.0", "271024"), rmc("010031.00", 'A', "1.0", "271024")}
            << QList<int>{1, 2, 92, 93} << "Europe/Berlin" << QStringList{"102702592024.01", "102702002024.31"};
        QTest::newRow("a zone past 14 h keeps the default")
            << QByteArrayList{a1, a2} << each << "+14:30" << QStringList{"030110002025.02"};
        // The same sentences as at the start of daylight saving, but a plain offset knows no
        // rules: local time runs on evenly and the first setting stays right.
        QTest::newRow("a fixed offset has no change")
            << QByteArrayList{rmc("005900.00", 'A', "1.0", "310324"), rmc("005901.00", 'A', "1.0", "310324"),
                              rmc("010030.00", 'A', "1.0", "310324"), rmc("010031.00", 'A', "1.0", "310324")}
            << QList<int>{1, 2, 92, 93} << "+01:00" << QStringList{"033101592024.01"};
    }
    void clock() {
        QFETCH(QByteArrayList, sentences);
        QFETCH(QList<int>, arrivals);
        QFETCH(QString, zone);
        QFETCH(QStringList, settings);
        // Rows without a zone keep the receiver from init(), which was made without a zone file.
        if (!zone.isEmpty()) {
            m_root.write("/mnt/extsd/TimeZone.txt", zone.toLatin1() + "\n");
            makeReceiver();
            // The zone is already loaded, and a file left behind would change the zone of
            // receivers in later rows.
            m_root.remove("/mnt/extsd/TimeZone.txt");
        }
        for (int i = 0; i < sentences.size(); ++i) {
            m_nowMs = qint64(arrivals.isEmpty() ? i + 1 : arrivals[i]) * 1000;
            take(sentences[i]);
            // A pending setting is carried out before the next sentence arrives, as it would be
            // with real seconds between them; waiting for the timer itself would slow the rows
            // down.
            if (interval(m_gps, "gpsClockTimer") > 0)
                QVERIFY(expire(m_gps, "gpsClockTimer"));
        }
        QVERIFY(commandsDone());
        QStringList expected;
        // Each setting is two commands in this order: the system clock first, then the hardware
        // clock copied from it. The digits are local time although date runs with -u, which is why
        // a daylight-saving change needs a new setting.
        for (const QString& date : qAsConst(settings))
            expected << "date -u " + date << "hwclock -w";
        QCOMPARE(m_root.commands(), expected);
    }

    // Sentences that waited in a buffer arrive in a burst, however far
    // apart they were sent: they never set the clock, nor say it is off.
    // The backlog at a start leaves the clock to the live fixes after it.
    void backlogNeverSetsTheClock_data() {
        QTest::addColumn<bool>("clockSet");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("ageSecs"); // of the newest
        QTest::addColumn<bool>("oneRead");
        QTest::newRow("at the start, in one read") << false << 30 << 15 << true;
        QTest::newRow("at the start, one sentence a read") << false << 30 << 15 << false;
        QTest::newRow("2,000 sentences 2,000 s old, in one read") << true << 2000 << 2000 << true;
        QTest::newRow("2,000 sentences 2,000 s old, one a read") << true << 2000 << 2000 << false;
    }
    void backlogNeverSetsTheClock() {
        QFETCH(bool, clockSet);
        QFETCH(int, count);
        QFETCH(int, ageSecs);
        QFETCH(bool, oneRead);
        const QTime live(2, 0, 0);
        // The temporary holding the time text lives until rmc() has returned its own copy, so the
        // raw pointer passed to it stays valid.
        auto fix = [](const QTime& utc) {
            return rmc(utc.toString("HHmmss.00").toLatin1().constData(), 'A', "1.0", "010325");
        };
        // 01:10:00 and 01:10:01 UTC arrive at seconds 1 and 2. By second 3000 this clock shows
        // 01:59:59, so the live fix of 02:00:00 at second 3001 finds it exactly right.
        if (clockSet) {
            // Set from live fixes well before.
            m_nowMs = 1000;
            take(fix(live.addSecs(-3000)));
            m_nowMs = 2000;
            take(fix(live.addSecs(-2999)));
            QVERIFY(expire(m_gps, "gpsClockTimer"));
            QVERIFY(commandsDone());
            // Forgets the commands of this first setting, so the final comparison sees only what
            // the backlog and the later fixes cause.
            m_root.installStandIns();
            m_media->sentences.clear();
        }
        QByteArray backlog;
        // Sentence i is dated i + 1 - count - ageSecs seconds from 02:00:00. With 30 sentences and
        // an age of 15 s they run from 01:59:16 to 01:59:45, each a second after the last, so none
        // is skipped as a repetition.
        for (int i = 0; i < count; ++i)
            backlog += fix(live.addSecs(i + 1 - count - ageSecs)) + kNext;
        // Time stands still for the whole backlog, also when it is handed over one sentence a
        // read; that marks it as a burst.
        m_nowMs = 3000000;
        {
            StdoutCapture out;
            if (oneRead) {
                take(backlog);
            } else {
                for (const QByteArray& line : rmcLines(backlog))
                    take(line);
            }
            // No setting is even pending, so nothing could fire later with an old time.
            QCOMPARE(interval(m_gps, "gpsClockTimer"), 0);
            QCOMPARE(out.text().count("[GPS] clock off by"), 0);
        }
        // Old sentences are unfit for the clock only; every one of them still belongs in the
        // recorded track.
        QCOMPARE(m_media->sentences.size(), count);
        // The live fixes that follow: the time they give, once, if the
        // clock was not set yet; nothing if it was set right.
        StdoutCapture out;
        for (int i = 0; i < 3; ++i) {
            m_nowMs += 1000;
            take(fix(live.addSecs(i)));
            if (interval(m_gps, "gpsClockTimer") > 0)
                QVERIFY(expire(m_gps, "gpsClockTimer"));
        }
        QVERIFY(commandsDone());
        // The first live fix cannot pair with the backlog: it was sent 15 s after the newest old
        // sentence but arrives 1 s after it. The second live fix completes the pair, hence
        // 11:00:01 local, and the third changes nothing.
        QCOMPARE(m_root.commands(),
                 clockSet ? QStringList{} : QStringList({"date -u 030111002025.01", "hwclock -w"}));
        QCOMPARE(out.text().count("[GPS] clock off by"), 0);
    }

    void clockDelayAndResync() {
        m_nowMs = 1000;
        take(rmc("010001.00", 'A', "1.0", "010325"));
        m_nowMs = 2000;
        take(rmc("010002.00", 'A', "1.0", "010325"));
        // The commands do not run directly on the agreeing fix but from a timer of 500 ms.
        QCOMPARE(interval(m_gps, "gpsClockTimer"), 500);
        QVERIFY(expire(m_gps, "gpsClockTimer"));
        QVERIFY(g_SystemFn.bClockSet);
        // The time page frees the clock: the next agreeing fixes set it
        // again, within the minute.
        g_SystemFn.bClockSet = false;
        // Asks for the fix to be announced once more although it was never lost; the next valid
        // sentence does so and clears the flag.
        g_Log.bGPSTimeSync = true;
        QSignalSpy fix(m_gps, &CSerialListener::UpdateGPSMode);
        m_nowMs = 3000;
        // One sentence is enough here, because it agrees with the fix taken a second earlier.
        take(rmc("010003.00", 'A', "1.0", "010325"));
        QCOMPARE(fix.count(), 1);
        QVERIFY(!g_Log.bGPSTimeSync);
        QVERIFY(expire(m_gps, "gpsClockTimer"));
        QVERIFY(commandsDone());
        QCOMPARE(m_root.commands(), QStringList({"date -u 030110002025.02", "hwclock -w",
                                                 "date -u 030110002025.03", "hwclock -w"}));
    }

    // A lost fix, by a void sentence or by silence, is cleared and announced
    // once; a void sentence gives no speed; a returning fix is announced
    // again (and so sounds again).
    void fixLoss_data() {
        // The second column tells how the fix ends: false when the sentence itself ends it at
        // once, true when only the timer can, because nothing believable arrived.
        QTest::addColumn<QByteArray>("loss");
        QTest::addColumn<bool>("silence");
        QTest::newRow("void sentence") << rmc("010002.00", 'V', "", "010325") << false;
        // The status says A, but the mode at the end says N, and the sentence counts as void.
        QTest::newRow("void by mode")
            << nmea("GNRMC,010002.00,A,3731.000,N,12658.000,E,0.0,,010325,,,N") << false;
        QTest::newRow("silence") << QByteArray() << true;
        QTest::newRow("only unchecked sentences")
            << withWrongChecksum(rmc("010002.00", 'A', "1.0", "010325")) << true;
    }
    void fixLoss() {
        QFETCH(QByteArray, loss);
        QFETCH(bool, silence);
        QSignalSpy fix(m_gps, &CSerialListener::UpdateGPSMode);
        QSignalSpy lost(m_gps, &CSerialListener::LostGPSFix);
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        take(rmc("010001.00", 'A', "20.0", "010325"));
        QVERIFY(g_Log.bGPSFix);
        // A fix is held for 3 s after a valid sentence.
        QCOMPARE(interval(m_gps, "gpsFixTimer"), 3000);
        take(loss);
        QCOMPARE(g_Log.bGPSFix, silence);
        if (silence)
            QVERIFY(expire(m_gps, "gpsFixTimer"));
        QVERIFY(!g_Log.bGPSFix);
        QCOMPARE(lost.count(), 1);
        // The list still has only the first speed. A void sentence must not be reported as
        // standing still, which would look like a real reading of 0.
        QCOMPARE(speeds(speed), QList<float>{20.0f});
        // Still void: nothing more to announce.
        take(rmc("010003.00", 'V', "", "010325"));
        QCOMPARE(lost.count(), 1);
        QCOMPARE(fix.count(), 1);
        take(rmc("010004.00", 'A', "30.0", "010325"));
        QCOMPARE(fix.count(), 2);
        QVERIFY(g_Log.bGPSFix);
        QCOMPARE(speeds(speed), (QList<float>{20.0f, 30.0f}));
    }

    // However the line cuts the bytes, every sentence arrives once and is
    // recorded exactly as it was sent.
    void assemblyAtEveryCut() {
        // Two RMC sentences from different talkers, with other types before and between them, so
        // the cuts also fall inside sentences that are to be skipped.
        const QByteArray a = rmc("010001.00", 'A', "10.0", "010325");
        const QByteArray b = rmc("010002.00", 'A', "20.0", "010325", "GN");
        const QByteArray gsa = nmea("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
        const QByteArray burst = kNext + a + gsa + b;
        const QStringList recorded{QString::fromLatin1(a), QString::fromLatin1(b)};
        // At cut 0 and at the full size one of the two parts is empty, which must do no harm.
        for (int cut = 0; cut <= burst.size(); ++cut) {
            m_media->sentences.clear();
            QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
            take(burst.left(cut));
            take(burst.mid(cut));
            // The same pair is accepted in every pass: only an immediate repetition is skipped,
            // and between two passes the last sentence was b.
            QCOMPARE(speeds(speed), (QList<float>{10, 20}));
            QCOMPARE(m_media->sentences, recorded);
        }
        m_media->sentences.clear();
        for (char c : burst)
            take(QByteArray(1, c));
        QCOMPARE(m_media->sentences, recorded);
        // Complete sentences of other types are not noise and do not add to the dropped
        // characters.
        QCOMPARE(m_gps->m_nDroppedChars, qint64(0));
    }

    // A sentence the receiver sent twice is one point of the track and one
    // reading; the same place a second later is another.
    void repeatedSentenceIsOnePoint() {
        const QByteArray a = rmc("010001.00", 'A', "10.0", "010325");
        const QByteArray b = rmc("010002.00", 'A', "20.0", "010325");
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        // The repetition is tried within one read here and across two reads in the next line,
        // where a comes a third time before b.
        take(a + a);
        take(a + b + b);
        QCOMPARE(speeds(speed), (QList<float>{10, 20}));
        QCOMPARE(m_media->sentences, QStringList({QString::fromLatin1(a), QString::fromLatin1(b)}));
    }

    // The two-digit year is read in the hundred years from 20 years before
    // the build year (2024 here): 2004 to 2103.
    void twoDigitYears_data() {
        QTest::addColumn<QByteArray>("yy");
        QTest::addColumn<int>("year");
        QTest::newRow("03") << QByteArray("03") << 2103;
        QTest::newRow("04") << QByteArray("04") << 2004;
        QTest::newRow("23") << QByteArray("23") << 2023;
        QTest::newRow("99") << QByteArray("99") << 2099;
    }
    void twoDigitYears() {
        QFETCH(QByteArray, yy);
        QFETCH(int, year);
        // 01:00 UTC on 1 March stays on the same day in the default zone, so the year comes from
        // the two digits alone.
        take(rmc("010001.00", 'A', "1.0", ("0103" + yy).constData()));
        QCOMPARE(m_gps->stRMCData.Year, year);
    }

    // 4 KB of sentences waiting at one notification, as after the GUI thread
    // was busy for a while: none is lost.
    void backlogInOneRead() {
        QByteArray backlog;
        int fixes = 0;
        while (backlog.size() < 4096) {
            // Each fix is a second later than the one before; equal sentences would be skipped as
            // repetitions and spoil the count.
            const QByteArray time = QTime(1, 0).addSecs(fixes).toString("HHmmss.00").toLatin1();
            backlog += rmc(time.constData(), 'A', "5.0", "010325") + kNext;
            ++fixes;
        }
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        readOnce(backlog);
        QCOMPARE(speed.count(), fixes);
        QCOMPARE(m_media->sentences.size(), fixes);
    }

    // Noise between sentences and a sentence longer than a sentence can be
    // are dropped and counted; the buffer never grows past a sentence, and
    // the next good sentence counts.
    void noiseAndOverlong_data() {
        // The second column is how many overlong sentences one helping of the noise adds, which
        // the test multiplies by its 20 rounds.
        QTest::addColumn<QByteArray>("noise");
        QTest::addColumn<qint64>("overlong");
        QTest::newRow("no dollar") << QByteArray(150, 'x') << qint64(0);
        // It has a "$", so it is collected as a sentence until it exceeds the limit, and counts
        // once; the digits after that are plain noise.
        QTest::newRow("a sentence that never ends") << "$GPRMC," + QByteArray(150, '7') << qint64(1);
        // 6 + 71 characters of body and 6 of framing make 83, one more than the limit of 82,
        // although the checksum is right.
        QTest::newRow("83 characters") << nmea("GPTXT," + QByteArray(71, 'a')) << qint64(1);
        // The length is given because the text contains a zero byte, at which a plain C string
        // would end.
        QTest::newRow("binary") << QByteArray("\x01\xff\x7f\r\n\0", 6).repeated(30) << qint64(0);
    }
    void noiseAndOverlong() {
        QFETCH(QByteArray, noise);
        QFETCH(qint64, overlong);
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        StdoutCapture out;
        for (int i = 0; i < 20; ++i) {
            take(noise);
            // The limit is checked after each round, since noise that piled up slowly would show
            // only over several of them.
            QVERIFY(m_gps->strSentence.size() <= 82);
        }
        // The shortest noise has 83 characters, so 20 rounds give at least 1660, safely above the
        // 1600 asked for.
        QVERIFY(m_gps->m_nDroppedChars >= 20 * 80);
        QCOMPARE(m_gps->m_nOverlong, overlong * 20);
        QVERIFY(out.text().contains("[GPS] dropped: "));
        take(kExample + kNext);
        QCOMPARE(speed.count(), 1);
        QCOMPARE(m_media->sentences, QStringList{QString::fromLatin1(kExample)});
    }

    // The longest sentence there is still counts.
    void longestSentence() {
        const QByteArray longest =
            nmea("GPRMC,010001.00,A,3731.00000,N,12658.00000,E,123.456,123.4,010325,03.1,W,A,S");
        // A body of 76 characters and 6 of framing: exactly the limit that noiseAndOverlong()
        // exceeds by one.
        QCOMPARE(longest.size(), 82);
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        take(longest);
        QCOMPARE(speed.count(), 1);
    }

    // Numbers that do not fit what the field holds refuse the sentence;
    // nothing converts them.
    void fieldsThatDoNotFit_data() {
        // All of these carry a right checksum, so they get past that check and are refused for
        // their contents, which has a counter of its own.
        QTest::addColumn<QByteArray>("sentence");
        QTest::newRow("ten-digit speed")
            << nmea("GPRMC,010001.00,A,3731.000,N,12658.000,E,1234567890,90.0,010325,,,A");
        QTest::newRow("ten-digit course")
            << nmea("GPRMC,010001.00,A,3731.000,N,12658.000,E,1.0,1234567890,010325,,,A");
        QTest::newRow("course past 360")
            << nmea("GPRMC,010001.00,A,3731.000,N,12658.000,E,1.0,361,010325,,,A");
        QTest::newRow("negative speed")
            << nmea("GPRMC,010001.00,A,3731.000,N,12658.000,E,-1.0,90,010325,,,A");
        // A general number conversion would accept 1e9, so the form of the field has to be checked
        // before it is converted.
        QTest::newRow("exponent") << nmea("GPRMC,010001.00,A,3731.000,N,12658.000,E,1e9,90,010325,,,A");
        // 3761.000 means 37 degrees and 61 minutes, which no position has.
        QTest::newRow("minutes past 60")
            << nmea("GPRMC,010001.00,A,3761.000,N,12658.000,E,1.0,90,010325,,,A");
        QTest::newRow("no such day") << nmea("GPRMC,010001.00,A,3731.000,N,12658.000,E,1.0,90,300225,,,A");
        QTest::newRow("hour 24") << nmea("GPRMC,240001.00,A,3731.000,N,12658.000,E,1.0,90,010325,,,A");
        // One field fewer than the shortest accepted form of 12; the next row has one more than
        // the longest, 14.
        QTest::newRow("11 fields") << nmea("GPRMC,010001.00,A,3731.000,N,12658.000,E,1.0,90,010325,");
        QTest::newRow("15 fields") << nmea("GPRMC,010001.00,A,3731.000,N,12658.000,E,1.0,90,010325,,,A,S,1");
        QTest::newRow("status X") << nmea("GPRMC,010001.00,X,3731.000,N,12658.000,E,1.0,90,010325,,,A");
    }
    void fieldsThatDoNotFit() {
        QFETCH(QByteArray, sentence);
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        take(sentence);
        QCOMPARE(speed.count(), 0);
        QCOMPARE(m_gps->m_nUnreadable, qint64(1));
        QVERIFY(m_media->sentences.isEmpty());
        QVERIFY(!g_Log.bGPSFix);
    }

    // Real receivers' logs, byte for byte: one speed report and one recorded
    // sentence per valid fix, with the fix's position, speed and course, and
    // none for a void sentence.
    void receiverLogs_data() {
        QTest::addColumn<QString>("log");
        // Each log in the directory becomes a row under its own name, so a new log is covered
        // without a change here.
        for (const QString& name : QDir(QStringLiteral(DASHCAM_NMEA_LOGS)).entryList({"*.log"}))
            QTest::newRow(qPrintable(name)) << name;
    }
    void receiverLogs() {
        QFETCH(QString, log);
        QFile file(QStringLiteral(DASHCAM_NMEA_LOGS "/") + log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes;
        // Lines starting with "#" are notes in the log and not receiver output. The split removed
        // the line feeds, so they are added again.
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.startsWith('#') && !line.isEmpty())
                bytes += line + "\n";
        QByteArrayList fixes;
        for (const QByteArray& line : rmcLines(bytes))
            if (line.split(',').value(2) == "A")
                fixes << line;
        QList<QList<double>> got; // latitude, longitude, speed, course
        // Reading stRMCData inside the handler relies on the record being filled before the signal
        // is emitted; afterwards it would hold only the last fix.
        connect(m_gps, &CSerialListener::GetSpeedCourseSignal, this, [&](float speed, float course) {
            got << QList<double>{m_gps->stRMCData.Latitude, m_gps->stRMCData.Longitude, speed, course};
        });
        for (char c : qAsConst(bytes))
            take(QByteArray(1, c));
        QCOMPARE(m_gps->m_nBadChecksum, qint64(0));
        QCOMPARE(m_gps->m_nUnreadable, qint64(0));
        QCOMPARE(got.size(), fixes.size());
        // Void sentences can be among the recorded ones too, so the fixes are picked out by their
        // status before they are counted.
        QStringList recordedFixes;
        for (const QString& s : qAsConst(m_media->sentences))
            if (s.section(',', 2, 2) == QLatin1String("A"))
                recordedFixes << s;
        QCOMPARE(recordedFixes.size(), fixes.size());
        for (int i = 0; i < fixes.size(); ++i) {
            const QByteArrayList f = fixes[i].split(',');
            QCOMPARE(recordedFixes[i], QString::fromLatin1(fixes[i]));
            QCOMPARE(got[i][0], f[3].toDouble());
            QCOMPARE(got[i][1], f[5].toDouble());
            // The signal carries floats, so the text is converted to a float as well; as doubles
            // the two would differ in the last digits.
            QCOMPARE(float(got[i][2]), f[7].toFloat());
            QCOMPARE(float(got[i][3]), f[8].toFloat());
        }
        // The flag must follow the last RMC sentence of the log. The test for an empty list comes
        // first, because last() may not be called on an empty list.
        QCOMPARE(g_Log.bGPSFix, !fixes.isEmpty() && rmcLines(bytes).last().split(',').value(2) == "A");
    }

    // The board's zone: UTC + 9 h by default, another offset or a named
    // zone with its daylight-saving rules from the card's zone file.
    void localTime_data() {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QDateTime>("utc");
        QTest::addColumn<QDateTime>("local");
        // These values only carry calendar digits, for UTC and local time alike; the two are
        // compared as digits, without a conversion by the test machine's zone.
        auto at = [](int y, int mo, int d, int h, int mi) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi));
        };
        QTest::newRow("default, same day") << QString() << at(2024, 5, 10, 3, 0) << at(2024, 5, 10, 12, 0);
        QTest::newRow("default, end of April") << QString() << at(2023, 4, 30, 20, 0) << at(2023, 5, 1, 5, 0);
        QTest::newRow("default, leap day") << QString() << at(2024, 2, 28, 20, 0) << at(2024, 2, 29, 5, 0);
        QTest::newRow("default, common February")
            << QString() << at(2023, 2, 28, 20, 0) << at(2023, 3, 1, 5, 0);
        QTest::newRow("default, end of the year")
            << QString() << at(2019, 12, 31, 20, 15) << at(2020, 1, 1, 5, 15);
        QTest::newRow("unknown name keeps the default")
            << "Mars/Olympus" << at(2024, 5, 10, 3, 0) << at(2024, 5, 10, 12, 0);
        QTest::newRow("UTC") << "UTC" << at(2024, 5, 10, 3, 0) << at(2024, 5, 10, 3, 0);
        // 02:00 less 3 h 30 min is 22:30 of the day before, which in 2024 is 29 February.
        QTest::newRow("-03:30 back a day") << "-03:30" << at(2024, 3, 1, 2, 0) << at(2024, 2, 29, 22, 30);
        QTest::newRow("+5") << "+5" << at(2024, 5, 10, 3, 0) << at(2024, 5, 10, 8, 0);
        QTest::newRow("Berlin in winter")
            << "Europe/Berlin" << at(2024, 1, 15, 12, 0) << at(2024, 1, 15, 13, 0);
        QTest::newRow("Berlin in summer")
            << "Europe/Berlin" << at(2024, 7, 15, 12, 0) << at(2024, 7, 15, 14, 0);
        // 01:00 UTC is the moment of the change, where 02:00 becomes 03:00, so the new offset of 2
        // h already applies.
        QTest::newRow("Berlin, an hour after the change")
            << "Europe/Berlin" << at(2024, 3, 31, 1, 0) << at(2024, 3, 31, 3, 0);
        QTest::newRow("New York in summer")
            << "America/New_York" << at(2024, 7, 1, 2, 0) << at(2024, 6, 30, 22, 0);
        // Each byte of the mark is held as one Latin-1 character, so toLatin1() writes the same
        // three bytes to the file.
        QTest::newRow("byte-order mark") << QString::fromLatin1("\xEF\xBB\xBF+05:00") << at(2024, 5, 10, 3, 0)
                                         << at(2024, 5, 10, 8, 0);
        QTest::newRow("+14:30 keeps the default") << "+14:30" << at(2024, 5, 10, 3, 0) << at(2024, 5, 10, 12, 0);
    }
    void localTime() {
        QFETCH(QString, zone);
        QFETCH(QDateTime, utc);
        QFETCH(QDateTime, local);
        // For the default rows the file holds just an empty line, which leaves the default zone in
        // place.
        m_root.write("/mnt/extsd/TimeZone.txt", zone.toLatin1() + "\n");
        CSerialListener gps;
        // Moves the hundred years to 1999 to 2098, which holds all the dates of the rows, the
        // earliest being in 2019.
        gps.m_nBuildYear = 2019;
        const QByteArray time = utc.toString("HHmmss.00").toLatin1();
        const QByteArray date = utc.toString("ddMMyy").toLatin1();
        QSignalSpy speed(&gps, &CSerialListener::GetSpeedCourseSignal);
        gps.takeBytes(rmc(time.constData(), 'A', "1.0", date.constData()));
        QCOMPARE(speed.count(), 1);
        const RMC_DATASTRUCT d = gps.stRMCData;
        QCOMPARE(QDateTime(QDate(d.Year, d.Month, d.Day), QTime(d.Hour, d.Minute)), local);
        // Later tests expect the default zone, so the file must not stay.
        m_root.remove("/mnt/extsd/TimeZone.txt");
    }

    // What a line of the zone file gives: offsets up to 14 hours either way,
    // every name of the system's zone database, a byte-order mark ignored;
    // anything else keeps the zone as it was (the default, 9 h ahead).
    void zoneLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("name");
        // The offset is taken on 1 July, when daylight saving is in force in the north: US/Eastern
        // gives 4 h behind and CET 2 h ahead.
        QTest::addColumn<int>("julyOffset");
        const int def = 9 * 3600;
        QTest::newRow("+14:00") << "+14:00" << true << QString() << 14 * 3600;
        QTest::newRow("-14:00") << "-14:00" << true << QString() << -14 * 3600;
        QTest::newRow("+14:01") << "+14:01" << false << QString() << def;
        QTest::newRow("+14:30") << "+14:30" << false << QString() << def;
        QTest::newRow("-14:59") << "-14:59" << false << QString() << def;
        QTest::newRow("+15") << "+15" << false << QString() << def;
        QTest::newRow("+05:30") << "+05:30" << true << QString() << 19800;
        // The names of the Etc group count the other way round: GMT+5 lies 5 h behind UTC.
        QTest::newRow("Etc/GMT+5") << "Etc/GMT+5" << true << "Etc/GMT+5" << -5 * 3600;
        QTest::newRow("Etc/UTC") << "Etc/UTC" << true << "Etc/UTC" << 0;
        QTest::newRow("Asia/Calcutta") << "Asia/Calcutta" << true << "Asia/Calcutta" << 19800;
        QTest::newRow("US/Eastern") << "US/Eastern" << true << "US/Eastern" << -4 * 3600;
        // Its offset equals the default, so only the return value and the name show that the line
        // was accepted.
        QTest::newRow("Japan") << "Japan" << true << "Japan" << def;
        QTest::newRow("CET") << "CET" << true << "CET" << 2 * 3600;
        QTest::newRow("EST5EDT") << "EST5EDT" << true << "EST5EDT" << -4 * 3600;
        QTest::newRow("mark and name") << QString(QChar(0xFEFF)) + "Europe/Berlin\r\n" << true << "Europe/Berlin"
                                       << 2 * 3600;
        QTest::newRow("mark and offset") << QString(QChar(0xFEFF)) + "-3" << true << QString() << -3 * 3600;
        QTest::newRow("no such zone") << "Mars/Olympus" << false << QString() << def;
        // A name with a path in it must not lead to files outside the zone database, even if the
        // file there is a valid zone.
        QTest::newRow("out of the database") << "../../../etc/localtime" << false << QString() << def;
        QTest::newRow("absolute path") << "/etc/localtime" << false << QString() << def;
        QTest::newRow("empty") << "" << false << QString() << def;
        QTest::newRow("only a mark") << QString(QChar(0xFEFF)) << false << QString() << def;
    }
    void zoneLine() {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(QString, name);
        QFETCH(int, julyOffset);
        CLocalZone zone;
        QCOMPARE(zone.setFromText(text), taken);
        // For a refused line this checks that the object still has its starting offset of 9 h.
        QCOMPARE(zone.offsetFromUtc(QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC)), julyOffset);
        if (!name.isEmpty())
            QCOMPARE(zone.name(), name);
        QVERIFY(zone.toLocal(QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC)).isValid());
    }

    void frontVehicleStartAlarm() {
        g_SettingInfo.m_bFVSA = true;
        QSignalSpy speed(m_gps, &CSerialListener::GetSpeedCourseSignal);
        // The local array hides the helper function speeds() within this test.
        const char* speeds[] = {"0.4", "0.4", "0.4", "1.2", "0.0", "0.2"};
        int n = 0;
        for (const char* knots : speeds) {
            const QByteArray time = QTime(1, 0).addSecs(n).toString("HHmmss.00").toLatin1();
            send(rmc(time.constData(), 'A', knots, "010324") + kNext);
            ++n;
            // Waits for each reading before sending the next, so every speed is handled by itself
            // and in order.
            QTRY_COMPARE(speed.count(), n);
        }
        // Only changes are passed on: 0.4 switches detection on and its repetitions do nothing,
        // 1.2 switches it off, 0.0 switches it on again and 0.2 leaves it on.
        QCOMPARE(m_media->motionDetect, QList<bool>({true, false, true}));
        g_SettingInfo.m_bFVSA = false;
    }

    void shutdownAndRebootStopTheReceiver() {
        g_SystemFn.bSystemDestory = true;
        // Both states make the read return -1, but only the reboot closes the port; the shutdown
        // leaves it open.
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
        // Goes through the real port, which shows that a reopened port still reports its data to
        // the receiver.
        send(kExample + kNext);
        QTRY_COMPARE(speed.count(), 1);
    }

    void vanishingPortIsClosed() {
        ::close(m_master);
        // Already closed here, so cleanup() must not close the number again; it could by then
        // belong to another file.
        m_master = -1;
        // The hang-up reaches the receiver through the event loop, so the closing has to be waited
        // for.
        QTRY_VERIFY(!m_gps->pPort->isOpen());
        m_gps->GPS_On(); // the device is gone: nothing opens, nothing breaks
        QCOMPARE(m_gps->onReadyRead(), -1);
    }

    void missingPortIsReported() {
        delete m_gps;
        // Set to null because cleanup() deletes it as well.
        m_gps = nullptr;
        QFile::remove(m_root.path("/dev/ttyS2"));
        // The capture must start before the receiver is made, since the message is printed during
        // construction.
        StdoutCapture out;
        CSerialListener gps;
        QVERIFY(out.text().contains("device failed to open : "));
        QVERIFY(!gps.pPort->isOpen());
        QCOMPARE(gps.onReadyRead(), -1);
    }
};

// The application object created here is what lets timers, port notifications and the QTRY waits
// work.
QTEST_MAIN(TestSerialListener)
#include "test_seriallistener.moc"
