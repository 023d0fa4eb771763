#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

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
    // What `durationNs` of recording with `layout` takes on the card, with room to spare.
    int64_t estimateBytes(const FileLayout& layout, int64_t durationNs) const;
    // Deletes the oldest continuous, then parking files that are not open
    // until `need` bytes are free (and the file count is within its limit);
    // false when that cannot be done.
    bool ensureSpace(int64_t need);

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
    std::string m_folderPath;
    std::string m_ext;
    int64_t m_capacity;
    bool m_deleteOldest;
    long long m_maxFiles;
    int64_t m_frontBitrate, m_rearBitrate;

    mutable std::mutex m_dirMutex;
    std::set<std::string> m_contDirs, m_parkDirs, m_eventDirs;

    mutable std::mutex m_pathMutex;
    std::string m_currentName;
    std::set<std::string> m_openPaths;
};

} // namespace quenor::detail
