/*
 * Adds up the time without a new picture from clamped steps between calls, and starts over when a
 * picture arrives or the timeout is reached.
 */
#include "picturewatch.h"

#include <algorithm>

namespace quenor::detail {

bool PictureWatch::silent(int64_t now, int64_t lastPicture) {
    if (lastPicture != m_lastPicture) {
        m_lastPicture = lastPicture;
        m_silence = std::clamp<int64_t>(now - lastPicture, 0, kMaxStep);
    } else {
        m_silence += std::clamp<int64_t>(now - m_lastLook, 0, kMaxStep);
    }
    m_lastLook = now;
    if (m_silence < m_timeout)
        return false;
    m_silence = 0;
    return true;
}

} // namespace quenor::detail
