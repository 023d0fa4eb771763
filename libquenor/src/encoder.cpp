#include "encoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sched.h>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include "clock.h"

namespace quenor::detail {

namespace {

// x264 left to itself runs as many threads as the cores it sees, each with
// buffers of its own: dozens on a many-core host, where four are plenty for
// one camera. On a board with fewer cores it is their number, as before.
int defaultEncoderThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(cores, 1, 4);
}

// "255,128,0" or "128,0,0,0" (alpha first) into ARGB.
unsigned int parseColor(const std::string& text, unsigned int fallback)
{
    int v[4] = {0, 0, 0, 0};
    int n = std::sscanf(text.c_str(), "%d ,%d ,%d ,%d", &v[0], &v[1], &v[2], &v[3]);
    auto c = [](int x) { return (unsigned int)(x < 0 ? 0 : x > 255 ? 255 : x); };
    if (n == 3)
        return 0xff000000u | (c(v[0]) << 16) | (c(v[1]) << 8) | c(v[2]);
    if (n == 4)
        return (c(v[0]) << 24) | (c(v[1]) << 16) | (c(v[2]) << 8) | c(v[3]);
    return fallback;
}

// "level42" -> "4.2"
std::string levelText(const std::string& level)
{
    std::string digits;
    for (char ch : level)
        if (ch >= '0' && ch <= '9')
            digits += ch;
    if (digits.size() < 2)
        return {};
    return digits.substr(0, digits.size() - 1) + "." + digits.substr(digits.size() - 1);
}

} // namespace

EncoderSettings EncoderSettings::fromParameters(StreamKind camera, const Settings& p)
{
    EncoderSettings s;
    s.camera = camera;
    const std::string c = camera == StreamKind::Rear ? "rear-" : "front-";
    s.element = p.text("video-encoder", "x264enc");
    s.speedPreset = p.text("x264-speed-preset", "ultrafast");
    s.tune = p.text("x264-tune", "zerolatency");
    s.threads = int(std::max<long long>(0, p.integer("x264-threads", defaultEncoderThreads())));
    s.bitrate = p.integer(c + "bitrate", camera == StreamKind::Rear ? 4194304 : 8388608);
    s.profile = p.text(c + "h264-profile", camera == StreamKind::Rear ? "main" : "high");
    s.level = p.text(c + "h264-level", "level42");
    s.keyInterval = int(p.integer(c + "h264-keyframe-interval", 15));
    s.minQp = int(p.integer(c + "h264-min-qp", 10));
    s.maxQp = int(p.integer(c + "h264-max-qp", 51));
    s.cabac = p.flag(c + "h264-enable-cabac", true);
    s.fixQp = p.flag(c + "h264-enable-fixqp", false);
    s.fixIQp = int(p.integer(c + "h264-fix-iqp", 28));
    s.fixPQp = int(p.integer(c + "h264-fix-pqp", 33));
    s.fontSize = int(p.integer(c + "osd-font-size", camera == StreamKind::Rear ? 0 : 10));
    s.rawBudget = p.integer(c + "raw-frame-budget-bytes", 0);
    s.lagNs = std::max<long long>(1, p.integer("encoder-lag-ms", 500)) * 1000000;
    s.fontFace = p.text("osd-font-face", "Serif");
    s.textColor = parseColor(p.text("osd-text-color", "255,128,0"), 0xffff8000u);
    s.horzAlign = p.text("osd-horz-align", "left");
    s.vertAlign = p.text("osd-vert-align", "bottom");
    if (s.keyInterval <= 0)
        s.keyInterval = 15;
    return s;
}

VideoEncoder::~VideoEncoder()
{
    stopPipeline();
}

