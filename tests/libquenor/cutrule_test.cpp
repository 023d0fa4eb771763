// The continuous writer's cut decision, case by case: the front camera begins
// the next file at its first keyframe at or after the due time; the rear
// camera at its own keyframe in the first file, later at the front camera's
// start (a keyframe a frame early allowed); sound and data at the front
// camera's start (or the due time while the front camera lags behind it), a
// block of sound straddling it split there.
#include <gtest/gtest.h>

#include "cutrule.h"

using quenor::detail::CutDecision;
using quenor::detail::CutState;
using quenor::detail::decideCut;
using quenor::detail::StreamKind;

namespace {

constexpr int64_t ms = 1000000;

struct Case {
    const char* name;
    bool frontMoved;
    bool boundaryKnown; // a file is being written: the keyframe is due at 60 000 ms
    StreamKind kind;
    int64_t t; // ms
    int64_t duration; // ms
    bool key;
    CutDecision expected;
};

// Due at 60 000 ms; once the front camera moved, the next file starts at 60 020 ms.
const Case kCases[] = {
    {"front keyframe before due time stays", false, false, StreamKind::Front, 59990, 33, true, CutDecision::Stay},
    {"front keyframe a millisecond before due time stays", false, false, StreamKind::Front, 59999, 33, true,
     CutDecision::Stay},
    {"front keyframe at due time moves", false, false, StreamKind::Front, 60000, 33, true, CutDecision::Move},
    {"front keyframe after due time moves", false, false, StreamKind::Front, 60500, 33, true, CutDecision::Move},
    {"front delta frame after due time stays", false, false, StreamKind::Front, 60500, 33, false, CutDecision::Stay},
    {"rear keyframe one frame early moves", false, false, StreamKind::Rear, 59980, 33, true, CutDecision::Move},
    {"rear keyframe exactly one frame early moves", false, false, StreamKind::Rear, 59967, 33, true,
     CutDecision::Move},
    {"rear keyframe just over one frame early stays", false, false, StreamKind::Rear, 59966, 33, true,
     CutDecision::Stay},
    {"rear keyframe two frames early stays", false, false, StreamKind::Rear, 59930, 33, true, CutDecision::Stay},
    {"rear delta frame after due time stays", false, false, StreamKind::Rear, 60100, 33, false, CutDecision::Stay},
    {"sound waits for the front camera", false, false, StreamKind::Audio, 60100, 46, false, CutDecision::Stay},
    {"sound before the front start stays", true, false, StreamKind::Audio, 59900, 46, false, CutDecision::Stay},
    {"sound ending at the front start stays", true, false, StreamKind::Audio, 59974, 46, false, CutDecision::Stay},
    {"sound straddling the front start splits", true, false, StreamKind::Audio, 60000, 46, false,
     CutDecision::Split},
    {"sound at the front start moves", true, false, StreamKind::Audio, 60020, 46, false, CutDecision::Move},
    {"data waits for the front camera", false, false, StreamKind::Data, 60100, 0, true, CutDecision::Stay},
    {"data before the front start stays", true, false, StreamKind::Data, 60010, 0, true, CutDecision::Stay},
    {"data at the front start moves", true, false, StreamKind::Data, 60020, 0, true, CutDecision::Move},
    // A lagging front encoder: sound and data go by the due time.
    {"sound after the due time moves before the front camera", false, true, StreamKind::Audio, 60100, 46, false, CutDecision::Move},
    {"sound straddling the due time splits before the front camera", false, true, StreamKind::Audio, 59980, 46, false, CutDecision::Split},
    {"sound before the due time stays", false, true, StreamKind::Audio, 59900, 46, false, CutDecision::Stay},
    {"data after the due time moves before the front camera", false, true, StreamKind::Data, 60001, 0, true, CutDecision::Move},
    {"data before the due time stays", false, true, StreamKind::Data, 59999, 0, true, CutDecision::Stay},
    {"the front start wins once known", true, true, StreamKind::Data, 60010, 0, true, CutDecision::Stay},
    // Once a file is being written the rear camera ends it where the front camera begins the next.
    {"rear keyframe past the due time waits for the front camera", false, true, StreamKind::Rear, 60000, 33, true,
     CutDecision::Move},
    {"rear delta frame past the due time waits for the front camera", false, true, StreamKind::Rear, 60010, 33,
     false, CutDecision::Move},
    {"rear keyframe before a late front start stays", true, true, StreamKind::Rear, 59980, 33, true,
     CutDecision::Stay},
    {"rear keyframe one frame before the front start moves", true, true, StreamKind::Rear, 60000, 33, true,
     CutDecision::Move},
    {"rear delta frame before the front start stays", true, true, StreamKind::Rear, 60010, 33, false,
     CutDecision::Stay},
    {"rear delta frame at the front start moves", true, true, StreamKind::Rear, 60020, 33, false,
     CutDecision::Move},
    {"rear delta frame before the due time stays", false, true, StreamKind::Rear, 59990, 33, false,
     CutDecision::Stay},
};

TEST(CutRule, Table)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CutState s;
        s.boundary = 60000 * ms;
        s.tolerance = 33 * ms;
        s.frontMoved = c.frontMoved;
        s.boundaryKnown = c.boundaryKnown;
        s.frontStart = c.frontMoved ? 60020 * ms : 0;
        EXPECT_EQ(int(decideCut(s, c.kind, c.t * ms, c.duration * ms, c.key)), int(c.expected));
    }
}

} // namespace
