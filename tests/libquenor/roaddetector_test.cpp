// The road detector on real footage and on rendered scenes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "realadas.h"
#include "roadeval.h"
#include "roadframes.h"
#include "roadrun.h"

using quenor::detail::AdasReport;
using quenor::detail::RealAdasDetector;
using quenor::vision::kDetectHeight;
using quenor::vision::kDetectWidth;

namespace {

const std::string kRoad = ROAD_DATA_DIR;
constexpr int64_t kFrameNs = 1000000000LL / 16;

quenor::ui::AdasSettings defaults() {
    return RealAdasDetector::defaultSettings();
}

cv::Mat detectionImage(const cv::Mat& picture) {
    cv::Mat out;
    cv::resize(picture, out, cv::Size(kDetectWidth, kDetectHeight), 0, 0, cv::INTER_AREA);
    return out;
}

cv::Mat readPicture(const std::string& name) {
    cv::Mat picture;
    std::string error;
    EXPECT_TRUE(quenor::tools::readFrames(
        kRoad + "/" + name,
        [&](int64_t, const cv::Mat& bgr) {
            picture = detectionImage(bgr);
            return false;
        },
        error))
        << name << ": " << error;
    return picture;
}

// One picture as a scene standing still: analysed for a second of pictures
// (a car is believed once seen in a few, a near one in most of a second).
quenor::detail::RoadPicture analyseStill(const cv::Mat& bgr) {
    RealAdasDetector detector;
    std::vector<AdasReport> reports;
    for (int i = 0; i < 16; ++i)
        detector.analyse(i * kFrameNs, bgr, defaults(), reports);
    return detector.last();
}

double overlap(const cv::Rect& a, const cv::Rect& b) {
    const double inter = (a & b).area();
    return inter / (a.area() + b.area() - inter);
}

// The lane video at 16 pictures a second (or `perSecond`), each picture
// changed by `change` (time in s) before it is analysed; `seen` gets what the
// detector made.
void driveLaneVideo(const std::function<void(double t, cv::Mat& bgr)>& change,
                    const std::function<void(double t, const quenor::detail::RoadPicture&,
                                             const std::vector<AdasReport>&)>& seen,
                    int perSecond = 16) {
    RealAdasDetector detector;
    std::vector<AdasReport> reports;
    int64_t next = 0;
    std::string error;
    ASSERT_TRUE(quenor::tools::readFrames(
        kRoad + "/lanes-solid-white-right.mp4",
        [&](int64_t t, const cv::Mat& frame) {
            if (t < next)
                return true;
            next += 1000000000LL / perSecond;
            cv::Mat bgr = detectionImage(frame);
            change(t / 1e9, bgr);
            reports.clear();
            detector.analyse(t, bgr, defaults(), reports);
            seen(t / 1e9, detector.last(), reports);
            return true;
        },
        error))
        << error;
}

} // namespace

// Both lines of the own lane, at 0.90 and 0.72 of the picture height, within
// 3 % of the width of where they are on the picture (measured by eye on the
// pictures at the detection size).
TEST(RoadLanes, BothLinesWhereThePictureShowsThem) {
    struct Case {
        const char* file;
        double left90, left72, right90, right72;
    } cases[] = {
        {"lanes-solidWhiteCurve.jpg", 169, 252, 533, 413},
        {"lanes-solidWhiteRight.jpg", 151, 243, 507, 407},
        {"lanes-solidYellowCurve.jpg", 155, 251, 516, 404},
        {"lanes-solidYellowLeft.jpg", 149, 242, 511, 406},
        {"lanes-straight1.jpg", 153, 249, 499, 395},
        {"cars-test1.jpg", 167, 256, 520, 411},
        {"cars-test3.jpg", 166, 259, 515, 405},
        {"cars-test5.jpg", 137, 245, 511, 406},
    };
    const double tolerance = 0.03 * kDetectWidth;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto pic = analyseStill(readPicture(c.file));
        ASSERT_TRUE(pic.lanes.left && pic.lanes.right);
        EXPECT_NEAR(pic.lanes.left->xAt(0.90 * kDetectHeight), c.left90, tolerance);
        EXPECT_NEAR(pic.lanes.left->xAt(0.72 * kDetectHeight), c.left72, tolerance);
        EXPECT_NEAR(pic.lanes.right->xAt(0.90 * kDetectHeight), c.right90, tolerance);
        EXPECT_NEAR(pic.lanes.right->xAt(0.72 * kDetectHeight), c.right72, tolerance);
    }
}

