#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "avifile.h"
#include "config.h"

namespace quenor::detail {

// The card as one recording sees it: the free space, the oldest files that
// make room, the files it creates and which of them are open (never deleted
// to make room). Called from the writer and from the file worker.
class Storage {
public:
    Storage(const std::string& folder, const Settings& settings);

    // The recording folder on this machine, without a trailing slash.
    const std::string& folderPath() const { return m_folderPath; }

    // Free bytes for the recording: the file system's, within the configured
    // capacity when there is one.
    int64_t freeBytes() const;
    // What `durationNs` of recording with `layout` takes on the card, with
    // room to spare, at the rate this recording actually writes (before it
    // has written a second: the rate of our newest files on the card, else
    // the configured bit rates, which a quiet scene stays far below).
    int64_t estimateBytes(const FileLayout& layout, int64_t durationNs) const;
    // The least room a file may begin with: a few seconds of recording (a
    // megabyte while nothing tells the rate). A nearly full card records in
    // files begun with that much, room for the next seconds being made while
    // they are written.
    int64_t stepBytes(const FileLayout& layout) const;
    // Whether the rate for `layout` is known from what was written.
    bool rateKnown(const FileLayout& layout) const { return writtenRate(layout) > 0; }
    // `bytes` written with `layout` in the `durationNs` of recording since the
    // file began: the rate estimates follow from then on.
    void noteWritten(const FileLayout& layout, int64_t bytes, int64_t durationNs);
    // Deletes the oldest continuous, then parking files that are not open
    // until `need` bytes are free (and the file count is within its limit);
    // true when at least `least` bytes are free then. When even deleting all
    // of them would not free `least`, none is deleted.
    bool ensureSpace(int64_t need, int64_t least);
    bool ensureSpace(int64_t need) { return ensureSpace(need, need); }

    // A new file named `name` (as given: the board root resolves it), or the
    // next free name, which `name` then gets; null with `reason` set when
    // it cannot be made. Missing folders inside the recording folder are made.
    std::unique_ptr<AviFile> createFile(std::string& name, const FileLayout& layout, int& reason);

    // Folders whose files make room: continuous and parking ones; event
    // folders never do.
    enum class Folder { Continuous, Parking, Event };
    void addFolder(Folder kind, const std::string& dir);

    bool isOpen(const std::string& path) const;
    void closed(const std::string& path);
    // An open file took another path; `given` (as given) is the recording's current name.
    void renamed(const std::string& from, const std::string& to, const std::string& given);
    void setCurrentName(const std::string& name);
    std::string currentName() const;
    // The recording ended: nothing is open any more.
    void clear();

private:
    struct Found {
        int64_t time; // of the last change, in nanoseconds
        std::string path;
        int64_t size;
        bool operator<(const Found& o) const { return std::tie(time, path) < std::tie(o.time, o.path); }
    };
    // The recorder's own files, not open, in the real folders `dirs` but not
    // in `except`, oldest first; without `timed` their times and sizes are
    // not looked up (0), they come in no order, and open files are not left out.
    std::vector<Found> ourFiles(const std::set<std::string>& dirs, const std::set<std::string>& except,
                                bool timed = true) const;
    // Bytes per second written for `layout`, 0 while unknown; takes m_rateMutex.
    int64_t writtenRate(const FileLayout& layout) const;
    // That, or the configured bit rates.
    int64_t bytesPerSecond(const FileLayout& layout) const;
    // The rate our newest continuous files on the card were written at.
    int64_t cardRate() const;

    std::string m_folderPath;
    std::string m_ext;
    int64_t m_capacity;
    bool m_deleteOldest;
    long long m_maxFiles;
    int64_t m_frontBitrate, m_rearBitrate;
    int64_t m_fileDuration;

    // The rate written: measured for one layout, or taken from the card
    // (for any layout) until the first measurement.
    mutable std::mutex m_rateMutex;
    mutable bool m_rateLooked = false;
    mutable int64_t m_writtenBps = 0;
    mutable bool m_writtenMeasured = false;
    bool m_writtenRear = false, m_writtenSound = false;

    mutable std::mutex m_dirMutex;
    std::set<std::string> m_contDirs, m_parkDirs, m_eventDirs;

    mutable std::mutex m_pathMutex;
    std::string m_currentName;
    std::set<std::string> m_openPaths;
};

} // namespace quenor::detail
