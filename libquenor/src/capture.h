#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gst/gst.h>

#include "config.h"
#include "packet.h"
#include "scene.h"

namespace quenor::detail {

// One capturing device: its own pipeline from the configured element to an
// appsink, so that a camera that fails leaves the others running. Every buffer
// goes to the sinks with its capture time on the recording clock.
class Source {
public:
    using Sink = std::function<void(GstBuffer* buffer, int64_t t)>;

    Source(StreamKind kind, std::string description, std::string caps);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    StreamKind kind() const { return m_kind; }
    // False when the configuration says there is no such device.
    bool present() const { return !m_description.empty(); }
    // The configured element and its properties, empty without a device.
    const std::string& description() const { return m_description; }

    bool start(std::string& error);
    void stop();
    bool running() const { return m_running.load(); }
    // The pipeline reported an error or its end: nothing more will come.
    bool ended() const { return m_ended.load(); }
    // It reached the end of its stream (a live device never does): starting
    // it again would only give the same pictures over.
    bool finished() const { return m_finished.load(); }

    // Sinks are called on the capture thread. removeSink() returns only once
    // no call of that sink is in progress.
    int addSink(Sink sink);
    void removeSink(int id);

    // Lets the synthetic picture follow a scene file (scene.h); before start().
    void followScene(std::unique_ptr<SceneFollower> scene) { m_scene = std::move(scene); }

    // The capturing element's device descriptor ("device-fd"), or -1.
    int deviceFd() const;

    int64_t lastBufferTime() const { return m_last.load(); } // 0 before the first
    // The kernel ids of the threads that run the pipeline now (its
    // streaming threads), for their scheduling times.
    std::vector<int> threadIds() const;
    uint64_t buffers() const { return m_count.load(); }
    std::string lastError() const;
    // Why the last start() failed ("no element \"v4l2src\"" for an element
    // this GStreamer does not have); empty after a start that worked.
    std::string startError() const;

private:
    bool startPipeline(std::string& error);
    static GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    static GstBusSyncReply onBus(GstBus* bus, GstMessage* msg, gpointer self);

    StreamKind m_kind;
    std::string m_description;
    std::string m_caps;
    GstElement* m_pipeline = nullptr;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int64_t> m_last{0};
    std::atomic<uint64_t> m_count{0};
    mutable std::mutex m_errorMutex;
    std::string m_error;
    std::string m_startError;
    mutable std::mutex m_threadMutex;
    std::vector<int> m_threads;
    std::mutex m_sinkMutex;
    std::map<int, Sink> m_sinks;
    int m_nextSink = 1;
    std::unique_ptr<SceneFollower> m_scene;
};

struct CameraFormat {
    int width = 0, height = 0, fps = 30;
};

// The cameras and the microphone, captured while anyone uses them: a running
// preview or a recording.
class Capture {
public:
    // `cameraParams` as given to configCameras(); `config` overrides them.
    Capture(const Parameters& cameraParams, const Settings& config);
    ~Capture();

    // Sound format of the microphone; only before the first acquire().
    void setSoundFormat(int rate, int channels);
    int soundRate() const { return m_rate; }
    int soundChannels() const { return m_channels; }

    // Starts the devices for the first user. False when the front camera
    // cannot be captured.
    bool acquire(std::string& error);
    void release();
    bool capturing() const;
    // Stops one device and starts it again, while it is in use: a camera
    // that went silent gets its pipeline anew and the others go on. False,
    // with the reason, when it does not start again (or is not in use).
    bool restart(StreamKind kind, std::string& error);

    Source* source(StreamKind kind);
    const CameraFormat& format(StreamKind camera) const {
        return camera == StreamKind::Rear ? m_rear : m_front;
    }

private:
    void build();

    Settings m_config;
    CameraFormat m_front, m_rear;
    int m_rate = 22050, m_channels = 1;
    std::mutex m_mutex;
    int m_users = 0;
    std::unique_ptr<Source> m_sources[3];
};

} // namespace quenor::detail