bool VideoEncoder::start(const EncoderSettings& settings, int64_t origin, Output output,
                         std::string& error)
{
    m_settings = settings;
    m_origin = origin;
    m_offsetSet = false;
    m_paceNs = 0;
    m_queueAllowed = UINT64_MAX;
    m_lastOutAt = 0;
    m_backlogAtPull = 0;
    m_shrinkTurn = false;
    m_output = std::move(output);
    const EncoderSettings& s = settings;
    const std::string raw = "video/x-raw,format=I420,width=" + std::to_string(s.width) +
                            ",height=" + std::to_string(s.height) +
                            ",framerate=" + std::to_string(s.fps) + "/1";
    std::string encoder;
    std::string profileCaps;
    if (s.element == "x264enc") {
        encoder = "x264enc name=enc byte-stream=true bframes=0 b-adapt=false";
        std::string level = levelText(s.level);
        if (!level.empty())
            encoder += " option-string=\"level=" + level + "\"";
        profileCaps = ",profile=" + (s.profile.empty() ? std::string("main") : s.profile);
    } else {
        encoder = s.element;
        if (encoder.find("name=") == std::string::npos)
            encoder += " name=enc";
    }
    std::string text;
    if (s.fontSize > 0)
        text = "textoverlay name=text wait-text=false shaded-background=false ! ";
    const std::string launch = "appsrc name=src format=time is-live=true do-timestamp=false caps=\"" +
                               raw + "\" ! " + text +
                               // The text and the encoder each get a thread.
                               "queue name=queue max-size-buffers=8 max-size-bytes=0 max-size-time=0 ! videoconvert ! " +
                               encoder +
                               " ! video/x-h264,stream-format=byte-stream,alignment=au" + profileCaps +
                               " ! appsink name=sink sync=false enable-last-sample=false";
    GstCaps* caps = gst_caps_from_string(raw.c_str());
    const bool pooled = startPool(caps, error);
    if (caps)
        gst_caps_unref(caps);
    if (!pooled)
        return false;
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(launch.c_str(), &err);
    if (!pipeline || err) {
        error = err ? err->message : "cannot build the encoder";
        if (err)
            g_error_free(err);
        if (pipeline)
            gst_object_unref(pipeline);
        stopPipeline();
        return false;
    }
    m_pipeline = pipeline;
    m_src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    m_encoder = gst_bin_get_by_name(GST_BIN(pipeline), "enc");
    m_text = gst_bin_get_by_name(GST_BIN(pipeline), "text");
    m_queue = gst_bin_get_by_name(GST_BIN(pipeline), "queue");

    g_object_set(m_src, "max-bytes", guint64(0), "max-buffers", guint64(2 * s.fps), "block", FALSE,
                 nullptr);
    if (s.element == "x264enc" && m_encoder) {
        gst_util_set_object_arg(G_OBJECT(m_encoder), "speed-preset", s.speedPreset.c_str());
        if (!s.tune.empty())
            gst_util_set_object_arg(G_OBJECT(m_encoder), "tune", s.tune.c_str());
        g_object_set(m_encoder, "threads", guint(s.threads), nullptr);
        g_object_set(m_encoder, "key-int-max", guint(s.keyInterval), "cabac", gboolean(s.cabac),
                     "qp-min", guint(s.minQp), "qp-max", guint(s.maxQp), nullptr);
        if (s.fixQp) {
            gst_util_set_object_arg(G_OBJECT(m_encoder), "pass", "quant");
            g_object_set(m_encoder, "quantizer", guint(s.fixPQp), nullptr);
        } else {
            g_object_set(m_encoder, "bitrate", guint(s.bitrate / 1000 > 0 ? s.bitrate / 1000 : 1),
                         nullptr);
        }
    }
    if (s.element != "x264enc" && m_encoder) {
        // AVI keeps one time per frame: an encoder that reorders frames
        // (B-frames) is told not to, whatever its property is called.
        for (const char* name : {"bframes", "b-frames", "max-bframes", "num-bframes"}) {
            GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(m_encoder), name);
            if (!spec || !(spec->flags & G_PARAM_WRITABLE))
                continue;
            GValue v = G_VALUE_INIT;
            g_value_init(&v, spec->value_type);
            if (g_value_type_transformable(G_TYPE_INT, spec->value_type)) {
                GValue zero = G_VALUE_INIT;
                g_value_init(&zero, G_TYPE_INT);
                g_value_set_int(&zero, 0);
                if (g_value_transform(&zero, &v))
                    g_object_set_property(G_OBJECT(m_encoder), name, &v);
                g_value_unset(&zero);
            }
            g_value_unset(&v);
        }
    }
    if (m_text) {
        const std::string font = s.fontFace + " " + std::to_string(s.fontSize);
        g_object_set(m_text, "font-desc", font.c_str(), "color", guint(s.textColor), "text", "",
                     nullptr);
        gst_util_set_object_arg(G_OBJECT(m_text), "halignment", s.horzAlign.c_str());
        gst_util_set_object_arg(G_OBJECT(m_text), "valignment", s.vertAlign.c_str());
        GstPad* pad = gst_element_get_static_pad(m_text, "video_sink");
        gst_segment_init(&m_textSegment, GST_FORMAT_TIME);
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          onTextProbe, this, nullptr);
        gst_object_unref(pad);
    }

    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* as, gpointer self) { return onSample(GST_ELEMENT(as), self); };
    callbacks.eos = [](GstAppSink*, gpointer user) {
        auto* self = static_cast<VideoEncoder*>(user);
        std::lock_guard<std::mutex> lock(self->m_eosMutex);
        self->m_eos = true;
        self->m_eosCv.notify_all();
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_object_unref(sink);

    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, onBus, this, nullptr);
    gst_object_unref(bus);

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        error = "the encoder does not start";
        stopPipeline();
        return false;
    }
    m_accepting = true;
    return true;
}

