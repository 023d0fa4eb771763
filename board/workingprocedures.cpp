#include "board/workingprocedures.h"

#include <QTimer>

CWorkingProcedures::CWorkingProcedures(QObject* parent)
    : QObject(parent),
      pPowerOffTimer(new QTimer(this)),
      bHighTempArmed(false),
      bHighTempOff(false),
      bLowBattArmed(false),
      nLowBattCount(0),
      pLowBattTimer(new QTimer(this)),
      pHighTempTimer(new QTimer(this)),
      m_nHighTempMs(60000),
      m_nLowBattMs(300000),
      m_nNoticeWaitMs(3000),
      m_nLevel4SleepMs(1500),
      m_nCoolPollMs(1000),
      m_nPopupMs(2500),
      m_nRearCheckMs(5000) {
    connect(pPowerOffTimer, &QTimer::timeout, this, &CWorkingProcedures::PowerOff);
    connect(pLowBattTimer, &QTimer::timeout, this, &CWorkingProcedures::CheckLowBatt);
    connect(pHighTempTimer, &QTimer::timeout, this, &CWorkingProcedures::CheckHighTemp);
    connect(this, &CWorkingProcedures::EmergencyCall, this, &CWorkingProcedures::EmergencyProcedure);
}

CWorkingProcedures::~CWorkingProcedures() = default;

void CWorkingProcedures::HighTemperature(int) {}
void CWorkingProcedures::LowBattStep(float) {}
void CWorkingProcedures::UserControl(int) {}
void CWorkingProcedures::ChangeAccMode() {}
float CWorkingProcedures::CutOffVoltage(int, int) { return 0.0f; }
float CWorkingProcedures::HardLimitVoltage(int) { return 0.0f; }
void CWorkingProcedures::CheckHighTemp() {}
void CWorkingProcedures::CheckLowBatt() {}
void CWorkingProcedures::EmergencyProcedure(int) {}
void CWorkingProcedures::PowerOff() {}
void CWorkingProcedures::StopRecClose() {}
void CWorkingProcedures::CheckRearCam() {}
void CWorkingProcedures::BlockingWait(int) {}
void CWorkingProcedures::WaitForCooling() {}
