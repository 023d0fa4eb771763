#include "board/localzone.h"

#include "app/boardroot.h"
#include "app/trace.h"
#include "config/cardpath.h"

#include <QFile>
#include <QRegularExpression>

namespace {

constexpr int kDefaultOffsetSecs = 9 * 3600;
const char kZoneFile[] = "/mnt/extsd/TimeZone.txt";

} // namespace

CLocalZone::CLocalZone() : m_Zone(kDefaultOffsetSecs) {}

bool CLocalZone::setFromText(const QString& text) {
    const QString t = text.trimmed();
    static const QRegularExpression offset(
        QStringLiteral("^(?:UTC|GMT)?(?:([+-])(\\d{1,2})(?::?(\\d{2}))?)?$"));
    const QRegularExpressionMatch m = offset.match(t);
    if (!t.isEmpty() && m.hasMatch()) {
        const int hours = m.captured(2).toInt(), minutes = m.captured(3).toInt();
        const int secs = (m.captured(1) == QLatin1String("-") ? -1 : 1) * (hours * 3600 + minutes * 60);
        if (hours > 14 || minutes > 59)
            return false;
        m_Zone = QTimeZone(secs);
        return m_Zone.isValid();
    }
    const QByteArray id = t.toLatin1();
    if (id.isEmpty() || !QTimeZone::isTimeZoneIdAvailable(id))
        return false;
    m_Zone = QTimeZone(id);
    return m_Zone.isValid();
}

void CLocalZone::load() {
    QFile file(boardroot::path(QLatin1String(kZoneFile)));
    if (!cardpath::open(&file, QIODevice::ReadOnly))
        return;
    const QString line = QString::fromLatin1(file.readLine(128));
    if (!setFromText(line))
        cDebug(31, "unknown time zone \"%s\"; the clock stays on %s", qPrintable(line.trimmed()),
               qPrintable(name()));
    else
        cDebug(32, "time zone %s", qPrintable(name()));
}

QDateTime CLocalZone::toLocal(const QDateTime& utc) const {
    return utc.toTimeZone(m_Zone);
}

QString CLocalZone::name() const {
    return QString::fromLatin1(m_Zone.id());
}
