#pragma once

#include "board/system.h"

#include <QMutex>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

// The last "$GPRMC" sentence; date and time are local (UTC + 9 h). The first
// seven fields have the layout of __DATE_DATASTRUCT.
#pragma pack(push, 1)
struct __RMC_DATASTRUCT {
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

// The GPS receiver on the serial port "ttyS2": assembles the "$GPRMC"
// sentences across reads, reports speed and course, announces the first
// fix, sets the clock from the GPS time once per power cycle, drives the
// front-vehicle-start alarm's motion detection and hands every sentence to
// the recording. Lives on the GUI thread.
class CSerialListener : public QObject {
    Q_OBJECT
public:
    explicit CSerialListener(QObject* parent = nullptr);
    ~CSerialListener() override;

    void GPS_On();
    void GPS_Off();

    // Delay from a fix to setting the clock; tests shorten it.
    int m_nClockDelayMs;

    QSerialPort* pPort;
    QMutex m_Mutex;
    __RMC_DATASTRUCT stRMCData;
    QStringList m_FieldList;
    QString m_strReadBuf;
    // The sentence being assembled across reads, from its "$" on.
    QString strSentence;
    int nStillCount;
    // strSentence holds the start of a sentence whose end has not arrived.
    bool bPending;
    __DATE_DATASTRUCT GPSTime;
    // Characters of noise dropped so far: text outside a sentence, and
    // sentences that ran past their longest length without a line end.
    qint64 m_nDroppedChars;

    // UTC date and time of a sentence moved to local time (+9 h), carried
    // into the day, month and year.
    static void ToLocalTime(int& year, int& month, int& day, int& hour);

public slots:
    int onReadyRead();
    void onDsrChanged(bool status);
    void SetGPSTime();

signals:
    void UpdateGPSMode();
    void GetSpeedCourseSignal(float speed, float course);

private:
    void openPort();
    void onPortError(QSerialPort::SerialPortError error);
    int parseSentence();
    // Hands the sentence just completed in strSentence to the parser when it
    // is a "$GPRMC", then empties it.
    int takeSentence();
};
