#include "headerscan.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>

#include "riffio.h"

namespace quenor::detail {

const char kRepairedMark[4] = {'Q', 'R', 'E', 'P'};

namespace {

using namespace riff;

// The header, the INFO list and the padding come before the movie list;
// libavformat keeps them well inside the larger size, and a file of four
// streams inside the smaller one, which is read first: a list of thousands
// of files on a card reads no more than it must.
constexpr size_t kFirstBytes = 24 * 1024;
constexpr size_t kHeadBytes = 64 * 1024;
constexpr uint32_t kPlaceholder = 0xFFFFFFFFu;

struct Walk {
    const uint8_t* data;
    size_t size;
    HeaderScan& scan;
    bool reachedMovie = false;

    // Chunks of one list level between `from` and `to`; lists nest at most
    // two levels below the RIFF in our files, deeper ones are not looked in.
    void chunks(size_t from, size_t to, int depth) {
        size_t pos = from;
        while (pos + 8 <= to) {
            const uint8_t* c = data + pos;
            const uint32_t len = le32(c + 4);
            const size_t body = pos + 8;
            // In 64 bits: a size near 4 GB must not wrap around a 32-bit size_t.
            const uint64_t bodyEnd = uint64_t(body) + len;
            const size_t end = len == kPlaceholder ? to : size_t(std::min<uint64_t>(to, bodyEnd));
            if (std::memcmp(c, "LIST", 4) == 0 && body + 4 <= end) {
                if (std::memcmp(c + 8, "movi", 4) == 0) {
                    reachedMovie = true;
                    scan.movi = int64_t(pos);
                    scan.moviSize = len;
                    return;
                }
                if (depth < 2)
                    chunks(body + 4, end, depth + 1);
            } else if (std::memcmp(c, "strh", 4) == 0 && body + 48 <= end) {
                StreamHeader s;
                std::memcpy(s.type, c + 8, 4);
                s.scale = le32(c + 8 + 20);
                s.rate = le32(c + 8 + 24);
                s.start = le32(c + 8 + 28);
                s.length = le32(c + 8 + 32);
                s.sampleSize = le32(c + 8 + 44);
                scan.streams.push_back(s);
            } else if (std::memcmp(c, "avih", 4) == 0 && body + 56 <= end) {
                scan.avih = int64_t(body);
                scan.repaired = std::memcmp(c + 8 + 40, kRepairedMark, 4) == 0;
            }
            if (len == kPlaceholder || bodyEnd + (len & 1) > to)
                return;
            pos = size_t(bodyEnd + (len & 1));
        }
    }
};

} // namespace

bool scanHeader(int fd, HeaderScan& scan) {
    std::vector<uint8_t> head(kHeadBytes);
    size_t got = 0;
    auto readTo = [&](size_t want) {
        while (got < want) {
            const ssize_t n = ::pread(fd, head.data() + got, want - got, off_t(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            got += size_t(n);
        }
    };
    // The rest of the file is not wanted: no read-ahead.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    readTo(kFirstBytes);
    for (bool whole = false;; whole = true) {
        scan = HeaderScan();
        if (got < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 ||
            std::memcmp(head.data() + 8, "AVI ", 4) != 0)
            return false;
        scan.riff = true;
        scan.unfinished = le32(head.data() + 4) == kPlaceholder;
        scan.riffEnd = 8 + int64_t(le32(head.data() + 4));
        Walk walk{head.data(), got, scan};
        walk.chunks(12, got, 0);
        if (walk.reachedMovie || whole || got < kFirstBytes)
            return true;
        readTo(kHeadBytes);
    }
}

bool markRepaired(int fd) {
    HeaderScan scan;
    if (!scanHeader(fd, scan) || scan.avih < 0)
        return false;
    return riff::writeAt(fd, kRepairedMark, sizeof kRepairedMark, scan.avih + 40);
}

} // namespace quenor::detail
