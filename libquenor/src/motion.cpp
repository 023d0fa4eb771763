/*
 * Turns grey pictures into a motion score by comparing each with a slowly adapting background. A
 * picture that is due is marked pixel by pixel, the marks are counted in square windows, and the
 * region with the largest share of moving windows feeds a smoothed score. State carries over
 * between calls, so pictures must arrive in time order until a reset.
 */
#include "motion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quenor::detail {

void MotionDetector::reset()
{
    m_haveLast = false;
    m_frames = 0;
    m_width = m_height = 0;
    m_background.clear();
    m_score = 0.f;
}

// Returns -1 when the picture is not used, 0 for no motion, otherwise the score in thousandths.
int MotionDetector::feed(const uint8_t* grey, int width, int height, int64_t t, const MotionTuning& tuning,
                         const std::vector<Rect>& regions)
{
    if (!grey || width <= 0 || height <= 0)
        return -1;
    if (!due(t))
        return -1;
    // Due times follow the rate, not the pictures, so that a camera whose rate
    // is no multiple of ours still gives the rate on average.
    m_next = (m_haveLast && t - m_next < m_intervalNs) ? m_next + m_intervalNs : t + m_intervalNs;
    m_haveLast = true;

    const size_t n = size_t(width) * size_t(height);
    // A new size makes the old background incomparable, so this picture becomes the background and
    // the score restarts.
    if (width != m_width || height != m_height || m_background.size() != n) {
        m_width = width;
        m_height = height;
        m_background.assign(grey, grey + n);
        m_changed.assign(n, 0);
        m_frames = 1;
        m_score = 0.f;
        return 0;
    }
    ++m_frames;

    const float rate = 1.f / float(std::max(1, tuning.stateSize));
    const int threshold = tuning.threshold;
    const float shadow = tuning.shadowFactor;
    for (size_t i = 0; i < n; ++i) {
        const float bg = m_background[i];
        const float cur = grey[i];
        bool changed = std::fabs(cur - bg) > float(threshold);
        // Moderate darkening counts as shadow: with factor 0.5 and background 100, a pixel of 60
        // is ignored but 40 is not.
        if (changed && shadow > 0.f && cur < bg && cur >= bg * shadow)
            changed = false;
        m_changed[i] = changed;
        // Changed pixels are blended in too, so an object that stops moving fades into the
        // background.
        m_background[i] = bg + (cur - bg) * rate;
    }

    const Rect whole{0, 0, width, height};
    std::vector<Rect> watched;
    if (regions.empty())
        watched.push_back(whole);
    for (const Rect& r : regions) {
        // Clipping keeps the pixel loops inside m_changed; if no region overlaps the picture,
        // share stays 0 and the score decays.
        Rect c = r.intersected(whole);
        if (!c.empty())
            watched.push_back(c);
    }
    const int side = std::max(2, int(std::lround(tuning.windowScale * float(height))));
    float share = 0.f;
    for (const Rect& r : watched) {
        int windows = 0, moving = 0;
        for (int wy = r.y; wy < r.y + r.h; wy += side)
            for (int wx = r.x; wx < r.x + r.w; wx += side) {
                const int x2 = std::min(wx + side, r.x + r.w), y2 = std::min(wy + side, r.y + r.h);
                int count = 0;
                for (int y = wy; y < y2; ++y) {
                    const uint8_t* row = &m_changed[size_t(y) * width];
                    for (int x = wx; x < x2; ++x)
                        count += row[x];
                }
                // Edge windows may be cut short, so their real area is used.
                const int area = (x2 - wx) * (y2 - wy);
                ++windows;
                // A window moves when its share of changed pixels reaches the
                // threshold; at least one pixel must have changed.
                if (count > 0 && float(count) >= tuning.windowThreshold * float(area))
                    ++moving;
            }
        if (windows > 0)
            share = std::max(share, float(moving) / float(windows));
    }
    m_score = (1.f - tuning.weightFactor) * m_score + tuning.weightFactor * share;

    static const float kLevelFactor[5] = {4.f, 2.f, 1.f, 0.5f, 0.25f};
    const float limit = tuning.weightThreshold * kLevelFactor[std::clamp(tuning.sensitivity, 0, 4)];
    // The lower clamp keeps tiny detected scores from reading as 0.
    if (m_score > limit && m_score > 0.f)
        return std::clamp(int(std::lround(m_score * 1000.f)), 1, 1000);
    return 0;
}

} // namespace quenor::detail
