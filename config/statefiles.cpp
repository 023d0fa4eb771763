// The two small state files beside the setup file: the preview layout and the
// parking time already spent before a watchdog restart.
#include "config/settinginfo.h"

#include "base/boardroot.h"
#include "base/trace.h"
#include "config/cardfile.h"
#include "config/cardpath.h"

#include <QFile>
#include <QtDebug>

namespace {
const char* const kScreenModeFile = "/mnt/extsd/SCRMODE";
const char* const kElapsedTimeFile = "/mnt/extsd/ElapsedTime";
} // namespace

void CSettingInfo::LoadScreenMode() {
    // Read-write so that a fresh card gets an empty file, which reads as layout 0.
    QFile file(boardroot::path(QLatin1String(kScreenModeFile)));
    if (!cardpath::open(&file, QIODevice::ReadWrite | QIODevice::Text)) {
        qWarning("LoadScreenMode() Open error");
        return;
    }
    m_nPIPmode = cardfile::toDecimal(QString::fromLatin1(file.readLine(64)));
    cDebug(32, "Init m_nScreenMode -- %d", m_nPIPmode);
    file.close();
}

void CSettingInfo::WriteScreenMode() {
    if (!cardfile::writeWhole(QLatin1String(kScreenModeFile), QByteArray::number(m_nPIPmode)))
        cDebug(31, "WriteScreenMode() Open error");
}

void CSettingInfo::SaveElapsedTimeForParking(qint64 parkingClockMSec) {
    const int spent = m_nParkingElapsed + int(parkingClockMSec);
    if (!cardfile::writeWhole(QLatin1String(kElapsedTimeFile), QByteArray::number(spent))) {
        cDebug(31, "SaveElapsedTimeForParking() Open error");
        return;
    }
    m_nParkingElapsed = spent;
    cDebug(32, "Save Elaped Time for Parking         : %d", m_nParkingElapsed);
}

bool CSettingInfo::LoadElapsedTimeForParking() {
    const QString line = cardfile::readFirstLine(QLatin1String(kElapsedTimeFile));
    if (line.isNull()) {
        cDebug(31, "LoadElapsedTimeForParking() Open error");
        return false;
    }
    m_nParkingElapsed = cardfile::toDecimal(line);
    cDebug(32, "Elaped Time for Parking         : %d", m_nParkingElapsed);
    return true;
}