namespace {

// One copy a plane where the lines are laid out alike, which lets memcpy
// take its fast path for large blocks; line by line otherwise.
void copyFrame(GstVideoFrame& out, const GstVideoFrame& in)
{
    for (guint i = 0; i < GST_VIDEO_FRAME_N_PLANES(&in); ++i) {
        const int inStride = GST_VIDEO_FRAME_PLANE_STRIDE(&in, i);
        const int outStride = GST_VIDEO_FRAME_PLANE_STRIDE(&out, i);
        if (inStride != outStride) {
            gst_video_frame_copy_plane(&out, &in, i);
            continue;
        }
        const size_t size = size_t(inStride) * size_t(GST_VIDEO_FRAME_COMP_HEIGHT(&in, i));
        std::memcpy(GST_VIDEO_FRAME_PLANE_DATA(&out, i), GST_VIDEO_FRAME_PLANE_DATA(&in, i), size);
    }
}

} // namespace

bool VideoEncoder::startPool(const GstCaps* caps, std::string& error)
{
    if (!caps || !gst_video_info_from_caps(&m_info, caps)) {
        error = "cannot read the frame format";
        return false;
    }
    // Raw frames waiting anywhere in the encoder (the source's queue, the
    // queue in front of the encoder, the one being drawn on and the ones
    // being encoded) stay within the budget; past it a frame is dropped,
    // never waited for, and the pool needs no more buffers than that.
    const long long budget = m_settings.rawBudget > 0    ? m_settings.rawBudget
                             : m_settings.height >= 1080 ? 24LL << 20
                                                         : 12LL << 20;
    m_budgetFrames = std::max<uint64_t>(1, uint64_t(budget) / std::max<uint64_t>(1, m_info.size));
    const guint most = guint(std::min<uint64_t>(m_budgetFrames, uint64_t(2 * m_settings.fps) + 12));
    m_pool = gst_video_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(m_pool);
    gst_buffer_pool_config_set_params(config, const_cast<GstCaps*>(caps), guint(m_info.size),
                                      std::min(4u, most), most);
    if (!gst_buffer_pool_set_config(m_pool, config) || !gst_buffer_pool_set_active(m_pool, TRUE)) {
        error = "cannot allocate frames for the encoder";
        gst_object_unref(m_pool);
        m_pool = nullptr;
        return false;
    }
    return true;
}