// A road with no markings has no lines: none is guessed.
TEST(RoadLanes, PlainRoadHasNoLines) {
    cv::Mat road(kDetectHeight, kDetectWidth, CV_8UC3, cv::Scalar(100, 100, 100));
    road(cv::Rect(0, 0, kDetectWidth, 220)).setTo(cv::Scalar(230, 180, 120));
    const auto pic = analyseStill(road);
    EXPECT_FALSE(pic.lanes.left);
    EXPECT_FALSE(pic.lanes.right);
}

// Every car within about 40 m in the own or next lanes is boxed (overlap of
// at least one half with its box on the picture); nothing on empty road:
// no box at all on the empty roads, and none centred on the stretches of
// bare road (shadowed ones among them) of the pictures with cars.
TEST(RoadVehicles, CarsBoxedAndEmptyRoadLeftEmpty) {
    struct Case {
        const char* file;
        std::vector<cv::Rect> cars;
        std::vector<cv::Rect> bareRoad;
    } cases[] = {
        {"cars-test1.jpg", {{408, 210, 63, 45}, {525, 208, 111, 51}}, {}},
        {"cars-test3.jpg", {{435, 213, 45, 28}}, {}},
        // The black car in the next lane; the white car beyond it stands
        // two lanes over, past the next lane's right line. The own lane
        // ahead is empty, a band of tree shadow across it.
        {"cars-test5.jpg", {{406, 212, 62, 40}}, {{260, 215, 130, 60}}},
        {"lanes-straight1.jpg", {}, {}},
        {"lanes-solidYellowLeft.jpg", {}, {}},
        {"lanes-solidYellowCurve.jpg", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto pic = analyseStill(readPicture(c.file));
        for (const cv::Rect& truth : c.cars) {
            double best = 0;
            for (const auto& found : pic.cars)
                best = std::max(best, overlap(truth, found.vehicle.box));
            EXPECT_GE(best, 0.5) << "car at " << truth.x << "," << truth.y;
        }
        if (c.cars.empty()) {
            EXPECT_TRUE(pic.cars.empty()) << pic.cars.size() << " boxes, the first at "
                                          << pic.cars[0].vehicle.box.x << "," << pic.cars[0].vehicle.box.y;
        }
        for (const auto& found : pic.cars) {
            const cv::Rect& box = found.vehicle.box;
            const cv::Point centre(box.x + box.width / 2, box.y + box.height / 2);
            for (const cv::Rect& bare : c.bareRoad)
                EXPECT_FALSE(bare.contains(centre)) << "box on bare road at " << box.x << "," << box.y << " "
                                                    << box.width << "x" << box.height;
            EXPECT_GT(found.vehicle.distanceM, 3.0);
        }
    }
}

// Driving in the lane for the whole video: lines all along, no warning.
TEST(RoadLaneDeparture, DrivingInTheLaneNeverWarns) {
    int pictures = 0, withBoth = 0, warnings = 0;
    driveLaneVideo([](double, cv::Mat&) {},
                   [&](double, const quenor::detail::RoadPicture& pic, const std::vector<AdasReport>&) {
                       ++pictures;
                       withBoth += pic.lanes.left && pic.lanes.right;
                       warnings += pic.ltWarn != 0 || pic.rtWarn != 0;
                   });
    EXPECT_GT(pictures, 130); // 8.8 s at 16 a second
    EXPECT_GE(withBoth, pictures * 95 / 100);
    EXPECT_EQ(warnings, 0);
}

// The same video shifted step by step as if the car changed into the lane
// on the right: one warning, on the right, within half a second of the
// right wheel crossing the line. A detector that gets only 3 pictures a
// second (a slow processor skipping pictures) sees the line near once or
// not at all before it shows on the left: still one warning, on the right,
// at the picture that shows the line passed.
TEST(RoadLaneDeparture, LaneChangeWarnsOnceOnTheSideCrossed) {
    // The road's rows move sideways in proportion to their distance below
    // the vanish line: what a camera moving sideways over a flat road sees.
    const double vanish = 0.6 * kDetectHeight, reference = 0.9 * kDetectHeight;
    const double laneWidth = 360; // pixels at the reference row
    auto shift = [&](double t) { return std::clamp((t - 2.0) * 130.0, 0.0, 1.2 * laneWidth); };

    // Where the right line is without the shift, to know when the wheel crosses it.
    std::vector<std::pair<double, double>> rightLine; // time, x at the reference row
    driveLaneVideo([](double, cv::Mat&) {},
                   [&](double t, const quenor::detail::RoadPicture& pic, const std::vector<AdasReport>&) {
                       if (pic.lanes.right)
                           rightLine.emplace_back(t, pic.lanes.right->xAt(reference));
                   });
    std::optional<double> crossing;
    for (const auto& [t, x] : rightLine) {
        // The right wheel is a quarter of a lane right of the car's middle.
        if (!crossing && x - shift(t) <= kDetectWidth / 2.0 + 0.25 * laneWidth)
            crossing = t;
    }
    ASSERT_TRUE(crossing);

    struct Case {
        int perSecond;
        double withinS;
    } cases[] = {{16, 0.5}, {3, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.perSecond);
        std::vector<std::pair<double, int>> warnings; // time, 1 left, 2 right
        driveLaneVideo(
            [&](double t, cv::Mat& bgr) {
                const double a = shift(t) / (reference - vanish);
                const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, a, -a * vanish, 0, 1, 0);
                cv::Mat out;
                cv::warpAffine(bgr, out, m, bgr.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                               cv::BORDER_REPLICATE);
                bgr = out;
            },
            [&](double t, const quenor::detail::RoadPicture&, const std::vector<AdasReport>& reports) {
                for (const AdasReport& r : reports)
                    if (r.kind == AdasReport::Lane && (r.ltWarn == 255 || r.rtWarn == 255))
                        warnings.emplace_back(t, r.ltWarn == 255 ? 1 : 2);
            },
            c.perSecond);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].second, 2);
        EXPECT_NEAR(warnings[0].first, *crossing, c.withinS);
    }
}

