#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <opencv2/core.hpp>

#include "realadas.h"

namespace quenor::tools {

// One analysed picture of a file: its frame number in the file, its time,
// the detection image and the detector that has just analysed it.
using AnalysedPicture =
    std::function<void(int frame, int64_t tNs, const cv::Mat& bgr, const detail::RealAdasDetector& detector)>;

// Runs a fresh detector over a video at `fps` pictures a second, or over a
// still picture (JPEG, PNG), which is a scene standing still: the same
// picture analysed for a second of pictures, the last handed on (with the
// picture's own time), as a car's box is believed only once seen in a few
// pictures (a near one in most of a second). False
// with `error` set when the file cannot be read.
bool analyseFile(const std::string& path, int fps, const ui::AdasSettings& settings,
                 const AnalysedPicture& analysed, std::string& error);

} // namespace quenor::tools