GstBuffer* VideoEncoder::copyToPool(GstBuffer* frame)
{
    GstBuffer* b = nullptr;
    GstBufferPoolAcquireParams params{};
    params.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
    if (gst_buffer_pool_acquire_buffer(m_pool, &b, &params) != GST_FLOW_OK || !b)
        return nullptr;
    GstVideoFrame in, out;
    if (!gst_video_frame_map(&in, &m_info, frame, GST_MAP_READ)) {
        gst_buffer_unref(b);
        return nullptr;
    }
    if (!gst_video_frame_map(&out, &m_info, b, GST_MAP_WRITE)) {
        gst_video_frame_unmap(&in);
        gst_buffer_unref(b);
        return nullptr;
    }
    copyFrame(out, in);
    gst_video_frame_unmap(&out);
    gst_video_frame_unmap(&in);
    return b;
}

void VideoEncoder::push(GstBuffer* frame, int64_t t)
{
    if (!m_accepting || t < m_origin)
        return;
    if (overBudget()) {
        // The encoder cannot keep up; losing a frame beats stalling capture
        // or holding frames without bound.
        ++m_dropped;
        return;
    }
    // The encoder's time is the camera's time moved by one offset, set on
    // the source's pad before the first frame, so that the camera's own
    // buffers pass unchanged.
    const int64_t running = t - m_origin;
    const GstClockTime cameraPts = GST_BUFFER_PTS(frame);
    if (!m_offsetSet) {
        m_offset = GST_CLOCK_TIME_IS_VALID(cameraPts) ? running - int64_t(cameraPts) : 0;
        GstPad* pad = gst_element_get_static_pad(m_src, "src");
        gst_pad_set_offset(pad, m_offset);
        gst_object_unref(pad);
        m_offsetSet = true;
    }
    const int64_t pts = running - m_offset;
    if (pts < 0) {
        ++m_dropped;
        return;
    }
    // The camera's buffer itself goes to the encoder, the text drawn on it
    // in place, and back to the camera once encoded. While several frames
    // wait for the encoder, and for a camera without timestamps, each is
    // copied into a buffer of our own instead: a camera has only a few
    // buffers, and holding them would stall it.
    const uint64_t waiting = m_in.load() - m_pulled.load();
    GstBuffer* b;
    if (waiting < kCameraFramesHeld && GstClockTime(pts) == cameraPts) {
        b = gst_buffer_ref(frame);
    } else {
        b = copyToPool(frame);
        if (!b) {
            ++m_dropped;
            return;
        }
        GST_BUFFER_PTS(b) = GstClockTime(pts);
        GST_BUFFER_DTS(b) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(b) = GstClockTime(1000000000LL / m_settings.fps);
    }
    ++m_in;
    gst_app_src_push_buffer(GST_APP_SRC(m_src), b);
}

// A frame finds no room when the raw frames in the encoder reach the budget
// (or two seconds of frames wait in the source), or when as many frames
// queue in front of the encoder as it works off within the lag bound
// ("encoder-lag-ms") at the pace it works now. The frame is dropped, never
// waited for. An encoder short of CPU so takes a frame whenever it has
// finished one: it drops frames evenly, at a lower frame rate for as long as
// it lasts, rather than a run of seconds, and stays close behind its camera.
// The frames it takes are encoded one after the other as ever, so no picture
// group is broken. Frames the encoder holds inside itself (its threads, its
// look-ahead) are no backlog: only those queued in front of it count.
bool VideoEncoder::overBudget() {
    const uint64_t waiting = m_in.load() - m_pulled.load();
    const guint64 queued = gst_app_src_get_current_level_buffers(GST_APP_SRC(m_src));
    if (waiting >= m_budgetFrames || queued >= guint64(2 * m_settings.fps))
        return true;
    const uint64_t backlog = queuedFrames();
    return backlog > 0 && backlog >= m_queueAllowed.load();
}

uint64_t VideoEncoder::queuedFrames() const {
    guint inQueue = 0;
    if (m_queue)
        g_object_get(m_queue, "current-level-buffers", &inQueue, nullptr);
    return gst_app_src_get_current_level_buffers(GST_APP_SRC(m_src)) + inQueue;
}

