#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "lanefinder.h"
#include "roadgeometry.h"

namespace quenor::vision {

struct Vehicle {
    cv::Rect box;         // in the detection image
    double distanceM = 0; // from the box's bottom row
    int lane = 0;         // -1 left of the own lane, 0 own lane, 1 right of it
};

// Finds vehicles on the road ahead in one BGR detection image: places of
// dense edges (a car's outline, windows, lights and the shadow beneath it)
// that stand on the road below the vanish line, about as wide as a car is
// at the distance of their bottom row, in the own lane or the next ones,
// their width a vehicle's (of a car cut by the picture's side, the part in
// the picture). The lane lines, when found, give the width of a lane at
// each row. One picture's boxes, nearest first: which are vehicles, and
// which are pieces of a nearer one, the tracker decides over pictures.
class VehicleFinder {
public:
    std::vector<Vehicle> find(const cv::Mat& bgr, const RoadGeometry& geometry, const LanePair& lanes,
                              const cv::Mat& laneMarks) const;
};

} // namespace quenor::vision
