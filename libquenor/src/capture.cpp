/*
 * Runs a GStreamer pipeline for each camera and for the microphone, and hands every buffer to the
 * registered sinks with a capture time. Capture builds the three sources from the merged settings
 * and counts users: the first acquire() starts them, the last release() stops them, and restart()
 * renews a single one. Within a Source, the pipeline's own threads call onBuffer, which stamps and
 * distributes, and onBus, which records errors, the end of the stream and thread ids. Sinks belong
 * to the Source and not to its pipeline, so they survive a stop and a new start, but not a rebuild
 * by setSoundFormat().
 */
#include "capture.h"

#include <algorithm>
#include <sys/syscall.h>
#include <unistd.h>

#include "boardroot.h"
#include "clock.h"

namespace quenor::detail {

namespace {

// Live matters here: the sink runs with sync=false, so a source that is not live would deliver as
// fast as the processor allows.
const char* kDefaultCamera = "videotestsrc is-live=true pattern=smpte horizontal-speed=4";
const char* kDefaultMicrophone = "audiotestsrc is-live=true wave=sine freq=440 volume=0.2";

// The setting "none" becomes an empty description, which present() reads as no device and
// startPipeline() refuses with "no device".
std::string sourceDescription(const Settings& config, const char* key, const char* fallback)
{
    std::string d = config.text(key, fallback);
    return d == "none" ? std::string() : d;
}

} // namespace

Source::Source(StreamKind kind, std::string description, std::string caps)
    : m_kind(kind), m_description(std::move(description)), m_caps(std::move(caps))
{
}

Source::~Source()
{
    stop();
}

// Does nothing on a running source; otherwise the outcome is also kept for startError(), since
// acquire() throws away the text for the rear camera and the sound.
bool Source::start(std::string& error)
{
    if (m_running)
        return true;
    const bool ok = startPipeline(error);
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_startError = ok ? std::string() : error;
    return ok;
}

std::string Source::startError() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_startError;
}

// Builds the pipeline, hooks up the callbacks and only then sets it playing. On failure the
// pipeline is released and m_pipeline is null again, so start() can be tried anew.
bool Source::startPipeline(std::string& error)
{
    if (!present()) {
        error = "no device";
        return false;
    }
    const bool video = m_kind != StreamKind::Audio;
    // The buffers are taken at the sink's pad: an application sink would keep
    // the last one until the next came, and so leave a camera buffer that the
    // encoder draws the text on shared, to be copied for every frame.
    std::string launch = m_description +
                         (video ? " ! videoconvert ! videoscale ! " : " ! audioconvert ! audioresample ! ") +
                         m_caps + " ! fakesink name=sink sync=false enable-last-sample=false";
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(launch.c_str(), &err);
    // gst_parse_launch can return a pipeline and an error together, so either one counts as
    // failure and both are freed.
    if (!pipeline || err) {
        error = err ? err->message : "cannot build the capture pipeline";
        if (err)
            g_error_free(err);
        if (pipeline)
            gst_object_unref(pipeline);
        return false;
    }
    // All devices on the recording clock, whatever clock a sound card offers.
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_object_unref(clock);

    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    // The probe gets a bare pointer to this object, so the pipeline must not outlive it; the
    // destructor's stop() sees to that.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onBuffer, this, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);

    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, onBus, this, nullptr);
    gst_object_unref(bus);

    // Cleared before the pipeline plays, because its threads may set them again at once.
    m_ended = false;
    m_finished = false;
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_error.clear();
    }
    {
        // Published under the sinks' lock, which every frame's call takes.
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        // Must be set before playing: onBuffer reads the base time from m_pipeline from the first
        // frame on.
        m_pipeline = pipeline;
    }
    if (m_scene)
        m_scene->attach(pipeline);
    // Only an immediate failure is caught here. A device that fails later reports through onBus,
    // which sets m_ended while m_running stays true.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // onBus runs within the posting call, so an error posted during the state change is
        // already stored.
        error = lastError();
        if (error.empty())
            error = "the device does not start";
        gst_element_set_state(pipeline, GST_STATE_NULL);
        if (m_scene)
            m_scene->detach();
        gst_object_unref(pipeline);
        m_pipeline = nullptr;
        return false;
    }
    m_running = true;
    return true;
}

