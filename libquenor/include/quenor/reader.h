#pragma once

// Reading recordings back on a desktop: what a file holds, its pictures and
// sound from any time on, its GPS track and G-sensor trace, and copies of a
// span of it in other containers. Nothing here needs a board, a recorder or
// GStreamer's main loop; every call is made on the caller's thread, and
// objects of different files may be used on different threads at once.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quenor::files {

// What a file list shows of a recording, from its header alone (no stream is
// read, so a folder of thousands is summed up quickly).
struct Summary {
    std::string error;       // empty when the file is a recording we can play
    double durationSecs = 0; // of the front camera
    int cameras = 0;         // video streams
    bool sound = false;
    bool unfinished = false; // left by a power cut: its header was never finished
    bool repaired = false;   // rebuilt from its chunks after a power cut
};
Summary summarize(const std::string& path);

// The chunks of a recording as they lie in the file, found by walking it
// chunk by chunk instead of trusting its header and index: what a file left
// by a power cut (no index, no lengths), cut short or overwritten in places
// still holds. The walk reads only chunk heads (and the first bytes of each
// picture, to find the keyframes) and stops at its bounds.
struct ChunkIndex {
    enum class State {
        Whole,      // every chunk the header promises is there and sound
        Unfinished, // the recorder never closed it (a power cut)
        Truncated,  // it ends before the end its header gives
        Damaged,    // bytes inside that are no chunk of a recording
        Unreadable, // not a recording, or nothing in it could be read
    };
    struct Packet {
        int64_t offset = 0; // of the chunk's data in the file
        uint32_t size = 0;  // 0: a picture that was lost while recording
        double timeSecs = 0;
        bool key = false;
    };
    State state = State::Unreadable;
    std::string error;
    std::vector<Packet> video[2]; // front, rear
    std::vector<Packet> sound;
    double videoSecs[2] = {0, 0}; // to the end of the last whole picture's slot
    double soundSecs = 0;
    int records = 0;           // data records (GPS, G-sensor)
    int64_t damagedBytes = 0;  // skipped over inside the file
    int64_t missingBytes = 0;  // what the header promises past the file's end
    bool bounded = false;      // the walk stopped at its bounds before the end
    double lengthSecs() const;  // of the longest stream
    // Whether a player needs this index rather than the file's own.
    bool needed() const { return state == State::Unfinished || state == State::Truncated; }
};
// At most `maxChunks` chunks and `maxMillis` of walking.
ChunkIndex walkChunks(const std::string& path, int64_t maxChunks = 1 << 21, int maxMillis = 20000);

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // packed RGB, width * height * 3
    double timeSecs = 0;      // where the picture lies in the file
};

// One camera of one file, decoded picture by picture.
class VideoDecoder {
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // `camera` 0 is the front, 1 the rear. Pictures come out at most
    // maxWidth x maxHeight (0: as recorded), keeping their shape.
    bool open(const std::string& path, int camera, std::string& error, int maxWidth = 0, int maxHeight = 0);
    // Reads the pictures from `index` (a walk of the same file) instead of
    // through the file's own index; call after open().
    void useIndex(std::shared_ptr<const ChunkIndex> index);
    void close();
    bool isOpen() const;
    double fps() const;
    double durationSecs() const; // to the end of the last picture's slot
    double frameSecs() const { return fps() > 0 ? 1.0 / fps() : 0; }

    // The picture shown at `timeSecs`: the last one that began at or before
    // it (the first one before the stream starts).
    bool seek(double timeSecs, Picture& out);
    // The picture after the one returned last; false at the end.
    bool next(Picture& out);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The file's sound, played on the machine's sound output (or the GStreamer
// sink named, e.g. "fakesink" where there is none) from a time at a rate.
class SoundPlayer {
public:
    SoundPlayer();
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // False when the file has no sound or no output could be made.
    bool open(const std::string& path, const std::string& sink, std::string& error);
    void close();
    // Plays from `timeSecs` at `rate` (0.25 to 4, the pitch kept).
    bool play(double timeSecs, double rate);
    void pause();
    void setVolume(double volume); // 0 silent .. 1 as recorded
    // Where the sound is now in the file; negative when it cannot tell.
    double positionSecs() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

struct GpsPoint {
    double fileSecs = 0; // the record's place in the file
    double utcSecs = 0;  // seconds since 1970-01-01 UTC
    double lat = 0, lon = 0;
    double speedKmh = 0;
};

// One G-sensor evaluation: the three axes in g and the largest range of
// the averaging window (how hard it was shaken), also in g.
struct GSample {
    double fileSecs = 0;
    double x = 0, y = 0, z = 0;
    double range = 0;
};

struct DataTrack {
    std::string error;
    std::vector<GpsPoint> gps;    // with a fix, in file order
    std::vector<GSample> gsensor; // in file order
    int unreadable = 0;           // records that could not be read, skipped
};
DataTrack readDataTrack(const std::string& path);

// The GPS track of recordings as GPX, and their G-sensor trace as CSV, as
// quenor-read writes them. `error` gets the files that could not be read.
std::string gpxOf(const std::vector<std::string>& files, std::string& error);
std::string csvOf(const std::vector<std::string>& files, std::string& error);

struct Mp4Span {
    double fromSecs = 0, toSecs = 0;
    bool front = true, rear = true;
};
// Copies the pictures of [fromSecs, toSecs] into an MP4 file, without
// decoding them: one video track per camera chosen, and the sound encoded to
// AAC. Every track begins at one instant, the later of the cameras' keyframes
// at or before fromSecs (the pictures another camera needs from its earlier
// keyframe are kept from view by the MP4's edit list). A file left by a power
// cut or cut short is read from a walk of its chunks. `out` is a plain path,
// created new (never an existing file, never through a link). False with a
// one-line `error` for a file that cannot be read, a span outside it, or an
// output that cannot be made or written (the file it made is removed then).
bool exportMp4(const std::string& path, const Mp4Span& span, const std::string& out, std::string& error);

} // namespace quenor::files
