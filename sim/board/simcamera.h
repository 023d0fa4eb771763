#pragma once

#include <QString>

namespace sim {

// The front camera fed from a video file. The file is turned into a raw
// H.264 stream below the root, which the media library's front source reads
// round and round at the camera's frame rate and scales to the capture size;
// it reads the stream file again at each round, so a new video (or the test
// pattern) takes over at the end of the round that is playing.
class SimCamera {
public:
    explicit SimCamera(const QString& root);

    // The stream the front source reads, below the root.
    static const char* const kStream;

    // Feeds `file` (any video GStreamer decodes), or the test pattern for
    // "pattern". False with the reason in *error.
    bool setFront(const QString& file, QString* error);
    // Points the library's configuration at the stream: the front camera
    // reads it, the rear camera gets a picture of its own, and driver
    // assistance looks at the road (not the script).
    bool useStream(QString* error);
    // Whether the configuration reads the stream.
    bool inUse() const;

private:
    bool encode(const QStringList& pipeline, QString* error);

    QString m_root;
};

// The answer to "camera front FILE|pattern".
QString frontCameraCommand(SimCamera& camera, const QString& file);

} // namespace sim
