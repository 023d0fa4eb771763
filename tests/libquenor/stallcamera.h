#pragma once

// A GStreamer element for tests, "stallcamera": a pass-through that makes a
// camera stall as a device that stops delivering does, until its capture is
// started anew. Put in a camera's description; one such camera at a time.

namespace qtest::stallcamera {

// Registers the element (once per process).
void install();
// From the next start on: the next `deadStarts` starts of its pipeline
// are dead ones, the first letting `after` buffers through and then none,
// the others none at all; the starts after those pass every buffer. 0 dead
// starts: a camera that never stalls.
void set(int after, int deadStarts);
// Starts of its pipeline since set().
int starts();

} // namespace qtest::stallcamera
