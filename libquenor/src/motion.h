#pragma once

#include <cstdint>
#include <vector>

#include "picture.h"

namespace quenor::detail {

// The tuning calls' values; their meaning is documented in quenor.h.
struct MotionTuning {
    int sensitivity = 2;
    int threshold = 24;
    int stateSize = 8;
    float windowScale = 0.1f;
    float windowThreshold = 0.2f;
    float shadowFactor = 0.5f;
    float weightFactor = 0.5f;
    float weightThreshold = 0.02f;

    static bool validSensitivity(int v) { return v >= 0 && v <= 4; }
    static bool validThreshold(int v) { return v >= 1 && v <= 255; }
    static bool validStateSize(int v) { return v >= 1 && v <= 100; }
    static bool validOpenUnit(float v) { return v > 0.f && v <= 1.f; } // (0, 1]
    static bool validUnit(float v) { return v >= 0.f && v <= 1.f; }    // [0, 1]
};

// Motion in one camera's pictures: a grey picture in, a report value out.
// Pictures come with their time; only those `1/fps` apart are analysed, so
// the detector runs on any clock, the capture clock or a test's.
class MotionDetector {
public:
    explicit MotionDetector(int fps = 6) { setFps(fps); }
    void setFps(int fps) { m_intervalNs = fps > 0 ? 1000000000LL / fps : 0; }
    void reset();
    // Whether a picture at `t` would be analysed.
    bool due(int64_t t) const { return !m_haveLast || t >= m_next; }

    // `grey` is `width` x `height`; `regions` are in the same pixels (the
    // whole picture when empty). Returns -1 when the picture is not analysed
    // (too soon after the last), 0 for no motion, 1 to 1000 for motion.
    int feed(const uint8_t* grey, int width, int height, int64_t t, const MotionTuning& tuning,
             const std::vector<Rect>& regions);

    float score() const { return m_score; }

private:
    int64_t m_intervalNs = 0;
    int64_t m_next = 0; // when the next picture is due
    bool m_haveLast = false;
    int m_width = 0, m_height = 0;
    int m_frames = 0;
    std::vector<float> m_background;
    std::vector<uint8_t> m_changed;
    float m_score = 0.f;
};

} // namespace quenor::detail
