/*
 * Plays the board's hardware to the application through names under the root: ADC readings in
 * files, G-sensor events in a FIFO and NMEA text on a pseudo-terminal. start() opens the channels
 * and then starts three timers that feed them from the state the setters change. Setters that
 * affect an ADC reading also rewrite the files at once. Generated sentences and a played log share
 * writeGps(), and feedGps() keeps quiet while a log runs. The text commands registered at the end
 * check their ranges before they reach the setters.
 */
#include "sim/board/simboard.h"

#include "board/adctables.h"
#include "sim/board/gpsreplay.h"
#include "sim/control.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

// Counts per g of the accelerometer as its driver reports them.
constexpr double kCountsPerG = 64.0;
// Gravity at rest: 1 g on the z axis at 64 counts per g.
constexpr int kRestZ = 64;

const char* kEventFifo = "/dev/input/event3";
const char* kTty = "/dev/ttyS2";

int clampInt(int value, int lo, int hi) {
    return value < lo ? lo : value > hi ? hi : value;
}

// The NMEA checksum is the XOR of the characters after the "$", written as two upper-case hex
// digits. For "$AB" it is 0x41 ^ 0x42 = 0x03, which gives "$AB*03" and the line end.
QByteArray withChecksum(const QByteArray& body) {
    quint8 sum = 0;
    for (char c : body.mid(1))
        sum ^= quint8(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return body + QByteArray(tail);
}

// NMEA writes an angle as whole degrees directly followed by minutes. 2253.0 minutes with two
// degree digits gives 37 degrees and 33 minutes, "3733.0000"; 7618.0 with three gives
// "12658.0000". The width of 7 keeps a leading zero on minutes below 10.
QByteArray angle(double minutes, int degreeDigits) {
    const int degrees = int(minutes / 60.0);
    char text[32];
    std::snprintf(text, sizeof text, "%0*d%07.4f", degreeDigits, degrees, minutes - degrees * 60.0);
    return text;
}

} // namespace

// Only wires things up: no timer runs and no file is touched before start(). The replay sends
// through writeGps(), so a detached receiver silences a log as well.
SimBoard::SimBoard(const QString& root, QObject* parent)
    : QObject(parent), m_root(root), m_latMinutes(37 * 60 + 33.0), m_lonMinutes(126 * 60 + 58.0),
      m_adcTimer(new QTimer(this)), m_gsensorTimer(new QTimer(this)), m_gpsTimer(new QTimer(this)),
      m_replay(new GpsReplay([this](const QByteArray& bytes) { writeGps(bytes); }, this)),
      m_random(std::random_device{}()) {
    connect(m_adcTimer, &QTimer::timeout, this, &SimBoard::writeAdc);
    connect(m_gsensorTimer, &QTimer::timeout, this, &SimBoard::feedGSensor);
    connect(m_gpsTimer, &QTimer::timeout, this, &SimBoard::feedGps);
}

SimBoard::~SimBoard() {
    if (m_eventFd >= 0)
        ::close(m_eventFd);
    if (m_ptySlave >= 0)
        ::close(m_ptySlave);
    if (m_ptyMaster >= 0)
        ::close(m_ptyMaster);
    // Only a board that opened one of the two channels takes the names away again.
    if (m_ptyMaster >= 0 || m_eventFd >= 0) {
        QFile::remove(sysPath(kTty));
        QFile::remove(sysPath(kEventFifo));
    }
}

QString SimBoard::sysPath(const char* path) const {
    return m_root + QLatin1String(path);
}

// The name of the application's end of the line; empty until the pseudo-terminal is open.
QString SimBoard::ttyPath() const {
    return m_ptyMaster >= 0 ? QString::fromLatin1(::ptsname(m_ptyMaster)) : QString();
}

