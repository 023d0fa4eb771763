#include "repair.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "avifile.h"
#include "aviheader.h"
#include "filenames.h"
#include "files/headerscan.h"
#include "riffio.h"

namespace fs = std::filesystem;

namespace quenor::detail {

const char* const kRepairSuffix = ".repair";

namespace {

using namespace riff;

constexpr uint32_t kPlaceholder = 0xFFFFFFFFu; // what the muxer writes until the file is closed
constexpr uint32_t kKeyframeFlag = 0x10;       // AVIIF_KEYFRAME
constexpr int kMaxStreams = 16;
// Enough of a video chunk to pass the parameter sets and SEI before the picture.
constexpr size_t kNalScan = 4096;

bool copyRange(int from, int to, int64_t size) {
    loff_t in = 0, out = 0;
    while (size > 0) {
        ssize_t n = ::copy_file_range(from, &in, to, &out, size_t(std::min<int64_t>(size, 1 << 30)), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            break; // fall back to plain reads and writes below
        if (n <= 0)
            return false;
        size -= n;
    }
    std::vector<uint8_t> buf(1 << 20);
    while (size > 0) {
        size_t want = size_t(std::min<int64_t>(size, int64_t(buf.size())));
        if (!readAt(from, buf.data(), want, in) || !writeAt(to, buf.data(), want, out))
            return false;
        in += loff_t(want);
        out += loff_t(want);
        size -= int64_t(want);
    }
    return true;
}

bool isStreamChunk(const uint8_t* id, int streams, int& index) {
    if (id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9')
        return false;
    index = (id[0] - '0') * 10 + (id[1] - '0');
    if (index >= streams)
        return false;
    return (id[2] == 'd' && (id[3] == 'c' || id[3] == 'b')) || (id[2] == 'w' && id[3] == 'b') ||
           (id[2] == 's' && id[3] == 'b');
}

// Whether an H.264 access unit (byte stream) holds an IDR picture.
bool holdsIdr(const uint8_t* p, size_t size) {
    for (size_t i = 0; i + 3 < size; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1)
            continue;
        const int type = p[i + 3] & 0x1f;
        if (type == 5)
            return true;
        if (type == 1)
            return false; // a picture that is not an IDR one
        i += 2;
    }
    return false;
}

struct StreamInfo {
    int64_t strhData = -1; // offset of the strh chunk's data
    bool video = false;
    uint32_t sampleSize = 0;
    int64_t chunks = 0, bytes = 0;
    uint32_t maxChunk = 0;
};

struct Layout {
    int64_t avihData = -1;
    int64_t moviFourcc = -1; // the LIST size counts from here
    std::vector<StreamInfo> streams;
};

// Reads the header list of the file, as the muxer wrote it when it opened it.
bool readHeader(int fd, int64_t fileSize, Layout& l, std::string& error) {
    uint8_t head[12];
    if (!readAt(fd, head, sizeof head, 0) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "AVI ", 4) != 0) {
        error = "not an AVI file";
        return false;
    }
    int64_t pos = 12;
    while (pos + 12 <= fileSize && l.moviFourcc < 0) {
        uint8_t ch[12];
        if (!readAt(fd, ch, sizeof ch, pos))
            break;
        const uint32_t size = le32(ch + 4);
        if (std::memcmp(ch, "LIST", 4) == 0 && std::memcmp(ch + 8, "movi", 4) == 0) {
            l.moviFourcc = pos + 8;
            break;
        }
        if (size == kPlaceholder || pos + 8 + int64_t(size) > fileSize)
            break;
        if (std::memcmp(ch, "LIST", 4) == 0 && std::memcmp(ch + 8, "hdrl", 4) == 0) {
            std::vector<uint8_t> hdrl(size);
            if (!readAt(fd, hdrl.data(), size, pos + 8))
                break;
            // Chunks of the header list, and the strh chunk of every strl list.
            auto walk = [&](auto& self, size_t from, size_t to, int64_t base) -> void {
                size_t at = from;
                while (at + 8 <= to) {
                    const uint8_t* c = hdrl.data() + at;
                    const size_t len = le32(c + 4);
                    if (at + 8 + len > to)
                        return;
                    if (std::memcmp(c, "avih", 4) == 0 && len >= 40)
                        l.avihData = base + int64_t(at) + 8;
                    else if (std::memcmp(c, "LIST", 4) == 0 && len >= 4 && std::memcmp(c + 8, "strl", 4) == 0)
                        self(self, at + 12, at + 8 + len, base);
                    else if (std::memcmp(c, "strh", 4) == 0 && len >= 48 &&
                             int(l.streams.size()) < kMaxStreams) {
                        StreamInfo s;
                        s.strhData = base + int64_t(at) + 8;
                        s.video = std::memcmp(c + 8, "vids", 4) == 0;
                        s.sampleSize = le32(c + 8 + 44);
                        l.streams.push_back(s);
                    }
                    at += 8 + len + (len & 1);
                }
            };
            walk(walk, 4, hdrl.size(), pos + 8);
        }
        pos += 8 + int64_t(size) + (size & 1);
    }
    if (l.avihData < 0 || l.moviFourcc < 0 || l.streams.empty()) {
        error = "no header list or no movie list";
        return false;
    }
    return true;
}

// The repair thread and the folders queued for it, for the whole process.
struct Repairs {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::pair<std::string, std::string>> queue; // folder, extension
    std::set<std::string> scanned;
    bool busy = false;
    bool started = false;
};

Repairs& repairs() {
    static Repairs* r = new Repairs; // lives as long as the process, as its thread does
    return *r;
}

void scan(const std::string& folder, const std::string& ext, std::vector<std::string>& found) {
    const std::string suffix = ext + kRepairSuffix;
    forEachFileBelow(folder, [&](const std::string& path) {
        if (path.size() > suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
            const std::string original = path.substr(0, path.size() - std::strlen(kRepairSuffix));
            if (!AviFile::isOpen(original))
                ::unlink(path.c_str()); // an interrupted repair: the original is still as it was
            return;
        }
        if (path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0 &&
            !AviFile::isOpen(path) && isUnfinished(path))
            found.push_back(path);
    });
}

void repairLoop() {
    Repairs& r = repairs();
    std::unique_lock<std::mutex> lock(r.mutex);
    for (;;) {
        r.cv.wait(lock, [&] { return !r.queue.empty(); });
        auto [folder, ext] = std::move(r.queue.front());
        r.queue.pop_front();
        r.busy = true;
        lock.unlock();
        finishPreparedFiles(folder);
        std::vector<std::string> found;
        scan(folder, ext, found);
        for (const auto& path : found) {
            std::string error;
            if (!AviFile::isOpen(path))
                repairFile(path, error);
        }
        lock.lock();
        r.busy = false;
        r.cv.notify_all();
    }
}

} // namespace

bool isUnfinished(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    uint8_t head[12];
    bool r = readAt(fd, head, sizeof head, 0) && std::memcmp(head, "RIFF", 4) == 0 &&
             std::memcmp(head + 8, "AVI ", 4) == 0 && le32(head + 4) == kPlaceholder;
    ::close(fd);
    return r;
}

bool repairFile(const std::string& path, std::string& error, RepairStats* stats) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    fstat(fd, &st);
    const int64_t fileSize = int64_t(st.st_size);
    Layout l;
    if (!readHeader(fd, fileSize, l, error)) {
        ::close(fd);
        error = path + ": " + error;
        return false;
    }

