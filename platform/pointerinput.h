#pragma once

#include <QPoint>

// The display-server duties of the pointer (touch) input that the platform
// plugins of Qt 5 do not offer: locking all touch input of the application
// while the system shuts down, and taking up a new touch calibration written
// by the calibration program.
namespace platform {

// While locked, an application-wide input filter swallows every mouse, touch,
// tablet and wheel event before it reaches a widget. Call on the GUI thread.
void setPointerLocked(bool locked);
bool isPointerLocked();

// A touch calibration in the format the calibration programs write: seven
// integers a b c d e f s, mapping a raw point to x = (a*x + b*y + c) / s,
// y = (d*x + e*y + f) / s (optionally followed by the screen size).
struct PointerCalibration {
    int a = 1, b = 0, c = 0, d = 0, e = 1, f = 0, s = 1;
    QPoint map(const QPoint& raw) const;
};

// Re-reads the calibration file (TSLIB_CALIBFILE, else /etc/pointercal, under
// the board root). Returns false and keeps the calibration in force when the
// file is missing or malformed.
bool reloadPointerCalibration();
PointerCalibration pointerCalibration();

} // namespace platform
