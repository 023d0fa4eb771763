#include "config/cardfile.h"

#include "app/boardroot.h"

#include <QFile>
#include <QSaveFile>

namespace cardfile {

bool writeWhole(const QString& systemPath, const QByteArray& bytes) {
    QSaveFile file(boardroot::path(systemPath));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString readFirstLine(const QString& systemPath) {
    QFile file(boardroot::path(systemPath));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromLatin1(line.isNull() ? QByteArray("") : line);
}

int toDecimal(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace cardfile
