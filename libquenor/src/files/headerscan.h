#pragma once

// The top of a recording as its header lays it out, read without libavformat:
// the stream headers and the INFO list, enough for a file list.

#include <cstdint>
#include <string>
#include <vector>

namespace quenor::detail {

struct StreamHeader {
    char type[5] = {}; // "vids", "auds", ...
    uint32_t scale = 0, rate = 0, start = 0, length = 0;
    uint32_t sampleSize = 0; // bytes of one sample of sound, 0 for pictures
};

struct HeaderScan {
    bool riff = false;       // begins as an AVI file
    bool unfinished = false; // the RIFF size is still the muxer's placeholder
    std::vector<StreamHeader> streams;
    int64_t avih = -1;     // offset of the main header's data
    bool repaired = false; // the main header carries kRepairedMark
    int64_t riffEnd = -1;  // where the first RIFF ends as its size says
    int64_t movi = -1;     // offset of the movie list ("LIST", size, "movi")
    uint32_t moviSize = 0; // its size field
};

// Reads the header of the AVI file open as `fd`; false when it is not one.
bool scanHeader(int fd, HeaderScan& scan);

// A recording rebuilt after a power cut carries this in the first reserved
// word of its main header (avih, bytes 40..43 of its data), which players
// ignore and the muxer leaves zero.
extern const char kRepairedMark[4];

// Writes kRepairedMark into the main header of the file open as `fd`; false
// when it has none.
bool markRepaired(int fd);

} // namespace quenor::detail
