#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "roadgeometry.h"
#include "vehiclefinder.h"

namespace quenor::vision {

struct TrackedVehicle {
    Vehicle vehicle;            // the smoothed box, its distance from the smoothed bottom row
    std::optional<double> ttcS; // time to collision; absent when not coming closer
    int id = 0;
};

// Follows the vehicles found in picture after picture and reports only the
// ones it believes: a box becomes a vehicle once it has been seen in at
// least 3 of the last 4 pictures, each time with its bottom row and width
// close to the track's (a car moves smoothly; boxes on shadows and patches
// jump and change size). A car comes closer from farther away, so a track
// that starts nearer than a few metres is believed only when it comes in
// from the picture's side (the inner side of its box, cut by the picture's
// side, moving in: the verge and trees there stand still or move out as
// the car drives on),
// or, in the detector's first second, when it stands in the own lane for
// most of that second (a car ahead in a queue); otherwise never. The
// reported box, its distance and its time
// to collision come from the track (smoothed over the pictures), and a
// vehicle keeps its id while it is followed. A box standing inside a
// nearer vehicle's box is a piece of that car and not reported; only a
// believed vehicle hides the boxes inside it.
class VehicleTracker {
public:
    std::vector<TrackedVehicle> update(int64_t tNs, const std::vector<Vehicle>& found,
                                       const RoadGeometry& geometry);
    void reset() {
        m_tracks.clear();
        m_startNs.reset();
    }

private:
    struct Track {
        int id = 0;
        cv::Rect box;                // last box matched
        double bottom = 0, centre = 0; // smoothed, pixels
        double width = 0, height = 0;  // smoothed, pixels
        int lane = 0;
        std::deque<bool> seen;                          // the last pictures, newest last
        std::deque<std::pair<int64_t, double>> widths; // time, box width, for the growth
        int missed = 0;
        bool confirmed = false;
        // How a track that started nearer than a few metres may become a
        // vehicle: never (out of nowhere), by coming in from the picture's
        // side, or by staying in the own lane through the first second.
        enum Start { Far, Nowhere, FromSide, AtStart } start = Far;
        cv::Rect firstBox;
        int seenAtStart = 0; // pictures seen in since it started
    };
    bool believed(const Track& track, const RoadGeometry& geometry) const;
    bool smooth(const Track& track, const cv::Rect& box) const;
    std::optional<double> timeToCollision(const Track& track, int64_t t) const;

    std::vector<Track> m_tracks;
    std::optional<int64_t> m_startNs;
    int m_nextId = 1;
};

} // namespace quenor::vision
