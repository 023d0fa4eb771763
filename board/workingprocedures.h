#pragma once

#include <QObject>

#include <functional>

class QTimer;

// Emergency levels: the ordered shutdown sequences that end the run.
enum {
    EMR_LEVEL_1 = 1,         // storage removed: media down, LEDs and rear camera off
    EMR_LEVEL_2 = 2,         // user power-off
    EMR_LEVEL_3_Reboot = 3,  // ACC went off
    EMR_LEVEL_3_NoSound = 4, // cut-off, parking timer or over-temperature
};

// Power management: watches the averaged supply voltage and board
// temperature, runs the parking power-off timer, the user's power-off and the
// reaction to the ignition, and carries out the emergency levels that release
// the board's power-hold line or reboot. One instance, g_EmergencyWorkProc,
// living on the GUI thread; its timers run in the GUI event loop.
class CWorkingProcedures : public QObject {
    Q_OBJECT
public:
    explicit CWorkingProcedures(QObject* parent = nullptr);
    ~CWorkingProcedures() override;

    // Fed with every averaged reading of the ADC thread.
    void HighTemperature(int temperature);
    void LowBattStep(float voltage);
    // Mode 1: the user's power-off. Other modes do nothing.
    void UserControl(int mode);
    // Acts on a change of g_Log.bACC against g_Log.bSavedACC.
    void ChangeAccMode();

    // Cut-off voltage of the current level and system voltage, and the hard
    // limit below which readings count toward the immediate power-off.
    static float CutOffVoltage(int carBatteryVolt, int level);
    static float HardLimitVoltage(int carBatteryVolt);

    QTimer* pPowerOffTimer;
    bool bHighTempArmed;
    bool bHighTempOff;
    bool bLowBattArmed;
    int nLowBattCount;
    QTimer* pLowBattTimer;
    QTimer* pHighTempTimer;

    // Durations in milliseconds; tests shorten them.
    int m_nHighTempMs;    // over-temperature before power-off
    int m_nLowBattMs;     // parked below the cut-off band before power-off
    int m_nNoticeWaitMs;  // blocking wait after telling the launcher
    int m_nLevel4SleepMs; // pause before the backlight goes off at level 4
    int m_nCoolPollMs;    // reading interval of the cooling wait
    int m_nPopupMs;       // how long the ACC popups stay
    int m_nRearCheckMs;   // rear-camera check after ACC on
    // What the cooling wait reads; unset, the board's averaged temperature.
    std::function<int()> m_ReadTemperature;

public slots:
    void CheckHighTemp();
    void CheckLowBatt();
    void EmergencyProcedure(int nType);
    void PowerOff();
    void StopRecClose();
    void CheckRearCam();

signals:
    void EmergencyCall(int nType);
    void AccOn();
    void adcoff();
    // An ACC notice for the screen: layout, message and icon of the popup
    // and how long it stays; with stopOnClose its closing is to run
    // StopRecClose(). The application shows it (app/accpopups.h).
    void AccPopupAsked(int screen, int message, int icon, int msec, bool stopOnClose);

private:
    // Blocks the calling (GUI) thread for ms milliseconds.
    static void BlockingWait(int ms);
    // Level 4's wait for the board to cool down, ending in a reboot.
    void WaitForCooling();
    int ReadTemperature();
    // The ACC notices: layout, message and icon of the popup; with
    // stopOnClose its closing runs StopRecClose() (AccPopupAsked).
    void ShowAccPopup(int screen, int message, int icon, bool stopOnClose);

    // A power-off sequence of this object has begun.
    bool m_bPowerOffBegun;
};

extern CWorkingProcedures g_EmergencyWorkProc;
