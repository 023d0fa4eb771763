#pragma once

#include "board/system.h"

#include "board/localzone.h"
#include "nmea.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QTimer;

// The last recommended-minimum sentence; date and time are local (the
// board's zone). The first seven fields have the layout of DATE_DATASTRUCT.
#pragma pack(push, 1)
struct RMC_DATASTRUCT {
    int Year;
    int Month;
    int Day;
    int Hour;
    int Minute;
    int Second;
    int MilliSec;
    char Status;
    double Latitude;
    char LatDir;
    double Longitude;
    char LonDir;
    double SpeedOverGround;
    double CourseOverGround;
    double MagVariation;
    char MagVarDir;
};
#pragma pack(pop)

// The GPS receiver on the serial port "ttyS2": cuts the sentences out of the
// line however its bytes arrive, takes the recommended-minimum sentence of
// every satellite system's talker once its checksum matches (a sentence
// sent twice once), reports speed and course, announces a fix and its loss,
// sets the clock from agreeing live fixes, drives the front-vehicle-start
// alarm's motion detection and hands every checked sentence to the
// recording as received. Lives on the GUI thread.
class CSerialListener : public QObject {
    Q_OBJECT
public:
    explicit CSerialListener(QObject* parent = nullptr);
    ~CSerialListener() override;

    void GPS_On();
    void GPS_Off();

    // Delay from a fix to setting the clock; tests shorten it.
    int m_nClockDelayMs;
    // Without a valid fix for this long the fix counts as lost.
    int m_nFixTimeoutMs;
    // Dropped sentences are traced at most once in this time.
    int m_nDropTraceMs;
    // Fixes dated before this year, or more than a few years after it, do
    // not set the clock: the year the program was built in. A sentence's
    // two-digit year is read in the hundred years from 20 years before it.
    int m_nBuildYear;
    // Once set, the clock is corrected at most once in this time.
    int m_nClockGapMs;
    // The monotonic time in ms that fixes are taken to arrive at; tests
    // drive it.
    std::function<qint64()> m_fnNowMs;

    QSerialPort* pPort;
    QMutex m_Mutex;
    RMC_DATASTRUCT stRMCData;
    QString m_strReadBuf;
    // The last sentence cut out of the line, as received.
    QString strSentence;
    int nStillCount;
    // The start of a sentence is held and its end is awaited.
    bool bPending;
    DATE_DATASTRUCT GPSTime;
    CLocalZone m_Zone;

    // Counts of what was dropped: characters of noise between sentences,
    // sentences longer than a sentence can be, recommended-minimum
    // sentences with a missing or wrong checksum, and checked ones whose
    // fields are not what the sentence holds.
    qint64 m_nDroppedChars;
    qint64 m_nOverlong;
    qint64 m_nBadChecksum;
    qint64 m_nUnreadable;

    // Takes bytes as the line delivered them; what onReadyRead() does with
    // the bytes read from the port. Returns 0, or -1 when the last sentence
    // taken was refused.
    int takeBytes(const QByteArray& bytes);

public slots:
    int onReadyRead();
    void onDsrChanged(bool status);
    void SetGPSTime();

signals:
    void UpdateGPSMode();
    // A fix was held and is gone: a 'V' sentence, or no valid fix in time.
    void LostGPSFix();
    void GetSpeedCourseSignal(float speed, float course);

private:
    void openPort();
    void onPortError(QSerialPort::SerialPortError error);
    int takeSentence(const std::string& sentence, bool burst, qint64 arrivalMs);
    void takeFix(const quenor::nmea::Rmc& rmc, bool burst, qint64 arrivalMs);
    void considerClock(const quenor::nmea::Rmc& rmc, bool live, qint64 arrivalMs);
    void loseFix(const char* why);
    void noteDrop();
    void traceDrops();

    quenor::nmea::Assembler m_Assembler;
    QTimer* m_pFixTimer;
    QTimer* m_pClockTimer;
    QTimer* m_pDropTraceTimer;
    qint64 m_nTracedDrops;
    // The sentences cut out of the bytes of one read.
    std::vector<std::string> m_Cut;
    // The text of the last fix taken, to know a sentence sent again.
    std::string m_strLastFix;
    QElapsedTimer m_Monotonic;
    // The previous valid fix: its time (UTC, ms), when it arrived
    // (monotonic ms) and whether it came alone in its read. Two fixes agree
    // when they came alone and as far apart as their times say.
    bool m_bPrevFix;
    bool m_bPrevLive;
    qint64 m_nPrevFixMs;
    qint64 m_nPrevArrivalMs;
    // The local time the clock was last set to (ms) and when (monotonic
    // ms): the system clock runs in local time, so a change of the zone's
    // offset (daylight saving) shows as a clock that is off.
    bool m_bClockRef;
    qint64 m_nClockRefLocalMs;
    qint64 m_nClockRefAtMs;
};
