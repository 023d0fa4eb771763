#include "board/localzone.h"

#include "base/boardroot.h"
#include "base/trace.h"
#include "config/cardpath.h"

#include <QFile>
#include <QRegularExpression>

namespace {

constexpr int kDefaultOffsetSecs = 9 * 3600;
const char kZoneFile[] = "/mnt/extsd/TimeZone.txt";
// The farthest any zone is from UTC.
constexpr int kMaxOffsetMinutes = 14 * 60;
constexpr int kMaxNameLength = 64;

} // namespace

CLocalZone::CLocalZone() : m_Zone(kDefaultOffsetSecs) {}

bool CLocalZone::setFromText(const QString& text) {
    QString t = text;
    if (t.startsWith(QChar(0xFEFF)))
        t.remove(0, 1);
    t = t.trimmed();
    if (t.isEmpty())
        return false;
    static const QRegularExpression offset(
        QStringLiteral("^(?:UTC|GMT)?(?:([+-])(\\d{1,2})(?::?(\\d{2}))?)?$"));
    const QRegularExpressionMatch m = offset.match(t);
    QTimeZone zone;
    if (m.hasMatch()) {
        const int hours = m.captured(2).toInt(), minutes = m.captured(3).toInt();
        if (minutes > 59 || hours * 60 + minutes > kMaxOffsetMinutes)
            return false;
        zone = QTimeZone((m.captured(1) == QLatin1String("-") ? -1 : 1) * (hours * 3600 + minutes * 60));
    } else {
        // A name is looked up in the zone database's folder: one that could
        // lead out of it is no zone.
        static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9_+-]*(?:/[A-Za-z0-9_+-]+)*$"));
        if (t.size() > kMaxNameLength || !name.match(t).hasMatch())
            return false;
        zone = QTimeZone(t.toLatin1());
    }
    if (!zone.isValid())
        return false;
    m_Zone = zone;
    return true;
}

void CLocalZone::load() {
    QFile file(boardroot::path(QLatin1String(kZoneFile)));
    if (!cardpath::open(&file, QIODevice::ReadOnly))
        return;
    const QString line = QString::fromUtf8(file.readLine(128));
    if (!setFromText(line))
        cDebug(31, "unknown time zone \"%s\"; the clock stays on %s", qPrintable(line.trimmed()),
               qPrintable(name()));
    else
        cDebug(32, "time zone %s", qPrintable(name()));
}

QDateTime CLocalZone::toLocal(const QDateTime& utc) const {
    return utc.toTimeZone(m_Zone);
}

int CLocalZone::offsetFromUtc(const QDateTime& utc) const {
    return m_Zone.offsetFromUtc(utc);
}

QString CLocalZone::name() const {
    return QString::fromLatin1(m_Zone.id());
}
