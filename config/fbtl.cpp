#include "config/fbtl.h"

#include "base/boardroot.h"
#include "base/trace.h"
#include "config/cardfile.h"
#include "config/cardpath.h"
#include "config/log.h"

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <QThread>
#include <QtDebug>

namespace {

const char* const kFirstBootFile = "/data/FirstTime.bin";
// Tells the two forms apart by size: the longest text with a four-digit year, such as
// 2024.12.31.23.59, has 16 characters, while the binary record has 20 bytes.
constexpr qint64 kBinaryFormMinSize = 18;

// Numbers are not padded, so 7 March 2024, 09:05 becomes 2024.3.7.9.5.
QByteArray textForm(int year, int month, int day, int hour, int minute) {
    return QStringLiteral("%1.%2.%3.%4.%5").arg(year).arg(month).arg(day).arg(hour).arg(minute).toLatin1();
}

} // namespace

CFBTL::CFBTL() : nYear(0), nMonth(0), nDay(0), nHour(0), nMinute(0) {}

int CFBTL::ReadFirstBootFile() {
    nYear = nMonth = nDay = nHour = nMinute = 0;
    QFile file(boardroot::path(QLatin1String(kFirstBootFile)));
    if (!file.exists())
        return 0;

    if (file.size() >= kBinaryFormMinSize) {
        if (!cardpath::open(&file, QIODevice::ReadOnly)) {
            qDebug("ReadFirstBootFile() Open error");
            return 0;
        }
        QDataStream in(&file);
        in.setByteOrder(QDataStream::BigEndian);
        qint32 values[5] = {};
        for (qint32& v : values)
            in >> v;
        file.close();
        nYear = values[0];
        nMonth = values[1];
        nDay = values[2];
        nHour = values[3];
        nMinute = values[4];
        qDebug("FBT0 : %d.%d.%d %d:%d ", nYear, nMonth, nDay, nHour, nMinute);
        // Replaced in one step: when the text form cannot be written the
        // binary record stays and is converted at the next read.
        if (!cardfile::writeWhole(QLatin1String(kFirstBootFile),
                                  textForm(nYear, nMonth, nDay, nHour, nMinute))) {
            cDebug(31, "ReadFirstBootFile() Convert File Creation error");
            return 0;
        }
    }

    if (!cardpath::open(&file, QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug("ReadFirstBootFile() Convert File Open error");
        return 0;
    }
    QTextStream text(&file);
    text.setCodec("ISO-8859-1");
    QString word;
    text >> word;
    file.close();
    const QStringList parts = word.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    int* const fields[5] = {&nYear, &nMonth, &nDay, &nHour, &nMinute};
    for (int i = 0; i < 5; ++i)
        *fields[i] = i < parts.size() ? cardfile::toDecimal(parts.at(i)) : 0;
    qDebug("FBT1 : %d.%d.%d %d:%d ", nYear, nMonth, nDay, nHour, nMinute);
    return 0;
}

void CFBTL::ResetFBTL() {
    QFile file(boardroot::path(QLatin1String(kFirstBootFile)));
    if (file.exists()) {
        file.remove();
        QThread::msleep(100);
    }
}

// Returns 1 when a record exists already, 0 when one was written and -1 when writing failed.
int CLog::SaveFirstBootFile() {
    const QString path = QLatin1String(kFirstBootFile);
    if (QFile::exists(boardroot::path(path)))
        return 1;
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray text = textForm(now.date().year(), now.date().month(), now.date().day(),
                                     now.time().hour(), now.time().minute());
    if (!cardfile::writeWhole(path, text))
        return -1;
    cDebug(32, "FBTL = %s", text.constData());
    return 0;
}
