#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <quenor/quenor.h>

namespace quenor::detail {

// What a power cut left in the recording folders of a card is put right on
// the library's repair thread while the recording goes on.
//
// Only the files findLeftovers() lists are touched: copies of a repair cut
// short are removed; a prepared file that holds pictures is finished and
// moved to the name it was made for (the next free one), one that holds none
// is removed; an unfinished recording is repaired, an empty one (cut before
// its first sync) removed. Files this process has open are left alone. A
// file the repair cannot understand is left byte for byte and noted in
// kSkipList in its folder (its name, size and time of last change), so that
// it is not tried again at the next start unless it changed. Each repair and each file left is told to `observer` as
// onInfoEx(kRecordingInfoRepair).
extern const char* const kSkipList;

// What a file was when the repair gave up on it.
struct SkippedFile {
    int64_t size = -1, mtime = -1; // mtime in nanoseconds
    bool operator==(const SkippedFile& o) const { return size == o.size && mtime == o.mtime; }
};
// The entries of a skip list's text, "SIZE MTIME NAME" lines, by name; a
// line that is not one (edited by hand, or cut short by a power cut) is
// passed over.
std::map<std::string, SkippedFile> parseSkipList(const std::string& text);

// Queues the card at `card` (a path on this machine; `ext` the recordings'
// extension with its dot); the caller does not wait. A card looked through
// in this process is not looked through again.
void repairFolderInBackground(const std::string& card, const std::string& ext,
                              std::shared_ptr<MediaObserver> observer = nullptr, void* owner = nullptr);

// The card at `card` may be another one now: the next repairFolderInBackground
// for it looks through it again.
void forgetRepairedCard(const std::string& card);

// Whether `path` is a recording a power cut had left unfinished and the
// repair made whole in this process: the footage from just before the cut,
// which the space rule keeps for the rest of the run.
bool repairedInThisRun(const std::string& path);

// Waits until no repair is queued or running; false when `timeoutMs` passed.
bool waitForRepairs(int timeoutMs);

} // namespace quenor::detail
