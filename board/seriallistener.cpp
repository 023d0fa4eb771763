#include "board/seriallistener.h"

#include "base/boardroot.h"
#include "base/trace.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/recuserdata.h"

#include <QDate>
#include <QTimer>

#include <cstdlib>

namespace {

// While nobody reads (ACC off, no receiver detected) the port's buffer would
// grow for as long as the vehicle is parked: beyond this it is cleared.
constexpr qint64 kMaxBacklog = 4096;
// Fixes more than this many years after the build year are not believed.
constexpr int kYearsAhead = 10;
// Two fixes in a row agree when the second is this much later at most.
constexpr qint64 kAgreeMs = 5000;
// A clock this far from the receiver's time is set again.
constexpr qint64 kClockToleranceMs = 3000;
// Two fixes came live when the time between their arrivals differs from the
// time between them by this much at most; sentences read in a burst (a
// backlog at the start, after ACC on, after a stall) arrive together however
// far apart they were sent.
constexpr qint64 kLiveSlackMs = 500;
// Once set, the clock is corrected at most this often.
constexpr int kClockGapMs = 60000;
// The two-digit year is read from this many years before the build year.
constexpr int kYearsBefore = 20;

int buildYear() {
    const char* date = __DATE__; // "Mmm dd yyyy"
    return std::atoi(date + 7);
}

void pickChar(char& field, char value) {
    if (value)
        field = value;
}

} // namespace

CSerialListener::CSerialListener(QObject* parent)
    : QObject(parent), m_nClockDelayMs(500), m_nFixTimeoutMs(3000), m_nDropTraceMs(60000),
      m_nBuildYear(buildYear()), m_nClockGapMs(kClockGapMs), pPort(nullptr), stRMCData{}, nStillCount(0),
      bPending(false), GPSTime{}, m_nDroppedChars(0), m_nOverlong(0), m_nBadChecksum(0), m_nUnreadable(0),
      m_pFixTimer(new QTimer(this)), m_pClockTimer(new QTimer(this)), m_pDropTraceTimer(new QTimer(this)),
      m_nTracedDrops(0), m_bPrevFix(false), m_bPrevLive(false), m_nPrevFixMs(0), m_nPrevArrivalMs(0),
      m_bClockRef(false), m_nClockRefLocalMs(0), m_nClockRefAtMs(0) {
    m_Monotonic.start();
    m_fnNowMs = [this] { return m_Monotonic.elapsed(); };
    m_pFixTimer->setObjectName(QStringLiteral("gpsFixTimer"));
    m_pFixTimer->setSingleShot(true);
    m_pClockTimer->setObjectName(QStringLiteral("gpsClockTimer"));
    m_pClockTimer->setSingleShot(true);
    connect(m_pClockTimer, &QTimer::timeout, this, &CSerialListener::SetGPSTime);
    m_pDropTraceTimer->setObjectName(QStringLiteral("gpsDropTraceTimer"));
    connect(m_pFixTimer, &QTimer::timeout, this, [this] { loseFix("no valid sentence"); });
    m_pDropTraceTimer->setSingleShot(true);
    connect(m_pDropTraceTimer, &QTimer::timeout, this, [this] {
        if (m_nDroppedChars + m_nOverlong + m_nBadChecksum + m_nUnreadable != m_nTracedDrops)
            noteDrop();
    });
    m_Zone.load();
    pPort = new QSerialPort();
    pPort->setPortName(boardroot::path(QStringLiteral("/dev/ttyS2")));
    pPort->setBaudRate(QSerialPort::Baud9600);
    pPort->setDataBits(QSerialPort::Data8);
    pPort->setParity(QSerialPort::NoParity);
    pPort->setStopBits(QSerialPort::OneStop);
    pPort->setFlowControl(QSerialPort::NoFlowControl);
    // Connected whether or not the first open succeeds, so that a port
    // opened later by GPS_On() is read as well.
    connect(pPort, &QSerialPort::readyRead, this, &CSerialListener::onReadyRead);
    connect(pPort, &QSerialPort::errorOccurred, this, &CSerialListener::onPortError);
    openPort();
}

CSerialListener::~CSerialListener() {
    delete pPort;
}

void CSerialListener::openPort() {
    if (!pPort->open(QIODevice::ReadOnly)) {
        cDebug(31, "device failed to open : %s", qPrintable(pPort->errorString()));
        return;
    }
    if (!(pPort->pinoutSignals() & QSerialPort::DataSetReadySignal))
        cDebug(33, "warning: device is not turned on");
    cDebug(32, "listening for data on : %s", qPrintable(pPort->portName()));
}

void CSerialListener::GPS_On() {
    if (!pPort->isOpen())
        pPort->open(QIODevice::ReadOnly);
}

void CSerialListener::GPS_Off() {
    if (pPort->isOpen())
        pPort->close();
}

// A port whose device went away fails every read from then on: close it so
// that it does not keep the GUI thread busy, and so that GPS_On() can open it
// again when the receiver is back.
void CSerialListener::onPortError(QSerialPort::SerialPortError error) {
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    cDebug(31, "device was turned off : %s", qPrintable(pPort->errorString()));
    if (pPort->isOpen())
        QTimer::singleShot(0, this, [this] {
            if (pPort->isOpen())
                pPort->close();
        });
}

