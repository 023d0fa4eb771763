// The setup file /mnt/extsd/setup.cfg with its backup, and the firmware's
// version file.
#include "config/settinginfo.h"

#include "base/boardroot.h"
#include "base/polledword.h"
#include "base/trace.h"
#include "config/cardfile.h"
#include "config/cardpath.h"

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

// The values the screens can choose for each numeric setting, and its
// default ("Car Battery Volt" is measured, never chosen, and not held here).
struct SettingChoices {
    int line, least, most, fallback;
};
const SettingChoices kSettingChoices[] = {
    {CSettingInfo::LINE_ACC_TRIGGER_LEVEL, 0, 6, 3}, {CSettingInfo::LINE_VIDEO_QUALITY, 0, 2, 2},
    {CSettingInfo::LINE_REC_AUDIO, 0, 1, 1},         {CSettingInfo::LINE_SPK_VOLUME, 0, 5, 5},
    {CSettingInfo::LINE_VIDEO_CHANNEL, 1, 2, 2},     {CSettingInfo::LINE_CUTOFF_VOLT, 0, 6, 3},
    {CSettingInfo::LINE_POWER_OFF_TIMER, 1, 4, 2},   {CSettingInfo::LINE_SD_ALLOCATION, 0, 1, 0},
    {CSettingInfo::LINE_LCD_OFF_TIME, 0, 3, 0},      {CSettingInfo::LINE_LDWS, 0, 3, 0},
    {CSettingInfo::LINE_FCWS, 0, 1, 0},              {CSettingInfo::LINE_FVSA, 0, 1, 0},
    {CSettingInfo::LINE_ADAS_SENSITIVITY, 0, 3, 0},  {CSettingInfo::LINE_NIGHT_VISION, 0, 1, 0},
    {CSettingInfo::LINE_PARKING_RECORD, 0, 1, 1},
};

enum class SetupRead { Read, Missing, Unreadable };

// Every line of a setup file without its line end (LF, CR LF, CR CR LF). Latin-1
// keeps every byte of a hand-edited line so that it is written back unchanged.
SetupRead readSetupLines(const QString& systemPath, QStringList* lines) {
    QFile file(boardroot::path(systemPath));
    if (!file.exists())
        return SetupRead::Missing;
    if (!cardpath::open(&file, QIODevice::ReadOnly | QIODevice::Text))
        return SetupRead::Unreadable;
    while (!file.atEnd()) {
        QByteArray raw = file.readLine();
        if (raw.endsWith('\n'))
            raw.chop(1);
        // Every carriage return before the line feed (an editor's CR CR LF
        // too): the line written back ends in LF and reads the same.
        while (raw.endsWith('\r'))
            raw.chop(1);
        lines->append(QString::fromLatin1(raw.constData(), raw.size())); // NUL bytes too
    }
    return SetupRead::Read;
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
        polledWrite(m_nCarBatteryVolt, number);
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
    // Both files are replaced whole, so a power cut or a full card while
    // writing leaves the previous setup file (and its backup) as they were.
    if (!cardfile::writeWhole(m_strSetupFile, bytes)) {
        cDebug(31, "SaveAlltoFile() Open error");
        return;
    }
    if (!cardfile::writeWhole(QLatin1String(kBackupFile), bytes))
        cDebug(31, "SaveAlltoFile() Backup error");
}

bool CSettingInfo::LoadFileSetup() {
    cDebug(31, "LoadFileSetup()");
    QStringList lines;
    switch (readSetupLines(m_strSetupFile, &lines)) {
    case SetupRead::Missing:
        return false;
    case SetupRead::Unreadable:
        qWarning("CheckInfoFile(Load) Open error");
        return false;
    case SetupRead::Read:
        break;
    }
    // A file cut short (a card pulled or full while it was written by an
    // older firmware) would set every missing setting to 0: not obeyed.
    if (lines.size() < SETUP_LINE_COUNT) {
        cDebug(31, "LoadFileSetup() damaged setup file: %d of %d lines", int(lines.size()), SETUP_LINE_COUNT);
        return false;
    }
    applySetupLines(lines);
    cDebug(32, "=============LoadFileSetup()=========");
    for (const QString& line : qAsConst(m_SetupLines))
        cDebug(32, "%s", line.toLatin1().constData());
    cDebug(32, "=====================================");
    return true;
}

void CSettingInfo::applySetupLines(const QStringList& lines) {
    // A card put back (or another card) is read anew: its lines replace
    // the ones in memory, never add to them.
    m_SetupLines.clear();
    for (int i = 0; i < lines.size(); ++i) {
        if (i < SETUP_LINE_COUNT)
            setFieldFromLine(i, setupLineValue(lines.at(i)));
        m_SetupLines.append(lines.at(i));
    }
    m_bLinesCorrected = keepToChoices();
}

bool CSettingInfo::keepToChoices() {
    bool corrected = false;
    for (const SettingChoices& c : kSettingChoices) {
        if (c.line >= m_SetupLines.size())
            continue; // a short file is not loaded at all
        bool number = false;
        const int value = setupLineValue(m_SetupLines.value(c.line)).trimmed().toInt(&number, 10);
        if (number && value >= c.least && value <= c.most)
            continue;
        const QString line = SetupLineLabel(c.line) + QLatin1String(": ") + QString::number(c.fallback);
        cDebug(31, "LoadFileSetup() \"%s\" is not one of %d to %d: \"%s\"",
               qPrintable(m_SetupLines.value(c.line)), c.least, c.most, qPrintable(line));
        setFieldFromLine(c.line, QString::number(c.fallback));
        m_SetupLines[c.line] = line;
        corrected = true;
    }
    return corrected;
}

bool CSettingInfo::loadBackupSetup() {
    QStringList lines;
    if (readSetupLines(QLatin1String(kBackupFile), &lines) != SetupRead::Read ||
        lines.size() < SETUP_LINE_COUNT)
        return false;
    applySetupLines(lines);
    return true;
}

void CSettingInfo::InitLoadSetupFile() {
    LoadScreenMode();
    cDebug(32, "=============InitLoadSetupFile=========");
    m_strSetupFile = QStringLiteral("/mnt/extsd/setup.cfg");
    if (LoadFileSetup()) {
        if (m_bLinesCorrected)
            SaveAlltoFile();
        return;
    }
    // A setup file that is there but damaged is repaired from its backup when
    // the backup is whole, else from the defaults; both files are written back.
    if (QFile::exists(boardroot::path(m_strSetupFile)) && loadBackupSetup()) {
        cDebug(31, "InitLoadSetupFile() setup file repaired from the backup");
    } else {
        LoadDefaultSetup();
    }
    SaveAlltoFile();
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
