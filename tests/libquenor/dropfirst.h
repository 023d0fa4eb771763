#pragma once

// A GStreamer element for tests, "dropfirst": a pass-through that drops the
// first buffers after each start of its pipeline. Put in a camera's
// description, it makes that camera's first pictures of a recording go
// missing, as a starved capture thread loses them on a loaded board.

namespace qtest::dropfirst {

// Registers the element (once per process).
void install();
// How many buffers each start drops from now on.
void setCount(int buffers);

} // namespace qtest::dropfirst
