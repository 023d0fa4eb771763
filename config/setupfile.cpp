// The setup file /mnt/extsd/setup.cfg with its backup, and the firmware's
// version file.
#include "config/settinginfo.h"

#include "app/boardroot.h"
#include "app/trace.h"
#include "config/cardfile.h"

#include <QFile>
#include <QStringList>
#include <QtDebug>

namespace {

const char* const kBackupFile = "/mnt/extsd/setup_bak.cfg";
const char* const kVersionFile = "/system/app/Version";

// The value of a setup line: the text between the first and the second colon
// without its first character (the blank after the colon).
QString setupLineValue(const QString& line) {
    const QStringList parts = line.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    return parts.size() > 1 ? parts.at(1).mid(1) : QString();
}

// The value of a version line: the text between the first and the second '='.
QString versionLineValue(const QString& line) {
    const QStringList parts = line.split(QLatin1Char('='), Qt::KeepEmptyParts);
    return parts.size() > 1 ? parts.at(1) : QString();
}

} // namespace

void CSettingInfo::setFieldFromLine(int index, const QString& value) {
    const int number = cardfile::toDecimal(value);
    switch (index) {
    case LINE_PRODUCT_NAME:
        m_strProductName = value;
        break;
    case LINE_HW_VERSION:
        m_strHWVersion = value;
        break;
    case LINE_SW_VERSION:
        m_strSWVersion = value;
        break;
    case LINE_ACC_TRIGGER_LEVEL:
        m_nAccTriggerLevel = number;
        break;
    case LINE_VIDEO_QUALITY:
        m_nVideoQuality = number;
        break;
    case LINE_REC_AUDIO:
        m_nRecAudio = number;
        break;
    case LINE_SPK_VOLUME:
        m_nSpkVolume = number;
        break;
    case LINE_VIDEO_CHANNEL:
        m_nVideo_Channel = number;
        break;
    case LINE_CAR_BATTERY_VOLT:
        m_nCarBatteryVolt = number;
        break;
    case LINE_CUTOFF_VOLT:
        m_nCutOffVolt = number;
        break;
    case LINE_POWER_OFF_TIMER:
        m_nPowerOffTimer = number;
        break;
    case LINE_SD_ALLOCATION:
        m_nSDAllocation = number;
        break;
    case LINE_LCD_OFF_TIME:
        m_nLCDOffTime = number;
        break;
    case LINE_LDWS:
        m_nADASLaneAlram = number;
        break;
    case LINE_FCWS:
        m_bFCWS = number != 0;
        break;
    case LINE_FVSA:
        m_bFVSA = number != 0;
        break;
    case LINE_ADAS_SENSITIVITY:
        m_nADASSensitivity = number;
        break;
    case LINE_NIGHT_VISION:
        m_bNightVision = number != 0;
        break;
    case LINE_PARKING_RECORD:
        m_bParkingRecord = number != 0;
        break;
    default:
        break;
    }
}

void CSettingInfo::SaveValue(int index, QString value) {
    if (index > 18 || index < 0)
        return;
    if (m_SetupLines.isEmpty()) {
        cDebug(31, "SaveValue - Empty List .. !!!");
        return;
    }
    if (index >= m_SetupLines.size())
        return;
    const QStringList parts = m_SetupLines.at(index).split(QLatin1Char(':'), Qt::KeepEmptyParts);
    QString valuePart = parts.size() > 1 ? parts.at(1) : QString();
    if (!valuePart.isEmpty())
        valuePart = valuePart.left(1) + value;
    const QString line = parts.at(0) + QLatin1Char(':') + valuePart;
    m_SetupLines[index] = line;
    cDebug(32, "%s", line.toLatin1().constData());
}

void CSettingInfo::SaveAlltoFile() {
    if (m_SetupLines.isEmpty()) {
        cDebug(31, "SaveAlltoFile - Empty List .. !!!");
        return;
    }
    QByteArray bytes;
    for (const QString& line : qAsConst(m_SetupLines)) {
        const QByteArray ascii = line.toLatin1();
        cDebug(31, "%s", ascii.constData());
        bytes += ascii;
        bytes += '\n';
    }
    // Both files are replaced whole, so a power cut while writing leaves the
    // previous setup file (and its backup) as they were.
    if (!cardfile::writeWhole(m_strSetupFile, bytes)) {
        cDebug(31, "SaveAlltoFile() Open error");
        return;
    }
    cardfile::writeWhole(QLatin1String(kBackupFile), bytes);
}

bool CSettingInfo::LoadFileSetup() {
    cDebug(31, "LoadFileSetup()");
    QFile file(boardroot::path(m_strSetupFile));
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning("CheckInfoFile(Load) Open error");
        return false;
    }
    // Latin-1 keeps every byte of a hand-edited line so that it is written back unchanged.
    for (int i = 0; !file.atEnd(); ++i) {
        QByteArray raw = file.readLine();
        if (raw.endsWith('\n'))
            raw.chop(1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromLatin1(raw);
        if (i < SETUP_LINE_COUNT)
            setFieldFromLine(i, setupLineValue(line));
        m_SetupLines.append(line);
    }
    file.close();
    cDebug(32, "=============LoadFileSetup()=========");
    for (const QString& line : qAsConst(m_SetupLines))
        cDebug(32, "%s", line.toLatin1().constData());
    cDebug(32, "=====================================");
    return true;
}

void CSettingInfo::InitLoadSetupFile() {
    LoadScreenMode();
    cDebug(32, "=============InitLoadSetupFile=========");
    m_strSetupFile = QStringLiteral("/mnt/extsd/setup.cfg");
    if (!LoadFileSetup()) {
        LoadDefaultSetup();
        SaveAlltoFile();
    }
}

void CSettingInfo::LoadVersion() {
    QFile file(boardroot::path(QLatin1String(kVersionFile)));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug("VersionFile() Open error");
        return;
    }
    QString* const targets[5] = {&m_strVerSW, &m_strVerRev, &m_strVerHW, &m_strVerProduct, &m_strVerExtra};
    for (int i = 0; !file.atEnd(); ++i) {
        const QString line = QString::fromLatin1(file.readLine());
        if (i >= 5)
            continue;
        const QString value = versionLineValue(line);
        *targets[i] = (i < 3 ? QLatin1String("V") + value : value).trimmed();
        cDebug(33, "%d-%s", i, targets[i]->toLatin1().constData());
    }
}
