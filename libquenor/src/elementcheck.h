#pragma once

#include <string>

namespace quenor::detail {

// The first element that a pipeline description names and this GStreamer
// does not have ("v4l2h264enc" on a PC), empty when it has them all. Only
// looks the names up: nothing is built, so a start can refuse a configuration
// that cannot work before it builds anything. Caps, references to named
// elements and bins are passed over; a description this does not follow is
// left to the real build, which reports its own errors.
std::string missingElement(const std::string& description);

// What GStreamer itself says of a missing element.
std::string missingElementText(const std::string& name);

} // namespace quenor::detail
