#pragma once

// Whether an H.264 access unit (byte stream) begins a picture that decodes on
// its own (IDR): the first picture slice found decides.

#include <cstddef>
#include <cstdint>

namespace quenor::detail {

inline bool holdsIdrPicture(const uint8_t* p, size_t size) {
    for (size_t i = 0; i + 3 < size; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1)
            continue;
        const int type = p[i + 3] & 0x1f;
        if (type == 5)
            return true;
        if (type == 1)
            return false;
        i += 2;
    }
    return false;
}

} // namespace quenor::detail
