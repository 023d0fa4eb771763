/*
 * Keeps one camera number and a time in a small file: note writes them, recent reads them back and
 * judges their age, and both take the time from the same replaceable clock.
 */
#include "media/deadcamera.h"

#include "config/cardfile.h"

#include <QDateTime>
#include <QStringList>

namespace deadcamera {

namespace {

const char* const kNoteFile = "/data/DeadCamera";

qint64 realClock() {
    return QDateTime::currentSecsSinceEpoch();
}

Clock g_clock = realClock;

} // namespace

void setClock(Clock clock) {
    g_clock = clock ? clock : realClock;
}

int recent() {
    const QStringList words = cardfile::readFirstLine(QLatin1String(kNoteFile)).split(QLatin1Char(' '));
    if (words.size() != 2)
        return -1;
    bool idOk = false, timeOk = false;
    const int id = words[0].toInt(&idOk);
    const qint64 at = words[1].toLongLong(&timeOk);
    if (!idOk || !timeOk || id < 0)
        return -1;
    const qint64 age = g_clock() - at;
    // A note 599 s old still counts and one of 600 s does not; a negative age is refused.
    return age >= 0 && age < kHoldSecs ? id : -1;
}

bool note(int cameraId) {
    return cardfile::writeWhole(QLatin1String(kNoteFile),
                                QByteArray::number(cameraId) + ' ' + QByteArray::number(g_clock()) + '\n');
}

} // namespace deadcamera
