/*
 * Turns each camera picture into driver assistance reports. picture() converts I420 to BGR at the
 * detection size and hands it to analyse(), which finds the lanes, then the vehicles with their
 * help, and appends lane, crash and car reports to the caller's list. The rows where the lane
 * lines meet are collected over the pictures; they feed back into geometry() for later pictures
 * and into calibrate(), which delivers their median. Tracking, crash arming and calibration carry
 * over from one picture to the next, so pictures must come in time order.
 */
#include "realadas.h"

#include "vision/onethread.h"

#include <algorithm>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

namespace quenor::detail {

namespace {

constexpr int64_t kSecond = 1000000000;
constexpr int64_t kMeetingWindowNs = 10 * kSecond;  // meetings kept for the vanish line
constexpr int64_t kCalibrationSpanNs = 3 * kSecond; // driving measured before a delivery
constexpr int kCalibrationSamples = 16;
constexpr double kFastestClosingMps = 45; // 160 km/h
constexpr int kClosePictures = 3;         // pictures running under the threshold before a crash report

double param(const ui::AdasSettings& s, const char* key, double fallback) {
    auto it = s.params.find(key);
    if (it == s.params.end())
        return fallback;
    char* end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    // Text that does not begin with a number gives the fallback; trailing text is ignored, so
    // "52x" reads as 52.
    return end != it->second.c_str() ? v : fallback;
}

// Takes a copy because nth_element reorders it. The list must not be empty; with an even count the
// upper middle value is returned, so 400, 410, 420, 430 give 420.
double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The row where the two lines meet, when they do below the top of the picture.
std::optional<double> meetingRow(const vision::LanePair& lanes, int height) {
    if (!lanes.left || !lanes.right)
        return std::nullopt;
    const auto& l = *lanes.left;
    const auto& r = *lanes.right;
    // Columns moved per row. A left line from (200, 720) to (560, 400) has -1.125, a right one
    // from (1080, 720) to (720, 400) has 1.125; they meet at row 720 + 880 / -2.25, about 329.
    const double dl = (l.xTop - l.xBottom) / (l.yTop - l.yBottom);
    const double dr = (r.xTop - r.xBottom) / (r.yTop - r.yBottom);
    // Lines this close to parallel have no usable meeting point, and the division below would blow
    // up.
    if (std::abs(dl - dr) < 1e-6)
        return std::nullopt;
    // xL(y) = xR(y) with both written from the same bottom row.
    const double y = l.yBottom + (r.xBottom - l.xBottom) / (dl - dr);
    if (y < 0.3 * height || y > 0.8 * height)
        return std::nullopt;
    return y;
}

} // namespace

RealAdasDetector::RealAdasDetector() {
    vision::useCallingThreadOnly();
}

ui::AdasSettings RealAdasDetector::defaultSettings() {
    ui::AdasSettings s;
    s.enabled = true;
    s.interval = 1;
    s.params["adas-default-horz-view-angle"] = "100";
    s.params["adas-default-vert-view-angle"] = "52";
    s.params["adas-lane-departure-sensitivity"] = "1";
    s.params["adas-collision-avoidance-sensitivity"] = "0";
    return s;
}

double RealAdasDetector::collisionThresholdS(int sensitivity) {
    // Sensitivity 0 gives 1.6 s, 5 gives 2.6 s, and 10 or more gives 3.6 s.
    return 1.6 + 0.2 * std::clamp(sensitivity, 0, 10);
}

vision::RoadGeometry RealAdasDetector::geometry(const ui::AdasSettings& s) const {
    vision::RoadGeometry g;
    g.horzAngleDeg = std::clamp(param(s, "adas-default-horz-view-angle", 100), 1.0, 179.0);
    g.vertAngleDeg = std::clamp(param(s, "adas-default-vert-view-angle", 52), 1.0, 179.0);
    // A vanish line the application keeps from a calibration comes first,
    // then the one the lines of the last seconds show, then the usual place.
    if (s.vanishline_ok && s.vanishline > 0 && s.vanishline < g.height) {
        g.vanishRow = s.vanishline;
    } else if (m_meetings.size() >= kCalibrationSamples) {
        // analyse() adds a picture's own meeting after calling this, so the median rests on
        // earlier pictures. With fewer than 16 meetings, vanishRow keeps the default of
        // RoadGeometry.
        std::vector<double> rows;
        for (const auto& m : m_meetings)
            rows.push_back(m.second);
        g.vanishRow = median(rows);
    }
    return g;
}

void RealAdasDetector::picture(int64_t t, const YuvView& image, const ui::AdasSettings& settings,
                               std::vector<AdasReport>& out) {
    if (!image.plane[0] || image.width <= 0 || image.height <= 0)
        return;
    // The planes as one I420 picture, turned into BGR at the detection size.
    cv::Mat yuv(image.height * 3 / 2, image.width, CV_8U);
    // Rows are copied singly because a stride can exceed the width, while OpenCV expects the I420
    // planes packed in one matrix. For 1280x720 that is 1080 rows: 720 of luma, then U and V
    // filling 180 each.
    for (int row = 0; row < image.height; ++row)
        std::copy_n(image.plane[0] + row * image.stride[0], image.width, yuv.ptr(row));
    const int cw = image.width / 2, ch = image.height / 2;
    uint8_t* u = yuv.ptr(image.height);
    uint8_t* v = u + cw * ch;
    for (int row = 0; row < ch; ++row) {
        std::copy_n(image.plane[1] + row * image.stride[1], cw, u + row * cw);
        std::copy_n(image.plane[2] + row * image.stride[2], cw, v + row * cw);
    }
    cv::Mat bgr;
    cv::cvtColor(yuv, bgr, cv::COLOR_YUV2BGR_I420);
    if (bgr.cols != vision::kDetectWidth || bgr.rows != vision::kDetectHeight)
        cv::resize(bgr, m_bgr, cv::Size(vision::kDetectWidth, vision::kDetectHeight), 0, 0, cv::INTER_AREA);
    else
        m_bgr = bgr;
    analyse(t, m_bgr, settings, out);
}

void RealAdasDetector::analyse(int64_t t, const cv::Mat& bgr, const ui::AdasSettings& settings,
                               std::vector<AdasReport>& out) {
    RoadPicture pic;
    pic.geometry = geometry(settings);
    const vision::RoadGeometry& g = pic.geometry;
    pic.lanes = m_lanes.find(bgr, g);
    const cv::Mat marks = m_lanes.marks(bgr, g);

    // Lane lines and departure.
    m_departure.setSensitivity(int(param(settings, "adas-lane-departure-sensitivity", 1)));
    // Both lines are compared at one fixed row near the bottom, row 648 of 720, whatever rows they
    // were found on.
    const double bottom = 0.9 * g.height;
    std::optional<double> left, right;
    if (pic.lanes.left)
        left = pic.lanes.left->xAt(bottom);
    if (pic.lanes.right)
        right = pic.lanes.right->xAt(bottom);
    const auto side = m_departure.update(left, right, g.width);
    pic.ltWarn = side == vision::LaneDeparture::Left ? 255 : 0;
    pic.rtWarn = side == vision::LaneDeparture::Right ? 255 : 0;
    // A departure is reported even when neither line is visible in this picture; isDisp is then 0
    // and the warning still goes out.
    if (pic.lanes.left || pic.lanes.right || side != vision::LaneDeparture::None) {
        AdasReport r;
        r.kind = AdasReport::Lane;
        if (pic.lanes.left) {
            const auto& l = *pic.lanes.left;
            r.lane.lt_x1 = int(l.xBottom), r.lane.lt_y1 = int(l.yBottom);
            r.lane.lt_x2 = int(l.xTop), r.lane.lt_y2 = int(l.yTop);
        }
        if (pic.lanes.right) {
            const auto& rt = *pic.lanes.right;
            r.lane.rt_x1 = int(rt.xBottom), r.lane.rt_y1 = int(rt.yBottom);
            r.lane.rt_x2 = int(rt.xTop), r.lane.rt_y2 = int(rt.yTop);
        }
        r.lane.isDisp = (pic.lanes.left || pic.lanes.right) ? 1 : 0;
        r.ltWarn = pic.ltWarn;
        r.rtWarn = pic.rtWarn;
        out.push_back(r);
    }

    // Vehicles, nearest first, and the collision ahead.
    std::vector<vision::Vehicle> found;
    if (settings.car_count > 0)
        found = m_vehicles.find(bgr, g, pic.lanes, marks);
    // The tracker is updated even with nothing found or with car_count at 0, so it sees the time
    // pass.
    pic.cars = m_tracker.update(t, found, g);
    // Cut before the CarInfo list is built: the crash check then sees no car beyond car_count, and
    // both lists keep the same indexes.
    if (int(pic.cars.size()) > settings.car_count)
        pic.cars.resize(size_t(std::max(0, settings.car_count)));
    const double threshold =
        collisionThresholdS(int(param(settings, "adas-collision-avoidance-sensitivity", 0)));
    pic.collisionThresholdS = threshold;
    std::vector<ui::CarInfo> cars;
    const ui::CarInfo* ahead = nullptr;
    for (const auto& tv : pic.cars) {
        ui::CarInfo c;
        c.x = tv.vehicle.box.x;
        c.y = tv.vehicle.box.y;
        c.width = tv.vehicle.box.width;
        c.height = tv.vehicle.box.height;
        c.distance = float(tv.vehicle.distanceM);
        // A missing or very long time becomes 99 s, far above twice the largest threshold (7.2 s),
        // so such a car gets type 0.
        c.time = tv.ttcS ? float(std::min(*tv.ttcS, double(kNoCollisionTime))) : kNoCollisionTime;
        // With a threshold of 1.6 s, a car at 1.2 s gets type 2, at 2.5 s type 1, and from 3.2 s
        // on type 0.
        c.type = c.time < threshold ? 2 : c.time < 2 * threshold ? 1 : 0;
        cars.push_back(c);
    }
    // Picks the nearest car with lane 0. This waits until cars is complete, because push_back
    // could move the elements and leave ahead dangling.
    for (size_t i = 0; i < cars.size(); ++i)
        if (pic.cars[i].vehicle.lane == 0 && (!ahead || cars[i].distance < ahead->distance))
            ahead = &cars[i];
    // Closing faster than any car drives is a mismeasured box, not an approach.
    const bool close = ahead && ahead->time < threshold && ahead->distance / ahead->time < kFastestClosingMps;
    // One picture that is not close starts the count again, so a single bad measurement raises no
    // crash report. A car 90 m away at 1.5 s would be closing at 60 m/s and does not count.
    m_closeRunning = close ? m_closeRunning + 1 : 0;
    // One approach gives one report: after it, the time must rise above 1.5 times the threshold,
    // 2.4 s for 1.6 s, or the car ahead must be gone. A time wavering around the threshold
    // therefore does not report again.
    if (!ahead || ahead->time > 1.5 * threshold)
        m_crashArmed = true;
    if (m_closeRunning >= kClosePictures && m_crashArmed) {
        AdasReport r;
        r.kind = AdasReport::Crash;
        r.cars.push_back(*ahead);
        out.push_back(r);
        m_crashArmed = false;
        pic.collision = true;
    }
    const int interval = std::max(1, settings.interval);
    // m_hadCars lets one empty list through after the cars are gone, so the receiver learns of it.
    // It changes only on reporting pictures; otherwise cars vanishing between two reports would go
    // untold.
    if ((m_pictures % interval) == 0 && (!cars.empty() || m_hadCars)) {
        AdasReport r;
        r.kind = AdasReport::Cars;
        r.cars = cars;
        out.push_back(r);
        m_hadCars = !cars.empty();
    }
    ++m_pictures;

    if (auto row = meetingRow(pic.lanes, g.height))
        m_meetings.emplace_back(t, *row);
    while (!m_meetings.empty() && t - m_meetings.front().first > kMeetingWindowNs)
        m_meetings.pop_front();
    calibrate(t, settings, out);
    m_last = pic;
}

void RealAdasDetector::calibrate(int64_t t, const ui::AdasSettings& settings, std::vector<AdasReport>& out) {
    // Frame mode 0 is the application asking for a calibration: one
    // delivery once some seconds of driving show where the lines meet; then
    // again every notification period while driver assistance runs.
    const bool asked = settings.frame_mode == 0;
    // Leaving frame mode 0 forgets the delivery, so entering it again counts as a new request.
    if (!asked)
        m_calibrationDelivered = false;
    const double every = param(settings, "adas-save-data-notification-seconds", 0);
    if (m_start == 0)
        m_start = t;
    // The period runs from the last delivery, or from the first picture while there has been none.
    // Zero marks both times as unset.
    const int64_t since = m_lastDelivery != 0 ? m_lastDelivery : m_start;
    const bool periodic = every > 0 && t - since >= int64_t(every * 1e9);
    if (!((asked && !m_calibrationDelivered) || periodic))
        return;
    // At least 16 meetings, the oldest 3 s back, are needed. Returning here changes no state, so a
    // request or a due period stays open and is tried again at the next picture.
    if (m_meetings.size() < kCalibrationSamples || t - m_meetings.front().first < kCalibrationSpanNs)
        return;
    std::vector<double> rows;
    for (const auto& m : m_meetings)
        rows.push_back(m.second);
    AdasReport r;
    r.kind = AdasReport::Calibration;
    r.vanishline = static_cast<unsigned short>(std::lround(median(rows)));
    r.vanishlineOk = 1;
    out.push_back(r);
    // A periodic delivery outside frame mode 0 stores false and so does not use up a later
    // request.
    m_calibrationDelivered = asked;
    m_lastDelivery = t;
}

} // namespace quenor::detail
