#pragma once

#include <QString>

#include <cstddef>
#include <sys/types.h>

// The System V segments the launcher and the application share are trusted
// only when they are ours: owned by this user, closed to everybody else, and
// of the size their layout needs. Anything else under the key (left by
// another program, opened to all, or of another size) could feed us false
// button presses or ignition states, or make every read run off its end.
namespace shmsegment {

// What is wrong with a segment of that owner, mode and size for a key whose
// segments are `size` bytes (at least `size` when exactSize is false); empty
// when nothing is.
QString fault(uid_t owner, unsigned mode, size_t segmentSize, size_t size, bool exactSize);

// The identifier of the segment under `key` that passes the checks, created
// (owner-only) when there is none. A segment that fails them is removed and
// created anew when we may remove it; otherwise the result is -1 and `why`
// says what was found, for the caller to trace and try again later.
int openOwn(key_t key, size_t size, bool exactSize, QString* why);

// Whether the segment `id` is still there and not marked for removal.
bool stillThere(int id);

} // namespace shmsegment
