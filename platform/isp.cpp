/*
 * Keeps the night-mode request as a one-line record under the board root and parses it back on
 * demand.
 */
#include "platform/isp.h"

#include "base/boardroot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
const char* kRecord = "/data/isp/night-mode";
}

int SetISP(int fd, bool on) {
    const QString path = boardroot::path(QString::fromLatin1(kRecord));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(QByteArray::number(on ? 1 : 0) + ' ' + QByteArray::number(fd) + '\n');
    // The former record is replaced only here, so a write that fails earlier leaves the old mode
    // readable.
    if (!file.commit())
        return -1;
    return fd >= 0 ? 0 : -1;
}

int GetISPRecordedMode() {
    QFile file(boardroot::path(QString::fromLatin1(kRecord)));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray word = file.readLine().trimmed().split(' ').value(0);
    return word == "1" ? 1 : word == "0" ? 0 : -1;
}
