#pragma once

#include <QString>

class CComm;

// Linux GPIO numbers of the board's lines.
enum __GPIO_TYPE__ {
    GPIO_CPU_DC_EN_HOLD1 = 68,
    GPIO_REAR_CAM_PWR = 132,
    GPIO_ACC_OUT = 152,
    GPIO_BOARD_REV0 = 204,
};

// The one place where the application touches the board: sysfs lines and
// attributes through the board root, and the forwarding point for sounds,
// volumes and launcher commands.
class CSystem {
public:
    CSystem();
    ~CSystem();
    CSystem(const CSystem&) = delete;
    CSystem& operator=(const CSystem&) = delete;

    void SetGPIO(__GPIO_TYPE__ gpio, bool on);
    int GetGPIO(__GPIO_TYPE__ gpio);
    int GetGPIO(QString path);

    // Forwarding to the launcher channel; nothing is sent while no channel is set.
    void PlaySound(int sound, bool flag = false);
    void SetSpkVolume(int level);
    void SetMicVolume(int level);
    void SetSoundInActive();
    void SetSendMessage(QString text);

    CComm* pComm;
    bool bAttachedGPS;
    bool bAttachedRear;
    bool bSystemDestory;
    bool bSystemReboot;
    bool bClockSet;
    bool bBoardRevVE;
    bool bBackLight;
};

extern CSystem g_SystemFn;
