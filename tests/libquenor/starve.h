#pragma once

// A GStreamer element for tests, "starve": a pass-through that, while the
// test starves it, makes the thread that runs it (a camera's capture thread)
// wait for a processor as on a board short of CPU: the thread moves to one
// processor that busy threads of the test keep occupied, at the lowest
// priority there is (SCHED_IDLE), and each buffer needs some milliseconds of
// processor time. A buffer that comes through more than a few frames late
// (while it starves or as it catches up after) is dropped, as a device
// overwrites its few buffers that nobody takes. Only the
// element's own thread and the test's busy threads are touched.

namespace qtest::starve {

// Registers the element (once per process).
void install();
// Starts the busy threads; the element's thread starves from its next buffer on.
void begin();
// Stops them; the element's thread gets its processors and priority back at
// its next buffer.
void end();

} // namespace qtest::starve
