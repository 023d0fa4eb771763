/*
 * Polls the board's sensors in a loop that occupies its thread until a flag ends it, then signals
 * the end. GPS and rear camera are checked in different steps, but each report carries both, the
 * other one from its last check.
 */
#include "board/adcthread.h"

#include "board/system.h"

#include <QThread>

CADCThread::CADCThread(QObject* parent)
    : QObject(parent), nStep(0), bRunning(true), m_nStepSleepMs(500), m_nGapSleepMs(100) {}

void CADCThread::run() {
    // Both read before the first report, so that it tells the receiver as
    // it is attached and not as absent.
    int gps = g_SystemFn.CheckDetach(ADC_GPS);
    int rear = 0;
    // The flags are tested once per step, so a stop shows only after the running step and its
    // pause.
    while (bRunning && !g_SystemFn.bSystemReboot && !g_SystemFn.bSystemDestory) {
        if (nStep >= 3)
            nStep = 0;
        if (nStep == 0) {
            rear = g_SystemFn.CheckDetach(ADC_REAR);
            emit ADCGpsAndRearCam(gps, rear);
        } else if (nStep == 1) {
            gps = g_SystemFn.CheckDetach(ADC_GPS);
            emit ADCGpsAndRearCam(gps, rear);
        } else {
            const float voltage = g_SystemFn.GetBatteryVoltage();
            QThread::msleep(m_nGapSleepMs);
            const int temperature = g_SystemFn.GetTemperature();
            emit ADCTempAndVoltage(temperature, voltage);
        }
        // With the default pauses a full rotation of three steps takes 3 x 500 + 100 = 1600 ms
        // plus the readings.
        ++nStep;
        QThread::msleep(m_nStepSleepMs);
    }
    emit ADCThreadFinish(0);
}
