#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

// The zone the board's clock runs in: GPS time is UTC, the clock and every
// date the user sees are local. UTC + 9 h unless the card's zone file names
// another: a fixed offset up to 14 hours either way ("+05:30", "-3", "UTC")
// or any zone of the system's zone database ("Europe/Berlin", "Etc/GMT+5",
// "US/Eastern", "EST5EDT"), whose daylight-saving rules then apply.
class CLocalZone {
public:
    CLocalZone();

    // The zone a line of the zone file gives (a byte-order mark before it
    // and blanks around it are no part of it); false, and the zone
    // unchanged, for a line that names no zone.
    bool setFromText(const QString& text);
    // Reads "/mnt/extsd/TimeZone.txt"; without the file, or with a line that
    // names no zone, the default stays.
    void load();

    // The local date and time of a UTC date and time.
    QDateTime toLocal(const QDateTime& utc) const;
    // Seconds the zone is ahead of UTC at that moment.
    int offsetFromUtc(const QDateTime& utc) const;
    QString name() const;

private:
    QTimeZone m_Zone;
};
