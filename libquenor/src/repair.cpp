#include "repair.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "aviheader.h"
#include "cardpaths.h"
#include "files/h264scan.h"
#include "files/headerscan.h"
#include "filenames.h"
#include "riffio.h"

namespace fs = std::filesystem;

namespace quenor::detail {

namespace {

using namespace riff;

constexpr uint32_t kPlaceholder = 0xFFFFFFFFu; // what the muxer writes until the file is closed
constexpr uint32_t kKeyframeFlag = 0x10;       // AVIIF_KEYFRAME
constexpr int kMaxStreams = 4;                 // front, rear, sound and (in older files) the data stream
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

bool is(const uint8_t* p, const char* fourcc) {
    return std::memcmp(p, fourcc, 4) == 0;
}

// The strl lists of the header list `hdrl` (its bytes after the list type,
// found at `base` in the file): one flat walk over the list's chunks and one
// over each strl's; lists deeper than that are skipped whole.
bool readStreams(const std::vector<uint8_t>& hdrl, int64_t base, Layout& l, std::string& error) {
    const size_t size = hdrl.size();
    for (size_t at = 4; at + 8 <= size;) {
        const uint8_t* c = hdrl.data() + at;
        const size_t len = le32(c + 4);
        if (len > size - at - 8) {
            error = "a chunk of the header list reaches past it";
            return false;
        }
        if (is(c, "avih") && len >= 40) {
            l.avihData = base + int64_t(at) + 8;
        } else if (is(c, "LIST") && len >= 4 && is(c + 8, "strl")) {
            const size_t end = at + 8 + len;
            for (size_t s = at + 12; s + 8 <= end;) {
                const uint8_t* h = hdrl.data() + s;
                const size_t slen = le32(h + 4);
                if (slen > end - s - 8)
                    break;
                if (is(h, "strh") && slen >= 48) {
                    if (int(l.streams.size()) >= kMaxStreams) {
                        error = "more streams than a recording has";
                        return false;
                    }
                    StreamInfo info;
                    info.strhData = base + int64_t(s) + 8;
                    info.video = is(h + 8, "vids");
                    if ((info.video && !is(h + 12, "H264") && !is(h + 12, "h264")) ||
                        (!info.video && !is(h + 8, "auds") && !is(h + 8, "dats"))) {
                        error = "a stream of a kind our recordings do not have";
                        return false;
                    }
                    info.sampleSize = le32(h + 8 + 44);
                    l.streams.push_back(info);
                    break; // one strh a stream
                }
                s += 8 + slen + (slen & 1);
            }
        }
        at += 8 + len + (len & 1);
    }
    if (l.streams.empty() || !l.streams[0].video) {
        error = "no front camera stream";
        return false;
    }
    return true;
}

// Reads the header list of the file, as the muxer wrote it when it opened it.
bool readHeader(int fd, int64_t fileSize, Layout& l, std::string& error) {
    uint8_t head[12];
    if (!readAt(fd, head, sizeof head, 0) || !is(head, "RIFF") || !is(head + 8, "AVI ")) {
        error = "not an AVI file";
        return false;
    }
    int64_t pos = 12;
    for (int n = 0; pos + 12 <= fileSize; ++n) {
        uint8_t ch[12];
        if (n >= kMaxTopChunks || !readAt(fd, ch, sizeof ch, pos))
            break;
        const uint32_t size = le32(ch + 4);
        if (is(ch, "LIST") && is(ch + 8, "movi")) {
            l.moviFourcc = pos + 8;
            break;
        }
        if (size == kPlaceholder || pos + 8 + int64_t(size) > fileSize) {
            error = "a chunk before the movie list reaches past the file";
            return false;
        }
        if (is(ch, "LIST") && is(ch + 8, "hdrl") && l.avihData < 0) {
            if (int64_t(size) > kMaxHeaderList) {
                error = "a header list of " + std::to_string(size) + " bytes";
                return false;
            }
            std::vector<uint8_t> hdrl(size);
            if (!readAt(fd, hdrl.data(), size, pos + 8)) {
                error = "cannot read the header list";
                return false;
            }
            if (!readStreams(hdrl, pos + 8, l, error))
                return false;
        }
        pos += 8 + int64_t(size) + (size & 1);
    }
    if (l.avihData < 0 || l.moviFourcc < 0) {
        error = "no header list or no movie list";
        return false;
    }
    return true;
}


struct Entry {
    uint8_t id[4];
    uint32_t flags, offset, size;
};
struct Group {
    int64_t sizeField; // where the list's size is
    int64_t end;       // where it ends as its size says, or the file's end
    bool torn;         // its size is a placeholder or points past its end
};

// What the walk over the movie list found: the chunks to keep, up to `end`.
struct Mend {
    std::vector<Entry> index;
    std::vector<Group> groups;
    int64_t end = 0;
    bool padMissing = false; // a chunk's pad byte did not reach the card
};

// The idx1 chunk of the chunks kept.
std::vector<uint8_t> indexChunk(const std::vector<Entry>& index) {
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
    return idx;
}

// The sizes and counts the muxer fills in when it closes a file, but for the
// RIFF size (patchRiffSize): a file whose RIFF size is still the placeholder
// is unfinished, so that the next repair mends it again whatever of this
// was written when a cut came.
bool patchSizes(int out, const Layout& l, const Mend& m, int64_t moviSize, int64_t& frames) {
    uint8_t v[4];
    auto patch = [&](int64_t offset, uint32_t value) {
        put32(v, value);
        return writeAt(out, v, 4, offset);
    };
    uint32_t maxChunk = 0;
    bool ok = patch(l.moviFourcc - 4, uint32_t(moviSize));
    // A group the cut fell into ends where the movie list now does.
    for (const Group& g : m.groups)
        if (g.torn || g.end > l.moviFourcc + moviSize)
            ok = ok && patch(g.sizeField, uint32_t(l.moviFourcc + moviSize - g.sizeField - 4));
    frames = 0;
    for (const StreamInfo& s : l.streams) {
        const int64_t length = s.sampleSize > 0 ? s.bytes / s.sampleSize : s.chunks;
        ok = ok && patch(s.strhData + 32, uint32_t(length)) && patch(s.strhData + 36, s.maxChunk);
        if (s.video)
            frames = std::max(frames, s.chunks);
        maxChunk = std::max(maxChunk, s.maxChunk);
    }
    return ok && patch(l.avihData + 16, uint32_t(frames)) && patch(l.avihData + 28, maxChunk);
}

bool patchRiffSize(int out, int64_t fileEnd) {
    uint8_t v[4];
    put32(v, uint32_t(fileEnd - 8));
    return writeAt(out, v, 4, 4);
}

// Free bytes on the file system of `path`; -1 when unknown.
int64_t roomBeside(const std::string& path) {
    struct statvfs st {};
    const std::string dir = fs::path(path).parent_path().string();
    if (::statvfs(dir.empty() ? "." : dir.c_str(), &st) != 0)
        return -1;
    return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}

// The repaired file is written beside the original, synced and renamed over
// it: a cut at any point leaves the original as it was. `fd` is the
// original, open for reading; `st` what it was when opened.
bool repairByCopy(const std::string& path, int fd, const struct stat& st, const Layout& l, const Mend& m,
                  std::string& error, int64_t& frames) {
    const std::string temp = path + kRepairSuffix;
    int out = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0 && errno == EEXIST) {
        // A copy of an earlier repair cut short; anything else by that name stays.
        struct stat old {};
        if (::lstat(temp.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::unlink(temp.c_str()) == 0)
            out = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        else
            errno = EEXIST;
    }
    if (out < 0) {
        error = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    auto fail = [&](const std::string& what) {
        error = what + " " + temp + ": " + std::strerror(errno);
        ::close(out);
        ::unlink(temp.c_str());
        return false;
    };
    if (!copyRange(fd, out, m.end))
        return fail("cannot write");
    int64_t at = m.end;
    if (m.padMissing) {
        const uint8_t zero = 0;
        if (!writeAt(out, &zero, 1, at++))
            return fail("cannot write");
    }
    const int64_t moviSize = at - l.moviFourcc;
    const std::vector<uint8_t> idx = indexChunk(m.index);
    if (!writeAt(out, idx.data(), idx.size(), at))
        return fail("cannot write");
    at += int64_t(idx.size());
    if (!patchRiffSize(out, at) || !patchSizes(out, l, m, moviSize, frames))
        return fail("cannot write");
    // A file cut while it was being closed, or past one RIFF, has the muxer's
    // own header; the streams' starts are in the copy already.
    addChannelMask(out);
    markRepaired(out);
    if (::fdatasync(out) != 0)
        return fail("cannot sync");
    ::close(out);

    struct stat still {};
    if (::lstat(path.c_str(), &still) != 0 || still.st_ino != st.st_ino || still.st_dev != st.st_dev) {
        // Deleted (space management) or replaced while it was being repaired.
        ::unlink(temp.c_str());
        error = path + " went away during its repair";
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot move " + temp + " into place: " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    syncFolder(fs::path(path).parent_path().string());
    return true;
}

// Without room for a copy the file is mended where it is, in steps that each
// leave a file the next repair mends again: the index goes after the last
// whole chunk (over the torn rest, which no repair keeps), the file is cut
// after it, and all is synced; then the sizes and counts, synced; and only
// then the RIFF size, which makes the file a finished one. Only the new
// index needs room. The sound format stays as the muxer wrote it: that edit
// rewrites the header list, which is not safe against a cut in place.
bool mendInPlace(const std::string& path, const struct stat& st, const Layout& l, const Mend& m,
                 std::string& error, int64_t& frames) {
    const std::vector<uint8_t> idx = indexChunk(m.index);
    const int64_t moviEnd = m.end + (m.padMissing ? 1 : 0);
    const int64_t fileEnd = moviEnd + int64_t(idx.size());
    const int64_t grows = fileEnd - int64_t(st.st_size);
    const int64_t room = roomBeside(path);
    if (grows > 0 && room >= 0 && room < grows + 8192) {
        error = path + ": no room for its index (" + std::to_string(grows) + " bytes)";
        return false;
    }
    const int out = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat now {};
    if (out < 0 || ::fstat(out, &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
        if (out >= 0)
            ::close(out);
        error = path + " went away during its repair";
        return false;
    }
    auto fail = [&](const std::string& what) {
        error = what + " " + path + ": " + std::strerror(errno);
        ::close(out);
        return false;
    };
    // On FAT a file cut by a power cut can own more clusters than its size
    // says (allocated, the size not yet on the card); growing it then makes
    // the kernel find its chain miscounted and set the card read-only. Cutting
    // the file short first frees the whole rest of its chain: its last kept
    // byte is read, the file cut before it and synced, and the byte written
    // back with the index (a cut in between loses the last chunk only).
    if (cardpaths::onFat(path)) {
        uint8_t last = 0;
        if (!readAt(out, &last, 1, m.end - 1) || ::ftruncate(out, m.end - 1) != 0 || ::fdatasync(out) != 0 ||
            !writeAt(out, &last, 1, m.end - 1))
            return fail("cannot shorten");
    }
    const uint8_t zero = 0;
    if (m.padMissing && !writeAt(out, &zero, 1, m.end))
        return fail("cannot write");
    if (!writeAt(out, idx.data(), idx.size(), moviEnd) || ::ftruncate(out, fileEnd) != 0)
        return fail("cannot write");
    if (::fdatasync(out) != 0)
        return fail("cannot sync");
    if (!patchSizes(out, l, m, moviEnd - l.moviFourcc, frames) || !markRepaired(out))
        return fail("cannot write");
    if (::fdatasync(out) != 0)
        return fail("cannot sync");
    if (!patchRiffSize(out, fileEnd))
        return fail("cannot write");
    if (::fdatasync(out) != 0)
        return fail("cannot sync");
    ::close(out);
    return true;
}

} // namespace

bool isUnfinished(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    uint8_t head[12];
    bool r = readAt(fd, head, sizeof head, 0) && std::memcmp(head, "RIFF", 4) == 0 &&
             std::memcmp(head + 8, "AVI ", 4) == 0 && le32(head + 4) == kPlaceholder;
    ::close(fd);
    return r;
}

bool repairFile(const std::string& path, std::string& error, RepairStats* stats) {
    RepairStats local;
    RepairStats& result = stats ? *stats : local;
    result = RepairStats();
    const auto began = std::chrono::steady_clock::now();
    // Never through a link: only the file itself is ours to change.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        result.understood = errno != ELOOP;
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + ": not a regular file";
        result.understood = false;
        return false;
    }
    const int64_t fileSize = int64_t(st.st_size);
    Layout l;
    if (!readHeader(fd, fileSize, l, error)) {
        ::close(fd);
        error = path + ": " + error;
        result.understood = false;
        return false;
    }
    auto notOurs = [&](const std::string& why) {
        ::close(fd);
        error = path + ": " + why;
        result.understood = false;
        return false;
    };

    // The movie list's chunks, up to the first one not whole on the card.
    // Groups of chunks ('rec ' lists) are walked into, never recursively: the
    // groups the walk is in are a short stack of their ends.
    std::vector<Entry> index;
    std::vector<Group> groups;
    const int streams = int(l.streams.size());
    int64_t pos = l.moviFourcc + 4;
    int64_t end = pos;
    std::vector<uint8_t> scanBuf(kNalScan);
    for (int64_t n = 0; pos + 8 <= fileSize; ++n) {
        while (!groups.empty() && pos >= groups.back().end)
            groups.pop_back();
        if ((n & 1023) == 1023 &&
            std::chrono::steady_clock::now() - began > std::chrono::milliseconds(kMaxRepairMs))
            return notOurs("more than " + std::to_string(kMaxRepairMs / 1000) + " s to read");
        uint8_t ch[12];
        if (!readAt(fd, ch, 8, pos))
            break;
        const uint32_t size = le32(ch + 4);
        const int64_t limit = groups.empty() ? fileSize : groups.back().end;
        if (is(ch, "LIST")) {
            if (pos + 12 > limit || !readAt(fd, ch + 8, 4, pos + 8) || !is(ch + 8, "rec ") || size < 4)
                break; // not a group of ours: what follows is not trusted
            if (int(groups.size()) >= kMaxListDepth)
                return notOurs("groups nested deeper than " + std::to_string(kMaxListDepth));
            const bool torn = size == kPlaceholder || pos + 8 + int64_t(size) > limit;
            groups.push_back({pos + 4, torn ? limit : pos + 8 + int64_t(size), torn});
            pos += 12;
            end = pos;
            continue;
        }
        const int64_t next = pos + 8 + int64_t(size) + (size & 1);
        if (size == kPlaceholder || pos + 8 + int64_t(size) > limit)
            break;
        int s = -1;
        if (isStreamChunk(ch, streams, s)) {
            if (int64_t(index.size()) >= kMaxChunks)
                return notOurs("more than " + std::to_string(kMaxChunks) + " chunks");
            Entry e{};
            std::memcpy(e.id, ch, 4);
            e.offset = uint32_t(pos - l.moviFourcc);
            e.size = size;
            StreamInfo& info = l.streams[size_t(s)];
            if (info.video) {
                const size_t n2 = std::min<size_t>(size, kNalScan);
                if (n2 > 0 && readAt(fd, scanBuf.data(), n2, pos + 8) && holdsIdrPicture(scanBuf.data(), n2))
                    e.flags = kKeyframeFlag;
            } else if (size > 0) {
                e.flags = kKeyframeFlag;
            }
            ++info.chunks;
            info.bytes += size;
            info.maxChunk = std::max(info.maxChunk, size);
            index.push_back(e);
        } else if (!(is(ch, "JUNK") || (ch[0] == 'i' && ch[1] == 'x'))) {
            break; // not a chunk of ours: what follows is not trusted
        }
        end = std::min(next, fileSize);
        pos = next;
    }
    Mend mend;
    mend.index = std::move(index);
    mend.groups = std::move(groups);
    mend.end = end;
    // A chunk padded to an even length whose pad byte did not reach the card.
    mend.padMissing = (end - l.moviFourcc) & 1;

    // A copy needs the room of the whole file; without it the file is mended
    // in place, and the original is never given up for a copy that cannot be
    // made. On FAT the copy's rename over the original is not safe against a
    // cut, so the file is always mended in place there.
    const int64_t copyBytes = end + 1 + 8 + int64_t(mend.index.size()) * 16;
    const int64_t room = roomBeside(path);
    const bool copy = (room < 0 || room >= copyBytes + (1 << 20)) && !cardpaths::onFat(path);
    int64_t frames = 0;
    const bool done = copy ? repairByCopy(path, fd, st, l, mend, error, frames)
                           : mendInPlace(path, st, l, mend, error, frames);
    ::close(fd);
    if (!done)
        return false;
    result.chunks = int64_t(mend.index.size());
    result.videoFrames = frames;
    result.droppedBytes = fileSize - end;
    return true;
}

} // namespace quenor::detail