namespace {

// The back of a car `width` pixels wide standing on `bottom`, its middle at
// `middle`: dark body, lit rear window, red lights, plate, bumper and the
// shadow beneath. Parts outside the picture are cut off.
void drawCar(cv::Mat& img, double bottomRow, double middle, double width) {
    const int bottom = int(bottomRow);
    const int w = int(width);
    const int h = int(0.8 * w);
    const cv::Rect body(int(middle - w / 2.0), bottom - h, w, h);
    cv::rectangle(img, cv::Rect(body.x - w / 20, bottom - std::max(2, h / 10), w + w / 10, std::max(3, h / 8)),
                  cv::Scalar(20, 20, 20), cv::FILLED);
    cv::rectangle(img, body, cv::Scalar(45, 45, 50), cv::FILLED);
    cv::rectangle(img, cv::Rect(body.x + w / 8, body.y + h / 10, w * 3 / 4, h / 3), cv::Scalar(150, 140, 130),
                  cv::FILLED);
    cv::rectangle(img, cv::Rect(body.x + w / 16, body.y + h / 2, w / 6, h / 8), cv::Scalar(30, 30, 200),
                  cv::FILLED);
    cv::rectangle(img, cv::Rect(body.x + w - w / 16 - w / 6, body.y + h / 2, w / 6, h / 8),
                  cv::Scalar(30, 30, 200), cv::FILLED);
    cv::rectangle(img, cv::Rect(body.x + w * 2 / 5, body.y + h * 2 / 3, w / 5, h / 8), cv::Scalar(230, 230, 230),
                  cv::FILLED);
    cv::line(img, cv::Point(body.x, bottom - h / 6), cv::Point(body.x + w, bottom - h / 6), cv::Scalar(10, 10, 10),
             std::max(1, h / 20));
}

// A straight road with a car ahead in the own lane at `metres` (none when
// absent), as the default camera model sees it.
cv::Mat renderRoad(std::optional<double> metres) {
    quenor::vision::RoadGeometry g;
    cv::Mat img(kDetectHeight, kDetectWidth, CV_8UC3, cv::Scalar(110, 110, 110));
    cv::randn(img, cv::Scalar(110, 110, 110), cv::Scalar(4, 4, 4));
    const int horizon = int(g.vanishRow);
    img(cv::Rect(0, 0, kDetectWidth, horizon)).setTo(cv::Scalar(230, 190, 140));
    img(cv::Rect(0, horizon - 12, kDetectWidth, 12)).setTo(cv::Scalar(60, 110, 70));
    const double mid = kDetectWidth / 2.0;
    for (double side : {-1.0, 1.0}) {
        std::vector<cv::Point> pts;
        for (int y = horizon + 2; y < kDetectHeight; y += 2) {
            const double half = g.pixelsAcross(1.8, g.distanceAt(y));
            const double w = std::max(1.0, g.pixelsAcross(0.15, g.distanceAt(y)));
            cv::line(img, cv::Point(int(mid + side * half - w / 2), y),
                     cv::Point(int(mid + side * half + w / 2), y), cv::Scalar(235, 235, 235), 2);
        }
    }
    if (metres) {
        const double d = *metres;
        drawCar(img, g.vanishRow + g.cameraHeightM * g.focalY() / d, mid, g.pixelsAcross(1.8, d));
    }
    return img;
}

struct Approach {
    std::optional<double> firstCrashTtc; // the true time to collision at the first crash report
    int crashes = 0;
    int pictures = 0, withCar = 0;
};

// The car ahead at `start` metres closing at `closing` m/s for `secs`.
Approach drive(double start, double closing, double secs) {
    RealAdasDetector detector;
    Approach a;
    for (int i = 0; i * kFrameNs < int64_t(secs * 1e9); ++i) {
        const double t = i * kFrameNs / 1e9;
        const double d = start - closing * t;
        if (d < 4)
            break;
        std::vector<AdasReport> reports;
        detector.analyse(i * kFrameNs, renderRoad(d), defaults(), reports);
        ++a.pictures;
        a.withCar += !detector.last().cars.empty();
        if (getenv("APPROACH_DEBUG")) {
            for (const auto& c : detector.last().cars)
                std::printf("d %.1f box %d %d %d lane %d ttc %.2f\n", d, c.vehicle.box.x, c.vehicle.box.width,
                            c.id, c.vehicle.lane, c.ttcS ? *c.ttcS : -1.0);
        }
        for (const AdasReport& r : reports) {
            if (r.kind != AdasReport::Crash)
                continue;
            if (!a.crashes)
                a.firstCrashTtc = closing > 0 ? d / closing : 1e9;
            ++a.crashes;
        }
    }
    return a;
}

} // namespace

