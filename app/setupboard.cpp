#include "app/setupboard.h"

#include "board/system.h"
#include "config/settinginfo.h"

void ApplySetupToBoard(const CSettingInfo& setting) {
    g_SystemFn.SetSpkVolume(setting.m_nSpkVolume);
    g_SystemFn.SetGPIO(GPIO_REAR_CAM_PWR, true);
    g_SystemFn.SetMicVolume(1);
}
