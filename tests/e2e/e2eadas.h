#pragma once

// Driver assistance on the simulated board: the setup file that switches it
// on and the start of a drive at 80 km/h with a GPS fix.
#include "simharness.h"
#include "testroot.h"

#include <QtTest>

// The version texts of the simulated board, driver assistance at its lowest
// speed threshold (60 km/h) with the lane warning on.
inline QByteArray adasSetup() {
    QByteArray lines = defaultSetupFile("DC-2CH", "1.0", "1.0.0");
    lines.replace("LDWS Set On             : 0\n", "LDWS Set On             : 1\n");
    lines.replace("Sensitivity_ADAS        : 0\n", "Sensitivity_ADAS        : 1\n");
    return lines;
}

// Waits for driver assistance to run, then drives at 80 km/h with a fix
// until the application has taken the speed (above the threshold).
inline void driveAt80(SimHarness& sim) {
    QVERIFY2(sim.waitForOutput("previewEnableADASWithParameters = Running", 60000),
             sim.output().right(3000).constData());
    QCOMPARE(sim.command(QStringLiteral("gps fix on")), QStringLiteral("ok"));
    QCOMPARE(sim.command(QStringLiteral("gps speed 80")), QStringLiteral("ok"));
    QVERIFY2(sim.waitForOutput("GPS Speed (80)", 30000), sim.output().right(3000).constData());
}
