/*
 * Indexes an AVI recording by walking the chunks of its movie list rather than relying on an index
 * stored in the file. walkChunks opens the file and scans its header, then a Walker turns the
 * header's streams into roles, steps from chunk to chunk adding packets with their times, and
 * finally sets the stream lengths. The roles must be set before the walk, since they decide which
 * chunk ids count as streams. Damage, a time or count bound and missing bytes are noted in the
 * ChunkIndex, from which the final state is chosen.
 */
#include <quenor/reader.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "h264scan.h"
#include "headerscan.h"
#include "riffio.h"

namespace quenor::files {

namespace {

using namespace quenor::detail;
using riff::le32;
using riff::readAt;

// A list size that was not filled in; such a list is taken to reach to the end of what encloses
// it.
constexpr uint32_t kPlaceholder = 0xFFFFFFFFu;
constexpr int kMaxGroups = 4;             // 'rec ' lists inside one another
constexpr size_t kNalScan = 4096;         // enough of a picture to pass its parameter sets
constexpr int64_t kMaxResync = 16 << 20;  // bytes looked through for the next chunk after damage
constexpr size_t kResyncBlock = 64 << 10;

bool is(const uint8_t* p, const char* fourcc) {
    return std::memcmp(p, fourcc, 4) == 0;
}

// "00dc", "01wb", ...: the stream the chunk belongs to, or -1.
int streamOf(const uint8_t* id, int streams) {
    if (id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9')
        return -1;
    const int index = (id[0] - '0') * 10 + (id[1] - '0');
    const bool kind = (id[2] == 'd' && (id[3] == 'c' || id[3] == 'b')) || (id[2] == 'w' && id[3] == 'b');
    return kind && index < streams ? index : -1;
}

// What each stream of the header is to a player.
struct Role {
    int camera = -1; // 0 front, 1 rear
    bool sound = false;
    // Stays 0 when the header has no usable rate or scale, which puts every packet of the stream
    // at time 0.
    double unitSecs = 0; // scale / rate
    uint32_t start = 0, sampleSize = 0;
    int64_t slots = 0, bytes = 0;

    // The time at which the next packet starts, from what was counted so far. Sound with a sample
    // size counts by bytes: 16000 bytes of 2-byte samples are 8000 units, one second at scale 1
    // and rate 8000. Other streams count one unit per chunk.
    double timeNow() const {
        const double units = sound ? (sampleSize ? double(bytes / sampleSize) : double(slots)) : double(slots);
        return (start + units) * unitSecs;
    }
};

// Holds the running counts of each stream and writes into the caller's index; call roles, walk and
// finish in that order.
class Walker {
public:
    Walker(int fd, int64_t fileSize, ChunkIndex& ix) : m_fd(fd), m_fileSize(fileSize), m_ix(ix) {}

    void roles(const HeaderScan& scan) {
        int cameras = 0;
        for (const StreamHeader& h : scan.streams) {
            Role r;
            if (h.rate > 0 && h.scale > 0)
                r.unitSecs = double(h.scale) / h.rate;
            r.start = h.start;
            r.sampleSize = h.sampleSize;
            if (std::strcmp(h.type, "vids") == 0 && cameras < 2)
                r.camera = cameras++;
            else if (std::strcmp(h.type, "auds") == 0)
                r.sound = true;
            // Streams that are neither a camera nor sound are kept too, because the position in
            // m_roles is the stream number in the chunk ids. A third video stream gets no camera,
            // and add ignores its chunks.
            m_roles.push_back(r);
        }
    }

    // Walks [from, end) of the movie list, past damage to the next chunk of
    // ours, up to a chunk torn where the file ends or the bounds.
    void walk(int64_t from, int64_t end, int64_t maxChunks, int maxMillis) {
        const auto began = std::chrono::steady_clock::now();
        int64_t groupEnds[kMaxGroups];
        int groups = 0;
        std::vector<uint8_t> scan(kNalScan);
        int64_t pos = from;
        for (int64_t n = 0; pos + 8 <= end; ++n) {
            // Groups are left only once their end is reached, so several nested ones may close at
            // the same position.
            while (groups > 0 && pos >= groupEnds[groups - 1])
                --groups;
            // n counts headers looked at, group lists and resyncs included. The clock is read only
            // at every 1024th of them, first at n = 1023, to keep the check cheap.
            if (n >= maxChunks ||
                ((n & 1023) == 1023 &&
                 std::chrono::steady_clock::now() - began > std::chrono::milliseconds(maxMillis))) {
                m_ix.bounded = true;
                return;
            }
            uint8_t ch[12];
            if (!readAt(m_fd, ch, 8, pos))
                return;
            const uint32_t size = le32(ch + 4);
            const int64_t limit = groups > 0 ? groupEnds[groups - 1] : end;
            if (is(ch, "LIST") && size >= 4 && pos + 12 <= limit && readAt(m_fd, ch + 8, 4, pos + 8) &&
                is(ch + 8, "rec ") && groups < kMaxGroups) {
                // The size counts from after the 8-byte header, and a group can never outgrow the
                // one around it: a list at 1000 of size 500 ends at 1508, its first chunk at 1012.
                groupEnds[groups++] = size == kPlaceholder ? limit : std::min(limit, pos + 8 + int64_t(size));
                pos += 12;
                continue;
            }
            const int s = streamOf(ch, int(m_roles.size()));
            // Index chunks ("ix..") and JUNK are stepped over by their size; anything else unknown
            // is treated as damage.
            const bool ours = s >= 0 || is(ch, "JUNK") || (ch[0] == 'i' && ch[1] == 'x');
            if (ours && pos + 8 + int64_t(size) > limit && limit >= m_fileSize)
                return; // the last chunk, torn where the file ends
            if (!ours || pos + 8 + int64_t(size) > limit) {
                // Starts one byte on, so that the chunk just refused is not found again. The bytes
                // skipped are counted as damaged, up to the limit when nothing is found.
                const int64_t at = resync(pos + 1, limit);
                m_ix.damagedBytes += (at < 0 ? limit : at) - pos;
                if (at < 0)
                    return;
                pos = at;
                continue;
            }
            if (s >= 0)
                add(m_roles[size_t(s)], pos + 8, size, scan);
            else if (is(ch, "JUNK") && size >= 16 && readAt(m_fd, ch, 6, pos + 8) && is(ch, "QDAT"))
                ++m_ix.records;
            // Chunks are padded to an even length: one of size 5 takes 8 + 5 + 1 = 14 bytes.
            pos += 8 + int64_t(size) + (size & 1);
        }
    }

    // After the walk timeNow is where a further packet would start, which is the end of the last
    // one.
    void finish() {
        for (const Role& r : m_roles) {
            if (r.camera >= 0)
                m_ix.videoSecs[r.camera] = r.timeNow();
            else if (r.sound)
                m_ix.soundSecs = r.timeNow();
        }
    }

private:
    void add(Role& r, int64_t offset, uint32_t size, std::vector<uint8_t>& scan) {
        ChunkIndex::Packet p;
        p.offset = offset;
        p.size = size;
        // Must be taken before the counts below go up, or the packet would get the time of its
        // successor.
        p.timeSecs = r.timeNow();
        if (r.camera >= 0) {
            // Only the first kNalScan bytes are searched for a keyframe. An empty chunk is no
            // keyframe but still takes its slot, which keeps later pictures on time.
            const size_t n = std::min<size_t>(size, scan.size());
            p.key = n > 0 && readAt(m_fd, scan.data(), n, offset) && holdsIdrPicture(scan.data(), n);
            m_ix.video[r.camera].push_back(p);
            ++r.slots;
        } else if (r.sound) {
            p.key = true;
            m_ix.sound.push_back(p);
            r.bytes += size;
            ++r.slots;
        }
    }

    // The next place from `from` on where a chunk of ours begins whole
    // before `limit`, or -1 within the bound.
    int64_t resync(int64_t from, int64_t limit) {
        // The 8 extra bytes let a header that begins at the end of one block be seen whole; the
        // next block starts at the following position, so none is tried twice.
        std::vector<uint8_t> buf(kResyncBlock + 8);
        const int64_t stop = std::min(limit, from + kMaxResync);
        for (int64_t at = from; at + 8 <= stop; at += int64_t(kResyncBlock)) {
            const size_t want = size_t(std::min<int64_t>(int64_t(buf.size()), stop - at));
            if (!readAt(m_fd, buf.data(), want, at))
                return -1;
            for (size_t i = 0; i + 8 <= want && i < kResyncBlock; ++i) {
                const uint8_t* c = buf.data() + i;
                const int64_t size = le32(c + 4);
                // Two digits and a kind could turn up by chance inside a picture, so the size must
                // fit before the limit as well.
                if (streamOf(c, int(m_roles.size())) >= 0 && at + int64_t(i) + 8 + size <= limit)
                    return at + int64_t(i);
            }
        }
        return -1;
    }

    // Borrowed from walkChunks, which closes it.
    int m_fd;
    int64_t m_fileSize;
    ChunkIndex& m_ix;
    std::vector<Role> m_roles;
};

} // namespace

double ChunkIndex::lengthSecs() const {
    return std::max({videoSecs[0], videoSecs[1], soundSecs});
}

ChunkIndex walkChunks(const std::string& path, int64_t maxChunks, int maxMillis) {
    ChunkIndex ix;
    // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW refuses a symbolic link;
    // the regular file test below turns away the rest.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        ix.error = std::string("cannot open: ") + std::strerror(errno);
        return ix;
    }
    struct stat st {};
    HeaderScan scan;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !scanHeader(fd, scan)) {
        ::close(fd);
        ix.error = "not an AVI recording";
        return ix;
    }
    if (scan.movi < 0) {
        ::close(fd);
        ix.error = "no movie list";
        return ix;
    }
    const int64_t fileSize = st.st_size;
    // scan.movi is where the list's own header begins, so its end is 8 bytes further than its size
    // alone says; the walk starts at + 12, past the list's type.
    const int64_t moviEnd = scan.moviSize == kPlaceholder ? fileSize : scan.movi + 8 + int64_t(scan.moviSize);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    Walker w(fd, fileSize, ix);
    w.roles(scan);
    w.walk(scan.movi + 12, std::min(moviEnd, fileSize), maxChunks, maxMillis);
    w.finish();
    ::close(fd);
    // What the header promises beyond the end of the file: a movie list ending at 1000 and a RIFF
    // ending at 1100 in a file of 900 bytes give 200. An unfinished file is left out, as its state
    // is told apart below.
    if (!scan.unfinished && std::max(moviEnd, scan.riffEnd) > fileSize)
        ix.missingBytes = std::max(moviEnd, scan.riffEnd) - fileSize;
    if (ix.video[0].empty() && ix.video[1].empty())
        ix.error = "no pictures could be read";
    // The first match wins, so a file both cut short and damaged is Truncated, with damagedBytes
    // still set. A walk stopped by its bounds shows only in `bounded`, not in the state.
    if (!ix.error.empty())
        ix.state = ChunkIndex::State::Unreadable;
    else if (scan.unfinished)
        ix.state = ChunkIndex::State::Unfinished;
    else if (ix.missingBytes > 0)
        ix.state = ChunkIndex::State::Truncated;
    else if (ix.damagedBytes > 0)
        ix.state = ChunkIndex::State::Damaged;
    else
        ix.state = ChunkIndex::State::Whole;
    return ix;
}

} // namespace quenor::files
