// The lane finder against a small Canny + Hough baseline, in one run on the
// labelled tuning set: each one's lane error (median, 90th percentile, share
// of points within 5 % of the width) and milliseconds of one core per
// picture (median and worst, the second of two rounds), beside the whole
// detector's time (lanes, vehicles, tracking) and its car scores.
//
//   quenor_bench_lanes [LABELS]   (default: the tests' tuning set)
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sched.h>

#include <opencv2/imgproc.hpp>

#include "realadas.h"
#include "roadeval.h"
#include "roadframes.h"

namespace {

using quenor::tools::quantile;

// CPU time of the calling thread only, so waiting for a core does not count; a single reading
// means little, the difference of two is the cost.
double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The baseline: edges, a trapezoid ahead, straight segments, one averaged
// line a side by the sign of its slope.
quenor::vision::LanePair baseline(const cv::Mat& bgr) {
    cv::Mat grey, edges;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    // Blurred first, so that grain in the picture does not turn into edges.
    cv::GaussianBlur(grey, grey, cv::Size(5, 5), 0);
    cv::Canny(grey, edges, 50, 150);
    const int w = bgr.cols, h = bgr.rows;
    cv::Mat mask = cv::Mat::zeros(edges.size(), CV_8U);
    const std::vector<cv::Point> ahead{{int(0.05 * w), int(0.95 * h)}, {int(0.45 * w), int(0.62 * h)},
                                       {int(0.55 * w), int(0.62 * h)}, {int(0.95 * w), int(0.95 * h)}};
    cv::fillConvexPoly(mask, ahead, cv::Scalar(255));
    edges &= mask;
    std::vector<cv::Vec4i> segments;
    // Steps of 2 pixels and 1 degree, at least 20 votes and 20 pixels of length; gaps of up to 100
    // pixels are bridged, so the dashes of a broken line can join into one segment.
    cv::HoughLinesP(edges, segments, 2, CV_PI / 180, 20, 20, 100);
    const double yB = 0.95 * h, yT = 0.62 * h;
    double sum[2][3] = {{0, 0, 0}, {0, 0, 0}}; // weight, x at yB, x at yT
    for (const cv::Vec4i& s : segments) {
        // A level segment has no x per row: the slope below would divide by zero.
        if (s[1] == s[3])
            continue;
        // Columns per row, not rows per column: (200,300) to (260,260) gives 60 / -40 = -1.5, a
        // line that moves left on its way down, so the left side. Below 0.5 a segment is nearly
        // upright, above 3 nearly level; both are dropped.
        const double slope = double(s[2] - s[0]) / (s[3] - s[1]);
        if (std::abs(slope) < 0.5 || std::abs(slope) > 3)
            continue;
        const int side = slope < 0 ? 0 : 1;
        const double len = std::hypot(s[2] - s[0], s[3] - s[1]);
        // Each segment is extended to both end rows and weighted by its length. In a picture 360
        // rows high, yB is 342 and the segment above reaches 200 - 1.5 * 42 = 137 there.
        sum[side][0] += len;
        sum[side][1] += len * (s[0] + slope * (yB - s[1]));
        sum[side][2] += len * (s[0] + slope * (yT - s[1]));
    }
    quenor::vision::LanePair out;
    // A side without segments keeps the value LanePair starts with, which also avoids a division
    // by zero weight.
    for (int side = 0; side < 2; ++side)
        if (sum[side][0] > 0)
            (side ? out.right : out.left) =
                quenor::vision::LaneLine{sum[side][1] / sum[side][0], yB, sum[side][2] / sum[side][0], yT};
    return out;
}

struct Scores {
    // Errors are fractions of the picture's width, pooled over all pictures; ms holds one entry
    // per picture.
    std::vector<double> errors, ms;
};

void print(const char* name, const Scores& s) {
    // Stays as it is for a row that was only timed.
    char lanes[64] = "-       | -       | -      ";
    if (!s.errors.empty()) {
        const auto within =
            std::count_if(s.errors.begin(), s.errors.end(), [](double e) { return e <= 0.05; });
        std::snprintf(lanes, sizeof lanes, "%5.2f %% | %5.2f %% | %5.1f %%", 100 * quantile(s.errors, 0.5),
                      100 * quantile(s.errors, 0.9), 100.0 * double(within) / double(s.errors.size()));
    }
    std::printf("| %-26s | %s | %5.2f ms | %5.2f ms |\n", name, lanes, quantile(s.ms, 0.5), quantile(s.ms, 1.0));
}

} // namespace

