#include "leftovers.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "avifile.h"
#include "filenames.h"
#include "repair.h"

namespace fs = std::filesystem;

namespace quenor::detail {

const char* const kSkipList = ".repair-skip";

namespace {

constexpr size_t kMaxSkipList = 64 * 1024; // bytes read of a list
constexpr size_t kMaxSkipped = 500;        // names a list keeps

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
    bool busy = false;
    bool started = false;
};

Repairs& repairs() {
    static Repairs* r = new Repairs; // lives as long as the process, as its thread does
    return *r;
}

// What a file was when the repair gave up on it.
struct Seen {
    int64_t size = -1, mtime = -1;
    bool operator==(const Seen& o) const { return size == o.size && mtime == o.mtime; }
};

Seen seen(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    return {int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

// The files of one folder the repair gave up on: "SIZE MTIME NAME" lines.
class SkipList {
public:
    explicit SkipList(std::string dir) : m_dir(std::move(dir)) {
        const std::string path = m_dir + "/" + kSkipList;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxSkipList)
            return;
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line) && m_names.size() < kMaxSkipped) {
            std::istringstream fields(line);
            Seen s;
            std::string name;
            if (fields >> s.size >> s.mtime >> name)
                m_names[name] = s;
        }
    }
    bool has(const std::string& path) const {
        auto it = m_names.find(fs::path(path).filename().string());
        return it != m_names.end() && it->second == seen(path);
    }
    void add(const std::string& path) {
        m_names[fs::path(path).filename().string()] = seen(path);
        m_changed = true;
    }
    // Written aside and moved into place; names whose files went or changed are dropped.
    void save() {
        if (!m_changed)
            return;
        const std::string path = m_dir + "/" + kSkipList;
        const std::string temp = path + kRepairSuffix;
        ::unlink(temp.c_str());
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        std::string text;
        size_t kept = 0;
        for (const auto& [name, s] : m_names)
            if (kept < kMaxSkipped && seen(m_dir + "/" + name) == s) {
                text += std::to_string(s.size) + " " + std::to_string(s.mtime) + " " + name + "\n";
                ++kept;
            }
        const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fdatasync(fd) == 0;
        ::close(fd);
        if (!ok || ::rename(temp.c_str(), path.c_str()) != 0)
            ::unlink(temp.c_str());
    }

private:
    std::string m_dir;
    std::map<std::string, Seen> m_names;
    bool m_changed = false;
};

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
            // Closed under this name (its rename failed) or cut before its
            // header was whole, when nothing can have been recorded into it.
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                return;
            keep = st.st_size >= 12;
        }
        if (!keep) {
            ::unlink(path.c_str());
            return;
        }
        for (int n = 0; n < 100; ++n)
            if (renameNoReplace(path, alternativeName(expected, n)) != EEXIST)
                break;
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

bool waitForRepairs(int timeoutMs) {
    Repairs& r = repairs();
    std::unique_lock<std::mutex> lock(r.mutex);
    return r.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return r.queue.empty() && !r.busy; });
}

} // namespace quenor::detail