// A car growing in the own lane gives a crash report with more than a
// second to go; one keeping its distance gives none, though it is seen.
TEST(RoadCollision, ApproachWarnsInTimeAndKeptDistanceNever) {
    const Approach closing = drive(30, 8, 4);
    ASSERT_TRUE(closing.firstCrashTtc)
        << closing.withCar << " of " << closing.pictures << " pictures with the car";
    EXPECT_GT(*closing.firstCrashTtc, 1.0);
    EXPECT_EQ(closing.crashes, 1);

    const Approach keeping = drive(15, 0, 4);
    EXPECT_GT(keeping.withCar, keeping.pictures * 3 / 4);
    EXPECT_EQ(keeping.crashes, 0);
}

// The detector's distance follows the box's bottom row: a car rendered at
// a known distance is reported near it, a near one (its outline a small
// share of its wide window) as well as far ones, as one box.
TEST(RoadVehicles, DistanceFromTheBottomRow) {
    for (double metres : {8.0, 12.0, 18.0, 25.0}) {
        SCOPED_TRACE(metres);
        const auto pic = analyseStill(renderRoad(metres));
        ASSERT_EQ(pic.cars.size(), 1u)
            << pic.cars.size() << " boxes, the first at " << pic.cars[0].vehicle.box.x << ","
            << pic.cars[0].vehicle.box.y << " " << pic.cars[0].vehicle.box.width;
        EXPECT_NEAR(pic.cars[0].vehicle.distanceM, metres, 0.15 * metres);
    }
}