// A missing file, an empty one and text that is not a whole number all give the fallback.
int SimBoard::readInt(const char* path, int fallback) const {
    QFile file(sysPath(path));
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    bool ok = false;
    const int value = QString::fromLatin1(file.read(32)).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

bool SimBoard::readFlag(const char* path, bool fallback) const {
    return readInt(path, fallback ? 1 : 0) != 0;
}

bool SimBoard::start(QString* error) {
    const QString fifo = sysPath(kEventFifo);
    QDir().mkpath(QFileInfo(fifo).path());
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link is replaced too, as is a plain file. A
    // FIFO from an earlier run stays and is used again, which is why EEXIST below is no error.
    if (::lstat(QFile::encodeName(fifo).constData(), &st) == 0 && !S_ISFIFO(st.st_mode))
        QFile::remove(fifo);
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0 && errno != EEXIST) {
        *error =
            QStringLiteral("cannot create %1: %2").arg(fifo, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Read and write: the FIFO never reports end of file to the
    // application, and writes never block while nobody reads.
    m_eventFd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_eventFd < 0) {
        *error = QStringLiteral("cannot open %1").arg(fifo);
        return false;
    }

    // Close-on-exec, as every descriptor of the board's: the application
    // opens the receiver's line by its name and must not hold the board's
    // ends, which would keep the line up after the board closed it.
    m_ptyMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_ptyMaster < 0 || ::grantpt(m_ptyMaster) != 0 || ::unlockpt(m_ptyMaster) != 0) {
        *error = QStringLiteral("cannot create a pseudo-terminal");
        return false;
    }
    // Held open so that the receiver's line never hangs up between
    // application runs.
    m_ptySlave = ::open(::ptsname(m_ptyMaster), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Raw mode belongs to the terminal, so it also holds for the application's own descriptor.
    // Without it the line would echo sentences back to the board and turn each carriage return
    // into a newline.
    if (m_ptySlave >= 0) {
        termios raw{};
        ::tcgetattr(m_ptySlave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_ptySlave, TCSANOW, &raw);
    }
    const QString tty = sysPath(kTty);
    // A link from an earlier run names a terminal of that run, and QFile::link() does not replace
    // an existing name.
    QFile::remove(tty);
    if (!QFile::link(ttyPath(), tty)) {
        *error = QStringLiteral("cannot link %1").arg(tty);
        return false;
    }

    // The readings exist before start() returns. The 500 ms timer then keeps them in step with the
    // backlight, which the application can switch without any setter being called.
    writeAdc();
    m_adcTimer->start(500);
    // Holds for the first tick only; feedGSensor() then sets the interval from the driver's delay
    // file.
    m_gsensorTimer->start(50);
    m_gpsTimer->start(1000);
    return true;
}

void SimBoard::setVoltage(double volts) {
    m_volts = volts;
    writeAdc();
}

void SimBoard::setTemperature(int celsius) {
    m_celsius = celsius;
    writeAdc();
}

// The rear camera counts twice in writeAdc(): in its detection reading and in the load that shifts
// both voltage readings.
void SimBoard::setRearAttached(bool attached) {
    m_rear = attached;
    writeAdc();
}

// Changes the detection reading and the load, and also opens or closes the GPS line to sentences,
// raw text and a played log.
void SimBoard::setGpsAttached(bool attached) {
    m_gps = attached;
    writeAdc();
}

void SimBoard::setGpsFix(bool fix) {
    m_fix = fix;
}

void SimBoard::setSpeedKmh(double kmh) {
    m_kmh = kmh;
}

void SimBoard::setTalker(const QByteArray& talker) {
    m_talker = talker;
}

// Independent of the fix and of a running replay. A write that is cut short or finds the line full
// also returns false.
bool SimBoard::sendRawGps(const QByteArray& text) {
    if (!m_gps || m_ptyMaster < 0)
        return false;
    const QByteArray bytes = text + "\r\n";
    return ::write(m_ptyMaster, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
}

bool SimBoard::replayGps(const QString& file, double rate, QString* error, int* seconds) {
    return m_replay->start(file, rate, error, seconds);
}

void SimBoard::stopGpsReplay() {
    m_replay->stop();
}

// Bytes are dropped while the receiver is detached, yet a played log moves on, as a real
// receiver's time would. EAGAIN means the line is full because nobody reads; those bytes are
// dropped without a message.
void SimBoard::writeGps(const QByteArray& bytes) {
    if (!m_gps || m_ptyMaster < 0)
        return;
    if (::write(m_ptyMaster, bytes.constData(), size_t(bytes.size())) < 0 && errno != EAGAIN)
        std::fprintf(stderr, "dashcam-sim: GPS: %s\n", std::strerror(errno));
}

// Replaces what is left of an earlier jolt instead of adding to it. The value is used up by
// feedGSensor(), one halving per report.
void SimBoard::impact(double g) {
    m_jolt = g * kCountsPerG;
}

// The readings that make the application's conversions come out at the
// set voltage and temperature under the board's present load.
void SimBoard::writeAdc() {
    // The backlight is part of the load, so its state is read afresh from the file the application
    // writes.
    const bool backlight = readFlag("/sys/class/backlight/lcd0/brightness", false);
    auto offset = [&](bool is24V, bool onPmic) {
        return double(adctables::voltOffset(false, backlight, m_gps, m_rear, is24V, onPmic));
    };
    // Solves volts = raw * step + offset for raw. The offset depends on the supply range, and the
    // range is told by the raw value itself: the 12 V offset is tried first, and a result above
    // the 24 V bound is worked out again with the other offset.
    int soc = int(std::lround((m_volts - offset(false, false)) / adctables::kSocVoltsPerStep));
    if (soc > adctables::kSoc24VRaw)
        soc = int(std::lround((m_volts - offset(true, false)) / adctables::kSocVoltsPerStep));
    // The same for the second voltage input, whose conversion has a base and a divider as well:
    // volts = (raw * scale + base) * divider + offset, taken backwards from the outside in.
    auto pmicRaw = [&](bool is24V) {
        return int(
            std::lround(((m_volts - offset(is24V, true)) / adctables::kPmicDivider - adctables::kPmicBase) /
                        adctables::kPmicScale));
    };
    int onPmic = pmicRaw(false);
    if (onPmic > adctables::kPmic24VRaw)
        onPmic = pmicRaw(true);
    // The tables hold one raw value per degree from kTempLowest up. Clamping keeps a temperature
    // beyond either end on the last entry there.
    const int index = clampInt(m_celsius - adctables::kTempLowest, 0, adctables::kTempEntries - 1);

    // The detection inputs run opposite ways: an attached rear camera reads high (1000 against
    // 10), an attached GPS receiver low (10 against 3000). The voltages are held to 0 to 4095, the
    // range of a 12-bit converter.
    const struct {
        const char* path;
        int value;
    } values[] = {
        {"/sys/bus/iio/devices/iio:device0/in_voltage0_raw", m_rear ? 1000 : 10},
        {"/sys/bus/iio/devices/iio:device0/in_voltage1_raw", m_gps ? 10 : 3000},
        {"/sys/bus/iio/devices/iio:device1/in_voltage0_raw", clampInt(soc, 0, 4095)},
        {"/sys/bus/iio/devices/iio:device1/in_voltage2_raw", adctables::kTempTable[index]},
        {"/sys/bus/iio/devices/iio:device2/in_voltage0_raw", clampInt(onPmic, 0, 4095)},
        {"/sys/bus/iio/devices/iio:device2/in_voltage1_raw", adctables::kTempTableVE[index]},
    };
    for (const auto& v : values) {
        const QString path = sysPath(v.path);
        // The device folders need not exist under a fresh root.
        QDir().mkpath(QFileInfo(path).path());
        // Replaced whole, so a reader never sees half a number.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::number(v.value) + '\n');
            file.commit();
        }
    }
}

void SimBoard::feedGSensor() {
    // The driver reports at its poll delay, and only while enabled.
    m_gsensorTimer->setInterval(clampInt(readInt("/sys/class/input/input3/delay", 200), 5, 1000));
    if (m_eventFd < 0 || !readFlag("/sys/class/input/input3/enable", false))
        return;
    std::uniform_int_distribution<int> noise(-1, 1);
    // The jolt goes mainly into x, with a third of it in y, and each axis gets noise of one count
    // either way. The clamp keeps the signed 8-bit range: 2 g is 128 counts and reads at most 127.
    const int x = clampInt(noise(m_random) + int(std::lround(m_jolt)), -128, 127);
    const int y = noise(m_random) + (m_jolt > 0 ? int(m_jolt / 3) : 0);
    const int z = kRestZ + noise(m_random);
    // Halved per report, so 2 g fades as 128, 64, 32 and so on down to 1, then 0. A tick with the
    // sensor disabled returns earlier, so a jolt waits until events flow again.
    m_jolt = m_jolt > 1.0 ? m_jolt * 0.5 : 0.0;

    timeval now{};
    ::gettimeofday(&now, nullptr);
    input_event events[4] = {};
    const int values[3] = {x, clampInt(y, -128, 127), z};
    // Three axis events, then the SYN_REPORT that tells a reader the set is complete. ABS_X, ABS_Y
    // and ABS_Z are consecutive codes, which the addition relies on. All four carry the same time.
    for (int i = 0; i < 4; ++i) {
        events[i].input_event_sec = now.tv_sec;
        events[i].input_event_usec = now.tv_usec;
        events[i].type = i < 3 ? EV_ABS : EV_SYN;
        events[i].code = i < 3 ? quint16(ABS_X + i) : SYN_REPORT;
        events[i].value = i < 3 ? values[i] : 0;
    }
    // One write of whole events; dropped when nobody has read for a while.
    if (::write(m_eventFd, events, sizeof events) < 0 && errno != EAGAIN)
        std::fprintf(stderr, "dashcam-sim: G-sensor: %s\n", std::strerror(errno));
}

// Depends only on the given time and the present state, and moves nothing: feedGps() advances the
// position before it calls this.
QByteArray SimBoard::nmeaSentences(qint64 utcSeconds) const {
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::UTC);
    const QByteArray time = utc.toString(QStringLiteral("HHmmss.00")).toLatin1();
    const QByteArray date = utc.toString(QStringLiteral("ddMMyy")).toLatin1();
    char number[32];
    QByteArray rmc = "$" + m_talker + "RMC," + time;
    QByteArray gga = "$" + m_talker + "GGA," + time;
    if (m_fix) {
        // RMC gives speed in knots of 1.852 km/h: 100 km/h becomes "54.0".
        std::snprintf(number, sizeof number, "%.1f,%.1f", m_kmh / 1.852, m_course);
        rmc += ",A," + angle(m_latMinutes, 2) + ",N," + angle(m_lonMinutes, 3) + ",E," + QByteArray(number) +
               "," + date + ",,,A";
        gga += "," + angle(m_latMinutes, 2) + ",N," + angle(m_lonMinutes, 3) + ",E,1,08,0.9,35.0,M,20.0,M,,";
    } else {
        // Without a fix the position, speed and course fields stay empty but keep their commas,
        // since a parser finds fields by counting them. Status V, mode N and quality 0 mark the
        // missing fix; time and date are still sent.
        rmc += ",V,,,,,,," + date + ",,,N";
        gga += ",,,,,0,00,,,M,,M,,";
    }
    return withChecksum(rmc) + withChecksum(gga);
}

