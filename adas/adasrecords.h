#pragma once

#include <QLine>
#include <QRect>

// The vehicles the live view draws from the last vehicle report.
constexpr int kAdasCarRecords = 5;

// One vehicle in screen coordinates (480 x 320).
struct AdasCarRect {
    QRect rect;
    int nType = 0; // 0 green, 1 yellow, 2 red
    float fDistance = 0.f;
    float fTime = 0.f;
};

// A vehicle report as it crosses from the library's thread to the GUI thread:
// the count the library gave and the first records, already on the screen.
struct AdasCarReport {
    int nCarNum = 0;
    AdasCarRect cars[kAdasCarRecords];
    bool bYellow = false;
};

// The detection image (640 x 372) to the live view (480 x 320), truncated
// toward zero.
inline int AdasScreenX(int x) {
    return int(double(x) * 480 / 640);
}
inline int AdasScreenY(int y) {
    return int(double(y) * 320 / 372);
}

// The speed in km/h below which driver-assistance warnings stay quiet, by the
// "Sensitivity_ADAS" setting (1 to 3; other values count as the nearest).
int AdasSpeedThreshold();