// The warning distance follows the sensitivity: a line drifting closer
// warns sooner, that is farther from the car's middle, the higher it is.
TEST(RoadLaneDeparture, SensitivityMovesTheWarningDistance) {
    auto shareAtWarning = [](int sensitivity) {
        quenor::vision::LaneDeparture departure(sensitivity);
        // A lane 300 pixels wide drifting right by 4 pixels a picture.
        for (double offset = 0; offset < 150; offset += 4) {
            const double left = 170 - offset, right = 470 - offset;
            if (departure.update(left, right, kDetectWidth) == quenor::vision::LaneDeparture::Right)
                return (right - kDetectWidth / 2.0) / 300.0;
        }
        return -1.0;
    };
    const double low = shareAtWarning(0), usual = shareAtWarning(1), high = shareAtWarning(3);
    ASSERT_GT(low, 0);
    EXPECT_LT(low, usual);
    EXPECT_LT(usual, high);
}

// Asked for a calibration (frame mode 0), the detector hands back the vanish
// line where the lane lines meet, once; not asked, it hands back nothing.
TEST(RoadCalibration, VanishLineFromTheLinesWhenAsked) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        RealAdasDetector detector;
        quenor::ui::AdasSettings settings = defaults();
        settings.frame_mode = mode;
        std::vector<unsigned short> lines;
        int64_t next = 0;
        std::string error;
        ASSERT_TRUE(quenor::tools::readFrames(
            kRoad + "/lanes-solid-white-right.mp4",
            [&](int64_t t, const cv::Mat& frame) {
                if (t < next)
                    return true;
                next += kFrameNs;
                std::vector<AdasReport> reports;
                detector.analyse(t, detectionImage(frame), settings, reports);
                for (const AdasReport& r : reports)
                    if (r.kind == AdasReport::Calibration && r.vanishlineOk)
                        lines.push_back(r.vanishline);
                return true;
            },
            error));
        if (mode == 1) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        // The horizon of the footage lies near 0.6 of the picture height.
        EXPECT_NEAR(lines[0], 0.6 * kDetectHeight, 0.04 * kDetectHeight);
    }
}

namespace {

// The own lane of a real picture from its lines at 0.90 and 0.72 of the
// height (measured by eye): the lane's middle and width at any row, a
// straight road's lines being straight.
struct PictureLane {
    double left90, left72, right90, right72;
    double at(double x90, double x72, double row) const {
        return x90 + (x72 - x90) * (row - 0.90 * kDetectHeight) / ((0.72 - 0.90) * kDetectHeight);
    }
    double middle(double row) const { return (at(left90, left72, row) + at(right90, right72, row)) / 2; }
    double width(double row) const { return at(right90, right72, row) - at(left90, left72, row); }
};

// lanes-straight1.jpg: a straight road, its own lane and the next one on
// the right empty; beyond the yellow line on the left, the shoulder.
const PictureLane kStraight{153, 249, 499, 395};

// Where a car 1.8 m wide stands at `metres` in `lane` (0 own, -1 left,
// 1 right; fractions in between) of the picture: its bottom row from the
// camera model, its width and place from the lane's width at that row
// (3.6 m); `shiftPx` moves it sideways.
cv::Rect carPlace(double metres, double lane, double shiftPx = 0) {
    const quenor::vision::RoadGeometry g;
    const double bottom = g.vanishRow + g.cameraHeightM * g.focalY() / metres;
    const double laneWidth = kStraight.width(bottom);
    const double w = laneWidth * 1.8 / 3.6;
    const double middle = kStraight.middle(bottom) + lane * laneWidth + shiftPx;
    return cv::Rect(int(middle - w / 2), int(bottom - 0.8 * w), int(w), int(0.8 * w));
}

void drawCarAt(cv::Mat& img, const cv::Rect& place) {
    drawCar(img, place.y + place.height, place.x + place.width / 2.0, place.width);
}

// A band of tree shadow across the road from `nearM` to `farM`, its edges
// ragged like leaves', lit by the sky alone (bluish).
void drawShadow(cv::Mat& img, double nearM, double farM) {
    const quenor::vision::RoadGeometry g;
    const int top = int(g.vanishRow + g.cameraHeightM * g.focalY() / farM);
    const int bottom = int(g.vanishRow + g.cameraHeightM * g.focalY() / nearM);
    cv::RNG rng(7);
    for (int x = 0; x < img.cols; ++x) {
        const int t = top + rng.uniform(-3, 4), b = bottom + rng.uniform(-4, 5);
        for (int y = std::max(0, t); y < std::min(img.rows, b); ++y) {
            cv::Vec3b& p = img.at<cv::Vec3b>(y, x);
            p = cv::Vec3b(uchar(p[0] * 0.55), uchar(p[1] * 0.45), uchar(p[2] * 0.42));
        }
    }
}

// A patch of light, worn concrete over the own lane and half the next ones
// from `nearM` to `farM`, its sides and far end sealed with tar.
void drawPatch(cv::Mat& img, double nearM, double farM) {
    const quenor::vision::RoadGeometry g;
    const double top = g.vanishRow + g.cameraHeightM * g.focalY() / farM;
    const double bottom = g.vanishRow + g.cameraHeightM * g.focalY() / nearM;
    const auto edge = [&](double row, double side) {
        return cv::Point(int(kStraight.middle(row) + side * 0.9 * kStraight.width(row)), int(row));
    };
    const std::vector<cv::Point> patch{edge(top, -1), edge(top, 1), edge(bottom, 1), edge(bottom, -1)};
    cv::Mat concrete(img.size(), img.type());
    cv::randn(concrete, cv::Scalar(165, 168, 170), cv::Scalar(9, 9, 9));
    cv::Mat mask = cv::Mat::zeros(img.size(), CV_8U);
    cv::fillConvexPoly(mask, patch, cv::Scalar(255));
    concrete.copyTo(img, mask);
    cv::polylines(img, patch, true, cv::Scalar(70, 70, 70), 2);
}

} // namespace

