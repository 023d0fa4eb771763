#pragma once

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

// Queues the card at `card` (a path on this machine; `ext` the recordings'
// extension with its dot); the caller does not wait. A card looked through
// in this process is not looked through again.
void repairFolderInBackground(const std::string& card, const std::string& ext,
                              std::shared_ptr<MediaObserver> observer = nullptr, void* owner = nullptr);

// Waits until no repair is queued or running; false when `timeoutMs` passed.
bool waitForRepairs(int timeoutMs);

} // namespace quenor::detail
