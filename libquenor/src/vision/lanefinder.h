#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "roadgeometry.h"

namespace quenor::vision {

// A straight piece of a lane line in the detection image, given by its x at
// two rows (bottom first).
struct LaneLine {
    double xBottom = 0, yBottom = 0;
    double xTop = 0, yTop = 0;
    bool yellow = false; // painted yellow: the road's edge or oncoming traffic beyond
    double xAt(double y) const {
        return yBottom == yTop ? xBottom : xBottom + (xTop - xBottom) * (y - yBottom) / (yTop - yBottom);
    }
};

struct LanePair {
    std::optional<LaneLine> left, right;
};

// Finds the two lines of the own lane in one BGR detection image: thin
// bright or yellow marks (a top-hat keeps what is narrower than a lane
// line's widest look, so light road patches and shadows stay out), joined
// into segments by a probabilistic Hough transform and grouped per side. A
// side with no line is left empty rather than guessed.
class LaneFinder {
public:
    LanePair find(const cv::Mat& bgr, const RoadGeometry& geometry) const;
    // The picture of marks the segments are taken from (for drawing and
    // looking at what the finder saw).
    cv::Mat marks(const cv::Mat& bgr, const RoadGeometry& geometry) const;
};

} // namespace quenor::vision
