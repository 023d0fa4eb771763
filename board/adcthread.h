#pragma once

#include <QObject>

#include <atomic>

// The ADC sampling worker: moved to a thread of its own, it runs a fixed
// rotation (rear-camera detection, GPS detection, supply voltage and
// temperature) and reports each result to the main window through queued
// signals.
class CADCThread : public QObject {
    Q_OBJECT
public:
    explicit CADCThread(QObject* parent = nullptr);

    int nStep;
    // Cleared from the GUI thread to end the loop after its current step.
    std::atomic<bool> bRunning;

    // Pause after each step, and between the voltage and the temperature
    // reading, in milliseconds; tests shorten them.
    int m_nStepSleepMs;
    int m_nGapSleepMs;

public slots:
    void run();

signals:
    void ADCGpsAndRearCam(int gps, int rear);
    void ADCTempAndVoltage(int temperature, float voltage);
    void ADCThreadFinish(int);
};
