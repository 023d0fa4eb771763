#pragma once

#include <cstdint>

#include <quenor/quenor.h>

namespace quenor::detail {

// Which front-camera pictures go to the driver-assistance detector.
//
// The application gives two rates: the analysis rate of
// previewSetAdasFrameRate, and the "adas-fps" of the parameter map it
// enables driver assistance with (a tuning value, 30 by default). The
// first is the rate wanted; "adas-fps" is the most the detector may be fed,
// so a tuning file can lower the rate but never raise it past what the
// application asked for.
class AdasPace {
public:
    // Pictures a second analysed with these settings (1 to 60).
    static int rate(const ui::AdasSettings& settings);

    // Whether the picture at time `t` (ns) is due; one is due each period of
    // the rate, on a steady grid that a late picture does not shift.
    bool due(int64_t t, const ui::AdasSettings& settings);
    // The next picture is due whatever its time (a new start of the preview).
    void reset() { m_next = 0; }

private:
    int64_t m_next = 0;
};

} // namespace quenor::detail
