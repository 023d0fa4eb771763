/*
 * Watches temperature, supply voltage, parking time and ignition, and carries out the shutdown,
 * reboot or recording change that follows. A cause of power-off ends in the signal EmergencyCall,
 * connected to EmergencyProcedure(), where the level decides what is stopped and whether the
 * supply is released or a reboot is queued. g_SystemFn.bSystemDestory makes the automatic causes
 * one-way: the first sets it and the others then return. m_bPowerOffBegun does the same for user
 * requests. Ignition changes go through ChangeAccMode(), which also cancels pending timers when
 * the ignition comes on. The waits block the calling thread, its event loop included.
 */
#include "board/workingprocedures.h"

#include "base/boardroot.h"
#include "base/polledword.h"
#include "base/trace.h"
#include "board/system.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"

#include <QApplication>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace {

const char* const kElapsedTimeFile = "/mnt/extsd/ElapsedTime";
// Reads 1 while the ignition is off.
const char* const kAccNotOnGpio = "/sys/class/gpio/gpio200/value";

constexpr int kHighTempLimit = 105;
constexpr int kCoolTemp = 65;
constexpr int kCoolReadings = 60;
constexpr int kLowBattReadings = 5;
// Below the cut-off voltage minus this margin the supply counts as low.
constexpr int kBandCentiVolt = 20;

// Voltages are compared in hundredths of a volt: the averaged reading and
// the table entries are floats, and an edge such as 11.70 V against
// 11.9 V - 0.2 V must not depend on how either rounds in binary.
int centiVolt(float volt) {
    return int(std::lround(double(volt) * 100.0));
}

void stopTimer(QTimer* timer) {
    if (timer->isActive())
        timer->stop();
}

} // namespace

CWorkingProcedures::CWorkingProcedures(QObject* parent)
    : QObject(parent), pPowerOffTimer(new QTimer(this)), bHighTempArmed(false), bHighTempOff(false),
      bLowBattArmed(false), nLowBattCount(0), pLowBattTimer(new QTimer(this)),
      pHighTempTimer(new QTimer(this)), m_nHighTempMs(60000), m_nLowBattMs(300000), m_nNoticeWaitMs(3000),
      m_nLevel4SleepMs(1500), m_nCoolPollMs(1000), m_nPopupMs(2500), m_nRearCheckMs(5000),
      m_bPowerOffBegun(false) {
    // The timers repeat unless stopped, so each of these handlers stops its own timer before
    // anything else.
    connect(pPowerOffTimer, &QTimer::timeout, this, &CWorkingProcedures::PowerOff);
    connect(pLowBattTimer, &QTimer::timeout, this, &CWorkingProcedures::CheckLowBatt);
    connect(pHighTempTimer, &QTimer::timeout, this, &CWorkingProcedures::CheckHighTemp);
    // An emit from this object's own thread runs the level directly, so the emitter goes on only
    // after EmergencyProcedure() has returned.
    connect(this, &CWorkingProcedures::EmergencyCall, this, &CWorkingProcedures::EmergencyProcedure);
}

CWorkingProcedures::~CWorkingProcedures() = default;

float CWorkingProcedures::CutOffVoltage(int carBatteryVolt, int level) {
    // Levels outside 0 to 6 are clamped to the nearest end. A carBatteryVolt of 1 means a 24 V
    // system; any other value gets the 12 V table.
    if (level < 0)
        level = 0;
    if (level > 6)
        level = 6;
    return carBatteryVolt == 1 ? V24Table[level] : V12Table[level];
}

float CWorkingProcedures::HardLimitVoltage(int carBatteryVolt) {
    return carBatteryVolt == 1 ? 22.0f : 8.5f;
}

int CWorkingProcedures::ReadTemperature() {
    return m_ReadTemperature ? m_ReadTemperature() : g_SystemFn.GetTemperature();
}

