/*
 * Plays an AVI file: the probe reads tracks, length and start offsets through libavformat, and
 * Playback builds a GStreamer pipeline around avidemux from them. Streaming threads add a branch
 * for each usable pad and pass decoded pictures to the video layer, while a watcher thread reads
 * the bus and makes the observer calls. These threads share the atomics for state, position and
 * last picture time. Stopping joins the watcher first and takes the pipeline down after it,
 * because the watcher still uses the pipeline.
 */
#include "player.h"

#include <cstdio>

#include <algorithm>
#include <cstring>

#include <gst/app/gstappsink.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "clock.h"
#include "picture.h"

namespace quenor::detail {

// Tracks and trackStartNs grow together, one entry per accepted stream, so one index fits both. A
// file that opens but holds no H.264 video also returns false.
bool probeMedia(const std::string& file, MediaProbe& probe)
{
    probe = MediaProbe();
    AVFormatContext* ctx = nullptr;
    const AVInputFormat* avi = av_find_input_format("avi");
    // On failure libavformat frees the context itself, so there is nothing to close here.
    if (avformat_open_input(&ctx, file.c_str(), avi, nullptr) < 0)
        return false;
    bool ok = avformat_find_stream_info(ctx, nullptr) >= 0;
    // From the index, which places the stream's first packet by its header;
    // the probe's start time comes only from packets it happened to read.
    auto startNs = [](AVStream* st) {
        const AVIndexEntry* first = avformat_index_get_entries_count(st) > 0 ? avformat_index_get_entry(st, 0)
                                                                            : nullptr;
        // Timestamps count in the stream's time base: a first entry of 50 at 1/25 s becomes
        // 2000000000 ns. An empty index means a start at 0.
        return first && first->timestamp > 0
                   ? av_rescale_q(first->timestamp, st->time_base, AVRational{1, 1000000000})
                   : int64_t(0);
    };
    for (unsigned i = 0; ok && i < ctx->nb_streams; ++i) {
        const AVCodecParameters* par = ctx->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->codec_id == AV_CODEC_ID_H264 && par->width > 0 &&
            par->height > 0) {
            ui::video_track_t t;
            t.index = int(i);
            t.width = par->width;
            t.height = par->height;
            probe.tracks.push_back(t);
            probe.trackStartNs.push_back(startNs(ctx->streams[i]));
            // The length the header gives, even when the data ends sooner.
            const AVStream* st = ctx->streams[i];
            // Frames divided by rate: 900 frames at 30/1 give 30000000 us. The longest track
            // decides, and the container's own duration below can only raise the result.
            const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
            if (st->nb_frames > 0 && rate.num > 0 && rate.den > 0)
                probe.durationUs =
                    std::max<int64_t>(probe.durationUs, st->nb_frames * 1000000LL * rate.den / rate.num);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && !probe.sound) {
            // Only the first audio stream counts, matching the single audio_0 branch in
            // onPadAdded.
            probe.sound = true;
            probe.soundStartNs = startNs(ctx->streams[i]);
        }
    }
    if (ok && ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
        probe.durationUs = std::max<int64_t>(probe.durationUs, ctx->duration * 1000000 / AV_TIME_BASE);
    avformat_close_input(&ctx);
    return ok && !probe.tracks.empty();
}

namespace {

// Builds a bin from launch text and gives it to the pipeline, which then owns it. TRUE turns the
// unlinked pads into ghost pads, and linkBin relies on the resulting "sink" pad.
GstElement* addBin(GstElement* pipeline, const std::string& description)
{
    GError* err = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &err);
    // The parser can return a bin together with an error, so both have to be released.
    if (err) {
        g_error_free(err);
        if (bin)
            gst_object_unref(bin);
        return nullptr;
    }
    if (!bin)
        return nullptr;
    gst_bin_add(GST_BIN(pipeline), bin);
    return bin;
}

bool linkBin(GstElement* bin, GstPad* pad)
{
    GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
    bool ok = sinkPad && gst_pad_link(pad, sinkPad) == GST_PAD_LINK_OK;
    if (sinkPad)
        gst_object_unref(sinkPad);
    // A bin added to a pipeline that is already changing state does not follow by itself; without
    // this it would stay in NULL and refuse data.
    gst_element_sync_state_with_parent(bin);
    return ok;
}

// Whether an audio output opens at all; a board without a sound card or a
// machine without a sound server plays silent.
bool audioOutputOpens(const std::string& description)
{
    GError* err = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &err);
    if (err)
        g_error_free(err);
    if (!bin)
        return false;
    // The new bin has a floating reference and no parent; taking it over makes the unref below the
    // one that frees it.
    gst_object_ref_sink(bin);
    // READY is where a sink normally opens its device, so no data has to flow for this test. The
    // bin must be back in NULL before it is freed.
    bool ok = !err && gst_element_set_state(bin, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(bin, GST_STATE_NULL);
    gst_object_unref(bin);
    return ok;
}

constexpr int64_t kStuckNs = 5000000000LL;

// What a video branch's callback needs to find its player and track. The appsink owns it and
// deletes it through the notify passed along with the callbacks.
struct TrackSink {
    class Playback* playback;
    int track;
    int width, height;
};

} // namespace

