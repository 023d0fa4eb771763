#include "leftovers.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "avifile.h"
#include "cardpaths.h"
#include "filenames.h"
#include "files/headerscan.h"
#include "repair.h"

namespace fs = std::filesystem;

namespace quenor::detail {

const char* const kSkipList = ".repair-skip";

namespace {

// A list holds lines up to this size; names past it are tried again at the
// next start, a few at a time as the list makes room.
constexpr size_t kMaxSkipList = 2 * 1024 * 1024;

struct Request {
    std::string card, ext;
    std::shared_ptr<MediaObserver> observer;
    void* owner = nullptr;
};

// The repair thread and the cards queued for it, for the whole process.
struct Repairs {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Request> queue;
    std::set<std::string> scanned;
    std::set<std::string> repaired; // normal paths
    bool busy = false;
    bool started = false;
};

Repairs& repairs() {
    static Repairs* r = new Repairs; // lives as long as the process, as its thread does
    return *r;
}

using Seen = SkippedFile;

Seen seen(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    return {int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

std::string skipLine(const std::string& name, const Seen& s) {
    return std::to_string(s.size) + " " + std::to_string(s.mtime) + " " + name + "\n";
}

// The files of one folder the repair gave up on: "SIZE MTIME NAME" lines.
// A name is added to the file as soon as it is given up on, so that a pass
// cut short (a power cut, a card pulled) does not try it again; at the end
// of the pass the list is written anew without the files that went or
// changed. The list never grows past kMaxSkipList bytes.
class SkipList {
public:
    explicit SkipList(std::string dir) : m_dir(std::move(dir)) {
        const int fd = cardpaths::openRegular(path(), O_RDONLY);
        if (fd < 0)
            return;
        struct stat st {};
        ::fstat(fd, &st);
        std::string text(std::min(size_t(std::max<off_t>(st.st_size, 0)), kMaxSkipList), '\0');
        size_t got = 0;
        for (ssize_t n; got < text.size() && (n = ::read(fd, &text[got], text.size() - got)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            got += size_t(n);
        }
        ::close(fd);
        text.resize(got);
        m_names = parseSkipList(text);
        for (const auto& [name, s] : m_names)
            m_bytes += skipLine(name, s).size();
    }
    bool has(const std::string& path) const {
        auto it = m_names.find(fs::path(path).filename().string());
        return it != m_names.end() && it->second == seen(path);
    }
    void add(const std::string& path) {
        const std::string name = fs::path(path).filename().string();
        const Seen s = seen(path);
        m_changed = true;
        const std::string line = skipLine(name, s);
        if (m_bytes + line.size() > kMaxSkipList)
            return;
        m_names[name] = s;
        m_bytes += line.size();
        const int fd = cardpaths::openRegular(this->path(), O_WRONLY | O_APPEND | O_CREAT);
        if (fd < 0)
            return;
        // Not synced, and a failed write is not told: a line that a cut or
        // a full card takes only means one more try, and the list is
        // written whole at the end of the pass.
        [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
        ::close(fd);
    }
    // Written aside and moved into place; names whose files went or changed are dropped.
    void save() {
        if (!m_changed)
            return;
        std::string text;
        for (const auto& [name, s] : m_names)
            if (seen(m_dir + "/" + name) == s)
                text += skipLine(name, s);
        const std::string temp = path() + kRepairSuffix;
        struct stat st {};
        if (::lstat(temp.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            ::unlink(temp.c_str());
        const int fd = cardpaths::openRegular(temp, O_WRONLY | O_CREAT | O_EXCL);
        if (fd < 0)
            return;
        const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fdatasync(fd) == 0;
        ::close(fd);
        if (!ok || ::rename(temp.c_str(), path().c_str()) != 0)
            ::unlink(temp.c_str());
    }

private:
    std::string path() const { return m_dir + "/" + kSkipList; }
    std::string m_dir;
    std::map<std::string, Seen> m_names;
    size_t m_bytes = 0;
    bool m_changed = false;
};

} // namespace

std::map<std::string, SkippedFile> parseSkipList(const std::string& text) {
    std::map<std::string, SkippedFile> names;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break; // a line a cut left half written
        std::istringstream fields(text.substr(at, end - at));
        at = end + 1;
        SkippedFile s;
        std::string name, more;
        if (!(fields >> s.size >> s.mtime >> name) || (fields >> more) || name.find('/') != std::string::npos ||
            name == "." || name == "..")
            continue;
        names[name] = s;
    }
    return names;
}

namespace {

// Whether the finished file at `path` has a front camera stream with pictures.
bool holdsPictures(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    HeaderScan scan;
    const bool pictures = scanHeader(fd, scan) && !scan.unfinished && !scan.streams.empty() &&
                          std::strcmp(scan.streams[0].type, "vids") == 0 && scan.streams[0].length > 0;
    ::close(fd);
    return pictures;
}

class Run {
public:
    explicit Run(const Request& r) : m_req(r) {}

    void tell(const std::string& text) {
        if (m_req.observer)
            m_req.observer->onInfoEx(m_req.owner, kRecordingInfoRepair, text);
    }

    SkipList& skipList(const std::string& path) {
        const std::string dir = fs::path(path).parent_path().string();
        auto it = m_lists.find(dir);
        if (it == m_lists.end())
            it = m_lists.emplace(dir, SkipList(dir)).first;
        return it->second;
    }

    static void keepForTheRun(const std::string& path) {
        Repairs& r = repairs();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.repaired.insert(fs::path(path).lexically_normal().string());
    }

    // Repairs `path`; true when it is repaired, false when it was left.
    bool repair(const std::string& path, RepairStats& stats) {
        SkipList& skip = skipList(path);
        if (skip.has(path))
            return false; // given up on before, and unchanged since
        std::string error;
        bool ok = false;
        try {
            ok = repairFile(path, error, &stats);
        } catch (const std::exception& e) {
            error = path + ": " + e.what();
            stats.understood = false;
        }
        if (ok) {
            keepForTheRun(path);
            tell(path + ": repaired, " + std::to_string(stats.chunks) + " chunks kept");
        } else if (!stats.understood) {
            skip.add(path);
            tell(path + " left as it is, not tried again: " + error);
        } else {
            tell(path + " left as it is for now: " + error);
        }
        return ok;
    }

    // A prepared file: one with pictures gets the name it was made for.
    void finishPrepared(const std::string& path) {
        std::string expected;
        if (!isPreparedName(path, expected))
            return;
        bool keep = false;
        if (isUnfinished(path)) {
            RepairStats stats;
            if (!repair(path, stats))
                return; // left as it is
            keep = stats.videoFrames > 0;
        } else {
            // Closed under this name: its rename failed, or it was never
            // used and a cut came between its close and its removal. Cut
            // before its header was whole, nothing can have been recorded
            // into it. Only one that holds pictures is a recording.
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                return;
            keep = holdsPictures(path);
        }
        if (!keep) {
            ::unlink(path.c_str());
            return;
        }
        for (int n = 0; n < 100; ++n) {
            const int err = renameNoReplace(path, alternativeName(expected, n));
            if (err == 0)
                keepForTheRun(alternativeName(expected, n));
            if (err != EEXIST)
                break;
        }
    }

    // A recording cut before its first sync holds nothing: on FAT its name
    // reaches the card at once, its first bytes only with that sync.
    bool removeIfEmpty(const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 ||
            ::unlink(path.c_str()) != 0)
            return false;
        tell(path + ": removed, it holds nothing");
        return true;
    }

    void go() {
        const Leftovers found = findLeftovers(m_req.card, m_req.ext);
        for (const auto& path : found.torn) {
            // A copy of a repair cut short: the original is as it was.
            const std::string original = path.substr(0, path.size() - std::strlen(kRepairSuffix));
            if (!AviFile::isOpen(original))
                ::unlink(path.c_str());
        }
        for (const auto& path : found.prepared)
            if (!AviFile::isOpen(path))
                finishPrepared(path);
        for (const auto& path : found.recordings) {
            RepairStats stats;
            if (!AviFile::isOpen(path) && !removeIfEmpty(path) && isUnfinished(path))
                repair(path, stats);
        }
        for (auto& [dir, list] : m_lists)
            list.save();
    }

private:
    const Request& m_req;
    std::map<std::string, SkipList> m_lists;
};

void repairLoop() {
    // Repairs are background work: the recording they run beside (its first
    // file above all) comes first, for the processor and for the card.
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), 10);
    constexpr int kWhoThread = 1, kBestEffortLowest = (2 << 13) | 7;
    ::syscall(SYS_ioprio_set, kWhoThread, ::gettid(), kBestEffortLowest);
    Repairs& r = repairs();
    std::unique_lock<std::mutex> lock(r.mutex);
    for (;;) {
        r.cv.wait(lock, [&] { return !r.queue.empty(); });
        Request req = std::move(r.queue.front());
        r.queue.pop_front();
        r.busy = true;
        lock.unlock();
        try {
            Run(req).go();
        } catch (...) {
            // Whatever a card holds, the repair thread goes on and the recording with it.
        }
        lock.lock();
        r.busy = false;
        r.cv.notify_all();
    }
}

} // namespace

void repairFolderInBackground(const std::string& card, const std::string& ext,
                              std::shared_ptr<MediaObserver> observer, void* owner) {
    Repairs& r = repairs();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.scanned.insert(card).second)
        return;
    r.queue.push_back({card, ext, std::move(observer), owner});
    if (!r.started) {
        r.started = true;
        std::thread(repairLoop).detach();
    }
    r.cv.notify_all();
}

bool repairedInThisRun(const std::string& path) {
    Repairs& r = repairs();
    std::lock_guard<std::mutex> lock(r.mutex);
    return !r.repaired.empty() && r.repaired.count(fs::path(path).lexically_normal().string()) != 0;
}

void forgetRepairedCard(const std::string& card) {
    Repairs& r = repairs();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.scanned.erase(card);
}

bool waitForRepairs(int timeoutMs) {
    Repairs& r = repairs();
    std::unique_lock<std::mutex> lock(r.mutex);
    return r.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return r.queue.empty() && !r.busy; });
}

} // namespace quenor::detail
