#pragma once

#include "privatemounts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// A small SD card for the simulated board: a tmpfs of this program's own
// mount namespace on the card folder of a board root, gone with the object.
class SmallCard {
public:
    SmallCard(const QString& root, qint64 bytes) : m_folder(root + QStringLiteral("/mnt/extsd")) {
        m_mounted = privatemounts::mountTmpfs(m_folder, bytes, &m_why);
    }
    ~SmallCard() {
        if (m_mounted)
            privatemounts::unmount(m_folder);
    }
    SmallCard(const SmallCard&) = delete;
    SmallCard& operator=(const SmallCard&) = delete;
    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }
    QString folder() const { return m_folder; }

private:
    QString m_folder, m_why;
    bool m_mounted = false;
};

// A file of `bytes` filler bytes (its folder made), last changed `ageSecs` ago.
inline bool writeFile(const QString& path, qint64 bytes, int ageSecs = 0) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(1 << 20, 'x');
    for (qint64 left = bytes; left > 0; left -= block.size())
        if (file.write(block.constData(), qMin<qint64>(left, block.size())) <= 0)
            return false;
    return ageSecs == 0 ||
           file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSecs), QFileDevice::FileModificationTime);
}
