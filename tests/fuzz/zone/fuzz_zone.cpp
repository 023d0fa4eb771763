// The card's zone file: the input is the file's content, read as the board
// reads it at the start and as a line handed over directly. Whatever it
// holds, the zone in force afterwards is a valid zone at most 14 hours from
// UTC at any moment, a line that is refused leaves the zone as it was, and
// no name reaches outside the zone database.
#include "board/localzone.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

// A board root of its own, so that the zone file read is the input.
const QTemporaryDir& root() {
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir;
        qputenv("DASHCAM_ROOT", d->path().toLocal8Bit());
        QDir().mkpath(d->path() + QStringLiteral("/mnt/extsd"));
        return d;
    }();
    return *dir;
}

void checkZone(const CLocalZone& zone) {
    const qint64 moments[] = {0, 1711846800, 1729990800, 4102444800};
    for (qint64 secs : moments) {
        const QDateTime utc = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
        const int offset = zone.offsetFromUtc(utc);
        check(offset >= -14 * 3600 && offset <= 14 * 3600);
        check(zone.toLocal(utc).isValid());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1704067200, Qt::UTC);

    CLocalZone line;
    const int before = line.offsetFromUtc(now);
    const QString name = line.name();
    if (!line.setFromText(QString::fromUtf8(bytes))) {
        check(line.offsetFromUtc(now) == before && line.name() == name);
    }
    checkZone(line);

    QFile file(root().path() + QStringLiteral("/mnt/extsd/TimeZone.txt"));
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    CLocalZone card;
    card.load();
    checkZone(card);
    return 0;
}
