#include "cutrule.h"

namespace quenor::detail {

CutDecision decideCut(const CutState& s, StreamKind kind, int64_t t, int64_t duration, bool key)
{
    switch (kind) {
    case StreamKind::Front:
        return key && t >= s.boundary ? CutDecision::Move : CutDecision::Stay;
    case StreamKind::Rear:
        return key && t >= s.boundary - s.tolerance ? CutDecision::Move : CutDecision::Stay;
    case StreamKind::Audio:
        if (!s.frontMoved)
            return CutDecision::Stay;
        if (t >= s.frontStart)
            return CutDecision::Move;
        return t + duration > s.frontStart ? CutDecision::Split : CutDecision::Stay;
    case StreamKind::Data:
        return s.frontMoved && t >= s.frontStart ? CutDecision::Move : CutDecision::Stay;
    }
    return CutDecision::Stay;
}

} // namespace quenor::detail
