#pragma once

#include <QtGlobal>

// The camera that a media-data timeout rebooted the board for, kept through
// the reboot in /data/DeadCamera as "<camera id> <seconds since 1970>". A
// second timeout within kHoldSecs of that reboot does not reboot the board
// again, and the starts in that time record without that camera: a camera
// that is really gone would otherwise reboot the board in a loop.
namespace deadcamera {

constexpr qint64 kHoldSecs = 600;

// Wall-clock seconds since 1970; nullptr restores the real clock.
using Clock = qint64 (*)();
void setClock(Clock clock);

// The camera whose timeout rebooted the board less than kHoldSecs ago, or -1
// (no such reboot, an unreadable note, or a clock that went back past it).
int recent();
// Notes that the board reboots now for camera `cameraId`; false when the
// note cannot be written.
bool note(int cameraId);

} // namespace deadcamera
