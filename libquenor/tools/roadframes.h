#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <opencv2/core.hpp>

namespace quenor::tools {

// Decodes a picture (JPEG, PNG) or a video (anything GStreamer decodes) into
// BGR frames of its own size, handing each to `frame` with its time in ns;
// `frame` returns false to stop early. False with `error` set when the file
// cannot be read or decoded.
bool readFrames(const std::string& path, const std::function<bool(int64_t t, const cv::Mat& bgr)>& frame,
                std::string& error);

// Writes a BGR picture as PNG.
bool writePng(const std::string& path, const cv::Mat& bgr, std::string& error);

} // namespace quenor::tools
