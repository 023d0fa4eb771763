#include "storage.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <string_view>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

#include <quenor/quenor.h>

#include "boardroot.h"
#include "cardpaths.h"
#include "filenames.h"
#include "leftovers.h"
#include "repair.h"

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
// How many of the last names are looked at for them.
constexpr size_t kRateNames = 16;

// The character after the prefix must be a slash, so that "/card/rec2/a.avi" does not count as
// inside "/card/rec".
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

std::vector<Storage::Found> Storage::ourFiles(const std::set<std::string>& dirs, const std::set<std::string>& except,
                                              bool timed) const {
    std::vector<Found> files;
    for (const auto& d : dirs) {
        // A folder that is a link leads off the card: never walked.
        if (except.count(d) || !cardpaths::isRealFolder(d))
            continue;
        std::error_code ec;
        for (auto it = fs::directory_iterator(d, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code ec2;
            // Only the recorder's own files, never through a link: what else
            // is on the card (a user's video) is not ours to delete. A
            // recording mended after a power cut in this run is kept.
            const std::string path = it->path().string();
            if (!isRecordingName(path.substr(path.rfind('/') + 1), m_ext))
                continue;
            Found f{0, path, 0};
            if (timed || !it->is_regular_file(ec2) || it->is_symlink(ec2)) {
                // One look at the file itself for its kind, time and size.
                struct stat st {};
                if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                    continue;
                f.time = int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
                f.size = int64_t(st.st_size);
            }
            if (timed && (isOpen(path) || repairedInThisRun(path)))
                continue;
            files.push_back(std::move(f));
        }
    }
    if (timed)
        std::sort(files.begin(), files.end());
    return files;
}

Storage::Storage(const std::string& folder, const Settings& s)
    : m_folderPath(resolvePath(folder)), m_ext("." + s.text("file-extension", "avi")),
      m_capacity(s.integer("storage-capacity-bytes", 0)),
      m_deleteOldest(s.flag("delete-oldest-file-on-max-files", true)), m_maxFiles(s.integer("max-files", 0)),
      m_frontBitrate(s.integer("front-bitrate", 8388608)), m_rearBitrate(s.integer("rear-bitrate", 4194304)),
      m_fileDuration(int64_t(std::max(0.2, s.number("file-duration-secs", 60)) * 1e9)) {
    // Paths are compared as plain strings, so the folder needs one spelling; a lone "/" is kept.
    while (m_folderPath.size() > 1 && m_folderPath.back() == '/')
        m_folderPath.pop_back();
    m_contDirs.insert(m_folderPath + "/DRIVING");
    m_parkDirs.insert(m_folderPath + "/PARKING");
    m_eventDirs.insert(m_folderPath + "/EVENT");
}

// The card is searched once at most, even when it yields 0, because the search reads whole
// folders. A measured rate answers only for the same rear and sound combination; one taken from
// the card answers for any layout.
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
    // The configured rates are in bits and sound counts as 16 bits a sample: the defaults with a
    // rear camera give (8388608 + 4194304) / 8 = 1572864 bytes per second without sound.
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
    // Our names carry the time they were begun: the newest are among the
    // last names, and only those are looked at (a card may hold thousands).
    std::vector<Found> files = ourFiles(dirs, {}, false);
    auto base = [](const Found& f) { return std::string_view(f.path).substr(f.path.rfind('/') + 1); };
    const size_t kept = std::min(files.size(), kRateNames);
    std::partial_sort(files.begin(), files.begin() + long(kept), files.end(),
                      [&](const Found& a, const Found& b) { return base(a) > base(b); });
    files.resize(kept);
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](Found& f) {
                                   struct stat st {};
                                   if (isOpen(f.path) || repairedInThisRun(f.path) ||
                                       ::lstat(f.path.c_str(), &st) != 0)
                                       return true;
                                   f.time = int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
                                   f.size = int64_t(st.st_size);
                                   return false;
                               }),
                files.end());
    std::sort(files.begin(), files.end());
    // The largest of the newest few: the last file of a run may be short. A
    // file a power cut left unfinished tells nothing of the rate.
    int64_t largest = 0;
    size_t counted = 0;
    for (auto it = files.rbegin(); it != files.rend() && counted < kRateFiles; ++it)
        if (!isUnfinished(it->path)) {
            largest = std::max(largest, it->size);
            ++counted;
        }
    return int64_t(double(largest) * 1e9 / double(m_fileDuration));
}

void Storage::noteWritten(const FileLayout& l, int64_t bytes, int64_t durationNs) {
    // Half a second holds the file's header and first keyframes, which
    // make the rate come out high rather than low.
    if (bytes <= 0 || durationNs < kMeasureNs)
        return;
    std::lock_guard<std::mutex> lock(m_rateMutex);
    // A measurement also rules out a later search of the card, which would be less exact.
    m_rateLooked = true;
    m_writtenMeasured = true;
    m_writtenBps = int64_t(double(bytes) * 1e9 / double(durationNs));
    m_writtenRear = l.rear;
    m_writtenSound = l.sound;
}

int64_t Storage::estimateBytes(const FileLayout& l, int64_t durationNs) const {
    const double secs = double(durationNs) / 1e9;
    // A quarter more plus 256 KiB: at 1500000 bytes per second, 2 s take 3000000 * 1.25 + 262144 =
    // 4012144 bytes.
    return int64_t(double(bytesPerSecond(l)) * secs * 1.25) + 256 * 1024;
}

int64_t Storage::stepBytes(const FileLayout& l) const {
    // Before anything tells the rate, trying is the way to learn it: a write
    // that then finds the card full stops the recording as a full card.
    if (writtenRate(l) == 0)
        return kUnknownRateStep;
    // A file configured shorter than two seconds needs room only for its own length.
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
            if (fs::is_regular_file(it->symlink_status(ec2)))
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
    auto listOldest = [&](const std::set<std::string>& dirs) { return ourFiles(dirs, eventDirs); };
    if (m_maxFiles > 0) {
        // The limit counts the files being written as well, and holds with
        // the file about to be made; only closed files go, the oldest first.
        const auto files = listOldest(contDirs);
        size_t count = ourFiles(contDirs, eventDirs, false).size();
        for (size_t i = 0; count >= size_t(m_maxFiles); ++i, --count) {
            if (!m_deleteOldest)
                return false;
            if (i == files.size())
                break; // only files being written (or kept for this run) are left
            deleteForRoom(files[i].path);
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
        // What a power cut left is the footage from just before it: it stays
        // until the repair has made it whole, and then for the rest of the run.
        if (isUnfinished(f.path))
            continue;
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
    // The recording's folders on the card are real folders: a link there
    // would take the recording (and the space rule) off the card. It is
    // moved aside, never followed or removed, and a real folder takes its place.
    if (isInside(path, m_folderPath) &&
        !cardpaths::makeRealFolders(m_folderPath, fs::path(path).parent_path().lexically_normal().string()))
        return nullptr;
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

// Both paths change under one lock, so no isOpen call finds the file listed under neither.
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

// The folders and the learned rate stay; only the open paths and the current name go.
void Storage::clear() {
    std::lock_guard<std::mutex> lock(m_pathMutex);
    m_openPaths.clear();
    m_currentName.clear();
}

} // namespace quenor::detail
