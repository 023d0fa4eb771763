/*
 * Edits the header of an AVI file in place through its descriptor, without moving the movie list.
 * read() loads the start of the file and notes the offsets of the chunks concerned;
 * addChannelMask() and removeChannelMask() build a longer or shorter sound format chunk, and
 * replaceSoundFormat() fits it in by taking space from the JUNK padding or giving it back.
 * writeStreamStart() patches one field at an offset from readHeaderMap(). The file must already
 * hold the header, so a muxer's buffer is flushed before these run.
 */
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
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kPcmFormatSize = 16;        // PCMWAVEFORMAT, as the muxer writes it
constexpr uint32_t kExtensibleFormatSize = 40; // WAVEFORMATEXTENSIBLE
// KSDATAFORMAT_SUBTYPE_PCM
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

bool is(const uint8_t* p, const char* fourcc) {
    return std::memcmp(p, fourcc, 4) == 0;
}

uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The header bytes up to the movie list, and where its parts are.
struct Header {
    // Read from offset 0, so each offset below is both a place in the file and an index into these
    // bytes.
    std::vector<uint8_t> bytes;
    HeaderMap map;
    int64_t hdrl = -1;      // the hdrl LIST chunk
    int64_t soundStrl = -1; // the sound's strl LIST chunk
    int64_t soundStrf = -1; // its strf chunk
    int64_t padding = -1;   // the JUNK chunk right before the movie list
    int64_t movi = -1;      // the movi LIST chunk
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
        // Tested before the length is checked, since the movie list may reach past the bytes read.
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
            for (int64_t c = pos + 12; c + 8 <= end;) {
                const int64_t clen = le32(b + c + 4);
                const int64_t cend = c + 8 + clen;
                if (cend > end)
                    return false;
                if (is(b + c, "LIST") && clen >= 4 && is(b + c + 8, "strl")) {
                    bool strh = false, sound = false;
                    for (int64_t s = c + 12; s + 8 <= cend;) {
                        const int64_t slen = le32(b + s + 4);
                        if (s + 8 + slen > cend)
                            return false;
                        // A length of 48 covers the start field at bytes 28 to 31. Entries are
                        // kept in file order, which lets a caller look them up by stream index.
                        if (is(b + s, "strh") && slen >= 48 && !strh) {
                            strh = true;
                            h.map.strh.push_back(s + 8);
                            sound = is(b + s + 8, "auds");
                        } else if (is(b + s, "strf") && sound && h.soundStrl < 0) {
                            h.soundStrl = c;
                            h.soundStrf = s;
                        }
                        // An odd chunk is followed by a pad byte its length leaves out: length 5
                        // takes 8 + 5 + 1 = 14 bytes.
                        s += 8 + slen + (slen & 1);
                    }
                    // A list without strh would shift the later entries against their stream
                    // indices.
                    if (!strh)
                        return false;
                }
                c = cend + (clen & 1);
            }
        }
        last = pos;
        pos = end + (len & 1);
    }
    if (h.hdrl < 0 || h.movi < 0 || h.map.strh.empty())
        return false;
    if (h.soundStrf >= 0) {
        const uint8_t* f = b + h.soundStrf;
        h.map.channelMask = le32(f + 4) >= kExtensibleFormatSize && le16(f + 8) == kFormatExtensible;
    }
    return true;
}

// Puts `chunk` in place of the sound's format chunk, moves what lies
// between it and the padding along, grows or shrinks the sound's strl and
// the hdrl lists as much and the padding the other way, and writes the
// changed part back.
bool replaceSoundFormat(int fd, Header& h, const std::vector<uint8_t>& chunk) {
    std::vector<uint8_t>& b = h.bytes;
    if (h.padding < 0 || h.soundStrf < 0)
        return false;
    const int64_t oldLen = 8 + int64_t(le32(b.data() + h.soundStrf + 4));
    // From PCM to extensible this is 48 - 24 = 24, so padding of 1000 bytes becomes 976; the way
    // back gives -24 and 1000 again.
    const int64_t by = int64_t(chunk.size()) - oldLen;
    const int64_t padLen = le32(b.data() + h.padding + 4);
    if (padLen - by < 0 || (oldLen & 1) || (chunk.size() & 1))
        return false;
    std::vector<uint8_t> out(b.begin(), b.begin() + h.movi);
    out.erase(out.begin() + h.soundStrf, out.begin() + h.soundStrf + oldLen);
    out.insert(out.begin() + h.soundStrf, chunk.begin(), chunk.end());
    // Cuts the surplus off the padding's end when growing, or adds zeros when shrinking, so the
    // movie list and the offsets into it stay put.
    out.resize(size_t(h.movi));
    const int64_t pad = h.padding + by;
    std::memcpy(out.data() + pad, "JUNK", 4);
    put32(out.data() + pad + 4, uint32_t(padLen - by));
    std::memset(out.data() + pad + 8, 0, size_t(h.movi - pad - 8));
    // Both lists start before the format chunk, so their own offsets hold; the RIFF size needs no
    // change as the total is the same.
    put32(out.data() + h.soundStrl + 4, uint32_t(int64_t(le32(b.data() + h.soundStrl + 4)) + by));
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

bool addChannelMask(int fd) {
    Header h;
    if (!read(fd, h))
        return false;
    // No sound, or a layout already there, counts as success, so a repeated call changes nothing.
    if (h.soundStrf < 0 || h.map.channelMask)
        return true;
    const uint8_t* f = h.bytes.data() + h.soundStrf + 8;
    const uint16_t channels = le16(f + 2);
    // Only plain 16-bit PCM with one or two channels is converted; anything else is left as it is
    // and reported as false.
    if (le32(f - 4) < kPcmFormatSize || le16(f) != kFormatPcm || le16(f + 14) != 16 || channels < 1 ||
        channels > 2)
        return false;
    std::vector<uint8_t> chunk(8 + kExtensibleFormatSize, 0);
    std::memcpy(chunk.data(), "strf", 4);
    put32(chunk.data() + 4, kExtensibleFormatSize);
    uint8_t* x = chunk.data() + 8;
    std::memcpy(x, f, kPcmFormatSize); // channels, rate, bytes a second, block, bits
    put16(x, kFormatExtensible);
    // The bytes that follow this field: 40 - 18 = 22.
    put16(x + 16, 22); // cbSize
    put16(x + 18, 16); // valid bits a sample
    // Front centre for mono, front left and right for stereo.
    put32(x + 20, channels == 1 ? 0x4u : 0x3u);
    std::memcpy(x + 24, kPcmSubFormat, sizeof kPcmSubFormat);
    return replaceSoundFormat(fd, h, chunk);
}

bool removeChannelMask(int fd) {
    Header h;
    if (!read(fd, h))
        return false;
    if (!h.map.channelMask)
        return true;
    std::vector<uint8_t> chunk(8 + kPcmFormatSize, 0);
    std::memcpy(chunk.data(), "strf", 4);
    put32(chunk.data() + 4, kPcmFormatSize);
    // The first 16 bytes mean the same in both layouts apart from the format tag, which is put
    // back next.
    std::memcpy(chunk.data() + 8, h.bytes.data() + h.soundStrf + 8, kPcmFormatSize);
    put16(chunk.data() + 8, kFormatPcm);
    return replaceSoundFormat(fd, h, chunk);
}

bool writeStreamStart(int fd, int64_t strhData, uint32_t start) {
    uint8_t v[4];
    put32(v, start);
    // The start field follows 28 bytes of other fields; strhData points past the chunk head, as
    // the header map gives it.
    return writeAt(fd, v, 4, strhData + 28);
}

} // namespace quenor::detail
