/*
 * Switches off OpenCV's own threading, a process-wide setting, once.
 */
#include "onethread.h"

#include <mutex>

#include <opencv2/core/utility.hpp>

namespace quenor::vision {

void useCallingThreadOnly() {
    static std::once_flag once;
    // Zero makes parallel loops run sequentially; concurrent first callers wait here.
    std::call_once(once, [] { cv::setNumThreads(0); });
}

} // namespace quenor::vision
