#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include <gst/gst.h>
#include <gst/video/video.h>

#include "config.h"
#include "packet.h"

namespace quenor::detail {

// How one camera is encoded and what text is burned into it.
struct EncoderSettings {
    StreamKind camera = StreamKind::Front;
    int width = 1920, height = 1080, fps = 30;
    std::string element = "x264enc"; // or a full description of another encoder
    std::string speedPreset = "ultrafast";
    std::string tune = "zerolatency";
    // x264's threads; 0 lets it choose by the cores it sees.
    int threads = 0;
    long long bitrate = 8388608; // bit/s
    std::string profile = "high";
    std::string level = "level42";
    int keyInterval = 15;
    int minQp = 10, maxQp = 51;
    bool cabac = true;
    bool fixQp = false;
    int fixIQp = 28, fixPQp = 33;
    // Burned-in text; no text element when fontSize is 0.
    int fontSize = 0;
    std::string fontFace = "Serif";
    unsigned int textColor = 0xffffffff; // ARGB
    std::string horzAlign = "left", vertAlign = "bottom";
    // Bytes of raw frames that may wait for the encoder ("front-…" or
    // "rear-raw-frame-budget-bytes"); 0 for the default of the frame size:
    // 24 MB from 1080 lines up, 12 MB below.
    long long rawBudget = 0;
    // How far behind its camera an encoder short of CPU may run, in ns
    // ("encoder-lag-ms"): frames that would queue longer are dropped.
    long long lagNs = 500000000;

    // From the recorder parameters ("front-…" or "rear-…" keys and the "osd-" keys).
    static EncoderSettings fromParameters(StreamKind camera, const Settings& params);
};

// The one encoder of a camera during a recording: raw frames in, H.264 access
// units out, each stamped with its capture time.
class VideoEncoder {
public:
    using Output = std::function<void(Packet&& packet)>;

    VideoEncoder() = default;
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // `origin` is the recording clock time of the encoder's time zero.
    bool start(const EncoderSettings& settings, int64_t origin, Output output, std::string& error);
    // Called on the capture thread. Frames before the origin are not encoded.
    void push(GstBuffer* frame, int64_t t);
    // The first frame at or after `t` becomes a keyframe.
    void forceKeyframeAt(int64_t t);
    // Text shown from `t` on.
    void setText(int64_t t, const std::string& text);
    // Encodes what was pushed, then stops; waits at most `timeoutMs`.
    void finish(int timeoutMs);
    // The same in steps, so that several encoders drain side by side and
    // what they put out can be written before any of them is taken down: no
    // more frames; wait until `deadline` (steady clock) at most, false when
    // the encoder had not put out everything by then; take it down (this
    // waits for the frame in work), the frames still in it counted as lost.
    void beginFinish();
    bool waitFinished(std::chrono::steady_clock::time_point deadline);
    void close();
    bool endFinish(std::chrono::steady_clock::time_point deadline);

    uint64_t framesIn() const { return m_in.load(); }
    uint64_t framesDropped() const { return m_dropped.load(); }
    bool failed() const { return m_failed.load(); }
    // The encoder put out frames out of order (B-frames) and they were refused.
    bool reordered() const { return m_reordered.load(); }

private:
    static GstFlowReturn onSample(GstElement* sink, gpointer self);
    static GstPadProbeReturn onTextProbe(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    static GstBusSyncReply onBus(GstBus* bus, GstMessage* msg, gpointer self);
    void stopPipeline();
    bool startPool(const GstCaps* caps, std::string& error);
    GstBuffer* copyToPool(GstBuffer* frame);

    // Camera buffers the encoder may hold before frames are copied instead.
    static constexpr uint64_t kCameraFramesHeld = 4;
    // Whether the frame finds no room; capture thread only.
    bool overBudget();
    // Frames queued in front of the encoder (the source's and the queue's).
    uint64_t queuedFrames() const;
    // A frame was taken out at `now`: the pace and what may queue follow;
    // streaming thread.
    void notePace(int64_t now);

    EncoderSettings m_settings;
    int64_t m_origin = 0;
    Output m_output;
    std::mutex m_elementMutex; // guards the element pointers against a stop
    GstElement* m_pipeline = nullptr;
    GstElement* m_src = nullptr;
    GstElement* m_encoder = nullptr;
    GstElement* m_text = nullptr;
    GstElement* m_queue = nullptr; // in front of the encoder
    // Frames that are copied go into buffers of this pool, so that the
    // camera's buffer goes back to the camera at once.
    GstBufferPool* m_pool = nullptr;
    GstVideoInfo m_info;
    std::atomic<uint64_t> m_in{0};
    std::atomic<uint64_t> m_pulled{0}; // frames taken from the encoder, refused ones too
    // Camera time to encoder time, less the origin; capture thread only.
    int64_t m_offset = 0;
    bool m_offsetSet = false;
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<uint64_t> m_out{0}; // frames put out to the writer
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_reordered{false};
    int64_t m_lastOut = -1; // running time of the last frame put out; streaming thread only
    std::atomic<bool> m_accepting{false};
    uint64_t m_budgetFrames = 0; // raw frames that may wait
    // What one frame takes the encoder while frames queue for it (a running
    // mean, ns), 0 before it is known, and how many frames may queue in
    // front of it (no more than the budget before the pace is known).
    std::atomic<int64_t> m_paceNs{0};
    std::atomic<uint64_t> m_queueAllowed{UINT64_MAX};
    // When the last frame was taken out, how many queued then, and whether
    // the next lowering of what may queue is due; streaming thread only.
    int64_t m_lastOutAt = 0;
    uint64_t m_backlogAtPull = 0;
    bool m_shrinkTurn = false;

    std::mutex m_textMutex;
    std::deque<std::pair<int64_t, std::string>> m_texts;
    std::string m_shownText;
    GstSegment m_textSegment; // of the text element's input; streaming thread only

    std::mutex m_eosMutex;
    std::condition_variable m_eosCv;
    bool m_eos = false;
};

} // namespace quenor::detail
