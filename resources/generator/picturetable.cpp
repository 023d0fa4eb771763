/*
 * Turns the tab-separated picture table into PictureRow records and stops at the first row that
 * breaks a rule. Each data line is split into fields, converted, checked by itself, then checked
 * against earlier rows through a set of seen files and a map of group prefixes. A row is appended
 * only after passing every check, so callers can use its size, kind and prefix without testing
 * them again. On failure the rows read before the bad line remain in the output vector.
 */
#include "picturetable.h"

#include <QFile>
#include <QSet>
#include <QTextStream>

namespace {

const QSet<QString>& knownKinds() {
    static const QSet<QString> kinds{"background", "button_nor", "button_press", "button_dis",
                                     "digit",      "label",      "icon",         "sign",
                                     "message",    "panel",      "dots",         "animation"};
    return kinds;
}

} // namespace

bool readPictureTable(const QString& path, QVector<PictureRow>* rows, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    QTextStream in(&file);
    in.setCodec("UTF-8");
    QSet<QString> seen;
    QHash<QString, QString> prefixOfGroup;
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNo;
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char('\t'));
        // Formats the message as path:line: reason and returns false, so a check can report and
        // leave in one return statement.
        auto fail = [&](const QString& why) {
            *error = QStringLiteral("%1:%2: %3").arg(path).arg(lineNo).arg(why);
            return false;
        };
        // Splitting keeps empty fields, so a row with blank columns must still contain all nine
        // tabs.
        if (f.size() != 10)
            return fail(QStringLiteral("expected 10 fields, found %1").arg(f.size()));
        // The build reads the rows as CMake lists, which these characters would split or join.
        for (const QChar c : {QLatin1Char(';'), QLatin1Char('['), QLatin1Char(']')}) {
            if (line.contains(c))
                return fail(QStringLiteral("the character %1 cannot be used in the table").arg(c));
        }
        PictureRow row;
        row.line = lineNo;
        row.group = f[0];
        row.prefix = f[1];
        row.file = f[2];
        bool okW = false, okH = false;
        row.size = QSize(f[3].toInt(&okW), f[4].toInt(&okH));
        row.kind = f[5];
        row.symbol = f[6];
        // Splitting an empty string would give one empty line of text; the guard keeps the list
        // empty, which the paint functions test for.
        if (!f[7].isEmpty())
            row.textLines = f[7].split(QLatin1Char('|'));
        for (const QString& item : f[8].split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            const int eq = item.indexOf(QLatin1Char('='));
            // Refuses both a missing '=' (-1) and an empty key (0). "a=" passes with an empty
            // value, and "a=b=c" gives the value "b=c".
            if (eq <= 0)
                return fail(QStringLiteral("option without a key: %1").arg(item));
            row.options.insert(item.left(eq), item.mid(eq + 1));
        }
        row.gloss = f[9];
        if (row.file.isEmpty() || row.file.contains(QLatin1Char('/')) || row.group.contains(QLatin1Char('/')))
            return fail(QStringLiteral("group and file must be plain names"));
        // QSize::isEmpty() is true when either side is zero or negative, so only sizes of at least
        // 1 x 1 pass.
        if (!okW || !okH || row.size.isEmpty())
            return fail(QStringLiteral("bad size %1 x %2").arg(f[3], f[4]));
        if (!knownKinds().contains(row.kind))
            return fail(QStringLiteral("unknown kind %1").arg(row.kind));
        if (!row.prefix.startsWith(QLatin1String(":/")))
            return fail(QStringLiteral("prefix must start with :/"));
        if (prefixOfGroup.contains(row.group) && prefixOfGroup.value(row.group) != row.prefix)
            return fail(QStringLiteral("group %1 has two prefixes").arg(row.group));
        prefixOfGroup.insert(row.group, row.prefix);
        const QString key = row.group + QLatin1Char('/') + row.file;
        if (seen.contains(key))
            return fail(QStringLiteral("%1 listed twice").arg(key));
        seen.insert(key);
        rows->append(row);
    }
    return true;
}