void CSerialListener::onDsrChanged(bool status) {
    if (status)
        cDebug(32, "device was turned on");
    else
        cDebug(32, "device was turned off");
}

void CSerialListener::SetGPSTime() {
    g_SystemFn.SetSystemTime(GPSTime);
}

int CSerialListener::onReadyRead() {
    if (g_SystemFn.bSystemDestory)
        return -1;
    if (g_SystemFn.bSystemReboot) {
        pPort->disconnect();
        if (pPort->isOpen())
            pPort->close();
        return -1;
    }
    if (!g_Log.bACC || !g_Log.bGPSDevice || !pPort->isOpen()) {
        // Unread data would pile up in the port's buffer for as long as the
        // vehicle is parked; more than a backlog's worth is dropped anyway
        // at the next read.
        if (pPort->isOpen() && pPort->bytesAvailable() > kMaxBacklog) {
            cDebug(33, "[onReadyRead] Buffer clear.... %d", int(pPort->bytesAvailable()));
            pPort->clear(QSerialPort::Input);
        }
        return -1;
    }

    // Only a receiver of a signal below that runs the event loop can get here
    // while a notification is being processed; it must not wait for itself.
    if (!m_Mutex.tryLock())
        return -1;
    struct Unlock {
        QMutex& mutex;
        ~Unlock() { mutex.unlock(); }
    } unlock{m_Mutex};

    if (pPort->bytesAvailable() <= 0)
        return -1;
    // Everything waiting is taken, however much piled up while the GUI
    // thread was busy: each sentence in it counts.
    return takeBytes(pPort->readAll());
}

int CSerialListener::takeBytes(const QByteArray& bytes) {
    m_strReadBuf = QString::fromLatin1(bytes);
    const qint64 arrivalMs = m_fnNowMs();
    int result = 0;
    std::string sentence;
    const qint64 noise = qint64(m_Assembler.noiseChars());
    const qint64 overlong = qint64(m_Assembler.overlong());
    m_Cut.clear();
    int rmcs = 0;
    for (const char c : bytes)
        if (m_Assembler.push(c, sentence)) {
            rmcs += quenor::nmea::isRmc(sentence) ? 1 : 0;
            m_Cut.push_back(std::move(sentence));
            sentence.clear();
        }
    // More than one fix in one read were not read as they came.
    const bool burst = rmcs > 1;
    for (const std::string& cut : m_Cut)
        result = takeSentence(cut, burst, arrivalMs);
    bPending = m_Assembler.pending();
    m_nDroppedChars = qint64(m_Assembler.noiseChars());
    m_nOverlong = qint64(m_Assembler.overlong());
    if (m_nDroppedChars != noise || m_nOverlong != overlong)
        noteDrop();
    return result;
}

int CSerialListener::takeSentence(const std::string& sentence, bool burst, qint64 arrivalMs) {
    using quenor::nmea::RmcResult;
    quenor::nmea::Rmc rmc;
    const RmcResult result = quenor::nmea::parseRmc(sentence, rmc, m_nBuildYear - kYearsBefore);
    if (result == RmcResult::NotRmc)
        return 0;
    if (result == RmcResult::BadChecksum || result == RmcResult::Bad) {
        ++(result == RmcResult::BadChecksum ? m_nBadChecksum : m_nUnreadable);
        noteDrop();
        return -1;
    }
    // The same fix sent again is one point of the track, and one reading.
    const std::string text = sentence.substr(0, sentence.find_last_not_of("\r\n") + 1);
    if (result == RmcResult::Fix && text == m_strLastFix)
        return 0;
    m_strLastFix = result == RmcResult::Fix ? text : std::string();
    strSentence = QString::fromLatin1(sentence.data(), int(sentence.size()));
    if (result == RmcResult::Fix) {
        takeFix(rmc, burst, arrivalMs);
    } else {
        stRMCData.Status = 'V';
        // A receiver without a fix gives no speed, and a fix it had is gone.
        m_pFixTimer->stop();
        m_bPrevFix = false;
        loseFix("void sentence");
    }
    RecUserdata().RecFileUserdataInfo(strSentence);
    return 0;
}

