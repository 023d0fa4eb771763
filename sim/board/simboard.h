#pragma once

#include <QObject>
#include <QString>

#include <random>

class QTimer;

namespace sim {

class CommandRegistry;
class GpsReplay;

// The board's own hardware as the application sees it under the root: the
// ADC readings of supply voltage, temperature and accessory detection, the
// G-sensor as an input-event FIFO at the driver's rate, and the GPS receiver
// on a pseudo-terminal behind /dev/ttyS2 sending NMEA once a second along a
// route, or a receiver log in place of its own sentences.
class SimBoard : public QObject {
    Q_OBJECT
public:
    explicit SimBoard(const QString& root, QObject* parent = nullptr);
    ~SimBoard() override;

    // Creates the event FIFO and the pseudo-terminal and starts the feeds.
    bool start(QString* error);

    void setVoltage(double volts);
    void setTemperature(int celsius);
    void setRearAttached(bool attached);
    void setGpsAttached(bool attached);
    void setGpsFix(bool fix);
    void setSpeedKmh(double kmh);
    // "GP" or "GN": the talker of the simulated receiver's sentences.
    void setTalker(const QByteArray& talker);
    // Sends the text and a line end on the GPS line as it stands; false when
    // there is no line (receiver detached, board not started).
    bool sendRawGps(const QByteArray& text);
    // Plays a receiver log on the GPS line at `rate` seconds of the log a
    // second; the board's own sentences stay off until it has ended or is
    // stopped. False with the reason when the file gives nothing to play.
    bool replayGps(const QString& file, double rate, QString* error, int* seconds);
    void stopGpsReplay();
    // A jolt of the given strength in g along the vehicle's axis.
    void impact(double g);

    double voltage() const { return m_volts; }
    QString ttyPath() const;

    // One recommended-minimum and one fix-data sentence of the current
    // talker, with their line ends, for a UTC time in seconds since the epoch.
    QByteArray nmeaSentences(qint64 utcSeconds) const;

private:
    void writeAdc();
    void feedGSensor();
    void feedGps();
    void writeGps(const QByteArray& bytes);
    QString sysPath(const char* path) const;
    bool readFlag(const char* path, bool fallback) const;
    int readInt(const char* path, int fallback) const;

    QString m_root;
    double m_volts = 12.6;
    int m_celsius = 25;
    bool m_rear = true;
    bool m_gps = true;
    bool m_fix = true;
    QByteArray m_talker = "GP";
    double m_kmh = 0;
    double m_latMinutes;  // north, minutes of arc
    double m_lonMinutes;  // east
    double m_course = 90; // degrees
    double m_jolt = 0;    // remaining impact strength, counts
    int m_eventFd = -1;
    int m_ptyMaster = -1;
    int m_ptySlave = -1;
    QTimer* m_adcTimer;
    QTimer* m_gsensorTimer;
    QTimer* m_gpsTimer;
    GpsReplay* m_replay;
    std::mt19937 m_random;
};

// Registers "volt V", "temp C", "rear attach|detach", "gps attach|detach",
// "gps fix on|off", "gps speed KMH", "gps talker GP|GN", "gps raw TEXT",
// "gps replay FILE [RATE]", "gps replay stop" and "impact G".
void registerBoardCommands(CommandRegistry& commands, SimBoard& board);

} // namespace sim