void SimBoard::feedGps() {
    if (m_fix) {
        // Eastward along the route; a minute of arc of latitude is 1852 m.
        const double metres = m_kmh / 3.6;
        m_lonMinutes += metres / (1852.0 * std::cos(m_latMinutes / 60.0 * M_PI / 180.0));
    }
    // A log being played has the line to itself.
    if (m_replay->running())
        return;
    writeGps(nmeaSentences(QDateTime::currentSecsSinceEpoch()));
}

// The handlers keep a reference to the board, so it must live as long as they can be called. Each
// reply starts with "ok" or "error".
void registerBoardCommands(CommandRegistry& commands, SimBoard& board) {
    // Wants exactly one argument, with both bounds allowed. "nan" parses as a number but fails the
    // comparisons, so it is refused.
    auto number = [](const QStringList& args, double lo, double hi, double* value) {
        if (args.size() != 1)
            return false;
        bool ok = false;
        *value = args.at(0).toDouble(&ok);
        return ok && *value >= lo && *value <= hi;
    };
    commands.add(QStringLiteral("volt"), [&board, number](const QStringList& args) {
        double volts = 0;
        if (!number(args, 0, 40, &volts))
            return QStringLiteral("error usage: volt V (0 to 40)");
        board.setVoltage(volts);
        return QStringLiteral("ok");
    });
    commands.add(QStringLiteral("temp"), [&board, number](const QStringList& args) {
        double celsius = 0;
        if (!number(args, -40, 119, &celsius))
            return QStringLiteral("error usage: temp C (-40 to 119)");
        board.setTemperature(int(std::lround(celsius)));
        return QStringLiteral("ok");
    });
    commands.add(QStringLiteral("rear"), [&board](const QStringList& args) {
        if (args == QStringList{QStringLiteral("attach")} || args == QStringList{QStringLiteral("detach")}) {
            board.setRearAttached(args.at(0) == QLatin1String("attach"));
            return QStringLiteral("ok");
        }
        return QStringLiteral("error usage: rear attach|detach");
    });
    commands.add(QStringLiteral("gps"), [&board, number](const QStringList& args) {
        // Gives an empty string when there are no arguments, which matches no word below and ends
        // at the usage text.
        const QString what = args.value(0);
        if (args.size() == 1 && (what == QLatin1String("attach") || what == QLatin1String("detach"))) {
            board.setGpsAttached(what == QLatin1String("attach"));
            return QStringLiteral("ok");
        }
        if (args.size() == 2 && what == QLatin1String("fix") &&
            (args.at(1) == QLatin1String("on") || args.at(1) == QLatin1String("off"))) {
            board.setGpsFix(args.at(1) == QLatin1String("on"));
            return QStringLiteral("ok");
        }
        double kmh = 0;
        if (what == QLatin1String("speed") && number(args.mid(1), 0, 400, &kmh)) {
            board.setSpeedKmh(kmh);
            return QStringLiteral("ok");
        }
        if (args.size() == 2 && what == QLatin1String("talker") &&
            (args.at(1) == QLatin1String("GP") || args.at(1) == QLatin1String("GN"))) {
            board.setTalker(args.at(1).toLatin1());
            return QStringLiteral("ok");
        }
        // The words of the text as they came, joined by single spaces (the
        // command line's own separators); sentences have no spaces.
        if (args.size() >= 2 && what == QLatin1String("raw")) {
            if (!board.sendRawGps(args.mid(1).join(QLatin1Char(' ')).toLatin1()))
                return QStringLiteral("error no GPS line");
            return QStringLiteral("ok");
        }
        // Tested ahead of the file form, so a log named "stop" has to be given with a folder, as
        // "./stop".
        if (what == QLatin1String("replay") && args == QStringList({what, QStringLiteral("stop")})) {
            board.stopGpsReplay();
            return QStringLiteral("ok");
        }
        double rate = 1;
        // Two words keep the rate of 1; otherwise exactly one number must follow the file. The
        // bounds keep the replay's division well defined: 0.1 gives a tick of 10000 ms, 100 one of
        // 10 ms.
        if (what == QLatin1String("replay") && (args.size() == 2 || number(args.mid(2), 0.1, 100, &rate))) {
            QString error;
            int seconds = 0;
            if (!board.replayGps(args.at(1), rate, &error, &seconds))
                return QStringLiteral("error ") + error;
            // Seconds of the log, not of playing time: 60 at a rate of 10 are over in about 6
            // seconds.
            return QStringLiteral("ok %1 s").arg(seconds);
        }
        return QStringLiteral(
            "error usage: gps attach|detach, gps fix on|off, gps speed KMH, gps talker GP|GN, "
            "gps raw TEXT, gps replay FILE [RATE], gps replay stop");
    });
    commands.add(QStringLiteral("impact"), [&board, number](const QStringList& args) {
        double g = 0;
        if (!number(args, 0, 16, &g))
            return QStringLiteral("error usage: impact G (0 to 16)");
        board.impact(g);
        return QStringLiteral("ok");
    });
}

} // namespace sim
