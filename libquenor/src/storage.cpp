#include "storage.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <sys/statvfs.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

#include <quenor/quenor.h>

#include "boardroot.h"
#include "filenames.h"

namespace fs = std::filesystem;

namespace quenor::detail {

namespace {

// The least room a file begins with, in seconds of recording.
constexpr int64_t kStepNs = 2'000'000'000;
// The least room a file begins with while nothing tells the rate.
constexpr int64_t kUnknownRateStep = 1 << 20;
// The least recording a file must hold for its rate to count.
constexpr int64_t kMeasureNs = 500'000'000;
// How many of our newest files tell the rate before this recording measured its own.
constexpr size_t kRateFiles = 3;

bool isInside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (folder.back() == '/' || path[folder.size()] == '/');
}

// Deletes one of our recordings to make room and puts the deletion on the
// card at once: on FAT the file's clusters are free for the next write as
// soon as they are let go, while its entry stays on the card until its
// folder is written, so a cut after the recording's next sync would leave
// the old name on the new recording's clusters (for the moment between the
// two calls now, when another thread's sync comes in between).
void deleteForRoom(const std::string& path) {
    if (::unlink(path.c_str()) == 0)
        syncFolder(fs::path(path).parent_path().string());
}

} // namespace

Storage::Storage(const std::string& folder, const Settings& s)
    : m_folderPath(resolvePath(folder)), m_ext("." + s.text("file-extension", "avi")),
      m_capacity(s.integer("storage-capacity-bytes", 0)),
      m_deleteOldest(s.flag("delete-oldest-file-on-max-files", true)), m_maxFiles(s.integer("max-files", 0)),
      m_frontBitrate(s.integer("front-bitrate", 8388608)), m_rearBitrate(s.integer("rear-bitrate", 4194304)),
      m_fileDuration(int64_t(std::max(0.2, s.number("file-duration-secs", 60)) * 1e9)) {
    while (m_folderPath.size() > 1 && m_folderPath.back() == '/')
        m_folderPath.pop_back();
    m_contDirs.insert(m_folderPath + "/DRIVING");
    m_parkDirs.insert(m_folderPath + "/PARKING");
    m_eventDirs.insert(m_folderPath + "/EVENT");
}

int64_t Storage::writtenRate(const FileLayout& l) const {
    std::lock_guard<std::mutex> lock(m_rateMutex);
    if (!m_rateLooked) {
        m_rateLooked = true;
        if (!m_writtenMeasured)
            m_writtenBps = cardRate();
    }
    if (m_writtenBps > 0 && (!m_writtenMeasured || (l.rear == m_writtenRear && l.sound == m_writtenSound)))
        return m_writtenBps;
    return 0;
}

int64_t Storage::bytesPerSecond(const FileLayout& l) const {
    if (const int64_t written = writtenRate(l))
        return written;
    int64_t bps = m_frontBitrate;
    if (l.rear)
        bps += m_rearBitrate;
    if (l.sound)
        bps += int64_t(l.sampleRate) * l.channels * 16;
    return bps / 8;
}

