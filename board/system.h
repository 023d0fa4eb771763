#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class CComm;
class CMainWindow;
class CommandQueue;

// Linux GPIO numbers of the board's lines.
enum GPIO_TYPE {
    GPIO_CPU_DC_EN_HOLD1 = 68,
    GPIO_REAR_CAM_PWR = 132,
    GPIO_ACC_OUT = 152,
    GPIO_BOARD_REV0 = 204,
};

enum LED_TYPE {
    LED_SECURITY = 0,
    LED_RECORD = 1,
};

// Accessory detection channels of ADC device 0.
enum ADC_INPUT {
    ADC_REAR = 0,
    ADC_GPS = 1,
};

// Argument of SetSystemTime; the seventh field is not used for the clock.
struct DATE_DATASTRUCT {
    int Year;
    int Month;
    int Day;
    int Hour;
    int Minute;
    int Second;
    int MilliSec;
};

// The one place where the application touches the board: sysfs lines and
// attributes through the board root, the clock and the reboot command, the
// supply-voltage and temperature conversions, and the forwarding point for
// sounds, volumes, launcher commands and LED patterns. It also carries the
// system-wide state flags.
class CSystem {
public:
    CSystem();
    ~CSystem();
    CSystem(const CSystem&) = delete;
    CSystem& operator=(const CSystem&) = delete;

    // GPIO, LEDs, backlight, G-sensor attributes
    void SetGPIO(GPIO_TYPE gpio, bool on);
    int GetGPIO(GPIO_TYPE gpio);
    int GetGPIO(QString path);
    int SetLED(LED_TYPE led, bool on);
    void SetBackLight(bool on);
    bool GetBackLightState();
    void SetGSensorPower(bool on, int input);
    void SetGSensorDelay(int delay, int input);

    // Clock, reboot, touch lock. Both queue their commands and return at
    // once; the commands run in order on the command queue.
    void SetSystemTime(DATE_DATASTRUCT& t);
    void SetReboot();
    // The queue every command of the system runs through, made on first use
    // as a child of the application object; null without one.
    CommandQueue* Commands();
    void SetMouseLock(bool lock);

    // Board identification, ADC reads and their conversions
    int GetBoardRevVE();
    int GetADC_Raw(int device, int channel);
    int CheckDetach(ADC_INPUT input);
    float GetBatteryVoltage();
    int GetTemperature();

    // Forwarding; nothing happens while the target is not set.
    void SetCommObject(void* comm);
    void SetMainWndObject(void* wnd);
    // What the main window does for the board, handed over with
    // SetMainWndObject and used only while a main window is set: its panel
    // shade follows the backlight, its blinker shows the two LEDs.
    using BackLightShown = std::function<void(bool lit)>;
    using BlinkShown = std::function<void(bool bRec, bool bRecBlink, int nRecPeriod, bool bSec,
                                          bool bSecBlink, int nSecPeriod)>;
    void SetMainWndHooks(BackLightShown backLight, BlinkShown blink);
    void PlaySound(int sound, bool flag = false);
    void SetSpkVolume(int level);
    void SetMicVolume(int level);
    void SetSoundInActive();
    void SetSendMessage(QString text);
    void SetBlinkLED(bool bRec, bool bRecBlink, int nRecPeriod, bool bSec, bool bSecBlink, int nSecPeriod);

    // Pause before "reboot -f" so that pending writes reach the card (a
    // timer: nothing waits for it); tests shorten it.
    int m_nRebootDelayMs;

    std::uint16_t TempTable[160];
    std::uint16_t TempTableVE[160];
    int nSysResult;
    CComm* pComm;
    CMainWindow* pMainWnd;
    BackLightShown m_fnBackLightShown;
    BlinkShown m_fnBlinkShown;
    // The ADC thread and the GUI thread both run the conversions; the
    // histories below and the values the conversions store are changed
    // only while holding m_HistoryLock. The raw readings are also shown on
    // the GUI thread without the lock: they are read and written whole
    // (base/polledword.h).
    QList<float> VoltList;
    QList<int> TempList;
    bool bFirstVolt;
    bool bFirstTemp;
    // Written on the GUI thread and read by the ADC thread's voltage
    // conversion (backlight), or written by the ADC thread's detection and
    // read and written on the GUI thread (accessories): atomic, so that
    // neither side races the other.
    std::atomic<bool> bBackLight;
    std::atomic<bool> bAttachedGPS;
    std::atomic<bool> bAttachedRear;
    // Read by the worker threads (ADC, shared-memory listener) to stop their
    // loops, so they are atomic: a plain bool read there is a data race.
    std::atomic<bool> bSystemDestory;
    std::atomic<bool> bSystemReboot;
    bool bClockSet;
    bool bBoardRevVE;
    int nBattRaw;
    int nTempRaw;
    std::mutex m_HistoryLock;

private:
    std::mutex m_CommandsLock;
    QPointer<CommandQueue> m_pCommands;

    int readSysfsInt(const QString& path, const char* error);
    float addVoltSample(float volt);
    int addTempSample(int temp);
};

extern CSystem g_SystemFn;
