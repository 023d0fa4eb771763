// The vehicle tracker: which boxes become vehicles, with what box, distance
// and id, and which boxes a vehicle hides.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "vision/vehicletracker.h"

using quenor::vision::RoadGeometry;
using quenor::vision::TrackedVehicle;
using quenor::vision::Vehicle;
using quenor::vision::VehicleTracker;

namespace {

constexpr int64_t kFrameNs = 1000000000LL / 16;

// The box of a car 1.8 m wide whose middle is `offsetM` right of the
// picture's middle, at `metres`, as the default camera model sees it.
Vehicle car(double metres, double offsetM = 0) {
    const RoadGeometry g;
    const double bottom = g.vanishRow + g.cameraHeightM * g.focalY() / metres;
    const double w = g.pixelsAcross(1.8, metres);
    const double middle = g.width / 2.0 + g.pixelsAcross(offsetM, metres);
    Vehicle v;
    v.box = cv::Rect(int(middle - w / 2), int(bottom - 0.8 * w), int(w), int(0.8 * w));
    v.distanceM = g.distanceAt(v.box.y + v.box.height);
    v.lane = offsetM < -1.8 ? -1 : offsetM > 1.8 ? 1 : 0;
    return v;
}

// Picture by picture, what the finder found in it; the tracker's reports.
std::vector<std::vector<TrackedVehicle>> track(int pictures, const std::function<std::vector<Vehicle>(int)>& found) {
    VehicleTracker tracker;
    const RoadGeometry g;
    std::vector<std::vector<TrackedVehicle>> out;
    for (int i = 0; i < pictures; ++i)
        out.push_back(tracker.update(i * kFrameNs, found(i), g));
    return out;
}

} // namespace

