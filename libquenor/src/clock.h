#pragma once

#include <cstdint>
#include <ctime>

namespace quenor::detail {

// The recording clock: the monotonic clock in nanoseconds. GStreamer's system
// clock is the same clock, so buffer times convert to it by adding the
// pipeline's base time.
inline int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

} // namespace quenor::detail
