#pragma once

#include <QObject>

class QTimer;

// Drives the record and security LEDs: off, steady on or blinking with a
// period, both from one call. The security LED is switched directly; the
// record LED goes out as RecLEDState(bool), which the main window turns into
// the LED and the live view's recording dot so that both blink together.
class LEDProc : public QObject {
    Q_OBJECT
public:
    explicit LEDProc(QObject* parent = nullptr);
    ~LEDProc() override;

    void SetBlinkLED(bool bRec, bool bRecBlink, int nRecPeriod, bool bSec, bool bSecBlink, int nSecPeriod);
    void SetDisabledAllLED(bool bDisable, bool bOff);

    bool bSecLEDState;
    bool bRecLEDState;
    bool bDisabled;
    QTimer* pSecTimer;
    QTimer* pRecTimer;

public slots:
    void SetAutoSecLED();
    void SetAutoRecLED();

signals:
    void RecLEDState(bool on);
};

extern LEDProc g_LEDProc;
