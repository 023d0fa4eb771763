#pragma once

#include <cstdint>

#include "packet.h"

namespace quenor::detail {

// Where a continuous recording stands between two files. The front camera
// leads: its first keyframe at or after `boundary` begins the next file and
// sets `frontStart`; the rear camera, sound and data follow at the front
// camera's start (a rear keyframe may come a frame before it), a block of
// sound straddling it is split there, and the rear camera begins the next
// file at its first keyframe from there on. Once a file
// is being written the boundary is known in advance (both encoders are told
// to make a keyframe there), so while the front camera has not reached it yet
// the rear camera, sound and data go by the boundary: a lagging encoder does not pull the next
// file's sound and records into the file before it.
struct CutState {
    int64_t boundary = 0;       // where the next file is due, ns
    bool frontMoved = false;    // the front camera is in the next file already
    int64_t frontStart = 0;     // the next file's start, once frontMoved
    int64_t tolerance = 0;      // how early a rear keyframe may come, ns
    bool boundaryKnown = false; // a file is being written and the keyframe is due at `boundary`
};

enum class CutDecision {
    Stay,  // the packet belongs to the file being written
    Move,  // the packet is the first of its stream in the next file
    Split, // sound only: the block's head stays, its tail begins the next file
};

// Where sound and data change files; -1 while that is not known yet.
int64_t cutPoint(const CutState& state);

CutDecision decideCut(const CutState& state, StreamKind kind, int64_t t, int64_t duration, bool key);

} // namespace quenor::detail
