#pragma once

#include <cstdint>
#include <string>

#include "filenames.h"

namespace quenor::detail {

// Recordings left unfinished by a power cut or a killed process: their chunks
// are on the card, but the header still holds the placeholders written when
// the file was opened (no sizes, no frame counts) and there is no index, so a
// player that trusts the header sees an empty file.

// Whether `path` is an AVI file whose header was never finished (a symbolic
// link never is).
bool isUnfinished(const std::string& path);

struct RepairStats {
    int64_t chunks = 0;       // chunks kept
    int64_t videoFrames = 0;  // of the stream with the most frames
    int64_t droppedBytes = 0; // a torn last chunk and whatever followed it
    // False when the file is not laid out as our recordings are, or is past
    // the repair's bounds: it is left as it is and need not be tried again.
    // True when a repair failed for a passing reason (the card is full).
    bool understood = true;
};

// Every chunk structure of a file is read without recursion and within
// these bounds; a file beyond them is not one of ours.
constexpr int64_t kMaxHeaderList = 1 << 20; // bytes of the header list
constexpr int kMaxTopChunks = 64;           // chunks before the movie list
constexpr int kMaxListDepth = 4;            // lists ('rec ' groups) in the movie list
constexpr int64_t kMaxChunks = 1 << 21;     // index entries (16 bytes each)
constexpr int64_t kMaxRepairMs = 60000;     // time for one file

// Rebuilds the header's sizes and counts and the index from the chunks that
// are whole on the card. The result is written to path + kRepairSuffix,
// synced, and renamed over `path`, so a cut during the repair leaves the
// unfinished file as it was. False with `error` when the file cannot be
// repaired: the original is then left byte for byte as it was.
bool repairFile(const std::string& path, std::string& error, RepairStats* stats = nullptr);

} // namespace quenor::detail
