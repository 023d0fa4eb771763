#pragma once

#include <QList>
#include <QMutex>
#include <QObject>

#include <cstdint>
#include <linux/input.h>

class QSocketNotifier;
class QTimer;

// One accelerometer sample: offset-binary axes (raw + 128) and the low eight
// bits of the last input event value of each axis.
struct GSENSOR_DATA {
    std::uint8_t X;
    std::uint8_t Y;
    std::uint8_t Z;
    std::int8_t RawX;
    std::int8_t RawY;
    std::int8_t RawZ;
};
typedef GSENSOR_DATA GDATA;

// The G-sensor reader: reads the accelerometer's input event device on the
// GUI thread, smooths the samples, emits ValueChanged() on an impact and
// hands a 16-byte motion record of every evaluation to the recording.
class CEventHandler : public QObject {
    Q_OBJECT
public:
    // A three-sample average.
    struct GSENSORDATA {
        std::uint8_t X;
        std::uint8_t Y;
        std::uint8_t Z;
    };

    // Events the buffer holds per read.
    static constexpr int kEvtCount = 80;

    explicit CEventHandler(QObject* parent = nullptr);
    ~CEventHandler() override;

    void OpenEvent();
    void SetSensitivity();

    int nEvtFd;
    std::uint8_t UserData[16];
    GSENSOR_DATA CurData;
    QList<GSENSOR_DATA> SampleList;
    QList<GSENSORDATA> AvgList;
    GSENSORDATA AvgData;
    QSocketNotifier* m_pNotifier;
    QMutex m_Mutex;
    bool bEventActive;
    // Whole events of the platform's own layout (16 bytes on the 32-bit
    // board, 24 on a 64-bit PC).
    input_event EvtBuf[kEvtCount];
    int m_nEvtCount;
    int m_nEvtIndex;
    int nEvtNum;
    std::uint8_t ucAxisMask;
    std::int16_t m_sSum[3];
    std::int16_t m_sDiff[3];
    std::int16_t sSpikeX;
    std::int16_t sSpikeY;
    std::int16_t sSpikeZ;
    std::int16_t sSpikeTotal;
    std::int16_t sPhase;
    int nThreshold;
    int nSensitivity;
    std::int16_t sRequired;
    // Wait from a device that ended or failed to the next look for it;
    // tests change it.
    int m_nReopenMs;

public slots:
    void CheckIEvt();
    int ReadGSensorEvtData(int);
    // The next look for a sensor that went away: finds and opens it again,
    // or waits for the next look.
    void ReopenDevice();

signals:
    void ValueChanged();

private:
    // Bytes of an event cut by the last read, kept at the start of EvtBuf
    // for the next notification so that the stream stays aligned.
    int m_nPartialBytes;

    bool readDeviceName(int fd, int number, char* name, int size);
    void assembleSamples();
    void processSamples();
    void spikeFilter();
    void evaluate();
    void closeDevice();
    // A device that returned end of file or an error: its notifier would
    // fire again at once for ever, so it is closed and looked for again later.
    void deviceLost(const char* why);

    QTimer* m_pReopenTimer;
};
