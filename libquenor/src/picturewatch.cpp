/*
 * Adds up how long a camera has been silent, leaving out time in which the processor was denied,
 * and tells when the sum reaches the timeout. silent() keeps the sum and the last readings between
 * calls; deniedShare() compares new readings with those.
 */
#include "picturewatch.h"

#include <algorithm>

namespace quenor::detail {

double PictureWatch::deniedShare(int64_t now, const SchedTimes& process, const SchedTimes& capture) const {
    const int64_t span = now - m_lastReading;
    if (span <= 0)
        return 0;
    double denied = 0;
    // The times are running totals, so differences count: 30 ms more run and 10 ms more wait give
    // a share of 0.25.
    if (process.known() && m_lastProcess.known()) {
        const int64_t run = std::max<int64_t>(0, process.run - m_lastProcess.run);
        const int64_t wait = std::max<int64_t>(0, process.wait - m_lastProcess.wait);
        if (run + wait > 0)
            denied = double(wait) / double(run + wait);
    }
    if (capture.known() && m_lastCapture.known()) {
        const int64_t wait = std::max<int64_t>(0, capture.wait - m_lastCapture.wait);
        denied = std::max(denied, double(wait) / double(span));
    }
    // A capture thread that runs or waits for a processor now is busy or
    // starved, not waiting for a silent device.
    if (capture.runnable)
        denied = 1;
    return std::clamp(denied, 0.0, 1.0);
}

bool PictureWatch::silent(int64_t now, int64_t lastPicture, const SchedTimes& process,
                          const SchedTimes& capture) {
    int64_t step;
    if (lastPicture != m_lastPicture) {
        // A new silence: judged from its first reading on.
        m_lastPicture = lastPicture;
        m_silence = m_pending = 0;
        m_lastProcess = m_lastCapture = SchedTimes{};
        step = now - lastPicture;
    } else {
        step = now - m_lastLook;
    }
    m_lastLook = now;
    step = std::clamp<int64_t>(step, 0, kMaxStep);
    const bool reading = process.known() || capture.known();
    // Must be taken before the readings below are replaced. Until a first reading exists, silence
    // is added directly instead of being held back.
    const bool judged = m_lastProcess.known() || m_lastCapture.known();
    if (reading) {
        const double denied = deniedShare(now, process, capture);
        // With 200 ms pending, a step of 100 ms and a share of 0.25, 225 ms are added.
        m_silence += int64_t(double(m_pending + step) * (1.0 - denied));
        m_pending = 0;
        m_lastReading = now;
        m_lastProcess = process;
        m_lastCapture = capture;
    } else if (judged) {
        m_pending += step;
    } else {
        m_silence += step;
    }
    if (m_silence < m_timeout)
        return false;
    m_silence = m_pending = 0;
    return true;
}

} // namespace quenor::detail