void CSerialListener::takeFix(const quenor::nmea::Rmc& r, bool burst, qint64 arrivalMs) {
    const QDateTime local = m_Zone.toLocal(QDateTime(
        QDate(r.year, r.month, r.day), QTime(r.hour, r.minute, qMin(r.second, 59), r.millis), Qt::UTC));
    stRMCData.Year = local.date().year();
    stRMCData.Month = local.date().month();
    stRMCData.Day = local.date().day();
    stRMCData.Hour = local.time().hour();
    stRMCData.Minute = local.time().minute();
    stRMCData.Second = local.time().second();
    stRMCData.MilliSec = r.millis;
    stRMCData.Status = r.status;
    stRMCData.Latitude = r.latRaw;
    pickChar(stRMCData.LatDir, r.latDir);
    stRMCData.Longitude = r.lonRaw;
    pickChar(stRMCData.LonDir, r.lonDir);
    stRMCData.SpeedOverGround = double(float(r.speedKnots));
    stRMCData.CourseOverGround = double(float(r.courseDeg));
    stRMCData.MagVariation = r.magVar;
    pickChar(stRMCData.MagVarDir, r.magVarDir);
    m_pFixTimer->start(m_nFixTimeoutMs);
    emit GetSpeedCourseSignal(float(stRMCData.SpeedOverGround), float(stRMCData.CourseOverGround));

    if (!g_Log.bGPSFix || g_Log.bGPSTimeSync) {
        nStillCount = 0;
        g_Log.bGPSFix = true;
        g_Log.bGPSTimeSync = false;
        emit UpdateGPSMode();
        cDebug(32, "%s", qPrintable(strSentence.trimmed()));
    }
    if (local.isValid())
        considerClock(r, !burst, arrivalMs);
    if (g_Log.bACC && g_SettingInfo.m_bFVSA) {
        const int speed = int(stRMCData.SpeedOverGround);
        cDebug(32, "[FVSA][%c] stRMCData.SpeedOverGround = %d", stRMCData.Status, speed);
        if (speed == 0) {
            if (++nStillCount == 2) {
                RecUserdata().SetEnableMotionDetect(true);
                cDebug(32, "[FVSA] START!!");
            }
        } else {
            nStillCount = 0;
            RecUserdata().SetEnableMotionDetect(false);
            cDebug(32, "[FVSA] END!!");
        }
    }
}

// The clock is taken only from a fix dated within the years the program can
// run in, and only from two live fixes in a row: each came alone in its read,
// and they arrived as far apart as their times are. Sentences that waited
// in a buffer, a receiver just after a cold start or a corrupted sentence
// never set it. Once set, a later pair of live fixes that the clock (in
// local time) no longer matches sets it again, at most once a minute: a
// drift, or the zone's change to or from daylight saving.
void CSerialListener::considerClock(const quenor::nmea::Rmc& r, bool live, qint64 arrivalMs) {
    const qint64 utcMs = qint64(r.utcSecs * 1000.0 + 0.5);
    const qint64 sinceMs = utcMs - m_nPrevFixMs;
    const bool agrees = m_bPrevFix && m_bPrevLive && live && sinceMs > 0 && sinceMs <= kAgreeMs &&
                        qAbs(arrivalMs - m_nPrevArrivalMs - sinceMs) <= kLiveSlackMs;
    m_bPrevFix = true;
    m_bPrevLive = live;
    m_nPrevFixMs = utcMs;
    m_nPrevArrivalMs = arrivalMs;
    if (r.year < m_nBuildYear || r.year > m_nBuildYear + kYearsAhead) {
        m_bPrevFix = false;
        return;
    }
    if (!agrees || m_pClockTimer->isActive())
        return;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC);
    const qint64 localMs = utcMs + qint64(m_Zone.offsetFromUtc(local)) * 1000;
    if (g_SystemFn.bClockSet) {
        if (!m_bClockRef || arrivalMs - m_nClockRefAtMs < m_nClockGapMs)
            return;
        const qint64 offMs = m_nClockRefLocalMs + (arrivalMs - m_nClockRefAtMs) - localMs;
        if (qAbs(offMs) <= kClockToleranceMs)
            return;
        cDebug(33, "[GPS] clock off by %lld ms: set again", offMs);
    }
    GPSTime = DATE_DATASTRUCT{stRMCData.Year,   stRMCData.Month,  stRMCData.Day,     stRMCData.Hour,
                              stRMCData.Minute, stRMCData.Second, stRMCData.MilliSec};
    // The reference is taken now, so that fixes until the clock is set do not
    // ask for it again; the clock runs from this fix's time.
    m_bClockRef = true;
    m_nClockRefLocalMs = localMs;
    m_nClockRefAtMs = arrivalMs;
    m_pClockTimer->start(m_nClockDelayMs);
}

void CSerialListener::loseFix(const char* why) {
    nStillCount = 0;
    if (!g_Log.bGPSFix)
        return;
    g_Log.bGPSFix = false;
    m_bPrevFix = false;
    cDebug(33, "[GPS] fix lost: %s", why);
    emit LostGPSFix();
}

// The first drop is traced at once, later ones at most once a minute with
// the counts so far.
void CSerialListener::noteDrop() {
    if (m_pDropTraceTimer->isActive())
        return;
    traceDrops();
    m_pDropTraceTimer->start(m_nDropTraceMs);
}

void CSerialListener::traceDrops() {
    m_nTracedDrops = m_nDroppedChars + m_nOverlong + m_nBadChecksum + m_nUnreadable;
    cDebug(33,
           "[GPS] dropped: %lld with a missing or wrong checksum, %lld unreadable, %lld too long, "
           "%lld characters of noise",
           m_nBadChecksum, m_nUnreadable, m_nOverlong, m_nDroppedChars);
}
