#include "board/system.h"

#include "app/boardroot.h"
#include "app/trace.h"

#include <QFile>
#include <QTextStream>

CSystem::CSystem()
    : pComm(nullptr), bAttachedGPS(false), bAttachedRear(false), bSystemDestory(false), bSystemReboot(false),
      bClockSet(false), bBoardRevVE(false), bBackLight(false) {}

CSystem::~CSystem() { cDebug(32, "~CSystem()"); }

void CSystem::SetGPIO(__GPIO_TYPE__ gpio, bool on) {
    if (bSystemReboot)
        return;
    QFile file(boardroot::path(QStringLiteral("/sys/class/gpio/gpio%1/value").arg(int(gpio))));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        cDebug(31, "SetGPIO GPIOCtrl: Cannot open the gpio path.");
        return;
    }
    QTextStream(&file) << (on ? "1" : "0");
}

int CSystem::GetGPIO(__GPIO_TYPE__ gpio) {
    return GetGPIO(QStringLiteral("/sys/class/gpio/gpio%1/value").arg(int(gpio)));
}

int CSystem::GetGPIO(QString path) {
    if (bSystemReboot)
        return 0;
    QFile file(boardroot::path(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        cDebug(31, "GPIOCtrl: Cannot open the gpio path.");
        return -1;
    }
    return QString::fromLatin1(file.readAll()).trimmed().toInt();
}

// The launcher channel is connected by the launcher link; until then sounds,
// volumes and commands are dropped, as they are on the board before the
// launcher reports ready.
void CSystem::PlaySound(int, bool) {}
void CSystem::SetSpkVolume(int) {}
void CSystem::SetMicVolume(int) {}
void CSystem::SetSoundInActive() {}
void CSystem::SetSendMessage(QString) {}
