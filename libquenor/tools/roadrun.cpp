/*
 * Runs a detector over the pictures of a file: frames from readFrames are thinned to the wanted
 * rate, shrunk to the detection size, analysed and handed to the caller. The first picture is held
 * back until a second is accepted; if none comes, it is analysed repeatedly as a still.
 */
#include "roadrun.h"

#include <opencv2/imgproc.hpp>

#include "roadframes.h"

namespace quenor::tools {

namespace {

constexpr int kStillPictures = 16; // a second: what a car already there is believed after

} // namespace

bool analyseFile(const std::string& path, int fps, const ui::AdasSettings& settings,
                 const AnalysedPicture& analysed, std::string& error) {
    detail::RealAdasDetector detector;
    std::vector<detail::AdasReport> reports;
    const int64_t period = 1000000000LL / std::max(1, fps);
    int64_t next = -1;
    int frame = 0;
    // The first picture waits for the second: with none, the file is a still.
    cv::Mat first;
    int64_t firstT = 0;
    auto analyse = [&](int index, int64_t t, const cv::Mat& bgr, int64_t shownT) {
        reports.clear();
        detector.analyse(t, bgr, settings, reports);
        analysed(index, shownT, bgr, detector);
    };
    const bool ok = readFrames(
        path,
        [&](int64_t t, const cv::Mat& picture) {
            const int index = frame++;
            if (next >= 0 && t < next)
                return true;
            // Due times advance by whole periods to keep the average rate, and restart from t
            // after a gap. At 10 fps, frames 40 ms apart are taken at 0, 120, 200 and 320 ms.
            next = (next >= 0 && t - next < period) ? next + period : t + period;
            cv::Mat bgr;
            cv::resize(picture, bgr, cv::Size(vision::kDetectWidth, vision::kDetectHeight), 0, 0,
                       cv::INTER_AREA);
            if (index == 0) {
                first = bgr;
                firstT = t;
                return true;
            }
            if (!first.empty()) {
                analyse(0, firstT, first, firstT);
                first.release();
            }
            analyse(index, t, bgr, t);
            return true;
        },
        error);
    if (ok && !first.empty()) {
        // Fifteen passes go unreported and the sixteenth is handed on; the detector sees times one
        // period apart.
        for (int i = 0; i + 1 < kStillPictures; ++i) {
            reports.clear();
            detector.analyse(firstT + i * period, first, settings, reports);
        }
        analyse(0, firstT + (kStillPictures - 1) * period, first, firstT);
    }
    return ok;
}

} // namespace quenor::tools
