#include "lanefinder.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace quenor::vision {

namespace {

struct Candidate {
    double xBottom, xTop, weight;
};

// Rows the lines are measured between: from the bottom of the road (above
// a hood) up to a fifth of the way to the vanish line.
double bottomRow(const RoadGeometry& g) {
    return 0.95 * g.height;
}

double topRow(const RoadGeometry& g) {
    return g.vanishRow + 0.2 * (g.height - g.vanishRow);
}

// The band of rows searched: a little below the vanish line to the bottom row.
cv::Rect searchBand(const RoadGeometry& g) {
    const int top = std::clamp(int(g.vanishRow + 0.06 * (g.height - g.vanishRow)), 0, g.height - 2);
    const int bottom = std::clamp(int(bottomRow(g)), top + 1, g.height);
    return cv::Rect(0, top, g.width, bottom - top);
}

// Whether the marks along `line` are yellow rather than white.
bool isYellow(const cv::Mat& bgr, const cv::Mat& mask, const LaneLine& line) {
    double sum = 0;
    int count = 0;
    for (int y = int(line.yTop); y < int(line.yBottom); y += 2) {
        const int x0 = int(line.xAt(y));
        for (int x = std::max(0, x0 - 4); x <= std::min(bgr.cols - 1, x0 + 4); ++x) {
            if (!mask.at<uint8_t>(y, x))
                continue;
            const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
            // Yellow: red and green well above blue.
            sum += (p[2] + p[1]) / 2.0 - p[0];
            ++count;
        }
    }
    return count > 0 && sum / count > 40;
}

} // namespace

cv::Mat LaneFinder::marks(const cv::Mat& bgr, const RoadGeometry& g) const {
    const cv::Rect band = searchBand(g);
    cv::Mat roi = bgr(band);
    cv::Mat grey, lab;
    cv::cvtColor(roi, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(roi, lab, cv::COLOR_BGR2Lab);
    cv::Mat yellow;
    cv::extractChannel(lab, yellow, 2); // b*: yellow is high

    // Thin bright structures: what an opening with a kernel wider than a
    // line removes.
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(31, 1));
    cv::Mat hatGrey, hatYellow;
    cv::morphologyEx(grey, hatGrey, cv::MORPH_TOPHAT, kernel);
    cv::morphologyEx(yellow, hatYellow, cv::MORPH_TOPHAT, kernel);

    cv::Mat brightMarks, yellowMarks, bright;
    cv::threshold(hatGrey, brightMarks, 40, 255, cv::THRESH_BINARY);
    cv::threshold(hatYellow, yellowMarks, 14, 255, cv::THRESH_BINARY);
    // Lane paint is also bright in itself, not only brighter than its sides.
    cv::threshold(grey, bright, 110, 255, cv::THRESH_BINARY);
    cv::bitwise_and(brightMarks, bright, brightMarks);

    cv::Mat out = cv::Mat::zeros(g.height, g.width, CV_8U);
    cv::bitwise_or(brightMarks, yellowMarks, out(band));
    return out;
}

LanePair LaneFinder::find(const cv::Mat& bgr, const RoadGeometry& g) const {
    const cv::Mat mask = marks(bgr, g);
    std::vector<cv::Vec4i> segments;
    cv::HoughLinesP(mask, segments, 1, CV_PI / 180, 20, 15, 12);

    const double yB = bottomRow(g), yT = topRow(g);
    const double centre = g.width / 2.0;
    std::vector<Candidate> sides[2]; // left, right
    for (const cv::Vec4i& s : segments) {
        double x1 = s[0], y1 = s[1], x2 = s[2], y2 = s[3];
        if (y1 == y2)
            continue;
        const double slope = (x2 - x1) / (y2 - y1); // dx per row down
        const double absSlope = std::abs(slope);
        if (absSlope < 0.3 || absSlope > 3.5)
            continue;
        auto xAt = [&](double y) { return x1 + slope * (y - y1); };
        const double xb = xAt(yB), xt = xAt(yT), xv = xAt(g.vanishRow);
        // A line of the road runs towards the middle of the vanish line.
        if (xv < 0.2 * g.width || xv > 0.8 * g.width)
            continue;
        const int side = slope < 0 ? 0 : 1;
        if ((side == 0 && xb >= centre) || (side == 1 && xb <= centre))
            continue;
        sides[side].push_back({xb, xt, std::hypot(x2 - x1, y2 - y1)});
    }

    LanePair result;
    for (int side = 0; side < 2; ++side) {
        auto& c = sides[side];
        if (c.empty())
            continue;
        // Groups of segments that agree at the bottom row; the own lane's
        // line is the strongest group, ties broken towards the middle.
        std::sort(c.begin(), c.end(),
                  [](const Candidate& a, const Candidate& b) { return a.xBottom < b.xBottom; });
        const double tolerance = 0.04 * g.width;
        size_t bestBegin = 0, bestEnd = 0;
        double bestScore = 0;
        for (size_t i = 0; i < c.size(); ++i) {
            double weight = 0;
            size_t j = i;
            while (j < c.size() && c[j].xBottom - c[i].xBottom <= tolerance)
                weight += c[j++].weight;
            const double mid = (c[i].xBottom + c[j - 1].xBottom) / 2;
            const double nearness = 1.0 - std::min(1.0, std::abs(mid - centre) / g.width);
            const double score = weight * (0.5 + nearness);
            if (score > bestScore) {
                bestScore = score;
                bestBegin = i;
                bestEnd = j;
            }
        }
        double sumW = 0, sumB = 0, sumT = 0;
        for (size_t i = bestBegin; i < bestEnd; ++i) {
            sumW += c[i].weight;
            sumB += c[i].weight * c[i].xBottom;
            sumT += c[i].weight * c[i].xTop;
        }
        // A few short marks are no line.
        if (sumW < 0.12 * (yB - yT) * 1.2)
            continue;
        LaneLine line{sumB / sumW, yB, sumT / sumW, yT};
        line.yellow = isYellow(bgr, mask, line);
        (side == 0 ? result.left : result.right) = line;
    }
    return result;
}

} // namespace quenor::vision
