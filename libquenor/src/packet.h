#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace quenor::detail {

enum class StreamKind : int { Front = 0, Rear = 1, Audio = 2, Data = 3 };
constexpr int kStreamKinds = 4;

// One encoded frame, one block of PCM samples or one data record, stamped
// with its capture time on the recording clock.
struct Packet {
    StreamKind kind = StreamKind::Front;
    int64_t t = 0;            // capture time, ns
    int64_t duration = 0;     // ns; for sound the length of the block
    bool key = false;         // video keyframe
    int64_t arrival = 0;      // when the recorder received it, ns
    std::vector<uint8_t> data;
};
using PacketPtr = std::shared_ptr<const Packet>;

} // namespace quenor::detail
