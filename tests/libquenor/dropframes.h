#pragma once

// A GStreamer element for tests, "dropframes": a pass-through that, after
// each start of its pipeline, lets a number of buffers through and then drops
// a run of them. Put in a camera's description, it makes that camera's
// pictures go missing for a while (its first ones, or a stretch in the
// middle), as a starved capture thread loses them on a loaded board.

namespace qtest::dropframes {

// Registers the element (once per process).
void install();
// From the next start on: `after` buffers pass, the next `count` are dropped.
void set(int after, int count);

} // namespace qtest::dropframes
