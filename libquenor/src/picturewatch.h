#pragma once

#include <cstdint>

#include "schedtimes.h"

namespace quenor::detail {

// Whether a camera has delivered no picture at all for its timeout. Only
// time in which the recording got the processor time it asked for counts:
// a camera is dead when its source had the chance to deliver and did not.
//  - A look that comes late (the writer starved, or the whole process
//    stopped) adds at most kMaxStep of silence.
//  - Of each stretch between two looks, the share the process's threads
//    spent waiting for a processor (of their run and wait together) does
//    not count, nor, whichever is more, the share the camera's own capture
//    threads spent waiting for one; nor does a stretch at whose end one of
//    the capture threads runs or waits for a processor: a starved board, or
//    a starved or busy capture thread, is not a dead camera. A dead device's
//    thread sleeps; it does not wait for a processor.
// A dead camera is still found on a loaded board, later.
class PictureWatch {
public:
    static constexpr int64_t kMaxStep = 100000000; // ns

    explicit PictureWatch(int64_t timeout) : m_timeout(timeout) {}

    // `lastPicture` is when the camera's latest picture came (the start of
    // the recording before the first); `process` and `capture` the
    // scheduling times of the process and of the camera's capture threads
    // now, or unknown at a look that does not read them: the stretches since
    // the last look that did are judged by the next one that does, and
    // without any reading silence counts in full. True once the silence
    // reaches the timeout, and again after every further timeout of silence.
    bool silent(int64_t now, int64_t lastPicture, const SchedTimes& process = {},
                const SchedTimes& capture = {});

    // The silence counted so far, ns.
    int64_t silence() const { return m_silence; }

private:
    // How much of the stretch since the last reading the recording was
    // denied the processor, 0 to 1.
    double deniedShare(int64_t now, const SchedTimes& process, const SchedTimes& capture) const;

    int64_t m_timeout;
    int64_t m_silence = 0;
    int64_t m_pending = 0; // silence since the last reading, to be judged by the next
    int64_t m_lastLook = 0;
    int64_t m_lastPicture = -1;
    int64_t m_lastReading = 0;
    SchedTimes m_lastProcess, m_lastCapture; // at the last reading
};

} // namespace quenor::detail