    // The movie list's chunks, up to the first one not whole on the card.
    struct Entry {
        uint8_t id[4];
        uint32_t flags, offset, size;
    };
    std::vector<Entry> index;
    const int streams = int(l.streams.size());
    int64_t pos = l.moviFourcc + 4;
    int64_t end = pos;
    std::vector<uint8_t> scanBuf(kNalScan);
    while (pos + 8 <= fileSize) {
        uint8_t ch[8];
        if (!readAt(fd, ch, 8, pos))
            break;
        const uint32_t size = le32(ch + 4);
        const int64_t next = pos + 8 + int64_t(size) + (size & 1);
        if (size == kPlaceholder || pos + 8 + int64_t(size) > fileSize)
            break;
        int s = -1;
        if (isStreamChunk(ch, streams, s)) {
            Entry e{};
            std::memcpy(e.id, ch, 4);
            e.offset = uint32_t(pos - l.moviFourcc);
            e.size = size;
            StreamInfo& info = l.streams[size_t(s)];
            if (info.video) {
                const size_t n = std::min<size_t>(size, kNalScan);
                if (n > 0 && readAt(fd, scanBuf.data(), n, pos + 8) && holdsIdr(scanBuf.data(), n))
                    e.flags = kKeyframeFlag;
            } else if (size > 0) {
                e.flags = kKeyframeFlag;
            }
            ++info.chunks;
            info.bytes += size;
            info.maxChunk = std::max(info.maxChunk, size);
            index.push_back(e);
        } else if (!(std::memcmp(ch, "JUNK", 4) == 0 || (ch[0] == 'i' && ch[1] == 'x'))) {
            break; // not a chunk of ours: what follows is not trusted
        }
        end = std::min(next, fileSize);
        pos = next;
    }
    // A chunk padded to an even length whose pad byte did not reach the card.
    const bool padMissing = (end - l.moviFourcc) & 1;