Playback::Playback(const void* owner, std::string path, std::string file, MediaProbe probe,
                   std::shared_ptr<MediaObserver> observer, void* object)
    : m_owner(owner), m_path(std::move(path)), m_file(std::move(file)), m_probe(std::move(probe)),
      m_observer(std::move(observer)), m_object(object)
{
}

Playback::~Playback()
{
    // The watcher must be joined before the members go, as destroying a joinable std::thread
    // terminates the process.
    stop(false);
}

// The watcher starts only after the preroll has succeeded, so a failed start is told by the return
// value alone and no observer call follows.
bool Playback::start(const std::string& audioOutput, double volume)
{
    m_audioOutput = audioOutput;
    m_volume = volume;
    if (m_audioOutput.empty() || m_audioOutput == "none") {
        // With sync=true the silent sink still follows the clock, so the sound stream is consumed
        // at playing speed and not all at once.
        m_audioOutput = "fakesink sync=true";
    } else if (m_probe.sound && !audioOutputOpens(m_audioOutput)) {
        m_audioOutput = "fakesink sync=true";
        // Only noted here; watch() reports it after onStarted, and the pictures play on without
        // sound.
        m_soundFailed = true;
    }
    m_pipeline = gst_pipeline_new("quenor-player");
    GstElement* src = gst_element_factory_make("filesrc", nullptr);
    GstElement* demux = gst_element_factory_make("avidemux", nullptr);
    if (!m_pipeline || !src || !demux) {
        if (src)
            gst_object_unref(src);
        if (demux)
            gst_object_unref(demux);
        return false;
    }
    g_object_set(src, "location", m_file.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(m_pipeline), src, demux, nullptr);
    gst_element_link(src, demux);
    // The demuxer has no source pads until it has read the file's header. The handler must
    // therefore be connected before the state change that starts the reading.
    g_signal_connect(demux, "pad-added", G_CALLBACK(&Playback::onPadAdded), this);

    VideoLayer::instance().claim(m_owner);
    GstStateChangeReturn r = gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
    // Going to PAUSED is asynchronous; this waits up to 10 s for the sinks to have their first
    // data. ASYNC afterwards means the wait ran out and is treated as a failure, which also gives
    // the video layer back.
    if (r != GST_STATE_CHANGE_FAILURE)
        r = gst_element_get_state(m_pipeline, nullptr, nullptr, 10 * GST_SECOND);
    if (r == GST_STATE_CHANGE_FAILURE || r == GST_STATE_CHANGE_ASYNC) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
        VideoLayer::instance().release(m_owner);
        return false;
    }
    // Both values must be set before the watcher runs: it compares m_lastPicture with the clock,
    // and the initial 0 would look like a long silence.
    m_lastPicture = monotonicNs();
    m_state = Playing;
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    m_thread = std::thread([this] { watch(); });
    return true;
}

