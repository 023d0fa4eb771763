#include "vehiclefinder.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace quenor::vision {

namespace {

constexpr double kCarWidthM = 1.8;
constexpr double kLaneWidthM = 3.6;
constexpr double kFarthestM = 50;   // beyond, a car is too few pixels to tell
constexpr double kNarrowestM = 1.4; // of a vehicle's box
constexpr double kWidestBackM = 2.6; // in the own lane
constexpr double kWidestM = 3.0;     // beside it (its side shows) and of a truck
constexpr int kFewestRoadRows = 12;  // of a window below the horizon, to judge its sides there
constexpr double kMostLeaves = 0.25; // share of a box
constexpr double kLeavesFartherM = 12;

// The own lane at `row`: its middle and width in pixels, from the lines found
// (a missing line mirrored from the other about the picture's middle) or from
// the camera model.
void laneAt(const RoadGeometry& g, const LanePair& lanes, double row, double& middle, double& width) {
    const double modelWidth = g.pixelsAcross(kLaneWidthM, g.distanceAt(row));
    const double centre = g.width / 2.0;
    if (lanes.left && lanes.right) {
        const double l = lanes.left->xAt(row), r = lanes.right->xAt(row);
        middle = (l + r) / 2;
        width = std::max(1.0, r - l);
    } else if (lanes.left) {
        const double l = lanes.left->xAt(row);
        width = std::max(1.0, 2 * (centre - l));
        middle = l + width / 2;
    } else if (lanes.right) {
        const double r = lanes.right->xAt(row);
        width = std::max(1.0, 2 * (r - centre));
        middle = r - width / 2;
    } else {
        middle = centre;
        width = modelWidth;
    }
}

// The share of the box that is leaves: green well above red and blue.
double greenShare(const cv::Mat& bgr, const cv::Rect& box) {
    int green = 0;
    for (int y = box.y; y < box.y + box.height; ++y) {
        const cv::Vec3b* p = bgr.ptr<cv::Vec3b>(y);
        for (int x = box.x; x < box.x + box.width; ++x)
            green += 10 * p[x][1] > 11 * std::max(p[x][0], p[x][2]) + 20;
    }
    return double(green) / std::max(1, box.area());
}

// Whether the box is as wide as a vehicle at the distance of its bottom
// row: a car's back is 1.4 to 2.6 m wide; beside the own lane the car's
// side shows too, and a truck is wider, up to 3 m. The metres come from the
// lane's width there (the lines give the scale where the camera's angles
// may be wrong). Of a car cut by the picture's side, only the part in the
// picture shows: it can be narrow, never wider.
bool carSized(const RoadGeometry& g, const LanePair& lanes, const Vehicle& v, bool cut) {
    double middle, laneWidth;
    laneAt(g, lanes, v.box.y + v.box.height, middle, laneWidth);
    const double metres = v.box.width * kLaneWidthM / laneWidth;
    const double widest = v.lane == 0 ? kWidestBackM : kWidestM;
    return metres <= widest && (cut || metres >= kNarrowestM);
}

// Moves the sides of `box` onto the columns of strongest upright edges
// and its bottom onto the last row of level edges near it.
cv::Rect refine(const cv::Rect& box, const cv::Mat& vert, const cv::Mat& horz) {
    const cv::Rect image(0, 0, vert.cols, vert.rows);
    const cv::Rect wide =
        cv::Rect(box.x - box.width / 5, box.y, box.width + 2 * (box.width / 5), box.height) & image;
    cv::Mat columns;
    cv::reduce(vert(wide), columns, 0, cv::REDUCE_SUM, CV_32S);
    int peak = 0;
    for (int i = 0; i < columns.cols; ++i)
        peak = std::max(peak, columns.at<int>(0, i));
    int left = 0, right = columns.cols - 1;
    while (left < columns.cols / 2 && columns.at<int>(0, left) < 0.35 * peak)
        ++left;
    while (right > columns.cols / 2 && columns.at<int>(0, right) < 0.35 * peak)
        --right;
    cv::Rect out(wide.x + left, box.y, right - left + 1, box.height);
    if (out.width < box.width * 2 / 3)
        return box;
    // The bottom: the lowest row, within a fifth of the height of the old
    // one, that is level edge across half the width.
    const int from = std::max(0, box.y + box.height - box.height / 3);
    const int to = std::min(image.height - 1, box.y + box.height + box.height / 5);
    for (int row = to; row >= from; --row) {
        if (cv::countNonZero(horz(cv::Rect(out.x, row, out.width, 1))) >= out.width / 2) {
            out.height = row + 1 - out.y;
            break;
        }
    }
    return out;
}

} // namespace

