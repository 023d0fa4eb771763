/*
 * Cuts a receiver log into groups of lines and hands one group per timer tick to the send
 * callback. start() loads the log and sends the first group at once, and next() sends the others.
 * Right after the last group next() calls stop(), so running() turns false without an idle tick.
 */
#include "sim/board/gpsreplay.h"

#include <QFile>
#include <QTimer>

#include <cmath>

namespace sim {

namespace {

// A log is a few hours of sentences at most.
constexpr qint64 kMaxLogBytes = 64 * 1024 * 1024;

// Skips the "$" and two talker letters, so $GPRMC and $GNRMC both count.
bool startsSecond(const QByteArray& line) {
    return line.size() > 7 && line.startsWith('$') && line.mid(3, 4) == "RMC,";
}

} // namespace

GpsReplay::GpsReplay(std::function<void(const QByteArray&)> send, QObject* parent)
    : QObject(parent), m_send(std::move(send)), m_timer(new QTimer(this)) {
    m_timer->setObjectName(QStringLiteral("gpsReplayTimer"));
    connect(m_timer, &QTimer::timeout, this, &GpsReplay::next);
}

QByteArrayList GpsReplay::seconds(const QByteArray& log) {
    QByteArrayList result;
    QByteArray second;
    for (QByteArray line : log.split('\n')) {
        while (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Lines ahead of the first RMC form a group of their own: GGA, RMC, GGA, RMC gives three
        // groups.
        if (startsSecond(line) && !second.isEmpty()) {
            result << second;
            second.clear();
        }
        second += line + "\r\n";
    }
    if (!second.isEmpty())
        result << second;
    return result;
}

bool GpsReplay::start(const QString& file, double rate, QString* error, int* count) {
    QFile log(file);
    if (!log.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(file);
        return false;
    }
    const QByteArrayList parts = seconds(log.read(kMaxLogBytes));
    if (parts.isEmpty()) {
        *error = QStringLiteral("no sentence in %1").arg(file);
        return false;
    }
    m_seconds = parts;
    m_next = 0;
    *count = m_seconds.size();
    // The timer starts before next(), which stops it again when the log holds one group.
    m_timer->start(int(std::lround(1000.0 / rate)));
    next();
    return true;
}

void GpsReplay::stop() {
    m_timer->stop();
    m_seconds.clear();
    m_next = 0;
}

bool GpsReplay::running() const {
    return m_timer->isActive();
}

void GpsReplay::next() {
    if (m_next >= m_seconds.size()) {
        stop();
        return;
    }
    m_send(m_seconds.at(m_next++));
    if (m_next >= m_seconds.size())
        stop();
}

} // namespace sim