// A box is a vehicle once seen in 3 of the last 4 pictures with a steady
// bottom row and width; a box that jumps or comes and goes never is.
TEST(VehicleTracker, BelievedOnlyWhenSeenSmoothlyInThreeOfFour) {
    struct Case {
        const char* name;
        std::function<std::optional<Vehicle>(int)> box; // in picture i, if any
        int firstReported;                              // -1: never
    } cases[] = {
        {"every picture", [](int) { return car(20); }, 2},
        {"one picture in two", [](int i) { return i % 2 ? std::nullopt : std::optional<Vehicle>(car(20)); }, -1},
        {"one missed", [](int i) { return i == 1 ? std::nullopt : std::optional<Vehicle>(car(20)); }, 3},
        // A box on a shadow's edge: its bottom row jumps between two
        // places 7 and 13 m away.
        {"bottom jumping", [](int i) { return car(i % 2 ? 7 : 13); }, -1},
        // A box on a patch taking in more of it, then less.
        {"width jumping",
         [](int i) {
             Vehicle v = car(20);
             if (i % 2)
                 v.box.width = v.box.width * 16 / 10;
             return v;
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reports = track(12, [&](int i) {
            const auto v = c.box(i);
            return v ? std::vector<Vehicle>{*v} : std::vector<Vehicle>{};
        });
        int first = -1;
        for (size_t i = 0; i < reports.size() && first < 0; ++i)
            if (!reports[i].empty())
                first = int(i);
        EXPECT_EQ(first, c.firstReported);
    }
}

// A car does not come out of nothing a few metres ahead: a box that starts
// there in the middle of the picture is never a vehicle, however steady;
// one that starts farther off and comes closer is, and so is one coming in
// from the picture's side (a car cutting in: its box grows), but not one
// standing at the side (the verge). In the first second a box standing in
// the own lane is a car that was there already; one beside it is not.
TEST(VehicleTracker, NoCarOutOfNothingNearby) {
    struct Case {
        const char* name;
        int appearsAt; // picture; 16 a second
        std::function<Vehicle(int)> box; // pictures since it appeared
        bool reported;
    } cases[] = {
        {"appears at 6 m", 24, [](int) { return car(6); }, false},
        {"appears at 12 m", 24, [](int) { return car(12); }, true},
        {"closes in from 14 m to 6 m", 24, [](int i) { return car(14 - 0.5 * i); }, true},
        {"at 6 m from the start", 0, [](int) { return car(6); }, true},
        {"at 6 m in the next lane from the start", 0, [](int) { return car(6, 3.4); }, false},
        {"at 6 m at the right side, standing", 24,
         [](int) {
             Vehicle v = car(6, 3.4);
             v.box.width = 640 - v.box.x;
             return v;
         },
         false},
        {"at 6 m in from the right side", 24,
         [](int i) {
             Vehicle v = car(6, 3.4);
             v.box.width = std::min({v.box.width, 640 - v.box.x, 40 + 6 * i});
             v.box.x = 640 - v.box.width;
             return v;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reports = track(c.appearsAt + 16, [&](int i) {
            return i < c.appearsAt ? std::vector<Vehicle>{} : std::vector<Vehicle>{c.box(i - c.appearsAt)};
        });
        EXPECT_EQ(!reports.back().empty(), c.reported);
    }
}

// A followed car keeps its id; its box and distance come from the track, so
// a bottom row wobbling by a few pixels from picture to picture moves the
// reported distance much less than the single pictures' distances.
TEST(VehicleTracker, IdKeptAndDistanceSmoothed) {
    const RoadGeometry g;
    std::vector<double> raw, reported;
    std::vector<int> ids;
    const int wobble[] = {0, 3, -3, 2, -2, 3, 0, -3, 3, -2, 2, 0, -3, 3, -1, 2};
    const auto reports = track(16, [&](int i) {
        Vehicle v = car(18);
        v.box.y += wobble[i];
        v.distanceM = g.distanceAt(v.box.y + v.box.height);
        raw.push_back(v.distanceM);
        return std::vector<Vehicle>{v};
    });
    for (size_t i = 4; i < reports.size(); ++i) {
        ASSERT_EQ(reports[i].size(), 1u) << i;
        ids.push_back(reports[i][0].id);
        reported.push_back(reports[i][0].vehicle.distanceM);
    }
    auto spread = [](const std::vector<double>& v, size_t from) {
        const auto [lo, hi] = std::minmax_element(v.begin() + long(from), v.end());
        return *hi - *lo;
    };
    EXPECT_TRUE(std::all_of(ids.begin(), ids.end(), [&](int id) { return id == ids[0]; }));
    EXPECT_LT(spread(reported, 0), 0.6 * spread(raw, 4));
    EXPECT_NEAR(reported.back(), 18, 18 * 0.1);
}

// A box standing inside a nearer vehicle's box is a piece of it (its
// windows, its roof) and is not reported; a box inside a nearer box that is
// no vehicle (a shadow's box coming and going) hides nothing: the car in
// the next lane behind it is still reported.
TEST(VehicleTracker, OnlyABelievedCarHidesTheBoxesInsideIt) {
    const Vehicle body = car(12, 3.4);
    Vehicle window = body; // higher up, narrower, inside the car's box
    window.box = cv::Rect(body.box.x + body.box.width / 4, body.box.y + 2, body.box.width / 2, body.box.height / 3);
    window.distanceM = RoadGeometry().distanceAt(window.box.y + window.box.height);
    const Vehicle nextLane = car(16, 3.4);
    // A shadow's box 5 to 8 m ahead, wide over the next lane's car, its
    // bottom row jumping.
    auto shadow = [](int i) {
        Vehicle v = car(i % 2 ? 5 : 8, 1.7);
        v.box.width = v.box.width * 3 / 2;
        return v;
    };
    struct Case {
        const char* name;
        std::function<std::vector<Vehicle>(int)> found;
        cv::Rect reported; // the one box reported at the end
    } cases[] = {
        {"a car's window inside the car", [&](int) { return std::vector<Vehicle>{body, window}; }, body.box},
        {"the next lane's car inside a shadow's box",
         [&](int i) { return std::vector<Vehicle>{shadow(i), nextLane}; }, nextLane.box},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reports = track(12, c.found);
        ASSERT_EQ(reports.back().size(), 1u);
        const cv::Rect& b = reports.back()[0].vehicle.box;
        EXPECT_GT((b & c.reported).area(), c.reported.area() * 8 / 10);
        EXPECT_LT(b.area(), c.reported.area() * 12 / 10);
    }
}
