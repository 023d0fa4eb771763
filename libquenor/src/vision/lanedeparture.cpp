#include "lanedeparture.h"

#include <algorithm>

namespace quenor::vision {

namespace {

constexpr int kNearPictures = 2;   // pictures running near a line before warning
constexpr int kInsidePictures = 6; // pictures running inside before warning again
constexpr double kRearmMargin = 0.08;

} // namespace

LaneDeparture::LaneDeparture(int sensitivity) {
    setSensitivity(sensitivity);
}

void LaneDeparture::setSensitivity(int sensitivity) {
    // The wheel is on the line when the car's middle is a quarter of a lane
    // from it; the default (1) warns about there.
    m_warnShare = 0.20 + 0.04 * std::clamp(sensitivity, 0, 10);
}

LaneDeparture::Side LaneDeparture::update(std::optional<double> left, std::optional<double> right,
                                          int width) {
    const double middle = width / 2.0;
    if (left && right && *right > *left)
        m_laneWidth = *right - *left;
    if (m_laneWidth <= 0) {
        m_near[0] = m_near[1] = 0;
        return None;
    }
    std::optional<double> share[2];
    if (left)
        share[0] = (middle - *left) / m_laneWidth;
    if (right)
        share[1] = (*right - middle) / m_laneWidth;

    bool nearNow[2];
    for (int s = 0; s < 2; ++s) {
        nearNow[s] = share[s] && *share[s] < m_warnShare;
        m_near[s] = nearNow[s] ? m_near[s] + 1 : 0;
    }
    // The line near on one side, then lost, now near on the other side: it
    // passed under the car, which crossed it.
    Side crossed = None;
    if (m_lastNear[1] && !m_lastNear[0] && nearNow[0])
        crossed = Right;
    else if (m_lastNear[0] && !m_lastNear[1] && nearNow[1])
        crossed = Left;
    for (int s = 0; s < 2; ++s)
        if (share[s])
            m_lastNear[s] = nearNow[s];

    if (m_departing) {
        const bool inside = share[0] && share[1] && *share[0] >= m_warnShare + kRearmMargin &&
                            *share[1] >= m_warnShare + kRearmMargin;
        m_inside = inside ? m_inside + 1 : 0;
        if (m_inside >= kInsidePictures) {
            m_departing = false;
            m_near[0] = m_near[1] = 0;
        }
        return None;
    }
    if (crossed != None) {
        m_departing = true;
        m_inside = 0;
        return crossed;
    }
    for (int s = 0; s < 2; ++s) {
        if (m_near[s] >= kNearPictures) {
            m_departing = true;
            m_inside = 0;
            return s == 0 ? Left : Right;
        }
    }
    return None;
}

} // namespace quenor::vision