std::vector<Vehicle> VehicleFinder::find(const cv::Mat& bgr, const RoadGeometry& g, const LanePair& lanes,
                                         const cv::Mat& laneMarks) const {
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::Mat gx, gy;
    cv::Sobel(grey, gx, CV_16S, 1, 0);
    cv::Sobel(grey, gy, CV_16S, 0, 1);
    cv::convertScaleAbs(gx, gx);
    cv::convertScaleAbs(gy, gy);
    cv::Mat vert, horz;
    cv::threshold(gx, vert, 60, 1, cv::THRESH_BINARY);
    cv::threshold(gy, horz, 60, 1, cv::THRESH_BINARY);
    if (!laneMarks.empty()) {
        cv::Mat marks;
        cv::dilate(laneMarks, marks, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 5)));
        vert.setTo(0, marks);
        horz.setTo(0, marks);
    }
    cv::Mat sumV, sumH, sumG;
    cv::integral(vert, sumV, CV_32S);
    cv::integral(horz, sumH, CV_32S);
    cv::integral(grey, sumG, CV_64F);
    // Sums over a box of an integral image (32-bit or double).
    auto boxSum = [](const cv::Mat& s, const cv::Rect& r) {
        auto at = [&](int y, int x) {
            return s.type() == CV_32S ? double(s.at<int>(y, x)) : s.at<double>(y, x);
        };
        return at(r.y + r.height, r.x + r.width) - at(r.y, r.x + r.width) - at(r.y + r.height, r.x) +
               at(r.y, r.x);
    };
    const cv::Rect image(0, 0, g.width, g.height);

    struct Scored {
        Vehicle v;
        double score;
        bool cut; // by the picture's side
    };
    std::vector<Scored> candidates;
    const int firstRow = int(g.vanishRow + std::max(4.0, g.cameraHeightM * g.focalY() / kFarthestM));
    const int lastRow = int(0.93 * g.height);
    for (int row = firstRow; row <= lastRow; row += 2) {
        double middle, laneWidth;
        laneAt(g, lanes, row, middle, laneWidth);
        // Wider windows for cars in the next lanes, whose side shows too.
        for (double scale : {0.85, 1.0, 1.2, 1.45, 1.75}) {
            const double carWidth = laneWidth * kCarWidthM / kLaneWidthM;
            const int w = int(carWidth * scale);
            const int h = int(carWidth * std::min(scale, 1.2) * 0.8);
            if (w < 10 || row - h < 0)
                continue;
            const int step = std::max(2, w / 10);
            for (int x = int(middle - 1.5 * laneWidth - w / 2.0); x + w / 2.0 <= middle + 1.5 * laneWidth;
                 x += step) {
                // A car passing or cutting in is cut by the picture's side:
                // its window is searched while a third of it is in the
                // picture, judged on the part that is.
                const cv::Rect whole(x, row - h, w, h);
                const cv::Rect box = whole & image;
                if (box.height != h || box.width * 3 < w)
                    continue;
                const bool cutLeft = whole.x < 0, cutRight = whole.x + w > g.width;
                const int bx = box.x, bw = box.width;
                const double area = double(bw) * h;
                const double v = boxSum(sumV, box) / area;
                const double hz = boxSum(sumH, box) / area;
                // A near car is wide: its outline covers less of its window.
                const double fewest = std::min(0.08, 2.5 / w);
                if (v < fewest || hz < 0.08)
                    continue;
                // Both sides of a car are upright edges (the one in the
                // picture, of a car cut by its side).
                const int side = std::max(2, w / 6);
                const double leftV =
                    cutLeft ? 1.0 : boxSum(sumV, cv::Rect(bx, row - h, side, h)) / (side * h);
                const double rightV =
                    cutRight ? 1.0 : boxSum(sumV, cv::Rect(bx + bw - side, row - h, side, h)) / (side * h);
                // The road just below: plain, and lighter than the car's underside.
                const int sh = std::max(2, h / 5);
                const cv::Rect below = cv::Rect(bx, row, bw, sh) & image;
                const cv::Rect under(bx + bw / 4, row - sh, std::max(1, bw / 2), sh);
                if (below.height < 2)
                    continue;
                const double belowEdges = (boxSum(sumV, below) + boxSum(sumH, below)) / below.area();
                const double roadGrey = boxSum(sumG, below) / below.area();
                const double underGrey = boxSum(sumG, under) / under.area();
                if (belowEdges > 0.3 || leftV < 0.08 || rightV < 0.08)
                    continue;
                // A car stands on the road: its sides' upright edges reach
                // down below the horizon. A shadow lies flat on the road;
                // the upright edges at its window's sides are the trees and
                // barriers behind it, above the horizon. A far window has
                // too few rows below the horizon to tell.
                const int roadTop = std::clamp(int(g.vanishRow), row - h, row - 2);
                const int roadRows = row - roadTop;
                const double leftOnRoad =
                    cutLeft ? 1.0 : boxSum(sumV, cv::Rect(bx, roadTop, side, roadRows)) / (side * roadRows);
                const double rightOnRoad =
                    cutRight ? 1.0
                             : boxSum(sumV, cv::Rect(bx + bw - side, roadTop, side, roadRows)) / (side * roadRows);
                if (roadRows >= kFewestRoadRows && std::min(leftOnRoad, rightOnRoad) < 0.035)
                    continue;
                const double dark = (roadGrey - underGrey) / 255.0;
                if (dark < 0.04)
                    continue;
                // Dark all along beneath it, both halves: where the road
                // bends away behind trees, half a window is lit road going on.
                const cv::Rect underLeft(under.x, under.y, std::max(1, under.width / 2), sh);
                const cv::Rect underRight(under.x + under.width - underLeft.width, under.y, underLeft.width, sh);
                const double lighterHalf =
                    std::max(boxSum(sumG, underLeft), boxSum(sumG, underRight)) / underLeft.area();
                if (roadGrey - lighterHalf < 0.02 * 255)
                    continue;
                // The road under a car is shut from the sky as well as from
                // the sun, and as grey as the rest; a shadow on open road is
                // lit by the sky alone, and blue.
                const cv::Scalar underColour = cv::mean(bgr(under));
                if (underColour[0] - underColour[1] > 12 && underColour[0] > 1.25 * underColour[1])
                    continue;
                // The dark under a car is its own: the road beside it, on
                // one side at least, is lighter. A tree's shadow across the
                // road is as dark beside the window as in it.
                const cv::Rect leftOf = cv::Rect(bx - w / 2, row - sh, w / 2, sh) & image;
                const cv::Rect rightOf = cv::Rect(bx + bw, row - sh, w / 2, sh) & image;
                double beside = 0;
                if (leftOf.width >= 2)
                    beside = std::max(beside, boxSum(sumG, leftOf) / leftOf.area());
                if (rightOf.width >= 2)
                    beside = std::max(beside, boxSum(sumG, rightOf) / rightOf.area());
                if (beside - underGrey < 12)
                    continue;
                // A car ends in a level edge across most of its width (its
                // shadow on the road); the slanted edge of a barrier or a
                // verge covers only a piece of any row.
                double level = 0;
                for (int r = row - h / 3; r + 3 <= row + 1 && r + 3 <= g.height; ++r)
                    level = std::max(level, boxSum(sumH, cv::Rect(bx, r, bw, 3)) / (3.0 * bw));
                if (level < 0.45)
                    continue;
                // Wider than a car's back is less likely: a side must show for it.
                const double score =
                    v + hz + std::min(leftV, rightV) + 2 * dark + level - belowEdges - 0.5 * std::log(scale);
                const double offset = (whole.x + w / 2.0 - middle) / laneWidth;
                // Beyond a yellow line there is no lane of ours.
                if ((offset < -0.5 && lanes.left && lanes.left->yellow) ||
                    (offset > 0.5 && lanes.right && lanes.right->yellow))
                    continue;
                Vehicle car;
                car.box = box;
                car.distanceM = g.distanceAt(row);
                car.lane = offset < -0.5 ? -1 : offset > 0.5 ? 1 : 0;
                candidates.push_back({car, score, cutLeft || cutRight});
            }
        }
    }
    // The best window of each vehicle: stronger ones first, the others that
    // overlap them dropped.
    std::sort(candidates.begin(), candidates.end(),
              [](const Scored& a, const Scored& b) { return a.score > b.score; });
    // A window that overlaps a stronger one much, or lies within it, is the
    // same vehicle; a small strong window within a larger later one is a
    // part of that vehicle.
    auto same = [](const cv::Rect& a, const cv::Rect& b) {
        const double inter = (a & b).area();
        return inter > 0.3 * (a.area() + b.area() - inter) || inter > 0.6 * std::min(a.area(), b.area());
    };
    std::vector<Vehicle> found;
    for (Scored& c : candidates) {
        if (std::any_of(found.begin(), found.end(), [&](const Vehicle& f) { return same(c.v.box, f.box); }))
            continue;
        // A box cut by the picture's side keeps that side.
        if (!c.cut)
            c.v.box = refine(c.v.box, vert, horz);
        c.v.distanceM = g.distanceAt(c.v.box.y + c.v.box.height);
        if (c.v.distanceM > kFarthestM || !carSized(g, lanes, c.v, c.cut))
            continue;
        // Where the road bends away, trees stand on the road's end with the
        // dark of their shade beneath, as a car would: leaves are green
        // over much of the box. A green car far off is taken for them too;
        // nearer, where it matters, it is not judged by its colour.
        if (c.v.distanceM > kLeavesFartherM && greenShare(bgr, c.v.box) > kMostLeaves)
            continue;
        bool merged = false;
        for (Vehicle& f : found) {
            if (!same(c.v.box, f.box))
                continue;
            if (c.v.box.area() > f.box.area())
                f = c.v;
            merged = true;
            break;
        }
        if (!merged)
            found.push_back(c.v);
    }
    std::sort(found.begin(), found.end(),
              [](const Vehicle& a, const Vehicle& b) { return a.distanceM < b.distanceM; });
    return found;
}

} // namespace quenor::vision
