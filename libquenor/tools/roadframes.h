#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <opencv2/core.hpp>

namespace quenor::tools {

// Decodes a picture (JPEG, PNG) or a video (anything GStreamer decodes) into
// BGR frames of its own size, handing each to `frame` with its time in ns;
// `frame` returns false to stop early. False with `error` set when the file
// cannot be read or decoded. Each picture is waited for as long as the
// decoder takes while it neither fails nor ends (a busy machine is slow),
// up to `quietLimitNs` without one: then it is false (whatever pictures
// came before) and `error` says it timed out.
constexpr int64_t kPictureWaitNs = 300LL * 1000000000;
bool readFrames(const std::string& path, const std::function<bool(int64_t t, const cv::Mat& bgr)>& frame,
                std::string& error, int64_t quietLimitNs = kPictureWaitNs);

// Writes a BGR picture as PNG.
bool writePng(const std::string& path, const cv::Mat& bgr, std::string& error);

// Writes BGR frames of one size as a raw H.264 stream (what GStreamer and
// ffmpeg play as a video), at `fps` frames a second.
class H264Writer {
public:
    H264Writer(const std::string& path, int width, int height, int fps);
    ~H264Writer();
    H264Writer(const H264Writer&) = delete;
    H264Writer& operator=(const H264Writer&) = delete;
    bool write(const cv::Mat& bgr);
    // Ends the stream and waits for it to be written; false when it was not.
    bool finish(std::string& error);

private:
    void* m_pipeline = nullptr;
    void* m_src = nullptr;
    int m_width, m_height, m_fps;
    int64_t m_frames = 0;
    bool m_finished = false;
};

} // namespace quenor::tools
