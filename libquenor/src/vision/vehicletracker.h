#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "vehiclefinder.h"

namespace quenor::vision {

struct TrackedVehicle {
    Vehicle vehicle;
    std::optional<double> ttcS; // time to collision; absent when not coming closer
    int id = 0;
};

// Follows the vehicles found in picture after picture (the box that
// overlaps most) and estimates each one's time to collision from how fast
// its box grows: a box growing by the share g a second is 1 / g seconds
// away at the present closing speed.
class VehicleTracker {
public:
    std::vector<TrackedVehicle> update(int64_t tNs, const std::vector<Vehicle>& found);
    void reset() { m_tracks.clear(); }

private:
    struct Track {
        int id = 0;
        cv::Rect box;
        std::deque<std::pair<int64_t, double>> widths; // time, box width
        int missed = 0;
    };
    std::vector<Track> m_tracks;
    int m_nextId = 1;
};

} // namespace quenor::vision
