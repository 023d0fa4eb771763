/*
 * Sets two LEDs to off, steady or blinking, where blinking means a timer that flips a stored state
 * on each tick. Every request stops both timers first and so replaces the previous one entirely;
 * while disabled it does no more than that.
 */
#include "board/ledproc.h"

#include "board/system.h"

#include <QTimer>

LEDProc::LEDProc(QObject* parent)
    : QObject(parent), bSecLEDState(false), bRecLEDState(false), bDisabled(false),
      pSecTimer(new QTimer(this)), pRecTimer(new QTimer(this)) {
    connect(pSecTimer, &QTimer::timeout, this, &LEDProc::SetAutoSecLED);
    connect(pRecTimer, &QTimer::timeout, this, &LEDProc::SetAutoRecLED);
}

LEDProc::~LEDProc() = default;

void LEDProc::SetBlinkLED(bool bRec, bool bRecBlink, int nRecPeriod, bool bSec, bool bSecBlink,
                          int nSecPeriod) {
    pSecTimer->stop();
    pRecTimer->stop();
    if (bDisabled)
        return;

    // A blinking LED keeps its present state until the first tick, and one full blink lasts two
    // periods: 500 ms gives one per second.
    if (!bSec)
        g_SystemFn.SetLED(LED_SECURITY, false);
    else if (!bSecBlink)
        g_SystemFn.SetLED(LED_SECURITY, true);
    else
        pSecTimer->start(nSecPeriod);

    if (!bRec)
        emit RecLEDState(false);
    else if (!bRecBlink)
        emit RecLEDState(true);
    else
        pRecTimer->start(nRecPeriod);
}

void LEDProc::SetDisabledAllLED(bool bDisable, bool bOff) {
    pSecTimer->stop();
    pRecTimer->stop();
    if (bOff) {
        g_SystemFn.SetLED(LED_RECORD, false);
        g_SystemFn.SetLED(LED_SECURITY, false);
    }
    // Enabling again does not restart a blink; that takes a new SetBlinkLED().
    bDisabled = bDisable;
}

void LEDProc::SetAutoSecLED() {
    g_SystemFn.SetLED(LED_SECURITY, bSecLEDState);
    // Flipped after use, so this holds the next state to show, while bRecLEDState holds the one
    // last sent.
    bSecLEDState = !bSecLEDState;
}

void LEDProc::SetAutoRecLED() {
    bRecLEDState = !bRecLEDState;
    emit RecLEDState(bRecLEDState);
}
