#include "adaspace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quenor::detail {

int AdasPace::rate(const ui::AdasSettings& settings) {
    int fps = std::clamp(settings.fps, 1, 60);
    auto it = settings.params.find("adas-fps");
    if (it != settings.params.end()) {
        char* end = nullptr;
        const double most = std::strtod(it->second.c_str(), &end);
        if (end != it->second.c_str() && std::isfinite(most) && most >= 1)
            fps = std::min(fps, int(most));
    }
    return fps;
}

bool AdasPace::due(int64_t t, const ui::AdasSettings& settings) {
    if (t < m_next)
        return false;
    const int64_t period = 1000000000LL / rate(settings);
    // A picture well past the grid (a pause of the camera) starts a new one.
    m_next = (m_next != 0 && t - m_next < period) ? m_next + period : t + period;
    return true;
}

} // namespace quenor::detail
