#pragma once

#include <QString>

#include <cstddef>
#include <sys/types.h>

// The System V segments the launcher and the application share. Whichever
// side comes first makes a segment, so one may already be there, made by the
// launcher (root or our own user) with its layout's size and any mode: that
// one is used as it is. A segment of any other user could feed us false
// button presses or ignition states: it is refused and left alone (it is not
// ours to delete). One of ours of the wrong size would make reads run off
// its end: it is replaced.
namespace shmsegment {

// Who may own a segment we use: root or the user we run as.
bool trustedOwner(uid_t owner);

// What is wrong with a segment of that owner and size for a key whose
// segments are `size` bytes (at least `size` when exactSize is false); empty
// when nothing is. The mode does not matter.
QString fault(uid_t owner, size_t segmentSize, size_t size, bool exactSize);

// Whether fault() found a segment we must leave alone rather than replace.
bool foreign(uid_t owner);

// The mode of the segments we make: 0600, or 0666 when the environment
// variable DASHCAM_SEGMENT_MODE is "0666" (a launcher that runs as a third
// user, neither root nor ours, needs that).
unsigned creationMode();

// The identifier of the segment under `key` that passes the checks, created
// with creationMode() when there is none. One of ours of the wrong size is
// removed and created anew; for any other the result is -1 and `why` says
// what was found, for the caller to trace and try again later.
int openOwn(key_t key, size_t size, bool exactSize, QString* why);

// Whether the segment `id` is still there and not marked for removal.
bool stillThere(int id);

} // namespace shmsegment
