/*
 * Puts the settings back to their defaults, renders them as the nineteen setup lines, and works
 * out how much parking time is left. Both public reset calls go through one routine that sets the
 * fields first and then rebuilds the lines from them. The product and version texts are copied
 * from the strings LoadVersion fills, so that has to run before a reset for them to appear.
 * Nothing here writes to the card; SaveAlltoFile does that from the rebuilt lines.
 */
#include "config/settinginfo.h"

#include "base/polledword.h"
#include "base/trace.h"

const float V12Table[7] = {11.0f, 11.5f, 11.7f, 11.9f, 12.1f, 12.3f, 12.5f};
const float V24Table[7] = {22.0f, 23.5f, 23.7f, 23.9f, 24.1f, 24.3f, 24.5f};
const int CutoffTime[4] = {6, 12, 24, 48};
const int g_AdasSpeedSetting[3] = {60, 80, 100};

namespace {

// Order must follow SetupLine, because loading goes by line position and not by label. A label
// must not contain a colon, since the value is found by splitting the line there.
const char* const kSetupLabels[CSettingInfo::SETUP_LINE_COUNT] = {
    "Product Name            ", "H/W Version             ", "S/W Version             ",
    "Acc Trigger Level       ", "REC Video Qulity        ", "REC Audio Enable        ",
    "SPK Vol                 ", "Video Channels          ", "Car Battery Volt        ",
    "Battery CutOff Volt     ", "Power Off Timer         ", "SD Allocation           ",
    "LCD Off Time            ", "LDWS Set On             ", "FCWS Set On             ",
    "FVSA Set On             ", "Sensitivity_ADAS        ", "Night Vision OnOff      ",
    "Parking Record          ",
};

// The hours of CutoffTime in milliseconds, in the same order: 6 h is 21600000. The two tables must
// change together.
const int kPowerOffMSec[4] = {21600000, 43200000, 86400000, 172800000};

} // namespace

CSettingInfo::CSettingInfo()
    : m_nAccTriggerLevel(0), m_nVideoQuality(0), m_nRecAudio(0), m_nSpkVolume(0), m_nVideo_Channel(0),
      m_nCarBatteryVolt(0), m_nCutOffVolt(0), m_nPowerOffTimer(0), m_nLCDOffTime(0), m_nSDAllocation(0),
      m_nADASSensitivity(0), m_nADASLaneAlram(0), m_bFCWS(false), m_bFVSA(false), m_bNightVision(false),
      m_bParkingRecord(false), m_bADASFileLoaded(false), m_nPIPmode(2), m_nParkingElapsed(0) {}

QString CSettingInfo::SetupLineLabel(int index) {
    if (index < 0 || index >= SETUP_LINE_COUNT)
        return QString();
    return QLatin1String(kSetupLabels[index]);
}

// These values match the fallbacks in kSettingChoices, so a reset and a corrected line agree;
// change both together.
void CSettingInfo::restoreDefaults(bool keepSDAllocation) {
    m_strProductName = m_strVerProduct.trimmed();
    m_strHWVersion = m_strVerHW.trimmed();
    m_strSWVersion = m_strVerSW.trimmed();
    m_nAccTriggerLevel = 3;
    m_nVideoQuality = 2;
    m_nRecAudio = 1;
    m_nSpkVolume = 5;
    m_nVideo_Channel = 2;
    polledWrite(m_nCarBatteryVolt, 0);
    m_nCutOffVolt = 3;
    m_nPowerOffTimer = 2;
    m_nLCDOffTime = 0;
    if (!keepSDAllocation)
        m_nSDAllocation = 0;
    m_nADASSensitivity = 0;
    m_nADASLaneAlram = 0;
    m_bFCWS = false;
    m_bFVSA = false;
    m_bNightVision = false;
    m_bParkingRecord = true;
    rebuildSetupLines();
}

void CSettingInfo::rebuildSetupLines() {
    const QString texts[3] = {m_strProductName, m_strHWVersion, m_strSWVersion};
    // Indexed by SetupLine. The first three zeros only fill the places of the text lines and are
    // not printed.
    const int numbers[SETUP_LINE_COUNT] = {0,
                                           0,
                                           0,
                                           m_nAccTriggerLevel,
                                           m_nVideoQuality,
                                           m_nRecAudio,
                                           m_nSpkVolume,
                                           m_nVideo_Channel,
                                           polledRead(m_nCarBatteryVolt),
                                           m_nCutOffVolt,
                                           m_nPowerOffTimer,
                                           m_nSDAllocation,
                                           m_nLCDOffTime,
                                           m_nADASLaneAlram,
                                           m_bFCWS ? 1 : 0,
                                           m_bFVSA ? 1 : 0,
                                           m_nADASSensitivity,
                                           m_bNightVision ? 1 : 0,
                                           m_bParkingRecord ? 1 : 0};
    m_SetupLines.clear();
    for (int i = 0; i < SETUP_LINE_COUNT; ++i) {
        const QString value = i < 3 ? texts[i] : QString::number(numbers[i]);
        // Level 3 at index 3 gives "Acc Trigger Level       : 3". The blank after the colon is
        // needed, as the reader drops one character there.
        m_SetupLines.append(SetupLineLabel(i) + QLatin1String(": ") + value);
    }
}

void CSettingInfo::LoadDefaultSetup() {
    restoreDefaults(false);
}

void CSettingInfo::InitializeSetup() {
    // The SD allocation survives this reset, unlike in LoadDefaultSetup.
    restoreDefaults(true);
    if (m_fnApplyToBoard)
        m_fnApplyToBoard(*this);
}

// Reads the saved time from the card on each call, counting it as 0 if unreadable. With timer 2,
// 3600000 saved and 600000 on the clock, 43200000 leaves 39000000. The result goes negative once
// the time is exceeded.
int CSettingInfo::GetTimerMSec(qint64 parkingClockMSec) {
    if (!LoadElapsedTimeForParking())
        m_nParkingElapsed = 0;
    const int p = m_nPowerOffTimer;
    // A timer value outside 1 to 4 gives no parking time at all.
    const int total = (p >= 1 && p <= 4) ? kPowerOffMSec[p - 1] : 0;
    const int left = int(total - m_nParkingElapsed - parkingClockMSec);
    cDebug(32, " nCalData       : %d", left);
    return left;
}
