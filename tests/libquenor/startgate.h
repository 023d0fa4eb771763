#pragma once

// A GStreamer element for tests, "startgate": a pass-through whose start (its
// first state change) waits until the test opens the gate, then succeeds or
// fails as the test says. Put in an encoder's or camera's description, it
// makes a start as slow as the test wants without loading the machine.

namespace qtest::startgate {

// Registers the element (once per process; GStreamer is initialised).
void install();
// Closes the gate for the next start.
void close();
// Lets the start that waits go on; `fail`: its state change fails (that
// start's only).
void open(bool fail);
// Whether a start is waiting at the gate now.
bool waiting();
// Whether a start gave up waiting (the gate stayed closed 20 s).
bool timedOut();

} // namespace qtest::startgate
