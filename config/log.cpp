#include "config/log.h"

#include "base/boardroot.h"
#include "base/trace.h"
#include "config/cardfile.h"
#include "config/cardpath.h"

#include <QFile>
#include <QtDebug>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kLogPath[2] = {"/mnt/extsd/system_info1.bin", "/mnt/extsd/system_info2.bin"};
const char* const kEventCountFile = "/mnt/extsd/EVT";
constexpr qint64 kHeaderSize = 2;
constexpr qint64 kRecordSize = 27;
constexpr qint64 kRecordsPerFile = 1000;
constexpr qint64 kFullSize = kHeaderSize + kRecordSize * kRecordsPerFile; // 27002

// Records held by a log file of the given size; an empty file holds none.
qint64 recordCount(qint64 size) {
    return size < kHeaderSize ? 0 : (size - kHeaderSize) / kRecordSize;
}

// Opens a log file for records; every write goes to the end and the file is
// created when missing. A file without its two header bytes (new, or left
// empty by a full card) gets the "being written" header first, so that the
// records start at byte 2 and the record count holds.
bool openForRecords(QFile* file) {
    if (!cardpath::open(file, QIODevice::ReadWrite | QIODevice::Append))
        return false;
    if (file->size() >= kHeaderSize)
        return true;
    if (file->size() > 0)
        file->resize(0);
    if (file->write("1\n", kHeaderSize) == kHeaderSize && file->flush())
        return true;
    file->close();
    return false;
}
bool openReadWrite(QFile* file) {
    return cardpath::open(file, QIODevice::ReadWrite);
}

// Overwrites the two header bytes of a file opened read-write ("0\n" full).
bool writeHeader(QFile* file, const char* header) {
    return file->seek(0) && file->write(header, kHeaderSize) == kHeaderSize && file->flush();
}

// Appends one record and closes the file. A record that does not reach the
// card whole is cut off again: a partial record would shift every later one.
bool appendRecord(QFile* file, const QByteArray& record) {
    const qint64 before = file->size();
    const bool written = file->write(record) == record.size() && file->flush();
    file->close();
    if (!written) {
        const int fd = cardpath::openRegular(QFile::encodeName(file->fileName()), O_WRONLY);
        if (fd >= 0) {
            if (::ftruncate(fd, before) != 0)
                cDebug(31, "WriteLog - cannot cut a partial record off");
            ::close(fd);
        }
    }
    return written;
}

void headerError(int file) {
    cDebug(31, "CheckLogFile - LogF%d Header Write Error !!", file);
}

void openError(int file) {
    cDebug(31, "CheckLogFile - LogF%d Open Error !!", file);
}

} // namespace

CLog::CLog()
    : bACC(true), bSavedACC(false), bFrontHD(false), nRearAdc(0), nGpsAdc(0), nTempAdc(0), nGSensorDelay(0),
      bGPSFix(false), bGPSTimeSync(false), m_nEvtFileNum(0), bDebugMode(false), bRecordStopped(false),
      bGPSDevice(false), pLogF1(nullptr), pLogF2(nullptr), m_nFileMask(0), m_nFullMask(0), m_nShmId(0),
      m_nSmAcc(0), m_pShmData(nullptr), m_ShmStat(), m_nChangeResult(0), m_nCount1(0), m_nCount2(0),
      m_nCountChange(0) {}

CLog::~CLog() {
    delete pLogF1;
    delete pLogF2;
}

QByteArray CLog::RecordText(const char* tag, const QDateTime& time) {
    const QDate d = time.date();
    const QTime t = time.time();
    // The tag is held to six characters: a record of any other length would
    // shift every later record and break the file's record count.
    char record[64];
    std::snprintf(record, sizeof record, "%-6.6s %04d/%02d/%02d %02d:%02d:%02d\n", tag, d.year(), d.month(),
                  d.day(), t.hour(), t.minute(), t.second());
    return QByteArray(record);
}

