#pragma once

#include <cstdint>

namespace quenor::detail {

// Whether a camera has delivered no picture at all for its timeout. Only
// time in which the recording's threads ran counts: a look that comes late
// (the board overloaded, its threads starved) adds at most kMaxStep of
// silence, so a camera whose pictures are merely late, or whose capture
// thread did not get to run while frames kept arriving, is not taken for a
// dead one. A dead camera is still found, later on a starved board.
class PictureWatch {
public:
    static constexpr int64_t kMaxStep = 100000000; // ns

    explicit PictureWatch(int64_t timeout) : m_timeout(timeout) {}

    // `lastPicture` is when the camera's latest picture came (the start of
    // the recording before the first). True once the silence reaches the
    // timeout, and again after every further timeout of silence.
    bool silent(int64_t now, int64_t lastPicture);

private:
    int64_t m_timeout;
    int64_t m_silence = 0;
    int64_t m_lastLook = 0;
    int64_t m_lastPicture = -1;
};

} // namespace quenor::detail
