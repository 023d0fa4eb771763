#include "cutrule.h"

namespace quenor::detail {

int64_t cutPoint(const CutState& s) {
    if (s.frontMoved)
        return s.frontStart;
    return s.boundaryKnown ? s.boundary : -1;
}

CutDecision decideCut(const CutState& s, StreamKind kind, int64_t t, int64_t duration, bool key) {
    switch (kind) {
    case StreamKind::Front:
        return key && t >= s.boundary ? CutDecision::Move : CutDecision::Stay;
    case StreamKind::Rear: {
        // The first file's rear picture begins at its own keyframe. After
        // that the rear camera ends its file where the front camera begins
        // the next one (its keyframe may come a frame early); a frame of it
        // past that time goes to the next file, which then waits for the rear
        // camera's next keyframe.
        if (!s.boundaryKnown)
            return key && t >= s.boundary - s.tolerance ? CutDecision::Move : CutDecision::Stay;
        const int64_t cut = cutPoint(s);
        return t >= cut || (key && t >= cut - s.tolerance) ? CutDecision::Move : CutDecision::Stay;
    }
    case StreamKind::Audio: {
        const int64_t cut = cutPoint(s);
        if (cut < 0)
            return CutDecision::Stay;
        if (t >= cut)
            return CutDecision::Move;
        return t + duration > cut ? CutDecision::Split : CutDecision::Stay;
    }
    case StreamKind::Data: {
        const int64_t cut = cutPoint(s);
        return cut >= 0 && t >= cut ? CutDecision::Move : CutDecision::Stay;
    }
    }
    return CutDecision::Stay;
}

} // namespace quenor::detail