int main(int argc, char** argv) {
    const std::string labelsPath = argc > 1 ? argv[1] : ROAD_DATA_DIR "/tuning-labels.tsv";
    std::vector<quenor::tools::RoadLabel> labels;
    std::string error;
    if (!quenor::tools::readLabels(labelsPath, labels, error)) {
        std::fprintf(stderr, "quenor_bench_lanes: %s\n", error.c_str());
        return 1;
    }
    // The labelled pictures at the detection size.
    const std::filesystem::path folder = std::filesystem::path(labelsPath).parent_path();
    std::map<std::string, std::map<int, cv::Mat>> frames;
    // The lookup alone creates an empty picture, marking the frame as wanted; a frame labelled
    // twice is kept once.
    for (const auto& l : labels)
        frames[l.file][l.frame];
    for (auto& [file, wanted] : frames) {
        int index = 0;
        if (!quenor::tools::readFrames(
                (folder / file).string(),
                [&](int64_t, const cv::Mat& picture) {
                    // Every decoded picture advances the index, wanted or not: labels count frames
                    // from 0.
                    auto it = wanted.find(index++);
                    if (it != wanted.end())
                        cv::resize(picture, it->second,
                                   cv::Size(quenor::vision::kDetectWidth, quenor::vision::kDetectHeight), 0, 0,
                                   cv::INTER_AREA);
                    return true;
                },
                error)) {
            std::fprintf(stderr, "quenor_bench_lanes: %s: %s\n", file.c_str(), error.c_str());
            return 1;
        }
    }
    // Pinned only now, so that decoding was free to use other cores.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    const auto settings = quenor::detail::RealAdasDetector::defaultSettings();
    Scores ours, base, whole;
    for (int round = 0; round < 2; ++round) {
        // Drops the first round's times and also its errors, which would otherwise count twice.
        ours = base = whole = Scores{};
        // New in each round, so nothing tracked in the first carries over into the second.
        quenor::detail::RealAdasDetector detector;
        quenor::vision::LaneFinder finder;
        std::vector<quenor::detail::AdasReport> reports;
        int64_t t = 0;
        for (const auto& l : labels) {
            const cv::Mat& bgr = frames[l.file][l.frame];
            const quenor::vision::RoadGeometry g;
            double t0 = threadMs();
            const auto lanes = finder.find(bgr, g);
            ours.ms.push_back(threadMs() - t0);
            t0 = threadMs();
            const auto simple = baseline(bgr);
            base.ms.push_back(threadMs() - t0);
            t0 = threadMs();
            reports.clear();
            // Time moves on by 1/16 s (62,500,000 ns) per picture, whatever the real distance
            // between the labelled frames.
            detector.analyse(t += 62500000, bgr, settings, reports);
            whole.ms.push_back(threadMs() - t0);
            // Scored after the three timed calls, so the comparison with the labels costs none of
            // them anything.
            for (double e : quenor::tools::laneErrors(l, lanes, bgr.cols, bgr.rows))
                ours.errors.push_back(e);
            for (double e : quenor::tools::laneErrors(l, simple, bgr.cols, bgr.rows))
                base.errors.push_back(e);
        }
    }
    std::printf("%zu labelled pictures, one core\n\n", labels.size());
    std::printf("| %-26s | median  | 90th    | in 5 %%  | median   | worst    |\n", "lane lines");
    std::printf("|---|---|---|---|---|---|\n");
    print("lane finder", ours);
    print("Canny + Hough baseline", base);
    print("whole detector", whole);

    quenor::tools::EvalResult r;
    // A separate pass that starts from the labels file again, with the same settings; if it fails,
    // the table above is already printed.
    if (!quenor::tools::evaluate(labelsPath, settings, 16, r, error)) {
        std::fprintf(stderr, "quenor_bench_lanes: %s\n", error.c_str());
        return 1;
    }
    std::printf("\nthe detector on the labelled files:\n%s", quenor::tools::describe(r).c_str());
    return 0;
}