void Source::stop()
{
    if (!m_pipeline)
        return;
    // Done before m_sinkMutex is taken: going to NULL waits for the streaming thread, which may
    // itself be waiting for that lock in onBuffer, and the reverse order would deadlock.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    // The pipeline's thread has stopped; the lock that each of its calls
    // held orders them before the teardown, also for the race detector,
    // which does not see GStreamer's own join.
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    if (m_scene)
        m_scene->detach();
    gst_object_unref(m_pipeline);
    m_pipeline = nullptr;
    m_running = false;
    std::lock_guard<std::mutex> threads(m_threadMutex);
    m_threads.clear();
}

std::vector<int> Source::threadIds() const
{
    std::lock_guard<std::mutex> lock(m_threadMutex);
    return m_threads;
}

// Takes the first non-negative "device-fd" among the pipeline's direct children; the type check
// keeps g_object_get from writing anything but an int into fd.
int Source::deviceFd() const
{
    if (!m_pipeline)
        return -1;
    int fd = -1;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(m_pipeline));
    GValue item = G_VALUE_INIT;
    while (fd < 0 && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* e = GST_ELEMENT(g_value_get_object(&item));
        GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(e), "device-fd");
        if (spec && spec->value_type == G_TYPE_INT)
            g_object_get(e, "device-fd", &fd, nullptr);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return fd;
}

std::string Source::lastError() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_error;
}

int Source::addSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    int id = m_nextSink++;
    m_sinks[id] = std::move(sink);
    return id;
}

// Waits for a running onBuffer through the lock, so a sink must not call this from its own
// callback: the mutex is not recursive.
void Source::removeSink(int id)
{
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    m_sinks.erase(id);
}

GstPadProbeReturn Source::onBuffer(GstPad*, GstPadProbeInfo* info, gpointer user)
{
    auto* self = static_cast<Source*>(user);
    // Held for the whole call (see stop()).
    std::lock_guard<std::mutex> lock(self->m_sinkMutex);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer) {
        int64_t t;
        GstClockTime pts = GST_BUFFER_PTS(buffer);
        // The timestamp counts from the pipeline's base time: base 5,000,000,000 and PTS
        // 40,000,000 give t = 5,040,000,000 ns. A buffer without one gets the time of its arrival.
        if (GST_CLOCK_TIME_IS_VALID(pts))
            t = int64_t(gst_element_get_base_time(self->m_pipeline) + pts);
        else
            t = monotonicNs();
        self->m_last = t;
        ++self->m_count;
        if (self->m_scene)
            self->m_scene->picture(t);
        // Sinks run in order of their ids and hold up the capture thread while they do. The buffer
        // is only lent: a sink that keeps it needs its own reference.
        for (auto& kv : self->m_sinks)
            kv.second(buffer, t);
    }
    return GST_PAD_PROBE_OK;
}

GstBusSyncReply Source::onBus(GstBus*, GstMessage* msg, gpointer user)
{
    auto* self = static_cast<Source*>(user);
    switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_ERROR: {
        GError* err = nullptr;
        gst_message_parse_error(msg, &err, nullptr);
        if (err) {
            std::lock_guard<std::mutex> lock(self->m_errorMutex);
            self->m_error = err->message;
            g_error_free(err);
        }
        // An error leaves m_finished false, so watchCameras() still tries a restart; after an end
        // of stream it gives up instead.
        self->m_ended = true;
        break;
    }
    case GST_MESSAGE_EOS:
        self->m_finished = true;
        self->m_ended = true;
        break;
    case GST_MESSAGE_STREAM_STATUS: {
        // Posted by a streaming thread itself as it begins and ends.
        GstStreamStatusType type;
        GstElement* owner = nullptr;
        gst_message_parse_stream_status(msg, &type, &owner);
        const int tid = int(syscall(SYS_gettid));
        std::lock_guard<std::mutex> lock(self->m_threadMutex);
        auto& threads = self->m_threads;
        if (type == GST_STREAM_STATUS_TYPE_ENTER && std::find(threads.begin(), threads.end(), tid) == threads.end())
            threads.push_back(tid);
        else if (type == GST_STREAM_STATUS_TYPE_LEAVE)
            threads.erase(std::remove(threads.begin(), threads.end(), tid), threads.end());
        break;
    }
    default:
        break;
    }
    // A handler that drops a message owns it: each one holds its source,
    // and through it the whole pipeline, until it is freed.
    gst_message_unref(msg);
    return GST_BUS_DROP;
}

