#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gst/gst.h>

#include <quenor/quenor.h>

#include "videolayer.h"

namespace quenor::detail {

// What the player needs to know of a file before it plays it.
struct MediaProbe {
    std::vector<ui::video_track_t> tracks; // H.264 video streams in file order
    int64_t durationUs = 0;
    bool sound = false;
    // Where each video track and the sound begin in the file (a stream that
    // began later than its file carries that in its header), ns.
    std::vector<int64_t> trackStartNs;
    int64_t soundStartNs = 0;
};
// False when the file is no AVI with H.264 video that can be opened.
bool probeMedia(const std::string& file, MediaProbe& probe);

// One playing file: a GStreamer pipeline from the file to the video layer and
// the audio output, and a thread that watches it and reports.
class Playback {
public:
    Playback(const void* owner, std::string path, std::string file, MediaProbe probe,
             std::shared_ptr<MediaObserver> observer, void* object);
    ~Playback();

    // Builds and prerolls the pipeline; false when the file does not play.
    // `volume` (0 silent .. 1 as recorded) scales the sound on its way out.
    bool start(const std::string& audioOutput, double volume = 1.0);
    // Ends the pipeline; `report` says whether onStopped follows.
    void stop(bool report);
    bool pause();
    bool resume();
    bool playing() const { return m_state.load() == Playing; }
    bool paused() const { return m_state.load() == Paused; }
    bool ended() const { return m_state.load() == Ended; }
    const MediaProbe& probe() const { return m_probe; }

private:
    enum State { Idle, Playing, Paused, Ended };
    static void onPadAdded(GstElement* demux, GstPad* pad, gpointer self);
    static GstFlowReturn onSample(GstElement* sink, gpointer self);
    void watch();
    media_info_t info();
    void finish();

    const void* m_owner;
    std::string m_path, m_file;
    MediaProbe m_probe;
    std::shared_ptr<MediaObserver> m_observer;
    void* m_object;
    GstElement* m_pipeline = nullptr;
    std::string m_audioOutput;
    double m_volume = 1.0;
    std::atomic<bool> m_soundFailed{false};
    std::atomic<int> m_state{Idle};
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_reportStop{false};
    std::atomic<int64_t> m_position{0}; // us, of the last picture shown
    std::atomic<int64_t> m_lastPicture{0}; // ns, monotonic
    std::mutex m_stateMutex;
    // Held by the demuxer's new-pad call, which reads the probe and the
    // output on a streaming thread, and taken once the pipeline has stopped:
    // that orders those reads before the teardown, also for the race
    // detector, which does not see GStreamer's own join.
    std::mutex m_padMutex;
    std::thread m_thread;
};

} // namespace quenor::detail
