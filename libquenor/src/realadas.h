#pragma once

#include <deque>
#include <optional>

#include <opencv2/core.hpp>

#include "adas.h"
#include "vision/lanedeparture.h"
#include "vision/lanefinder.h"
#include "vision/vehiclefinder.h"
#include "vision/vehicletracker.h"

namespace quenor::detail {

// What one analysed picture showed, beside the reports made from it.
struct RoadPicture {
    vision::LanePair lanes;
    std::vector<vision::TrackedVehicle> cars;
    unsigned char ltWarn = 0, rtWarn = 0;
    bool collision = false;
    double collisionThresholdS = 0;
    vision::RoadGeometry geometry;
};

// The detector that looks at the road: lane lines and departure, vehicles
// ahead with distance and time to collision, forward collision, and the
// vanish line measured for calibration. Settings are taken from each
// picture's settings (sensitivities, view angles, counts, frame mode).
class RealAdasDetector : public AdasDetector {
public:
    // A time to collision too far off to tell, given where one is wanted.
    static constexpr float kNoCollisionTime = 99.f;

    RealAdasDetector();

    void picture(int64_t t, const YuvView& image, const ui::AdasSettings& settings,
                 std::vector<AdasReport>& out) override;
    bool wantsPictures() const override { return true; }

    // The same for a BGR picture of the detection size.
    void analyse(int64_t t, const cv::Mat& bgr, const ui::AdasSettings& settings,
                 std::vector<AdasReport>& out);
    const RoadPicture& last() const { return m_last; }

    // The settings the application starts driver assistance with by
    // default (the 720p front camera's view angles, lane-departure
    // sensitivity 1, collision sensitivity 0), every picture's cars reported.
    static ui::AdasSettings defaultSettings();

    // Time to collision under which the own lane's vehicle raises a crash
    // report, for a collision sensitivity 0 to 10.
    static double collisionThresholdS(int sensitivity);

private:
    vision::RoadGeometry geometry(const ui::AdasSettings& settings) const;
    void calibrate(int64_t t, const ui::AdasSettings& settings, std::vector<AdasReport>& out);

    vision::LaneFinder m_lanes;
    vision::VehicleFinder m_vehicles;
    vision::VehicleTracker m_tracker;
    vision::LaneDeparture m_departure;
    RoadPicture m_last;
    cv::Mat m_bgr;
    int m_pictures = 0;
    bool m_hadCars = false;
    bool m_crashArmed = true;
    int m_closeRunning = 0;
    // Where the lane lines met, for the vanish line.
    std::deque<std::pair<int64_t, double>> m_meetings;
    bool m_calibrationDelivered = false;
    int64_t m_lastDelivery = 0;
    int64_t m_start = 0;
};

} // namespace quenor::detail