// Called on the demuxer's streaming thread while start() is still waiting for the preroll, so
// m_pipeline and the audio output must be settled by then.
void Playback::onPadAdded(GstElement*, GstPad* pad, gpointer user)
{
    auto* self = static_cast<Playback*>(user);
    std::lock_guard<std::mutex> lock(self->m_padMutex);
    gchar* name = gst_pad_get_name(pad);
    std::string n = name ? name : "";
    g_free(name);
    // GStreamer's AVI reader starts every stream at the file's start: a
    // stream that began later (the rear camera after a cut) is moved to its
    // place, so that the cameras and the sound play together.
    if (n.rfind("video_", 0) == 0) {
        int track = std::atoi(n.c_str() + 6);
        if (track >= 0 && size_t(track) < self->m_probe.tracks.size()) {
            // A track that begins 2000000000 ns into the file shows its first picture two seconds
            // after the start.
            gst_pad_set_offset(pad, self->m_probe.trackStartNs.at(size_t(track)));
            // The queue holds up to two seconds and gives the branch a thread of its own. A full
            // appsink blocks the decoder and drops no picture.
            GstElement* bin = addBin(self->m_pipeline,
                                     "queue max-size-time=2000000000 max-size-bytes=0 max-size-buffers=0 ! "
                                     "h264parse ! avdec_h264 ! videoconvert ! video/x-raw,format=I420 ! "
                                     "appsink name=picture sync=true max-buffers=2 drop=false");
            if (bin) {
                GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "picture");
                auto* ts = new TrackSink{self, track, 0, 0};
                GstAppSinkCallbacks callbacks{};
                // Runs on the branch's streaming thread. The pulled sample belongs to the callback
                // and is released at its end; null means end of stream or a stopped sink.
                callbacks.new_sample = [](GstAppSink* s, gpointer d) {
                    auto* t = static_cast<TrackSink*>(d);
                    GstSample* sample = gst_app_sink_pull_sample(s);
                    if (!sample)
                        return GST_FLOW_EOS;
                    GstCaps* caps = gst_sample_get_caps(sample);
                    GstVideoInfo info;
                    if (caps && gst_video_info_from_caps(&info, caps)) {
                        // The mapping ends with this block, before the sample that holds the
                        // buffer is released.
                        MappedYuv frame(gst_sample_get_buffer(sample), GST_VIDEO_INFO_WIDTH(&info),
                                        GST_VIDEO_INFO_HEIGHT(&info));
                        // Set even when the mapping fails: a decoded picture arrived, so the file
                        // is not stuck.
                        t->playback->m_lastPicture = monotonicNs();
                        if (frame.ok())
                            VideoLayer::instance().picture(t->playback->m_owner, t->track, frame.view(),
                                                           monotonicNs());
                        GstBuffer* b = gst_sample_get_buffer(sample);
                        if (b && GST_BUFFER_PTS_IS_VALID(b)) {
                            const int64_t us = int64_t(GST_BUFFER_PTS(b) / 1000);
                            int64_t seen = t->playback->m_position.load();
                            // The tracks' threads raise one shared position, which must not go
                            // back. A failed exchange reloads seen: with us 440000, a 480000
                            // stored by another track ends the loop unwritten.
                            while (us > seen && !t->playback->m_position.compare_exchange_weak(seen, us)) {
                            }
                        }
                    }
                    gst_sample_unref(sample);
                    return GST_FLOW_OK;
                };
                gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, ts,
                                           [](gpointer d) { delete static_cast<TrackSink*>(d); });
                // Drops the reference from the lookup by name; the bin keeps its own.
                gst_object_unref(sink);
                if (linkBin(bin, pad))
                    return;
            }
        }
    } else if (n == "audio_0") {
        gst_pad_set_offset(pad, self->m_probe.soundStartNs);
        char volume[64];
        std::snprintf(volume, sizeof volume, "volume volume=%.3f ! ", self->m_volume);
        GstElement* bin = addBin(self->m_pipeline, "queue max-size-time=2000000000 max-size-bytes=0 "
                                                   "max-size-buffers=0 ! audioconvert ! audioresample ! " +
                                                       std::string(volume) + "audioconvert ! " +
                                                       self->m_audioOutput);
        if (bin && linkBin(bin, pad))
            return;
    }
    // Anything else (the data stream) stays unlinked: the demuxer goes on as
    // long as one of its streams is linked, and a sink that the demuxer might
    // drop again would never see the end of the file.
}

// Prefers the pipeline's position, turned from ns into us, and falls back to the furthest picture
// when the query fails.
media_info_t Playback::info()
{
    media_info_t i;
    i.duration_usec = m_probe.durationUs;
    gint64 pos = 0;
    if (m_pipeline && gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &pos) && pos >= 0)
        i.current_usec = pos / 1000;
    else
        i.current_usec = m_position.load();
    return i;
}

