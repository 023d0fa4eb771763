#pragma once

// The image sensor's night-mode switch of the ISP control library. On the
// board it acts on the sensor behind the camera descriptor `fd`; this
// stand-in records the request on the board so that a simulated board shows
// it: /data/isp/night-mode (below the board root) holds "1" or "0" and the
// descriptor, as "<mode> <fd>\n". Returns 0, or -1 when the record cannot be
// written or there is no sensor (fd below 0; the mode is recorded anyway).
int SetISP(int fd, bool on);

// The mode last recorded: 1 night, 0 day, -1 none recorded yet.
int GetISPRecordedMode();