// Rendered into a real road picture, placed and sized from the camera's
// geometry: what is on the road but no car (a tree's shadow across it, a
// light patch, nothing) gets no box in the own lane and none nearer than
// 10 m in any picture; real cars get their box (overlap 0.4 or more), in
// the next lane, coming in from the picture's side with 30 to 50 % of it in
// the picture, and two side by side each its own box rather than one over
// the gap between them.
TEST(RoadVehicles, PhantomsAndCarsToldApart) {
    // A car 7 m ahead in the right lane coming in from the right side, 30
    // to 50 % of it in the picture (`i` pictures after it showed).
    auto cutIn = [](int i) {
        const cv::Rect place = carPlace(7, 0.5);
        const double inside = std::min(0.5, 0.3 + 0.015 * i);
        return carPlace(7, 0.5, 640 - place.x - inside * place.width);
    };
    struct Case {
        const char* name;
        std::function<void(cv::Mat&, int)> render;
        std::vector<cv::Rect> cars;
    } cases[] = {
        {"empty road", [](cv::Mat&, int) {}, {}},
        {"tree shadow across the road 6 to 9 m ahead", [](cv::Mat& m, int) { drawShadow(m, 6, 9); }, {}},
        {"tree shadow 12 to 18 m ahead", [](cv::Mat& m, int) { drawShadow(m, 12, 18); }, {}},
        {"light patch 7 to 20 m ahead", [](cv::Mat& m, int) { drawPatch(m, 7, 20); }, {}},
        {"light patch 12 to 40 m ahead", [](cv::Mat& m, int) { drawPatch(m, 12, 40); }, {}},
        {"car in the next lane at 15 m", [](cv::Mat& m, int) { drawCarAt(m, carPlace(15, 1)); }, {carPlace(15, 1)}},
        {"car ahead in the own lane at 20 m", [](cv::Mat& m, int) { drawCarAt(m, carPlace(20, 0)); },
         {carPlace(20, 0)}},
        {"car cut by the right side at 7 m, coming in", [&](cv::Mat& m, int i) { drawCarAt(m, cutIn(i)); },
         {cutIn(15) & cv::Rect(0, 0, 640, 372)}},
        {"two cars side by side at 16 m",
         [](cv::Mat& m, int) {
             drawCarAt(m, carPlace(16, 0));
             drawCarAt(m, carPlace(16, 1));
         },
         {carPlace(16, 0), carPlace(16, 1)}},
        {"car beyond a shadow",
         [](cv::Mat& m, int) {
             drawShadow(m, 6, 9);
             drawCarAt(m, carPlace(16, 1));
         },
         {carPlace(16, 1)}},
    };
    const cv::Mat road = readPicture("lanes-straight1.jpg");
    ASSERT_FALSE(road.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Driving on the empty road for a second and a half, then the
        // scene for one second, as when the car drives into a shadow or a
        // car comes into view: what each of the scene's pictures showed.
        RealAdasDetector detector;
        std::vector<AdasReport> reports;
        std::vector<quenor::detail::RoadPicture> seen;
        for (int i = 0; i < 40; ++i) {
            cv::Mat img = road.clone();
            if (i >= 24)
                c.render(img, i - 24);
            detector.analyse(i * kFrameNs, img, defaults(), reports);
            if (i >= 24)
                seen.push_back(detector.last());
        }
        for (const cv::Rect& truth : c.cars) {
            double best = 0;
            for (const auto& found : seen.back().cars)
                best = std::max(best, overlap(truth, found.vehicle.box));
            EXPECT_GE(best, 0.4) << "car at " << truth.x << "," << truth.y << " " << truth.width;
        }
        std::vector<quenor::vision::TrackedVehicle> boxes;
        for (const auto& pic : seen)
            boxes.insert(boxes.end(), pic.cars.begin(), pic.cars.end());
        for (const auto& found : boxes) {
            const cv::Rect& b = found.vehicle.box;
            const bool onCar = std::any_of(c.cars.begin(), c.cars.end(),
                                           [&](const cv::Rect& truth) { return overlap(truth, b) >= 0.2; });
            if (onCar)
                continue;
            const double foot = b.x + b.width / 2.0, row = b.y + b.height;
            const bool ownLane = std::abs(foot - kStraight.middle(row)) < kStraight.width(row) / 2;
            EXPECT_FALSE(ownLane) << "box in the own lane at " << b.x << "," << b.y << " " << b.width << "x"
                                  << b.height;
            EXPECT_GE(found.vehicle.distanceM, 10.0) << "box at " << b.x << "," << b.y;
        }
    }
}

