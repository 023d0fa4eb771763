#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "packet.h"

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace quenor::detail {

// What goes into one recording file.
struct FileLayout {
    int frontWidth = 0, frontHeight = 0, frontFps = 30;
    bool rear = false;
    int rearWidth = 0, rearHeight = 0, rearFps = 30;
    bool sound = false;
    int sampleRate = 22050, channels = 1; // 16-bit PCM
};

// One AVI recording: front video, rear video and PCM sound as the layout says,
// and the data records. The file is created new (an existing file is never
// opened) and is closed, with its index, when the object goes.
//
// The data records are no stream of the file, which players would have to
// know: each is a JUNK chunk in the movie list, which every reader skips,
// left out of the index, its data (little-endian):
//   0  char[4]  "QDAT"
//   4  uint16   2     version of this layout
//   6  uint16   16    size of this head
//   8  int64    time of the record in microseconds from the file's start
//  16  the record: the recording header first, then the records the
//      application adds (GPS sentences, G-sensor and motion records)
constexpr uint16_t kDataRecordVersion = 2;
constexpr int kDataRecordHead = 16;
class AviFile {
public:
    // Null on failure, with `error` saying why and `errnum` the errno.
    static std::unique_ptr<AviFile> create(const std::string& path, const FileLayout& layout,
                                           std::string& error, int& errnum);
    ~AviFile();
    AviFile(const AviFile&) = delete;
    AviFile& operator=(const AviFile&) = delete;

    // Whether this process has `path` open for writing as a recording.
    static bool isOpen(const std::string& path);

    // Moves the open file to `path`, never over an existing file (false with
    // EEXIST in `errnum` then); writing goes on into it. path() must not be
    // read on another thread meanwhile.
    bool renameTo(const std::string& path, int& errnum);

    bool has(StreamKind kind) const { return kind == StreamKind::Data || streamIndex(kind) >= 0; }
    const std::string& path() const { return m_path; }
    const FileLayout& layout() const { return m_layout; }

    // The recording clock time the file begins at; data records are timed from it,
    // and a stream whose first packet comes later starts that much into the file.
    int64_t start() const { return m_start; }
    void setStart(int64_t t);
    // The capture time of the stream's first packet in the file, -1 before it.
    int64_t firstTime(StreamKind kind) const { return m_next[int(kind)] > 0 ? m_first[int(kind)] : -1; }

    // Each packet's place in the file follows its capture time `t` on the
    // recording clock: a frame missing before it leaves an empty slot of its
    // length, a gap before a block of sound is filled with silence, so the
    // streams of a file stay together whatever was lost on the way.
    // False once writing failed (the card went away or is full).
    bool writeVideo(StreamKind camera, const uint8_t* data, size_t size, bool key, int64_t t);
    bool writeSound(const uint8_t* data, size_t size, int64_t t);
    bool writeData(const uint8_t* data, size_t size, int64_t t);
    // Frames lost at the end of the file, before `t` where the next one
    // begins, leave their empty slots too; with `evenEmpty` also for a camera
    // that gave the file no picture at all (all its slots from the start).
    bool padVideoTo(StreamKind camera, int64_t t, bool evenEmpty = false);
    bool ok() const { return m_ok; }

    // Pushes what is written so far to the card.
    bool sync();
    // The file's size on the card now (what sync() has pushed), 0 when unknown.
    int64_t bytesOnCard() const;

    // Slots the stream fills so far (frames, or samples for sound).
    int64_t videoFrames(StreamKind camera) const;
    // Empty frame slots written for frames that never came.
    int64_t gapFrames(StreamKind camera) const { return m_gaps[int(camera)]; }
    // Samples of silence written for sound that never came.
    int64_t silenceSamples() const { return m_gaps[int(StreamKind::Audio)]; }

private:
    AviFile() = default;
    int streamIndex(StreamKind kind) const { return m_index[int(kind)]; }
    bool writePacket(int stream, const uint8_t* data, size_t size, int64_t pts, int64_t duration, bool key);
    // Writes where the stream begins in the file into its header.
    void writeStart(StreamKind kind);
    // Before the file grows past one RIFF, where the muxer writes into the
    // header at offsets our edit moved, the header becomes the muxer's own.
    bool beforeWrite(size_t bytes);
    // Puts a rename of the open file on the card: the folder's entries, then
    // the file's own (on FAT its entry's clusters and size).
    void syncRenamed(const std::string& path);

    std::string m_path;
    FileLayout m_layout;
    int m_fd = -1;
    AVFormatContext* m_ctx = nullptr;
    AVIOContext* m_io = nullptr;
    AVPacket* m_pkt = nullptr;
    int m_index[kStreamKinds] = {-1, -1, -1, -1};
    int64_t m_next[kStreamKinds] = {0, 0, 0, 0}; // next pts of each stream
    int64_t m_gaps[kStreamKinds] = {0, 0, 0, 0};
    int64_t m_first[kStreamKinds] = {0, 0, 0, 0};    // capture time of each stream's first packet
    int64_t m_strh[kStreamKinds] = {-1, -1, -1, -1}; // where each stream's strh data is in the file
    int64_t m_written[kStreamKinds] = {0, 0, 0, 0};  // the start each strh holds
    int64_t m_start = 0;
    bool m_headerWritten = false;
    bool m_channelMask = false; // the header carries the sound's channel layout
    bool m_ok = true;
};

} // namespace quenor::detail