void CWorkingProcedures::BlockingWait(int ms) {
    // Zero or less means no wait; a negative value cast to unsigned long would become a very long
    // sleep.
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

// ---------------------------------------------------------------------------
// Over-temperature

void CWorkingProcedures::HighTemperature(int temperature) {
    // 104 disarms and 105 arms. One reading below the limit cancels the whole countdown, so the
    // heat has to last m_nHighTempMs, 60 s by default.
    if (temperature < kHighTempLimit) {
        bHighTempArmed = false;
        stopTimer(pHighTempTimer);
        return;
    }
    // Further hot readings must not restart the timer, or it would not run out while they keep
    // coming.
    if (bHighTempArmed)
        return;
    bHighTempArmed = true;
    if (!g_SystemFn.bSystemDestory)
        pHighTempTimer->start(m_nHighTempMs);
}

void CWorkingProcedures::CheckHighTemp() {
    pHighTempTimer->stop();
    if (g_SystemFn.bSystemDestory)
        return;
    m_bPowerOffBegun = true;
    cDebug(31, "High Temperature Power off");
    g_Log.SaveEVTCntFile();
    g_Log.SaveLogFile("POFF1 ");
    g_Log.SavePoweroffLogFile("POFF1");
    g_SystemFn.bSystemDestory = true;
    // Set before the signal, because EmergencyProcedure() reads it to decide whether to wait for
    // cooling.
    bHighTempOff = true;
    emit adcoff();
    g_SystemFn.SetSendMessage(QStringLiteral("HIGH-TEMP"));
    BlockingWait(m_nNoticeWaitMs);
    emit EmergencyCall(EMR_LEVEL_3_NoSound);
}

// ---------------------------------------------------------------------------
// Supply voltage

void CWorkingProcedures::LowBattStep(float voltage) {
    const int v = centiVolt(voltage);
    const int level = g_SettingInfo.m_nCutOffVolt;
    const int system = polledRead(g_SettingInfo.m_nCarBatteryVolt);
    // With a table entry of 11.9 V the limit is 1190 - 20 = 1170: 11.70 V is not low, 11.69 V is.
    if (v < centiVolt(CutOffVoltage(system, level)) - kBandCentiVolt) {
        // The countdown starts only with the ignition off, and once armed it is not restarted by
        // further low readings.
        if (!bLowBattArmed && !g_Log.bACC) {
            cDebug(32, "Low Battery Timer Start");
            bLowBattArmed = true;
            if (!g_SystemFn.bSystemDestory)
                pLowBattTimer->start(m_nLowBattMs);
        }
        // The hard limit applies with the ignition on too and does not wait for the timer: on a 12
        // V system the fifth reading of 8.49 V or less cuts off. A reading between the two limits
        // leaves the count as it is; leaving the low band clears it.
        if (v < centiVolt(HardLimitVoltage(system))) {
            ++nLowBattCount;
            if (nLowBattCount >= kLowBattReadings)
                CheckLowBatt();
        }
        return;
    }
    nLowBattCount = 0;
    bLowBattArmed = false;
    if (pLowBattTimer->isActive()) {
        cDebug(32, "Low Battery Timer Stop");
        pLowBattTimer->stop();
    }
}

void CWorkingProcedures::CheckLowBatt() {
    pLowBattTimer->stop();
    if (g_SystemFn.bSystemDestory)
        return;
    m_bPowerOffBegun = true;
    g_Log.SaveLogFile("POFF8 ");
    g_Log.SavePoweroffLogFile("POFF8");
    g_SystemFn.bSystemDestory = true;
    emit adcoff();
    g_SystemFn.SetSendMessage(QStringLiteral("BATT-CUTOFF"));
    cDebug(31, "Low Battery Power off");
    g_Log.SaveEVTCntFile();
    bLowBattArmed = false;
    BlockingWait(m_nNoticeWaitMs);
    emit EmergencyCall(EMR_LEVEL_3_NoSound);
}

// ---------------------------------------------------------------------------
// Parking timer and user power-off

void CWorkingProcedures::PowerOff() {
    pPowerOffTimer->stop();
    if (g_SystemFn.bSystemDestory || g_Log.bACC)
        return;
    m_bPowerOffBegun = true;
    cDebug(30, "POFF9 ");
    g_Log.SaveLogFile("POFF9 ");
    g_SystemFn.bSystemDestory = true;
    emit adcoff();
    g_SystemFn.SetSendMessage(QStringLiteral("TIMEOUT-CUTOFF"));
    BlockingWait(m_nNoticeWaitMs);
    emit EmergencyCall(EMR_LEVEL_3_NoSound);
}

void CWorkingProcedures::UserControl(int mode) {
    if (mode != 1)
        return;
    // The callers set bSystemDestory before asking, so the one-way switch
    // cannot tell a repeat; a second request (a long press followed by the
    // launcher's shutdown order) must not run the level again.
    if (m_bPowerOffBegun)
        return;
    // The automatic causes set this flag too, so a user request that comes after one of them does
    // nothing.
    m_bPowerOffBegun = true;
    cDebug(32, "UserControl = %d", int(g_Log.bACC));
    BlockingWait(m_nNoticeWaitMs);
    emit EmergencyCall(EMR_LEVEL_2);
}

// ---------------------------------------------------------------------------
// Ignition

void CWorkingProcedures::ChangeAccMode() {
    if (g_Log.bACC == g_Log.bSavedACC) {
        cDebug(32, "ChangeAccMode bSavedACC= %d, bacc = %d", int(g_Log.bSavedACC), int(g_Log.bACC));
        return;
    }
    cDebug(32, "ChangeAccMode = %d", int(g_Log.bACC));
    if (g_Log.bACC) {
        cDebug(30, "POFF10");
        g_Log.SaveLogFile("POFF10");
        QFile::remove(boardroot::path(QLatin1String(kElapsedTimeFile)));
        // Driving time is not parking time.
        g_SettingInfo.m_nParkingElapsed = 0;
        g_Quenor.m_ParkingElapsed.invalidate();
        stopTimer(pPowerOffTimer);
        stopTimer(pLowBattTimer);
        stopTimer(pHighTempTimer);
        // The stopped timers start again from nothing: a board still hot or
        // a supply still low must arm them anew on its next reading.
        bHighTempArmed = false;
        bLowBattArmed = false;
        nLowBattCount = 0;

        cDebug(32, "Start!!! - g_Log.m_nEvtFileNum (%d) ", g_Log.m_nEvtFileNum);
        // Only the sound and the popup depend on the event count; recording starts the same way in
        // both cases.
        if (g_Log.m_nEvtFileNum <= 0) {
            cDebug(32, "StartRec!!!");
            g_SystemFn.PlaySound(61, true);
            ShowAccPopup(2, 8, 3, false);
        } else {
            g_SystemFn.PlaySound(98, true);
            ShowAccPopup(1, 1, 9, false);
        }
        cDebug(32, "END!!!");
        g_Quenor.SetEnableMotionDetect(false);
        g_Quenor.StopRecord();
        emit AccOn();
        g_SystemFn.SetGPIO(GPIO_ACC_OUT, true);
        g_Quenor.StartRecordAndPreview();
        g_SystemFn.SetBackLight(true);
        polledWrite(g_ShData.bScreenStopRec, false);
        // The rear camera is judged after the delay, 5 s by default, from the flag that
        // CheckDetach() updates. As this object is the receiver, the call is dropped if it is
        // destroyed first.
        QTimer::singleShot(m_nRearCheckMs, this, &CWorkingProcedures::CheckRearCam);
        if (g_SettingInfo.m_bNightVision)
            g_Quenor.SetNightVision(false);
        g_Quenor.SetAdasEnabled(true);
    } else {
        cDebug(30, "POFF12");
        g_Log.SaveLogFile("POFF12");
        // The parking clock runs exactly while parked.
        g_Quenor.m_ParkingElapsed.start();
        g_SystemFn.PlaySound(62, true);
        ShowAccPopup(2, 22, 9, true);
        g_Quenor.StopRecord();
    }
    // Stored last, so handlers that run during the change still find the previous state in
    // bSavedACC.
    g_Log.bSavedACC = g_Log.bACC;
}

void CWorkingProcedures::ShowAccPopup(int screen, int message, int icon, bool stopOnClose) {
    emit AccPopupAsked(screen, message, icon, m_nPopupMs, stopOnClose);
}

void CWorkingProcedures::StopRecClose() {
    emit EmergencyCall(EMR_LEVEL_3_Reboot);
}

void CWorkingProcedures::CheckRearCam() {
    if (g_SettingInfo.m_nVideo_Channel == 2 && !g_SystemFn.bAttachedRear)
        g_SystemFn.PlaySound(94, true);
}

// ---------------------------------------------------------------------------
// Emergency levels

void CWorkingProcedures::EmergencyProcedure(int nType) {
    cDebug(32, "EmergencyProcedure = %d", nType);
    switch (nType) {
    case EMR_LEVEL_1:
        // Recording and the rear camera go, but the supply hold line is not touched, so the board
        // keeps running.
        g_SystemFn.SetGPIO(GPIO_ACC_OUT, false);
        g_Quenor.StopRecordAndPreview();
        g_Quenor.DestoryQuenor();
        g_SystemFn.SetBlinkLED(false, false, 0, false, false, 0);
        g_SystemFn.SetGPIO(GPIO_REAR_CAM_PWR, false);
        break;
    case EMR_LEVEL_2:
        g_Quenor.StopPlayer();
        g_Quenor.StopRecordAndPreview();
        g_SystemFn.SetSpkVolume(0);
        g_Quenor.DestoryQuenor();
        g_SystemFn.SetMouseLock(true);
        g_SystemFn.SetBlinkLED(false, false, 0, false, false, 0);
        g_SystemFn.SetGPIO(GPIO_REAR_CAM_PWR, false);
        if (g_SettingInfo.m_bParkingRecord)
            g_SystemFn.SetGPIO(GPIO_CPU_DC_EN_HOLD1, false);
        cDebug(32, "[App]EMR_LEVEL_2 - GPIO_CPU_DC_EN_HOLD1 false!!");
        QApplication::closeAllWindows();
        break;
    case EMR_LEVEL_3_Reboot:
        g_SystemFn.SetBackLight(false);
        g_Quenor.StopRecordAndPreview();
        g_Quenor.DestoryQuenor();
        // With parking recording a reboot follows in any case. Otherwise the ignition decides: off
        // releases the supply, on reboots, since releasing the hold line would not cut the power
        // then. SetReboot() comes last because GPIO and backlight calls are ignored after it.
        if (g_SettingInfo.m_bParkingRecord) {
            cDebug(32, "[App]EMR_LEVEL_3_Reboot - reboot");
            g_SystemFn.SetReboot();
        } else if (g_SystemFn.GetGPIO(QLatin1String(kAccNotOnGpio)) != 0) {
            g_SystemFn.SetGPIO(GPIO_CPU_DC_EN_HOLD1, false);
            cDebug(32, "[App]EMR_LEVEL_3_Reboot - GPIO_CPU_DC_EN_HOLD1 false!!");
        } else {
            cDebug(32, "GPIO_CPU_ACC_nON Reboot!!");
            g_SystemFn.SetReboot();
        }
        break;
    case EMR_LEVEL_3_NoSound:
        g_Quenor.StopRecordAndPreview();
        g_SystemFn.SetBlinkLED(false, false, 0, false, false, 0);
        // The pause lies between stopping the recording and releasing the supply, 1.5 s by
        // default.
        BlockingWait(m_nLevel4SleepMs);
        g_SystemFn.SetBackLight(false);
        g_SystemFn.SetGPIO(GPIO_CPU_DC_EN_HOLD1, false);
        cDebug(32, "[App]EMR_LEVEL_3_NoSound - GPIO_CPU_DC_EN_HOLD1 false!!");
        cDebug(32, "EMR_LEVEL_3_NoSound");
        if (bHighTempOff)
            WaitForCooling();
        break;
    default:
        break;
    }
}

// Where the board is still powered (the ignition is on), it waits here with
// recording stopped and the screen dark until it has been at or below the
// limit for a minute, and then starts again.
void CWorkingProcedures::WaitForCooling() {
    // Counts readings in a row: 65 is cool, 66 starts over at 0. With 60 readings 1000 ms apart,
    // the reboot is at least a minute away.
    int cool = 0;
    for (;;) {
        BlockingWait(m_nCoolPollMs);
        if (ReadTemperature() > kCoolTemp)
            cool = 0;
        else
            ++cool;
        if (cool >= kCoolReadings) {
            cDebug(32, "[App] Normal Temp reboot!!");
            // SetReboot() only queues the command behind a timer on the application's thread.
            // While this loop runs on that thread no timer can fire, so the return below is what
            // lets the reboot happen.
            g_SystemFn.SetReboot();
            // The reboot ends the process on the board; nothing is left to do.
            return;
        }
    }
}