    const std::string temp = path + kRepairSuffix;
    int out = ::open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        error = "cannot create " + temp + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    auto fail = [&](const std::string& what) {
        error = what + " " + temp + ": " + std::strerror(errno);
        ::close(out);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    if (!copyRange(fd, out, end))
        return fail("cannot write");
    int64_t at = end;
    if (padMissing) {
        const uint8_t zero = 0;
        if (!writeAt(out, &zero, 1, at++))
            return fail("cannot write");
    }
    const int64_t moviSize = at - l.moviFourcc;

    std::vector<uint8_t> idx(8 + index.size() * 16);
    std::memcpy(idx.data(), "idx1", 4);
    put32(idx.data() + 4, uint32_t(index.size() * 16));
    for (size_t i = 0; i < index.size(); ++i) {
        uint8_t* e = idx.data() + 8 + i * 16;
        std::memcpy(e, index[i].id, 4);
        put32(e + 4, index[i].flags);
        put32(e + 8, index[i].offset);
        put32(e + 12, index[i].size);
    }
    if (!writeAt(out, idx.data(), idx.size(), at))
        return fail("cannot write");
    at += int64_t(idx.size());

    // The sizes and counts the muxer fills in when it closes a file.
    uint8_t v[4];
    auto patch = [&](int64_t offset, uint32_t value) {
        put32(v, value);
        return writeAt(out, v, 4, offset);
    };
    int64_t frames = 0;
    uint32_t maxChunk = 0;
    bool ok = patch(4, uint32_t(at - 8)) && patch(l.moviFourcc - 4, uint32_t(moviSize));
    for (const StreamInfo& s : l.streams) {
        const int64_t length = s.sampleSize > 0 ? s.bytes / s.sampleSize : s.chunks;
        ok = ok && patch(s.strhData + 32, uint32_t(length)) && patch(s.strhData + 36, s.maxChunk);
        if (s.video)
            frames = std::max(frames, s.chunks);
        maxChunk = std::max(maxChunk, s.maxChunk);
    }
    ok = ok && patch(l.avihData + 16, uint32_t(frames)) && patch(l.avihData + 28, maxChunk);
    if (!ok)
        return fail("cannot write");
    // A file cut while it was being closed may have lost its data stream's
    // format chunk; the streams' starts are in the copied header already.
    addDataFormat(out);
    markRepaired(out);
    if (::fdatasync(out) != 0)
        return fail("cannot sync");
    ::close(out);
    ::close(fd);

    struct stat still {};
    if (::stat(path.c_str(), &still) != 0) {
        // Deleted while it was being repaired (space management): stays deleted.
        ::unlink(temp.c_str());
        error = path + " went away during its repair";
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot move " + temp + " into place: " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    const std::string dir = fs::path(path).parent_path().string();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    if (stats) {
        stats->chunks = int64_t(index.size());
        stats->videoFrames = frames;
        stats->droppedBytes = fileSize - end;
    }
    return true;
}

void repairFolderInBackground(const std::string& folder, const std::string& ext) {
    Repairs& r = repairs();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.scanned.insert(folder).second)
        return;
    r.queue.emplace_back(folder, ext);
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
