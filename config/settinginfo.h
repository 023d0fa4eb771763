#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Cut-off voltages by the "Battery CutOff Volt" level 0 to 6.
extern const float V12Table[7];
extern const float V24Table[7];
// Parking power-off times in hours by the "Power Off Timer" value 1 to 4.
extern const int CutoffTime[4];
// Driver-assistance speed thresholds in km/h by "Sensitivity_ADAS" 1 to 3.
extern const int g_AdasSpeedSetting[3];

// The user settings of the whole system, kept side by side with the nineteen
// text lines of the setup file. A setting change updates the field and, through
// SaveValue, its line; the lines are what reaches the SD card.
class CSettingInfo {
public:
    // Line table indexes of the setup file.
    enum SetupLine {
        LINE_PRODUCT_NAME = 0,
        LINE_HW_VERSION,
        LINE_SW_VERSION,
        LINE_ACC_TRIGGER_LEVEL,
        LINE_VIDEO_QUALITY,
        LINE_REC_AUDIO,
        LINE_SPK_VOLUME,
        LINE_VIDEO_CHANNEL,
        LINE_CAR_BATTERY_VOLT,
        LINE_CUTOFF_VOLT,
        LINE_POWER_OFF_TIMER,
        LINE_SD_ALLOCATION,
        LINE_LCD_OFF_TIME,
        LINE_LDWS,
        LINE_FCWS,
        LINE_FVSA,
        LINE_ADAS_SENSITIVITY,
        LINE_NIGHT_VISION,
        LINE_PARKING_RECORD,
        SETUP_LINE_COUNT
    };

    CSettingInfo();

    // Defaults (settinginfo.cpp)
    void LoadDefaultSetup();
    void InitializeSetup();
    // What InitializeSetup then sets on the board from the settings (the
    // application's ApplySetupToBoard, given at its start); unset, nothing.
    std::function<void(const CSettingInfo&)> m_fnApplyToBoard;
    // parkingClockMSec: parked since the time on the card was last saved.
    int GetTimerMSec(qint64 parkingClockMSec = 0);

    // Setup file and version file (setupfile.cpp)
    void SaveValue(int index, QString value);
    void SaveAlltoFile();
    bool LoadFileSetup();
    void InitLoadSetupFile();
    void LoadVersion();

    // Screen-mode and parking-time files (statefiles.cpp)
    void LoadScreenMode();
    void WriteScreenMode();
    // Adds the milliseconds shown by the parking clock (the media controller's
    // m_ParkingElapsed) to the time already spent and writes the sum.
    void SaveElapsedTimeForParking(qint64 parkingClockMSec);
    bool LoadElapsedTimeForParking();

    // Driver-assistance and motion-detection tuning files on the card
    // (adas/tuningfiles.cpp); they fill g_ShData.
    bool LoadFileADASSetup();
    bool LoadFileMotionSetup();
    bool LoadFileMotionROISetup_On();
    bool LoadFileMotionROISetup_Off();

    // The label part of a setup line, padded to 24 characters ("Acc Trigger Level       ").
    static QString SetupLineLabel(int index);

    QString m_strSetupFile;
    QList<QString> m_SetupLines;
    QString m_strProductName;
    QString m_strHWVersion;
    QString m_strSWVersion;
    int m_nAccTriggerLevel;
    int m_nVideoQuality;
    int m_nRecAudio;
    int m_nSpkVolume;
    int m_nVideo_Channel;
    int m_nCarBatteryVolt;
    int m_nCutOffVolt;
    int m_nPowerOffTimer;
    int m_nLCDOffTime;
    int m_nSDAllocation;
    int m_nADASSensitivity;
    int m_nADASLaneAlram;
    bool m_bFCWS;
    bool m_bFVSA;
    bool m_bNightVision;
    bool m_bParkingRecord;
    bool m_bADASFileLoaded;
    int m_nPIPmode;
    int m_nParkingElapsed;
    QString m_strVerProduct;
    QString m_strVerExtra;
    QString m_strVerSW;
    QString m_strVerRev;
    QString m_strVerHW;

private:
    void restoreDefaults(bool keepSDAllocation);
    void rebuildSetupLines();
    void setFieldFromLine(int index, const QString& value);
    // Sets the fields from the lines, which replace m_SetupLines; a value
    // outside its setting's choices is put right (see keepToChoices).
    void applySetupLines(const QStringList& lines);
    // Every setting whose line holds no value of its choices (a hand-edited
    // or damaged file) gets its default, in the field and in the line, and
    // is traced; true when one did, so that the file is written back.
    bool keepToChoices();
    // Loads the backup when it is whole; false leaves everything unchanged.
    bool loadBackupSetup();

    // The last loaded lines had values put right that the card does not hold yet.
    bool m_bLinesCorrected = false;
};

extern CSettingInfo g_SettingInfo;
