#include "board/seriallistener.h"

#include "app/boardroot.h"
#include "app/trace.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/recuserdata.h"

#include <QDate>
#include <QTimer>

namespace {

// More than this waiting on the port is a backlog from a time nobody read;
// it is dropped rather than parsed.
constexpr qint64 kMaxBacklog = 200;
// An NMEA sentence is at most 82 characters from its "$" to its line end;
// anything longer without an end is noise, not a sentence.
constexpr int kMaxSentence = 82;

int number(const QString& text) {
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    return ok ? int(value) : 0;
}

double real(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

double single(const QString& text) {
    bool ok = false;
    const float value = text.toFloat(&ok);
    return ok ? double(value) : 0.0;
}

int daysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 31;
    return (month == 2 && QDate::isLeapYear(year)) ? 29 : days[month - 1];
}

void pickChar(char& field, const QString& text, char first, char second) {
    if (text.contains(QLatin1Char(first)))
        field = first;
    else if (text.contains(QLatin1Char(second)))
        field = second;
}

} // namespace

CSerialListener::CSerialListener(QObject* parent)
    : QObject(parent), m_nClockDelayMs(500), pPort(nullptr), stRMCData{}, nStillCount(0),
      bPending(false), GPSTime{}, m_nDroppedChars(0) {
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

void CSerialListener::ToLocalTime(int& year, int& month, int& day, int& hour) {
    hour += 9;
    while (hour >= 24) {
        hour -= 24;
        ++day;
        const int days = daysInMonth(year, month);
        if (day > days) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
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
        if (pPort->isOpen() && pPort->bytesAvailable() > kMaxBacklog)
            pPort->clear(QSerialPort::Input);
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

    const qint64 available = pPort->bytesAvailable();
    if (available <= 0)
        return -1;
    if (available > kMaxBacklog) {
        cDebug(33, "[onReadyRead] Buffer clear.... %d", int(available));
        pPort->clear(QSerialPort::Input);
        return -1;
    }
    QByteArray bytes = pPort->readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    m_strReadBuf = QString::fromLatin1(bytes);
    if (m_strReadBuf.isEmpty())
        return -1;

    // Sentences are assembled character by character, whatever the split of
    // the reads: each starts at a "$" and ends with its line end or at the
    // next "$". Every complete "$GPRMC" is parsed once; other sentences are
    // passed over. Text outside a sentence is noise and is dropped.
    int result = 0;
    int noise = 0;
    for (const QChar c : qAsConst(m_strReadBuf)) {
        if (c == QLatin1Char('$')) {
            if (bPending)
                result = takeSentence();
            strSentence = c;
            bPending = true;
            continue;
        }
        if (!bPending) {
            ++noise;
            continue;
        }
        strSentence += c;
        if (c == QLatin1Char('\n')) {
            result = takeSentence();
        } else if (strSentence.size() > kMaxSentence) {
            noise += strSentence.size();
            strSentence.clear();
            bPending = false;
        }
    }
    if (noise > 0) {
        m_nDroppedChars += noise;
        cDebug(33, "[onReadyRead] %d characters outside a sentence dropped (%lld in all)", noise,
               m_nDroppedChars);
    }
    return result;
}

int CSerialListener::takeSentence() {
    bPending = false;
    if (!strSentence.startsWith(QLatin1String("$GPRMC"))) {
        strSentence.clear();
        return 0;
    }
    const int result = parseSentence();
    strSentence.clear();
    m_FieldList.clear();
    return result;
}

int CSerialListener::parseSentence() {
    if (strSentence.isEmpty())
        return 0;
    m_FieldList = strSentence.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (m_FieldList.size() < 12 || m_FieldList.size() > 14)
        return -1;
    const QStringList& f = m_FieldList;

    stRMCData.Year = number(f.at(9).mid(4, 2)) + 2000;
    stRMCData.Month = number(f.at(9).mid(2, 2));
    stRMCData.Day = number(f.at(9).mid(0, 2));
    stRMCData.Hour = number(f.at(1).mid(0, 2));
    stRMCData.Minute = number(f.at(1).mid(2, 2));
    stRMCData.Second = number(f.at(1).mid(4, 2));
    stRMCData.MilliSec = number(f.at(1).mid(7, 3));
    int year = stRMCData.Year, month = stRMCData.Month, day = stRMCData.Day, hour = stRMCData.Hour;
    ToLocalTime(year, month, day, hour);
    stRMCData.Year = year;
    stRMCData.Month = month;
    stRMCData.Day = day;
    stRMCData.Hour = hour;
    pickChar(stRMCData.Status, f.at(2), 'A', 'V');
    stRMCData.Latitude = real(f.at(3));
    pickChar(stRMCData.LatDir, f.at(4), 'N', 'S');
    stRMCData.Longitude = real(f.at(5));
    pickChar(stRMCData.LonDir, f.at(6), 'E', 'W');
    stRMCData.SpeedOverGround = single(f.at(7));
    stRMCData.CourseOverGround = single(f.at(8));
    stRMCData.MagVariation = real(f.at(10));
    pickChar(stRMCData.MagVarDir, f.at(11), 'E', 'W');
    emit GetSpeedCourseSignal(float(stRMCData.SpeedOverGround), float(stRMCData.CourseOverGround));

    if (stRMCData.Status == 'A') {
        if (!g_Log.bGPSFix || g_Log.bGPSTimeSync) {
            GPSTime = __DATE_DATASTRUCT{stRMCData.Year,   stRMCData.Month,  stRMCData.Day,     stRMCData.Hour,
                                        stRMCData.Minute, stRMCData.Second, stRMCData.MilliSec};
            if (stRMCData.Year > 2018 && !g_SystemFn.bClockSet)
                QTimer::singleShot(m_nClockDelayMs, this, &CSerialListener::SetGPSTime);
            nStillCount = 0;
            g_Log.bGPSFix = true;
            g_Log.bGPSTimeSync = false;
            emit UpdateGPSMode();
            cDebug(32, "%s", qPrintable(strSentence));
        }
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

    RecUserdata().RecFileUserdataInfo(strSentence);
    return 0;
}
