#include "aviheader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "riffio.h"

namespace quenor::detail {

namespace {

using namespace riff;

// More than the header of any file we write (about 4 KiB per stream).
constexpr size_t kMaxHeader = 256 * 1024;
constexpr uint16_t kDataFormatVersion = 1;

bool is(const uint8_t* p, const char* fourcc) {
    return std::memcmp(p, fourcc, 4) == 0;
}

// The header bytes up to the movie list, and where its parts are.
struct Header {
    std::vector<uint8_t> bytes;
    HeaderMap map;
    int64_t hdrl = -1;     // the hdrl LIST chunk
    int64_t dataStrl = -1; // the data stream's strl LIST chunk, the last strl
    int64_t dataStrf = -1; // its strf chunk, when it is the strl's last chunk
    int64_t padding = -1;  // the JUNK chunk right before the movie list
    int64_t movi = -1;     // the movi LIST chunk
};

bool read(int fd, Header& h) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    h.bytes.resize(size_t(std::min<int64_t>(int64_t(st.st_size), int64_t(kMaxHeader))));
    if (!readAt(fd, h.bytes.data(), h.bytes.size(), 0))
        return false;
    const uint8_t* b = h.bytes.data();
    const int64_t size = int64_t(h.bytes.size());
    if (size < 12 || !is(b, "RIFF") || !is(b + 8, "AVI "))
        return false;

    int64_t last = -1; // the chunk before the current one, at the top level
    for (int64_t pos = 12; pos + 12 <= size;) {
        const int64_t len = le32(b + pos + 4);
        if (is(b + pos, "LIST") && is(b + pos + 8, "movi")) {
            h.movi = pos;
            if (last >= 0 && is(b + last, "JUNK"))
                h.padding = last;
            break;
        }
        const int64_t end = pos + 8 + len;
        if (end > size)
            return false;
        if (is(b + pos, "LIST") && is(b + pos + 8, "hdrl") && h.hdrl < 0) {
            h.hdrl = pos;
            int64_t lastStrl = -1;
            for (int64_t c = pos + 12; c + 8 <= end;) {
                const int64_t clen = le32(b + c + 4);
                const int64_t cend = c + 8 + clen;
                if (cend > end)
                    return false;
                if (is(b + c, "LIST") && clen >= 4 && is(b + c + 8, "strl")) {
                    lastStrl = c;
                    bool data = false;
                    int64_t strf = -1, lastChild = -1;
                    bool strh = false;
                    for (int64_t s = c + 12; s + 8 <= cend;) {
                        const int64_t slen = le32(b + s + 4);
                        if (s + 8 + slen > cend)
                            return false;
                        if (is(b + s, "strh") && slen >= 48 && !strh) {
                            strh = true;
                            h.map.strh.push_back(s + 8);
                            data = is(b + s + 8, "dats");
                        } else if (is(b + s, "strf")) {
                            strf = s;
                        }
                        lastChild = s;
                        s += 8 + slen + (slen & 1);
                    }
                    if (!strh)
                        return false;
                    if (data) {
                        h.dataStrl = c;
                        h.map.dataFormat = strf >= 0;
                        h.dataStrf = strf >= 0 && strf == lastChild ? strf : -1;
                    }
                }
                c = cend + (clen & 1);
            }
            if (h.dataStrl != lastStrl)
                h.dataStrl = -1; // not where the muxer puts it: left alone
        }
        last = pos;
        pos = end + (len & 1);
    }
    if (h.hdrl < 0 || h.movi < 0 || h.map.strh.empty())
        return false;
    h.map.editable = h.dataStrl >= 0 && h.padding >= 0;
    return true;
}

// Moves what lies between `at` and the padding by `by` bytes (the chunk at
// `at` grows or goes), grows the data strl and the hdrl lists by `by`,
// shrinks the padding by as much, and writes the changed part back.
bool shift(int fd, Header& h, int64_t at, int64_t by, const uint8_t* insert) {
    std::vector<uint8_t>& b = h.bytes;
    const int64_t padLen = le32(b.data() + h.padding + 4);
    if (padLen - by < 0)
        return false;
    std::vector<uint8_t> out(b.begin(), b.begin() + h.movi);
    if (by > 0) {
        out.insert(out.begin() + at, insert, insert + by);
    } else {
        out.erase(out.begin() + at, out.begin() + at - by);
    }
    out.resize(size_t(h.movi));
    const int64_t pad = h.padding + by;
    std::memcpy(out.data() + pad, "JUNK", 4);
    put32(out.data() + pad + 4, uint32_t(padLen - by));
    std::memset(out.data() + pad + 8, 0, size_t(h.movi - pad - 8));
    put32(out.data() + h.dataStrl + 4, uint32_t(int64_t(le32(b.data() + h.dataStrl + 4)) + by));
    put32(out.data() + h.hdrl + 4, uint32_t(int64_t(le32(b.data() + h.hdrl + 4)) + by));
    const int64_t from = h.hdrl + 4;
    return writeAt(fd, out.data() + from, size_t(h.movi - from), from);
}

} // namespace

bool readHeaderMap(int fd, HeaderMap& map) {
    Header h;
    if (!read(fd, h))
        return false;
    map = h.map;
    return true;
}

bool addDataFormat(int fd) {
    Header h;
    if (!read(fd, h) || h.dataStrl < 0)
        return false;
    if (h.map.dataFormat)
        return true;
    if (!h.map.editable)
        return false;
    uint8_t chunk[kDataFormatChunk] = {'s', 't', 'r', 'f'};
    put32(chunk + 4, kDataFormatChunk - 8);
    std::memcpy(chunk + 8, "QDAT", 4);
    chunk[12] = uint8_t(kDataFormatVersion);
    chunk[13] = uint8_t(kDataFormatVersion >> 8);
    put32(chunk + 16, kDataTicksPerSecond);
    const int64_t end = h.dataStrl + 8 + le32(h.bytes.data() + h.dataStrl + 4);
    return shift(fd, h, end, kDataFormatChunk, chunk);
}

bool removeDataFormat(int fd) {
    Header h;
    if (!read(fd, h))
        return false;
    if (!h.map.dataFormat)
        return true;
    if (!h.map.editable || h.dataStrf < 0)
        return false;
    const int64_t len = le32(h.bytes.data() + h.dataStrf + 4);
    return shift(fd, h, h.dataStrf, -(8 + len + (len & 1)), nullptr);
}

bool writeStreamStart(int fd, int64_t strhData, uint32_t start) {
    uint8_t v[4];
    put32(v, start);
    return writeAt(fd, v, 4, strhData + 28);
}

} // namespace quenor::detail