Capture::Capture(const Parameters& cameraParams, const Settings& config)
{
    Settings s(cameraParams);
    s.merge(config);
    m_config = s;
    // An unreadable resolution falls back to the default, and a rate outside 1 to 120 becomes 30:
    // 120 is kept, 0 and 240 are not.
    auto camera = [&](const char* prefix, CameraFormat& f, const char* fallback) {
        std::string p(prefix);
        if (!parseResolution(s.text(p + "-capture-resolution", fallback), f.width, f.height))
            parseResolution(fallback, f.width, f.height);
        f.fps = int(s.integer(p + "-fps", 30));
        if (f.fps <= 0 || f.fps > 120)
            f.fps = 30;
    };
    camera("front", m_front, "1080p");
    camera("rear", m_rear, "720p");
    build();
}

Capture::~Capture()
{
    for (auto& s : m_sources)
        if (s)
            s->stop();
}

// Replaces all three sources, so pointers from source() and sinks added earlier are gone
// afterwards.
void Capture::build()
{
    auto videoCaps = [](const CameraFormat& f) {
        return "video/x-raw,format=I420,width=" + std::to_string(f.width) +
               ",height=" + std::to_string(f.height) + ",framerate=" + std::to_string(f.fps) + "/1";
    };
    m_sources[0] = std::make_unique<Source>(
        StreamKind::Front, sourceDescription(m_config, "front-source", kDefaultCamera), videoCaps(m_front));
    m_sources[1] = std::make_unique<Source>(
        StreamKind::Rear, sourceDescription(m_config, "rear-source", kDefaultCamera), videoCaps(m_rear));
    const std::string scene = m_config.text("scene-file");
    if (!scene.empty()) {
        const int speed = int(m_config.integer("scene-speed", 40));
        for (int i = 0; i < 2; ++i)
            m_sources[i]->followScene(std::make_unique<SceneFollower>(resolvePath(scene), speed));
    }
    m_sources[2] = std::make_unique<Source>(
        StreamKind::Audio, sourceDescription(m_config, "audio-source", kDefaultMicrophone),
        "audio/x-raw,format=S16LE,layout=interleaved,rate=" + std::to_string(m_rate) +
            ",channels=" + std::to_string(m_channels));
}

// Ignored without notice while anyone captures, for values that are not positive, and for the
// format already set, which spares a rebuild.
void Capture::setSoundFormat(int rate, int channels)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_users > 0 || rate <= 0 || channels <= 0 || (rate == m_rate && channels == m_channels))
        return;
    m_rate = rate;
    m_channels = channels;
    build();
}

// Only the front camera decides the result. When it fails, the count stays 0 and the next call
// tries again.
bool Capture::acquire(std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_users == 0) {
        if (!m_sources[0]->start(error))
            return false;
        std::string ignored;
        // A missing rear camera or microphone only leaves its stream out.
        m_sources[1]->start(ignored);
        m_sources[2]->start(ignored);
    }
    ++m_users;
    return true;
}

void Capture::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_users == 0)
        return;
    if (--m_users == 0)
        for (auto& s : m_sources)
            s->stop();
}

// Holds m_mutex throughout, so acquire() and release() wait for a slow device. The user count is
// untouched, and a failed start leaves the source stopped.
bool Capture::restart(StreamKind kind, std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Source* s = source(kind);
    if (m_users == 0 || !s || !s->present()) {
        error = "not capturing";
        return false;
    }
    s->stop();
    return s->start(error);
}

bool Capture::capturing() const
{
    return m_sources[0] && m_sources[0]->running();
}

Source* Capture::source(StreamKind kind)
{
    switch (kind) {
    case StreamKind::Front:
        return m_sources[0].get();
    case StreamKind::Rear:
        return m_sources[1].get();
    case StreamKind::Audio:
        return m_sources[2].get();
    default:
        return nullptr;
    }
}

} // namespace quenor::detail