namespace {

// The scores of the labels `lines` (tab-separated label lines naming
// pictures of the road folder by their full paths).
quenor::tools::EvalResult evaluateLines(const std::vector<std::string>& lines) {
    char dir[] = "/tmp/roadeval-XXXXXX";
    EXPECT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/labels.tsv";
    {
        std::ofstream out(path);
        out << "# labels\n";
        for (const std::string& l : lines)
            out << kRoad << "/" << l << "\n";
    }
    quenor::tools::EvalResult r;
    std::string error;
    EXPECT_TRUE(quenor::tools::evaluate(path, defaults(), 16, r, error)) << error;
    std::filesystem::remove_all(dir);
    return r;
}

} // namespace

// The evaluation counts what it says: a labelled car the detector boxes is
// found, one it does not box is missed and the box it makes is a false one
// (in the next lane, not the own lane, which is empty), a lane line
// labelled a tenth of the width away from the paint is outside 5 %.
TEST(RoadEvaluation, ScoresFollowTheLabels) {
    struct Case {
        const char* name;
        std::string line;
        int found, cars, falseBoxes, ownLaneBoxes;
        double within5;
    } cases[] = {
        {"as labelled", "cars-test3.jpg\t0\t166\t259\t515\t405\t435,213,45,28,1", 1, 1, 0, 0, 1.0},
        {"a car where there is none", "cars-test3.jpg\t0\t166\t259\t515\t405\t435,213,45,28,1;100,250,60,40,-1", 1,
         2, 0, 0, 1.0},
        {"the car left out", "cars-test3.jpg\t0\t166\t259\t515\t405\t-", 0, 0, 1, 0, 1.0},
        {"a line labelled off", "cars-test3.jpg\t0\t230\t259\t515\t405\t435,213,45,28,1", 1, 1, 0, 0, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = evaluateLines({c.line});
        EXPECT_EQ(r.pictures, 1);
        EXPECT_EQ(r.found[0] + r.found[2], c.found);
        EXPECT_EQ(r.cars[0] + r.cars[2], c.cars);
        EXPECT_EQ(r.falseBoxes, c.falseBoxes);
        EXPECT_EQ(r.emptyOwnLane, 1);
        EXPECT_EQ(r.emptyOwnLaneWithBox, c.ownLaneBoxes);
        EXPECT_DOUBLE_EQ(r.laneWithin5, c.within5);
    }
}

// A labels file that cannot be read says which line.
TEST(RoadEvaluation, BadLabelsNamed) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"too few columns", "cars-test3.jpg\t0\t166\t259\n", "labels.tsv:1: not a label line"},
        {"a car without its lane", "cars-test3.jpg\t0\t-\t-\t-\t-\t1,2,3,4\n", "labels.tsv:1: not a label line"},
        {"a lane out of range", "# x\ncars-test3.jpg\t0\t-\t-\t-\t-\t1,2,3,4,5\n", "labels.tsv:2: not a label line"},
        {"nothing", "# only a comment\n", "labels.tsv: no labels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char dir[] = "/tmp/roadeval-XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        const std::string path = std::string(dir) + "/labels.tsv";
        std::ofstream(path) << c.text;
        std::vector<quenor::tools::RoadLabel> labels;
        std::string error;
        EXPECT_FALSE(quenor::tools::readLabels(path, labels, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        std::filesystem::remove_all(dir);
    }
}

// The tuning set labelled from the road footage meets the goals: lane
// points within 5 % of the width for 95 % or more, next-lane cars at least
// 5 % of the width boxed for 90 % or more, no box on no car nearer than
// 10 m, own-lane false boxes in at most one picture of the 25 with the own
// lane empty (a box on the verge at the end of the wet forest road).
TEST(RoadEvaluation, TuningSetMeetsTheGoals) {
    quenor::tools::EvalResult r;
    std::string error;
    ASSERT_TRUE(quenor::tools::evaluate(kRoad + "/tuning-labels.tsv", defaults(), 16, r, error)) << error;
    SCOPED_TRACE(quenor::tools::describe(r));
    EXPECT_GE(r.pictures, 27);
    EXPECT_GE(r.laneWithin5, 0.95);
    const int nextLane = r.cars[0] + r.cars[2], nextFound = r.found[0] + r.found[2];
    ASSERT_GE(nextLane, 10);
    EXPECT_GE(nextFound, 0.9 * nextLane);
    EXPECT_EQ(r.phantomsNear, 0);
    EXPECT_LE(r.emptyOwnLaneWithBox, 1);
    EXPECT_LE(r.falseBoxes, 2);
}

// The wet forest road has no vehicle on it, only trees closing over its
// far end, shade and a bend: over its last six seconds no box nearer than
// 10 m in any picture and a box in the own lane in at most 6 % of them
// (boxes on the dark at the road's far end, read 20 m and more).
TEST(RoadVehicles, ForestRoadNearlyEmpty) {
    int pictures = 0, ownLane = 0;
    std::string error;
    ASSERT_TRUE(quenor::tools::analyseFile(
        kRoad + "/road-curves-wet-forest-end.mp4", 16, defaults(),
        [&](int, int64_t, const cv::Mat&, const RealAdasDetector& detector) {
            ++pictures;
            bool own = false;
            for (const auto& c : detector.last().cars) {
                EXPECT_GE(c.vehicle.distanceM, 10.0) << "picture " << pictures;
                own = own || c.vehicle.lane == 0;
            }
            ownLane += own;
        },
        error))
        << error;
    EXPECT_GT(pictures, 90);
    EXPECT_LE(ownLane, pictures * 6 / 100);
}

// A picture is waited for while the decoder works on it; only a quiet time
// past the limit ends the reading, and the error says it timed out. A file
// that is no video fails at once with the decoder's reason.
TEST(RoadFrames, TimeOutNamedAsSuch) {
    struct Case {
        const char* name;
        std::string path;
        int64_t limitNs;
        bool ok;
        const char* error;
    } cases[] = {
        {"the lane video", kRoad + "/lanes-solid-white-right.mp4", quenor::tools::kPictureWaitNs, true, ""},
        {"no time at all", kRoad + "/lanes-solid-white-right.mp4", 0, false, "timed out"},
        {"no video", kRoad + "/SOURCE", quenor::tools::kPictureWaitNs, false, "text file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pictures = 0;
        std::string error;
        EXPECT_EQ(quenor::tools::readFrames(
                      c.path,
                      [&](int64_t, const cv::Mat&) {
                          ++pictures;
                          return true;
                      },
                      error, c.limitNs),
                  c.ok);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find("timed out") != std::string::npos, std::string(c.error) == "timed out") << error;
        if (c.ok) {
            EXPECT_EQ(pictures, 221);
        }
    }
}