// Only the time from a frame put out while others queued to the next one
// tells the encoder's pace: it worked all that time. A mean over some eight
// frames follows a change of load within a fraction of a second. How many
// frames may queue follows it: at least one, ready for the encoder when it
// has finished the frame in work; up at once when the encoder is quicker,
// down by one every other frame put out when it is slower, so that a
// backlog is worked off with a picture now and then rather than a gap.
void VideoEncoder::notePace(int64_t now) {
    const uint64_t backlog = queuedFrames();
    const int64_t last = m_lastOutAt;
    const bool busy = m_backlogAtPull > 0;
    m_lastOutAt = now;
    m_backlogAtPull = backlog;
    if (last <= 0 || !busy)
        return;
    const int64_t took = now - last;
    int64_t pace = m_paceNs.load();
    pace = pace <= 0 ? took : pace + (took - pace) / 8;
    m_paceNs = pace;
    const uint64_t target = uint64_t(std::max<int64_t>(1, m_settings.lagNs / std::max<int64_t>(1, pace)));
    uint64_t allowed = m_queueAllowed.load();
    if (allowed == UINT64_MAX)
        allowed = std::max(target, backlog);
    else if (target >= allowed)
        allowed = target;
    else if ((m_shrinkTurn = !m_shrinkTurn))
        --allowed;
    m_queueAllowed = allowed;
}

void VideoEncoder::forceKeyframeAt(int64_t t)
{
    GstElement* encoder = nullptr;
    {
        // The writer thread asks while a stop may be taking the encoder down.
        std::lock_guard<std::mutex> lock(m_elementMutex);
        if (m_encoder && t >= m_origin)
            encoder = GST_ELEMENT(gst_object_ref(m_encoder));
    }
    if (!encoder)
        return;
    GstPad* pad = gst_element_get_static_pad(encoder, "src");
    gst_object_unref(encoder);
    if (!pad)
        return;
    gst_pad_send_event(pad, gst_video_event_new_upstream_force_key_unit(GstClockTime(t - m_origin),
                                                                       TRUE, 0));
    gst_object_unref(pad);
}

void VideoEncoder::setText(int64_t t, const std::string& text)
{
    if (!m_text)
        return;
    std::lock_guard<std::mutex> lock(m_textMutex);
    // A text stamped earlier than one already queued replaces what follows it.
    while (!m_texts.empty() && m_texts.back().first > t)
        m_texts.pop_back();
    m_texts.emplace_back(t, text);
}

GstPadProbeReturn VideoEncoder::onTextProbe(GstPad*, GstPadProbeInfo* info, gpointer user)
{
    auto* self = static_cast<VideoEncoder*>(user);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (event && GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            if (segment && segment->format == GST_FORMAT_TIME)
                gst_segment_copy_into(segment, &self->m_textSegment);
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!b || !GST_BUFFER_PTS_IS_VALID(b))
        return GST_PAD_PROBE_OK;
    // The segment carries the source pad's offset: its running time is the
    // recording's time less the origin.
    const GstClockTime running =
        gst_segment_to_running_time(&self->m_textSegment, GST_FORMAT_TIME, GST_BUFFER_PTS(b));
    if (!GST_CLOCK_TIME_IS_VALID(running))
        return GST_PAD_PROBE_OK;
    const int64_t t = self->m_origin + int64_t(running);
    std::string text;
    bool change = false;
    {
        std::lock_guard<std::mutex> lock(self->m_textMutex);
        while (!self->m_texts.empty() && self->m_texts.front().first <= t) {
            text = std::move(self->m_texts.front().second);
            self->m_texts.pop_front();
            change = true;
        }
    }
    // The text element reads its text when this buffer reaches it, right after.
    if (change && text != self->m_shownText) {
        self->m_shownText = text;
        // Under the elements' lock: the stop takes the element away after
        // this thread has ended, an order the race detector cannot see.
        std::lock_guard<std::mutex> lock(self->m_elementMutex);
        if (self->m_text)
            g_object_set(self->m_text, "text", text.c_str(), nullptr);
    }
    return GST_PAD_PROBE_OK;
}