void CLog::CheckLogFile() {
    m_CheckTimer.start();
    delete pLogF1;
    delete pLogF2;
    pLogF1 = new QFile(boardroot::path(QLatin1String(kLogPath[0])));
    pLogF2 = new QFile(boardroot::path(QLatin1String(kLogPath[1])));
    m_nFileMask = (pLogF1->exists() ? 1 : 0) | (pLogF2->exists() ? 2 : 0);

    switch (m_nFileMask) {
    case 0:
        if (!openForRecords(pLogF1)) {
            qDebug("0 - LogF1 Open Error !!");
            return;
        }
        break;
    case 1:
    case 2: {
        // One file only: go on with it, or close it as full and start the other.
        QFile* const present = m_nFileMask == 1 ? pLogF1 : pLogF2;
        QFile* const other = m_nFileMask == 1 ? pLogF2 : pLogF1;
        const int presentNo = m_nFileMask == 1 ? 1 : 2;
        if (present->size() < kFullSize) {
            if (!openForRecords(present))
                return openError(presentNo);
            break;
        }
        present->close();
        if (!openReadWrite(present))
            return openError(presentNo);
        if (!writeHeader(present, "0\n"))
            headerError(presentNo);
        present->close();
        if (!openForRecords(other))
            return openError(3 - presentNo);
        break;
    }
    default: {
        m_nCount1 = recordCount(pLogF1->size());
        m_nCount2 = recordCount(pLogF2->size());
        m_nFullMask = (m_nCount1 >= kRecordsPerFile ? 1 : 0) | (m_nCount2 >= kRecordsPerFile ? 2 : 0);
        if (m_nFullMask == 0) {
            if (!openForRecords(pLogF1))
                return openError(1);
        } else if (m_nFullMask == 1) {
            if (ChangeLogFile(2) < 0)
                return;
        } else if (m_nFullMask == 2) {
            if (ChangeLogFile(1) < 0)
                return;
        } else {
            if (!openReadWrite(pLogF1))
                return openError(1);
            if (!openReadWrite(pLogF2))
                return openError(2);
            char first = 0;
            pLogF1->getChar(&first);
            const bool file1Current = first >= '1' && first <= '9';
            // Close the file that was being written as full and start the other anew.
            QFile* const current = file1Current ? pLogF1 : pLogF2;
            QFile* const next = file1Current ? pLogF2 : pLogF1;
            next->close();
            if (!writeHeader(current, "0\n"))
                headerError(file1Current ? 1 : 2);
            current->close();
            next->remove();
            if (!openForRecords(next))
                return openError(file1Current ? 2 : 1);
        }
        break;
    }
    }
    cDebug(31, "CheckLogFile Fnc. LostTime - %lld ms \r\n", m_CheckTimer.elapsed());
}

void CLog::InitLogFile() {
    SaveFirstBootFile();
    WriteLog("BT    ");
}

void CLog::SaveLogFile(const char* tag) {
    WriteLog(tag);
}

void CLog::WriteLog(const char* tag) {
    m_WriteTimer.start();
    m_LogTime = QDateTime::currentDateTime();
    const QByteArray record = RecordText(tag, m_LogTime);
    m_strLogLine = QString::fromLatin1(record);
    QFile* const files[2] = {pLogF1, pLogF2};
    for (int i = 0; i < 2; ++i) {
        if (!files[i] || !files[i]->isOpen())
            continue;
        if (!appendRecord(files[i], record))
            cDebug(31, "WriteLog - LogF%d Write Error !!", i + 1);
        ChangeLogFile(i + 1);
    }
    cDebug(31, "WriteLog Fnc. LostTime - %lld ms \r\n", m_WriteTimer.elapsed());
}

int CLog::ChangeLogFile(int file) {
    m_ChangeTimer.start();
    if (!pLogF1 || !pLogF2 || (file != 1 && file != 2))
        return -1;
    QFile* const current = file == 1 ? pLogF1 : pLogF2;
    QFile* const other = file == 1 ? pLogF2 : pLogF1;
    const int otherNo = 3 - file;
    int result = 0;
    const qint64 size = current->size();
    m_nCountChange = recordCount(size);
    current->close();
    if (m_nCountChange < kRecordsPerFile) {
        if (!openForRecords(current)) {
            openError(file);
            return m_nChangeResult = -1;
        }
    } else {
        if (!openReadWrite(current)) {
            openError(file);
            return m_nChangeResult = -1;
        }
        if (!writeHeader(current, "0\n"))
            headerError(file);
        current->close();
        other->close();
        other->remove();
        if (!openForRecords(other)) {
            openError(otherNo);
            return m_nChangeResult = -1;
        }
        result = 1;
    }
    cDebug(31, "ChangeLogFile Fnc. LostTime - %lld ms \r\n", m_ChangeTimer.elapsed());
    return m_nChangeResult = result;
}

int CLog::SaveEVTCntFile() {
    if (m_nEvtFileNum <= 0 || bACC)
        return -1;
    if (QFile::exists(boardroot::path(QLatin1String(kEventCountFile))))
        return 1;
    return cardfile::writeWhole(QLatin1String(kEventCountFile), QByteArray::number(m_nEvtFileNum)) ? 0 : -1;
}

void CLog::SavePoweroffLogFile(const char* reason) {
    QFile file(boardroot::path(QLatin1String("/mnt/extsd/") + QString::fromLatin1(reason)));
    if (!cardpath::open(&file, QIODevice::WriteOnly | QIODevice::Append)) {
        cDebug(31, "SavePoweroffLogFile = Open Error !!");
        return;
    }
    const qint64 length = qint64(qstrlen(reason));
    const bool written = file.write(reason, length) == length && file.flush();
    file.close();
    if (!written) {
        cDebug(31, "SavePoweroffLogFile = Write Error !!");
        return;
    }
    cDebug(31, "SavePoweroffLogFile = File Created.. !!");
}
