#pragma once

#include <cstdint>
#include <vector>

namespace quenor::detail {

// Edits of the header list of an AVI file as libavformat's muxer lays it out:
// one strl list per stream, the sound's last, then the OpenDML JUNK chunk,
// the INFO list, a JUNK padding chunk and the movie list.
//
// The muxer describes mono and stereo PCM sound with a plain WAVEFORMATEX,
// which names no channel layout, so readers guess one and say so. We give
// the sound's format chunk (strf) the WAVEFORMATEXTENSIBLE form instead,
// with the layout's channel mask (front centre for mono, front left and
// right for stereo) and the PCM sub-format; its 22 more bytes are taken from
// the padding, so the movie list and every offset the muxer remembers before
// the sound's strf stay where they are. Offsets the muxer remembers after it
// (the sound's OpenDML index entry, the OpenDML list) are used only once a
// file grows past one RIFF and when it is closed: the edit is undone before
// either.

// Where a file's header keeps what we write into it.
struct HeaderMap {
    std::vector<int64_t> strh; // offset of each stream's strh data, in stream order
    bool channelMask = false;  // the sound's format names its channel layout
};

// Reads the header of the AVI file open as `fd`; false when it is not one.
bool readHeaderMap(int fd, HeaderMap& map);

// Gives the sound's format its channel layout; true when it has one
// afterwards (or there is no sound). The muxer has finished its header and
// has nothing of the header in its buffer. Nothing changes on false.
bool addChannelMask(int fd);

// Gives the sound back the muxer's own format and the padding its room, so
// that the header is byte for byte the muxer's again. True when it is.
bool removeChannelMask(int fd);

// Writes a stream's start (dwStart, in the stream's own units) into its strh.
bool writeStreamStart(int fd, int64_t strhData, uint32_t start);

} // namespace quenor::detail
