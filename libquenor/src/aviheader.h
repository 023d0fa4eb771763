#pragma once

#include <cstdint>
#include <vector>

namespace quenor::detail {

// Edits of the header list of an AVI file as libavformat's muxer lays it out:
// one strl list per stream, the data stream's last, then the OpenDML JUNK
// chunk, the INFO list, a JUNK padding chunk and the movie list. The muxer
// writes no stream format (strf) chunk for a data stream; we add one at the
// end of the data stream's strl and take its room from the padding, so the
// movie list and every offset the muxer remembers before the data stream's
// strl end stay where they are.
//
// The data stream's format chunk, 12 bytes, little-endian:
//   0  char[4]  "QDAT"  the stream holds our data records: the recording
//                       header first, then the records the application adds
//                       (GPS sentences, G-sensor and motion records)
//   4  uint16   1       version of that record layout
//   6  uint16   0       reserved
//   8  uint32   100     record time units per second (the strh rate / scale)

// The data stream's clock: coarse, or the muxer pads every gap with empty chunks.
constexpr int kDataTicksPerSecond = 100;

// Size of the whole format chunk, its 8-byte head included.
constexpr int kDataFormatChunk = 8 + 12;

// Where a file's header keeps what we write into it.
struct HeaderMap {
    std::vector<int64_t> strh; // offset of each stream's strh data, in stream order
    bool dataFormat = false;   // the data stream has a strf chunk
    bool editable = false;     // laid out as above, with room in the padding
};

// Reads the header of the AVI file open as `fd`; false when it is not one.
bool readHeaderMap(int fd, HeaderMap& map);

// Gives the data stream its format chunk when it has none; true when it has
// one afterwards. The muxer has finished its header and has nothing of the
// header in its buffer. Nothing changes on false.
bool addDataFormat(int fd);

// Takes the chunk out again and gives the padding its room back, so that the
// header is byte for byte the muxer's own: done before the muxer closes a
// file, since a file past one RIFF turns the OpenDML chunk at its remembered
// offset into a list. True when there is no such chunk afterwards.
bool removeDataFormat(int fd);

// Writes a stream's start (dwStart, in the stream's own units) into its strh.
bool writeStreamStart(int fd, int64_t strhData, uint32_t start);

} // namespace quenor::detail