// The observer calls come from this thread in a fixed order: onStarted, a sound error if there was
// one, pauses and resumes as they were posted, then at most one final call. An observer must not
// call stop() from them, since stop() joins this thread.
void Playback::watch()
{
    if (m_observer)
        m_observer->onStarted(m_object, m_path);
    if (m_soundFailed && m_observer)
        m_observer->onError(m_object, kPlayerErrorSoundOutput, 0);
    GstBus* bus = gst_element_get_bus(m_pipeline);
    bool ended = false;
    while (!m_quit.load()) {
        // The timeout bounds how long stop() waits for m_quit to be seen and how late the stuck
        // check below can run.
        GstMessage* msg = gst_bus_timed_pop(bus, 50 * GST_MSECOND);
        if (!msg) {
            // Playing without a picture for this long: the file is stuck.
            if (m_state.load() == Playing && monotonicNs() - m_lastPicture.load() > kStuckNs) {
                // Ended is set and the layer released before the observer hears of it, so ended()
                // is already true inside the call.
                finish();
                if (m_observer)
                    m_observer->onError(m_object, kPlayerErrorMediaBroken, 0);
                ended = true;
                break;
            }
            continue;
        }
        const GstMessageType type = GST_MESSAGE_TYPE(msg);
        // Messages posted by pause() and resume(), which leave the observer call to this thread.
        if (type == GST_MESSAGE_APPLICATION) {
            const GstStructure* s = gst_message_get_structure(msg);
            const bool pausedNow = s && gst_structure_has_name(s, "quenor-paused");
            if (m_observer && s) {
                media_info_t i = info();
                if (pausedNow)
                    m_observer->onPaused(m_object, i);
                else
                    m_observer->onResumed(m_object, i);
            }
        } else if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) {
            // Released here because the break skips the unref at the loop's end; type was copied
            // out before.
            gst_message_unref(msg);
            finish();
            // The data ran out well before the length the header gives: the
            // file broke (cut short, card pulled) rather than ended.
            const bool shortened =
                m_probe.durationUs > 0 && m_position.load() + 1000000 < m_probe.durationUs;
            // One second of slack: for 60000000 us, a last picture at 59100000 counts as the end,
            // one at 58500000 as broken.
            if (m_observer) {
                if (type == GST_MESSAGE_ERROR || shortened)
                    m_observer->onError(m_object, kPlayerErrorMediaBroken, 0);
                else
                    m_observer->onStopped(m_object, kPlayerEndOfFile, 0);
            }
            ended = true;
            break;
        }
        gst_message_unref(msg);
    }
    gst_object_unref(bus);
    // Skipped when an end or error was already reported, so a stop just after the end of the file
    // adds no second final call.
    if (!ended && m_reportStop && m_observer)
        m_observer->onStopped(m_object, kRecordingStoppedByRequest, 0);
}

// Reached from the watcher and from stop(); whichever comes second finds Ended and leaves the
// layer alone. The pipeline itself stays up until stop().
void Playback::finish()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_state == Ended)
        return;
    m_state = Ended;
    VideoLayer::instance().release(m_owner);
}

bool Playback::pause()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_state != Playing)
        return false;
    if (gst_element_set_state(m_pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return false;
    // Changed only after GStreamer accepted the pause, so a refused one leaves the state at
    // Playing.
    m_state = Paused;
    gst_element_post_message(m_pipeline, gst_message_new_application(
                                             GST_OBJECT(m_pipeline), gst_structure_new_empty("quenor-paused")));
    return true;
}

bool Playback::resume()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_state != Paused)
        return false;
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return false;
    // Restarted before the state turns to Playing. After a pause of a minute the old time would
    // exceed kStuckNs at the watcher's next look and end the file as broken.
    m_lastPicture = monotonicNs();
    m_state = Playing;
    gst_element_post_message(m_pipeline, gst_message_new_application(
                                             GST_OBJECT(m_pipeline), gst_structure_new_empty("quenor-resumed")));
    return true;
}

void Playback::stop(bool report)
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // The watcher reports the stop on its own thread as it ends.
        m_reportStop = report && (m_state == Playing || m_state == Paused);
    }
    // Set after m_reportStop, so the watcher finds the right answer there when it leaves its loop.
    m_quit = true;
    if (m_thread.joinable())
        m_thread.join();
    finish();
    if (m_pipeline) {
        // Going to NULL ends the streaming threads, so no pad or sample callback uses this object
        // afterwards.
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        { std::lock_guard<std::mutex> lock(m_padMutex); }
        gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
    }
}

} // namespace quenor::detail