int64_t Storage::cardRate() const {
    std::set<std::string> dirs;
    {
        std::lock_guard<std::mutex> lock(m_dirMutex);
        dirs = m_contDirs;
    }
    std::vector<std::pair<fs::file_time_type, int64_t>> files;
    for (const auto& d : dirs) {
        std::error_code ec;
        for (auto it = fs::directory_iterator(d, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            std::error_code ec2;
            const std::string path = it->path().string();
            if (!it->is_regular_file(ec2) || path.size() < m_ext.size() ||
                path.compare(path.size() - m_ext.size(), m_ext.size(), m_ext) != 0 || isOpen(path))
                continue;
            files.emplace_back(it->last_write_time(ec2), int64_t(it->file_size(ec2)));
        }
    }
    // The largest of the newest few: the last file of a run may be short.
    std::sort(files.begin(), files.end(), std::greater<>());
    int64_t largest = 0;
    for (size_t i = 0; i < files.size() && i < kRateFiles; ++i)
        largest = std::max(largest, files[i].second);
    return int64_t(double(largest) * 1e9 / double(m_fileDuration));
}

void Storage::noteWritten(const FileLayout& l, int64_t bytes, int64_t durationNs) {
    // Half a second holds the file's header and first keyframes, which
    // make the rate come out high rather than low.
    if (bytes <= 0 || durationNs < kMeasureNs)
        return;
    std::lock_guard<std::mutex> lock(m_rateMutex);
    m_rateLooked = true;
    m_writtenMeasured = true;
    m_writtenBps = int64_t(double(bytes) * 1e9 / double(durationNs));
    m_writtenRear = l.rear;
    m_writtenSound = l.sound;
}

int64_t Storage::estimateBytes(const FileLayout& l, int64_t durationNs) const {
    const double secs = double(durationNs) / 1e9;
    return int64_t(double(bytesPerSecond(l)) * secs * 1.25) + 256 * 1024;
}

int64_t Storage::stepBytes(const FileLayout& l) const {
    // Before anything tells the rate, trying is the way to learn it: a write
    // that then finds the card full stops the recording as a full card.
    if (writtenRate(l) == 0)
        return kUnknownRateStep;
    return estimateBytes(l, std::min(kStepNs, m_fileDuration));
}

int64_t Storage::freeBytes() const {
    struct statvfs st {};
    int64_t free = 0;
    if (statvfs(m_folderPath.c_str(), &st) == 0)
        free = int64_t(st.f_bavail) * int64_t(st.f_frsize);
    if (m_capacity > 0) {
        int64_t used = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(m_folderPath, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code ec2;
            if (it->is_regular_file(ec2))
                used += int64_t(it->file_size(ec2));
        }
        free = std::min(free, m_capacity - used);
    }
    return free;
}

bool Storage::ensureSpace(int64_t need, int64_t least) {
    std::set<std::string> contDirs, parkDirs, eventDirs;
    {
        std::lock_guard<std::mutex> lock(m_dirMutex);
        contDirs = m_contDirs;
        parkDirs = m_parkDirs;
        eventDirs = m_eventDirs;
    }
    struct Found {
        fs::file_time_type time;
        std::string path;
        int64_t size;
        bool operator<(const Found& o) const { return std::tie(time, path) < std::tie(o.time, o.path); }
    };
    auto listOldest = [&](const std::set<std::string>& dirs) {
        std::vector<Found> files;
        for (const auto& d : dirs) {
            if (eventDirs.count(d))
                continue;
            std::error_code ec;
            for (auto it = fs::directory_iterator(d, ec); !ec && it != fs::directory_iterator();
                 it.increment(ec)) {
                std::error_code ec2;
                const std::string path = it->path().string();
                if (!it->is_regular_file(ec2) || path.size() < m_ext.size() ||
                    path.compare(path.size() - m_ext.size(), m_ext.size(), m_ext) != 0 || isOpen(path))
                    continue;
                files.push_back({it->last_write_time(ec2), path, int64_t(it->file_size(ec2))});
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    };
    if (m_maxFiles > 0) {
        auto files = listOldest(contDirs);
        size_t i = 0;
        while (files.size() - i >= size_t(m_maxFiles)) {
            if (!m_deleteOldest)
                return false;
            deleteForRoom(files[i++].path);
        }
    }
    int64_t free = freeBytes();
    if (free >= need)
        return true;
    if (!m_deleteOldest)
        return free >= least;
    std::vector<Found> candidates = listOldest(contDirs);
    const std::vector<Found> parking = listOldest(parkDirs);
    candidates.insert(candidates.end(), parking.begin(), parking.end());
    // Our recordings go only for a recording that then fits.
    int64_t reachable = free;
    for (const auto& f : candidates)
        reachable += f.size;
    if (reachable < least)
        return false;
    for (const auto& f : candidates) {
        deleteForRoom(f.path);
        free = freeBytes();
        if (free >= need)
            return true;
    }
    return free >= least;
}

std::unique_ptr<AviFile> Storage::createFile(std::string& name, const FileLayout& layout, int& reason) {
    reason = kRecordingErrorStorageAccess;
    if (access(m_folderPath.c_str(), W_OK) != 0)
        return nullptr;
    std::string path = resolvePath(name);
    const std::string given = name;
    for (int n = 0; n < 100; ++n) {
        std::string candidate = alternativeName(path, n);
        std::string error;
        int err = 0;
        auto f = AviFile::create(candidate, layout, error, err);
        if (f) {
            if (n > 0)
                name = alternativeName(given, n);
            std::lock_guard<std::mutex> lock(m_pathMutex);
            m_openPaths.insert(candidate);
            return f;
        }
        if (err == EEXIST)
            continue;
        if (err == ENOENT && isInside(candidate, m_folderPath)) {
            if (makeFolders(fs::path(candidate).parent_path().string())) {
                --n;
                path = candidate;
                continue;
            }
        }
        if (err == ENOSPC)
            reason = kRecordingErrorStorageFull;
        return nullptr;
    }
    return nullptr;
}

void Storage::addFolder(Folder kind, const std::string& dir) {
    std::lock_guard<std::mutex> lock(m_dirMutex);
    (kind == Folder::Continuous ? m_contDirs
     : kind == Folder::Parking  ? m_parkDirs
                                : m_eventDirs)
        .insert(dir);
}

bool Storage::isOpen(const std::string& path) const {
    // The recordings' own open set follows a rename in the same step; ours
    // only once the renaming job has put the file on the card, and a file
    // taken for an old one meanwhile would be deleted while being written.
    if (AviFile::isOpen(path))
        return true;
    std::lock_guard<std::mutex> lock(m_pathMutex);
    return m_openPaths.count(path) != 0;
}

void Storage::closed(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_pathMutex);
    m_openPaths.erase(path);
}

void Storage::renamed(const std::string& from, const std::string& to, const std::string& given) {
    std::lock_guard<std::mutex> lock(m_pathMutex);
    m_openPaths.erase(from);
    m_openPaths.insert(to);
    m_currentName = given;
}

void Storage::setCurrentName(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_pathMutex);
    m_currentName = name;
}

std::string Storage::currentName() const {
    std::lock_guard<std::mutex> lock(m_pathMutex);
    return m_currentName;
}

void Storage::clear() {
    std::lock_guard<std::mutex> lock(m_pathMutex);
    m_openPaths.clear();
    m_currentName.clear();
}

} // namespace quenor::detail
