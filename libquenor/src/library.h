#pragma once

#include <memory>

namespace quenor::detail {

class Capture;

// The library's cameras and microphone as configCameras() last set them up
// (the defaults until then).
std::shared_ptr<Capture> sharedCapture();

// Makes GStreamer usable; safe to call any number of times.
void ensureGstreamer();

} // namespace quenor::detail