GstFlowReturn VideoEncoder::onSample(GstElement* sink, gpointer user)
{
    auto* self = static_cast<VideoEncoder*>(user);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample)
        return GST_FLOW_EOS;
    ++self->m_pulled;
    self->notePace(monotonicNs());
    GstBuffer* b = gst_sample_get_buffer(sample);
    // Encoders may shift their output segment; the running time is what
    // matches the input's timestamps.
    GstClockTime running = GST_CLOCK_TIME_NONE;
    if (b && GST_BUFFER_PTS_IS_VALID(b)) {
        const GstSegment* seg = gst_sample_get_segment(sample);
        running = seg ? gst_segment_to_running_time(seg, GST_FORMAT_TIME, GST_BUFFER_PTS(b))
                      : GST_BUFFER_PTS(b);
    }
    // Frames that come out of order (an encoder that still makes B-frames)
    // are refused: the file would play them in the wrong order.
    if (GST_CLOCK_TIME_IS_VALID(running) && self->m_lastOut >= 0 && int64_t(running) < self->m_lastOut) {
        ++self->m_dropped;
        self->m_reordered = true;
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
    if (GST_CLOCK_TIME_IS_VALID(running))
        self->m_lastOut = int64_t(running);
    if (GST_CLOCK_TIME_IS_VALID(running)) {
        Packet p;
        p.kind = self->m_settings.camera;
        p.t = self->m_origin + int64_t(running);
        p.duration = 1000000000LL / self->m_settings.fps;
        p.key = !GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DELTA_UNIT);
        GstMapInfo map;
        if (gst_buffer_map(b, &map, GST_MAP_READ)) {
            p.data.assign(map.data, map.data + map.size);
            gst_buffer_unmap(b, &map);
            ++self->m_out;
            self->m_output(std::move(p));
        }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstBusSyncReply VideoEncoder::onBus(GstBus*, GstMessage* msg, gpointer user)
{
    auto* self = static_cast<VideoEncoder*>(user);
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
        self->m_failed = true;
        std::lock_guard<std::mutex> lock(self->m_eosMutex);
        self->m_eos = true;
        self->m_eosCv.notify_all();
    }
    // A handler that drops a message owns it: each one holds its source,
    // and through it the whole pipeline, until it is freed.
    gst_message_unref(msg);
    return GST_BUS_DROP;
}

void VideoEncoder::finish(int timeoutMs)
{
    beginFinish();
    endFinish(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
}

void VideoEncoder::beginFinish()
{
    if (m_pipeline && m_accepting.exchange(false))
        gst_app_src_end_of_stream(GST_APP_SRC(m_src));
}

bool VideoEncoder::endFinish(std::chrono::steady_clock::time_point deadline)
{
    const bool drained = waitFinished(deadline);
    close();
    return drained;
}

bool VideoEncoder::waitFinished(std::chrono::steady_clock::time_point deadline)
{
    if (!m_pipeline)
        return true;
    std::unique_lock<std::mutex> lock(m_eosMutex);
    return m_eosCv.wait_until(lock, deadline, [this] { return m_eos; });
}

void VideoEncoder::close()
{
    if (!m_pipeline)
        return;
    stopPipeline();
    // Frames still inside when the time was up are lost there: they count
    // with the encoder's other losses.
    const uint64_t settled = m_out.load() + m_dropped.load();
    if (m_in.load() > settled)
        m_dropped += m_in.load() - settled;
}

void VideoEncoder::stopPipeline()
{
    m_accepting = false;
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        GstElement* elements[4];
        {
            std::lock_guard<std::mutex> lock(m_elementMutex);
            elements[0] = m_src;
            elements[1] = m_encoder;
            elements[2] = m_text;
            elements[3] = m_queue;
            m_src = m_encoder = m_text = m_queue = nullptr;
        }
        for (GstElement* e : elements)
            if (e)
                gst_object_unref(e);
        gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
    }
    // Buffers still out hold the pool until they come back.
    if (m_pool) {
        gst_buffer_pool_set_active(m_pool, FALSE);
        gst_object_unref(m_pool);
        m_pool = nullptr;
    }
}

} // namespace quenor::detail
