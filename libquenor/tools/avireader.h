#pragma once

// Reading our recordings back: what a player sees in a file, and the
// data-stream records (recording header, GPS sentences, G-sensor samples).

#include <cstdint>
#include <string>
#include <vector>

namespace quenor::reader {

struct Stream {
    int index = 0;
    std::string type;  // "video", "audio" or "data"
    std::string codec; // e.g. "h264", "pcm_s16le"
    int width = 0, height = 0;
    int sampleRate = 0, channels = 0;
    int64_t packets = 0;
    int64_t bytes = 0;         // payload of all packets
    int64_t keyframes = 0;     // packets holding an IDR picture, from the bitstream
    bool firstIsKeyframe = false;
    int64_t samples = 0;       // sound: samples per channel
    double durationSecs = 0;   // frames / frame rate, or samples / rate
    double spanSecs = 0;       // video: to the end of the last frame's slot, lost frames included
    double headerSecs = 0;     // the length the file's header gives the stream
    double startSecs = 0;      // where the stream's first packet lies in the file
    double fps = 0;
    std::vector<double> pictureSecs; // video: where each picture lies in the file
};

struct DataRecord {
    double timeSecs = 0; // position in the file
    std::vector<uint8_t> bytes;
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

struct Recording {
    std::string error; // empty when the file was read
    std::vector<Stream> streams;
    std::vector<DataRecord> records;

    bool ok() const { return error.empty(); }
    // The n-th video stream (0 front, 1 rear), or null.
    const Stream* video(int n) const;
    const Stream* audio() const;
    const Stream* data() const;
    int videoCount() const;
};

Recording read(const std::string& path);

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // packed RGB, width * height * 3
    const uint8_t* pixel(int x, int y) const { return &rgb[size_t(y * width + x) * 3]; }
};

// Decodes frame `frame` (0 = first) of the n-th video stream.
bool decodeFrame(const std::string& path, int videoStream, int frame, Image& out,
                 std::string* error = nullptr);

} // namespace quenor::reader
