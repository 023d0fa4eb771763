#pragma once

#include <cstdint>
#include <string>

namespace quenor::detail {

// Recordings left unfinished by a power cut or a killed process: their chunks
// are on the card, but the header still holds the placeholders written when
// the file was opened (no sizes, no frame counts) and there is no index, so a
// player that trusts the header sees an empty file.

// The suffix of the copy a repair writes next to the file it repairs.
extern const char* const kRepairSuffix;

// Whether `path` is one of our AVI recordings whose header was never finished.
bool isUnfinished(const std::string& path);

struct RepairStats {
    int64_t chunks = 0;       // chunks kept
    int64_t videoFrames = 0;  // of the stream with the most frames
    int64_t droppedBytes = 0; // a torn last chunk and whatever followed it
};

// Rebuilds the header's sizes and counts and the index from the chunks that
// are whole on the card. The result is written to path + kRepairSuffix,
// synced, and renamed over `path`, so a cut during the repair leaves the
// unfinished file as it was. False with `error` when the file cannot be
// repaired (the original is left untouched).
bool repairFile(const std::string& path, std::string& error, RepairStats* stats = nullptr);

// Looks through `folder` (a path on this machine) and its subfolders for
// unfinished recordings with extension `ext` (".avi") and repairs them on the
// library's repair thread; the caller does not wait. Copies left by an
// interrupted repair are removed first. A folder already looked through in
// this process is not looked through again. Files this process has open are
// never touched.
void repairFolderInBackground(const std::string& folder, const std::string& ext);

// Waits until no repair is queued or running; false when `timeoutMs` passed.
bool waitForRepairs(int timeoutMs);

} // namespace quenor::detail
