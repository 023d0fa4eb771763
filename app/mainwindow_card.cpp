// The SD card taken out and put back while the application runs: recording
// stops and the live view says that there is no card; when the card is back
// the stored configuration is read from it again and recording starts by
// itself where the car's state asks for it.
#include "app/mainwindow.h"

#include "base/trace.h"
#include "board/system.h"
#include "board/workingprocedures.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "media/quenorctrl.h"
#include "media/shareddata.h"
#include "ui/popup.h"

namespace {

// "No SD card. Insert an SD card." with the card sign, without a button and
// without an end of its own: it stays until the card is back.
constexpr unsigned short kNoticeLayout = 1;
constexpr unsigned short kNoCardMessage = 13;
constexpr unsigned short kCardIcon = 5;
constexpr unsigned short kNoPageChange = 6;

} // namespace

void CMainWindow::CardRemoved() {
    g_Log.bRecordStopped = true;
    g_Quenor.SetAdasEnabled(false);
    g_EmergencyWorkProc.EmergencyProcedure(EMR_LEVEL_1);
    m_bCardRemoved = true;
    if (m_bPopupBlocked || g_SystemFn.bSystemDestory) {
        HideForShutdown();
        return;
    }
    if (!m_pNoCardPopup) {
        m_pNoCardPopup = new CPopup(this);
        m_pNoCardPopup->SetScreen(kNoticeLayout, kNoCardMessage, kCardIcon, kNoPageChange, 0);
    }
    m_pNoCardPopup->show();
    m_pNoCardPopup->raise();
}

void CMainWindow::CardInserted() {
    // Only a card that this run saw go: a report for the card in place
    // changes nothing.
    if (!m_bCardRemoved)
        return;
    m_bCardRemoved = false;
    if (m_pNoCardPopup)
        m_pNoCardPopup->close();
    if (g_SystemFn.bSystemDestory)
        return;

    ReloadCardSetup();
    const bool record = g_Log.bACC || g_SettingInfo.m_bParkingRecord;
    cDebug(32, "[App] card inserted, ACC %d, parking recording %d: %s", int(g_Log.bACC),
           int(g_SettingInfo.m_bParkingRecord), record ? "recording again" : "not recording");
    if (!record)
        return;
    g_SystemFn.SetGPIO(GPIO_ACC_OUT, g_Log.bACC);
    g_SystemFn.SetGPIO(GPIO_REAR_CAM_PWR, g_SettingInfo.m_nVideo_Channel == 2);
    // Another screen in front keeps recording stopped; the live view starts
    // it when it returns.
    if (g_ShData.bScreenStopRec)
        return;
    g_Log.bRecordStopped = false;
    g_SystemFn.PlaySound(61, true);
    g_Quenor.StartRecordAndPreview();
}

void CMainWindow::ReloadCardSetup() {
    // The card may be another one, or this one changed on a computer.
    g_Quenor.CardInserted();
    g_Log.CheckLogFile();
    g_SettingInfo.InitLoadSetupFile();
    g_SettingInfo.LoadFileMotionROISetup_On();
    g_SettingInfo.LoadFileMotionROISetup_Off();
    g_SettingInfo.LoadFileADASSetup();
    g_SettingInfo.LoadFileMotionSetup();
}
