/*
 * Turns board requests into reads and writes of sysfs files under the board root and keeps the
 * results as flags and raw readings that other code polls. A conversion goes from the raw ADC
 * count through a scale or table to the mean of the last three samples, with m_HistoryLock held
 * throughout. Clock and reboot commands pass through one command queue instead of blocking the
 * caller. Once SetReboot() has set bSystemReboot, the sysfs functions return early, so a reboot
 * has to be the last step of a shutdown.
 */
#include "board/system.h"

#include "base/boardroot.h"
#include "base/commandqueue.h"
#include "base/polledword.h"
#include "base/trace.h"
#include "board/adctables.h"
#include "config/log.h"
#include "config/settinginfo.h"
#include "launcher/comm.h"
#include "media/recuserdata.h"
#include "platform/pointerinput.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Opens per call and writes one value; false when the file cannot be opened.
bool writeSysfs(const QString& systemPath, const QString& text) {
    QFile file(boardroot::path(systemPath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream(&file) << text;
    return true;
}

} // namespace

CSystem::CSystem()
    : m_nRebootDelayMs(1000), nSysResult(0), pComm(nullptr), pMainWnd(nullptr), bFirstVolt(true),
      bFirstTemp(true), bBackLight(false), bAttachedGPS(false), bAttachedRear(false), bSystemDestory(false),
      bSystemReboot(false), bClockSet(false), bBoardRevVE(false), nBattRaw(0), nTempRaw(0) {
    std::memcpy(TempTable, adctables::kTempTable, sizeof(TempTable));
    std::memcpy(TempTableVE, adctables::kTempTableVE, sizeof(TempTableVE));
}

CSystem::~CSystem() {
    cDebug(32, "~CSystem()");
    // The global object outlives the application object, which took its
    // queue along; any other one takes its queue with it.
    if (QCoreApplication::instance())
        delete m_pCommands.data();
}

CommandQueue* CSystem::Commands() {
    std::lock_guard<std::mutex> locker(m_CommandsLock);
    // The pointer turns null when the application object deletes the queue, so a stale queue is
    // not handed out.
    if (m_pCommands)
        return m_pCommands;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    auto* queue = new CommandQueue;
    // A parent has to live in the same thread as its child, so on another thread the queue is
    // moved first and gets its parent later, from the application's event loop.
    if (QThread::currentThread() == app->thread()) {
        queue->setParent(app);
    } else {
        queue->moveToThread(app->thread());
        QMetaObject::invokeMethod(app, [queue, app] { queue->setParent(app); }, Qt::QueuedConnection);
    }
    m_pCommands = queue;
    return queue;
}

void CSystem::SetGPIO(GPIO_TYPE gpio, bool on) {
    if (bSystemReboot)
        return;
    if (!writeSysfs(QStringLiteral("/sys/class/gpio/gpio%1/value").arg(int(gpio)),
                    on ? QStringLiteral("1") : QStringLiteral("0")))
        cDebug(31, "SetGPIO GPIOCtrl: Cannot open the gpio path.");
}

int CSystem::GetGPIO(GPIO_TYPE gpio) {
    return GetGPIO(QStringLiteral("/sys/class/gpio/gpio%1/value").arg(int(gpio)));
}

int CSystem::GetGPIO(QString path) {
    if (bSystemReboot)
        return 0;
    return readSysfsInt(path, "GPIOCtrl: Cannot open the gpio path.");
}

int CSystem::SetLED(LED_TYPE led, bool on) {
    if (bSystemReboot)
        return 0;
    QString path;
    if (led == LED_SECURITY)
        path = QStringLiteral("/sys/class/leds/security/brightness");
    else if (led == LED_RECORD)
        path = QStringLiteral("/sys/class/leds/record/brightness");
    else
        return -1;
    if (!writeSysfs(path, on ? QStringLiteral("1") : QStringLiteral("0"))) {
        cDebug(31, "SetLED: Cannot open the gpio path.");
        return -1;
    }
    return 0;
}

void CSystem::SetBackLight(bool on) {
    if (bSystemReboot)
        return;
    // The flag follows the request, not the panel: it stays set even when the write below fails.
    // GetBatteryVoltage() also uses it to choose its offset.
    bBackLight = on;
    cDebug(32, "App SetBackLight: %d", int(on));
    // Once a power-off has begun the screen stays dark.
    if (bSystemDestory)
        bBackLight = false;
    if (!writeSysfs(QStringLiteral("/sys/class/backlight/lcd0/brightness"),
                    bBackLight ? QStringLiteral("1") : QStringLiteral("0"))) {
        cDebug(31, "SetBackLight: Cannot open the gpio path.");
        return;
    }
    cDebug(32, "BackLight: PWM LCD [ %d ]", int(bBackLight));
    // What the panel shows follows its light (on a PC display too).
    if (pMainWnd && m_fnBackLightShown)
        m_fnBackLightShown(bBackLight);
}

bool CSystem::GetBackLightState() {
    return bBackLight;
}

void CSystem::SetGSensorPower(bool on, int input) {
    if (bSystemReboot)
        return;
    // Cleared first so that the number logged below is not left over from an earlier call.
    errno = 0;
    if (!writeSysfs(QStringLiteral("/sys/class/input/input%1/enable").arg(input),
                    on ? QStringLiteral("1") : QStringLiteral("0")))
        cDebug(31, "SetGSensorPower GSenSorCtrl: Cannot open the gpio path. err = %d", errno);
}

void CSystem::SetGSensorDelay(int delay, int input) {
    if (bSystemReboot)
        return;
    g_Log.nGSensorDelay = delay;
    errno = 0;
    if (!writeSysfs(QStringLiteral("/sys/class/input/input%1/delay").arg(input), QString::number(delay)))
        cDebug(31, "SetGSensorDelay GSenSorCtrl: Cannot open the gpio path. err = %d", errno);
}

void CSystem::SetSystemTime(DATE_DATASTRUCT& t) {
    cDebug(32, "SetSystemTime - START");
    bClockSet = true;
    // The time is taken as UTC: the system clock runs in local time.
    char command[64];
    // The digits are month, day, hour, minute, year and then seconds: 5 March 2024, 07:08:09
    // becomes date -u 030507082024.09.
    std::snprintf(command, sizeof(command), "date -u %02d%02d%02d%02d%4d.%02d", t.Month, t.Day, t.Hour,
                  t.Minute, t.Year, t.Second);
    cDebug(32, "Command : %s", command);
    CommandQueue* queue = Commands();
    if (!queue)
        return;
    // The status lands in nSysResult when the command has finished. hwclock is queued second so
    // that it copies the new system time to the hardware clock, not the old one.
    queue->run(QString::fromLatin1(command), nullptr, [this](int status) { nSysResult = status; });
    queue->run(QStringLiteral("hwclock -w"), nullptr, [this](int status) {
        nSysResult = status;
        cDebug(32, "SetSystemTime - END");
    });
}

void CSystem::SetReboot() {
    // Set before the queue is asked, so GPIO, LED and backlight writes stop at once and not only
    // when the command runs m_nRebootDelayMs (1000) later.
    bSystemReboot = true;
    CommandQueue* queue = Commands();
    if (!queue)
        return;
    queue->runAfter(m_nRebootDelayMs, QStringLiteral("reboot -f"));
}

void CSystem::SetMouseLock(bool lock) {
    platform::setPointerLocked(lock);
}

// The marker file decides the revision, and the answer is left in bBoardRevVE, not in the return
// value. Call this before the first conversion: the flag picks the ADC device, the scale and the
// temperature table.
int CSystem::GetBoardRevVE() {
    if (QFileInfo::exists(boardroot::path(QStringLiteral("/data/VE_axp20"))))
        bBoardRevVE = true;
    return 0;
}

// Only a file that cannot be opened gives -1; text that is not a number comes out as 0, because
// toInt() returns 0 on failure.
int CSystem::readSysfsInt(const QString& path, const char* error) {
    QFile file(boardroot::path(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        cDebug(31, "%s", error);
        return -1;
    }
    // sysfs values are short; a garbage file must not be read whole.
    return QString::fromLatin1(file.read(64)).trimmed().toInt(nullptr, 10);
}

int CSystem::GetADC_Raw(int device, int channel) {
    if (bSystemReboot)
        return 0;
    QString path;
    if (bBoardRevVE && device == 1) {
        // On this revision the supply and temperature sit on the PMIC's ADC.
        int pmicChannel = -1;
        // Channels 0, 2 and 3 of device 1 become PMIC channels 0, 1 and 2. For example channel 2,
        // the temperature, is read from iio:device2/in_voltage1_raw.
        if (channel == 0)
            pmicChannel = 0;
        else if (channel == 2)
            pmicChannel = 1;
        else if (channel == 3)
            pmicChannel = 2;
        if (pmicChannel < 0) {
            cDebug(31, "RawCtrl: Cannot open the ADC Raw file.");
            return -1;
        }
        path = QStringLiteral("/sys/bus/iio/devices/iio:device2/in_voltage%1_raw").arg(pmicChannel);
    } else {
        path = QStringLiteral("/sys/bus/iio/devices/iio:device%1/in_voltage%2_raw").arg(device).arg(channel);
    }
    return readSysfsInt(path, "RawCtrl: Cannot open the ADC Raw file.");
}

int CSystem::CheckDetach(ADC_INPUT input) {
    // During a reboot the ADC is left alone and fixed answers are given: GPS attached, rear camera
    // not.
    if (bSystemReboot) {
        if (input == ADC_GPS) {
            bAttachedGPS = true;
            g_Log.nGpsAdc = 0;
            return 1;
        }
        if (input == ADC_REAR) {
            bAttachedRear = false;
            g_Log.nRearAdc = 0;
        }
        return 0;
    }
    if (input != ADC_GPS && input != ADC_REAR)
        return 0;
    std::lock_guard<std::mutex> locker(m_HistoryLock);
    const int raw =
        readSysfsInt(QStringLiteral("/sys/bus/iio/devices/iio:device0/in_voltage%1_raw").arg(int(input)),
                     "RawCtrl: Cannot open the ADC Raw file.");
    if (input == ADC_GPS) {
        g_Log.nGpsAdc = raw;
        // The two inputs work in opposite directions: a low reading means the GPS is there, a high
        // one the rear camera. So 50 counts as GPS attached and 51 does not, while the rear needs
        // at least 63.
        bAttachedGPS = raw <= 50;
        return bAttachedGPS ? 1 : 0;
    }
    g_Log.nRearAdc = raw;
    bAttachedRear = raw > 62;
    return bAttachedRear ? 1 : 0;
}

float CSystem::addVoltSample(float volt) {
    // The first sample fills the whole history, so the mean is usable from the start: 12.0 V gives
    // 12.0, and a following 12.6 V gives (12.0 + 12.0 + 12.6) / 3 = 12.2. The caller holds
    // m_HistoryLock.
    if (bFirstVolt) {
        bFirstVolt = false;
        VoltList << volt << volt << volt;
    } else {
        VoltList << volt;
    }
    while (VoltList.size() > 3)
        VoltList.removeFirst();
    float sum = 0;
    for (float v : VoltList)
        sum += v;
    return sum / 3.0f;
}

int CSystem::addTempSample(int temp) {
    if (bFirstTemp) {
        bFirstTemp = false;
        TempList << temp << temp << temp;
    } else {
        TempList << temp;
    }
    while (TempList.size() > 3)
        TempList.removeFirst();
    int sum = 0;
    for (int v : TempList)
        sum += v;
    // Integer division drops the fraction: 30, 30 and 31 give 91 / 3 = 30.
    return sum / 3;
}

float CSystem::GetBatteryVoltage() {
    std::lock_guard<std::mutex> locker(m_HistoryLock);
    const int raw = GetADC_Raw(1, 0);
    polledWrite(nBattRaw, raw);
    const bool pmic = bBoardRevVE;
    // The supply system is judged from the raw count, with a separate limit for each ADC.
    // LowBattStep() reads the stored result to choose between its 12 V and 24 V limits.
    const bool is24V = raw > (pmic ? adctables::kPmic24VRaw : adctables::kSoc24VRaw);
    polledWrite(g_SettingInfo.m_nCarBatteryVolt, is24V ? 1 : 0);
    const float offset = adctables::voltOffset(RecUserdata().IsScreenStopRec(), bBackLight, bAttachedGPS,
                                               bAttachedRear, is24V, pmic);
    const double volt =
        pmic ? (raw * adctables::kPmicScale + adctables::kPmicBase) * adctables::kPmicDivider + offset
             : raw * adctables::kSocVoltsPerStep + offset;
    const float v = float(volt);
    cDebug(32, "Voltage : %.3f", double(v));
    return addVoltSample(v);
}

int CSystem::GetTemperature() {
    std::lock_guard<std::mutex> locker(m_HistoryLock);
    const int raw = GetADC_Raw(1, 2);
    polledWrite(nTempRaw, raw);
    g_Log.nTempAdc = raw;
    const std::uint16_t* table = bBoardRevVE ? TempTableVE : TempTable;
    int index = 0;
    int best = 1000;
    // Looks for the entry nearest to the reading; an equal distance keeps the lower index. Index 0
    // stands for -40, so a best match at 65 gives 25 and the range is -40 to 119.
    for (int i = 0; i < 160; ++i) {
        const int diff = std::abs(int(table[i]) - raw);
        if (diff < best) {
            best = diff;
            index = i;
        }
    }
    return addTempSample(index - 40);
}

void CSystem::SetCommObject(void* comm) {
    // A null pointer leaves the earlier channel in place, whereas SetMainWndObject() stores null
    // and so switches its hooks off.
    if (!comm) {
        cDebug(31, "SetCommObject - obj == nullptr");
        return;
    }
    pComm = static_cast<CComm*>(comm);
}

void CSystem::SetMainWndObject(void* wnd) {
    if (!wnd)
        cDebug(31, "SetCommObject - obj == nullptr");
    pMainWnd = static_cast<CMainWindow*>(wnd);
}

void CSystem::SetMainWndHooks(BackLightShown backLight, BlinkShown blink) {
    m_fnBackLightShown = std::move(backLight);
    m_fnBlinkShown = std::move(blink);
}

// Until the launcher reports ready there is no channel: sounds, volumes and
// commands are dropped.
void CSystem::PlaySound(int sound, bool) {
    if (!pComm)
        return;
    pComm->MakeSoundMessage(sound);
}

void CSystem::SetSpkVolume(int level) {
    if (!pComm)
        return;
    pComm->MakeVolumeMessage(level);
}

void CSystem::SetMicVolume(int level) {
    if (!pComm)
        return;
    pComm->MakeMicMessage(level);
}

void CSystem::SetSoundInActive() {
    if (!pComm)
        return;
    pComm->MakeSoundInactive();
}

void CSystem::SetSendMessage(QString text) {
    if (!pComm)
        return;
    pComm->SendMessage(text);
}

void CSystem::SetBlinkLED(bool bRec, bool bRecBlink, int nRecPeriod, bool bSec, bool bSecBlink,
                          int nSecPeriod) {
    // Both are tested because calling an empty std::function throws, and a window may be set
    // without hooks.
    if (pMainWnd && m_fnBlinkShown)
        m_fnBlinkShown(bRec, bRecBlink, nRecPeriod, bSec, bSecBlink, nSecPeriod);
}
