/*
 * Moves pictures between files and OpenCV matrices through GStreamer pipelines. Reading builds a
 * decoding pipeline, pulls BGR samples from its appsink and passes each to the caller's callback
 * on the calling thread. The PNG and H.264 writers go the other way, copying matrix rows into
 * buffers that are pushed through an appsrc. A video is written frame by frame, and its stream
 * must then be ended and waited for, which the destructor does if the caller has not.
 */
#include "roadframes.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

namespace quenor::tools {

namespace {

// gst_init must run before other GStreamer calls; call_once also makes threads that arrive
// meanwhile wait until it has finished.
void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// What an error message says, or that the file could not be decoded.
std::string errorText(GstMessage* msg) {
    std::string text = "cannot be decoded";
    if (msg) {
        GError* err = nullptr;
        // The parsed error is a copy owned here, while the message still belongs to the caller.
        gst_message_parse_error(msg, &err, nullptr);
        if (err) {
            text = err->message;
            g_error_free(err);
        }
    }
    return text;
}

} // namespace

bool readFrames(const std::string& path, const std::function<bool(int64_t, const cv::Mat&)>& frame,
                std::string& error, int64_t quietLimitNs) {
    initOnce();
    std::error_code ec;
    // With an error code passed in, a failed lookup gives false instead of throwing. A directory
    // is refused too.
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "no such file";
        return false;
    }
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* src = gst_element_factory_make("filesrc", nullptr);
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!pipeline || !src || !decode || !convert || !sink) {
        error = "GStreamer elements missing";
        return false;
    }
    g_object_set(src, "location", path.c_str(), nullptr);
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGR");
    // Without sync, pictures come as fast as they are decoded, not at playing speed. The limit of
    // four buffers holds the decoder back while the callback is busy, so a long video does not
    // pile up in memory.
    g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 4, nullptr);
    gst_caps_unref(caps);
    // The bin takes ownership of the elements, so releasing the pipeline at the end releases them
    // as well.
    gst_bin_add_many(GST_BIN(pipeline), src, decode, convert, sink, nullptr);
    gst_element_link(src, decode);
    gst_element_link(convert, sink);
    // decodebin makes its output pads only once it knows what the stream holds, so this link is
    // made later, on a streaming thread. Audio pads, and video pads after the first one linked,
    // are left alone.
    g_signal_connect(decode, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
                         GstCaps* c = gst_pad_get_current_caps(pad);
                         const bool video =
                             c &&
                             g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(c, 0)), "video/");
                         if (c)
                             gst_caps_unref(c);
                         GstPad* sinkPad = gst_element_get_static_pad(GST_ELEMENT(data), "sink");
                         if (video && !gst_pad_is_linked(sinkPad))
                             gst_pad_link(pad, sinkPad);
                         gst_object_unref(sinkPad);
                     }),
                     convert);

    bool ok = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    int frames = 0;
    bool timedOut = false;
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* failure = nullptr;
    // A busy machine may take long over a picture: it is waited for while
    // the decoder neither fails nor ends, up to the quiet time allowed.
    const int64_t pollNs = GST_SECOND / 4;
    int64_t lastPictureUs = g_get_monotonic_time();
    while (ok) {
        // Each wait is a quarter of a second at most, so that the bus and the quiet limit are
        // looked at in between. A limit of 100 ms shortens the wait to 100 ms.
        GstSample* sample = gst_app_sink_try_pull_sample(
            GST_APP_SINK(sink), GstClockTime(std::min(pollNs, std::max<int64_t>(0, quietLimitNs))));
        if (!sample) {
            // This turns true only after the queued samples have been taken, so the last pictures
            // are not lost.
            if (gst_app_sink_is_eos(GST_APP_SINK(sink)))
                break;
            failure = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
            if (failure)
                break;
            // The clock counts microseconds and the limit nanoseconds: 300,000,000 us times 1000
            // reaches the default limit of 300 s.
            if ((g_get_monotonic_time() - lastPictureUs) * 1000 >= quietLimitNs) {
                timedOut = true;
                break;
            }
            continue;
        }
        lastPictureUs = g_get_monotonic_time();
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        int w = 0, h = 0;
        gst_structure_get_int(s, "width", &w);
        gst_structure_get_int(s, "height", &h);
        GstMapInfo map;
        bool go = true;
        if (buffer && w > 0 && h > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // GStreamer pads BGR rows to a multiple of four bytes: 638 pixels take 1914 bytes and
            // the stride is 1916. A buffer too small for that layout is skipped and not counted.
            const size_t stride = size_t((w * 3 + 3) & ~3);
            if (map.size >= stride * size_t(h)) {
                // The matrix borrows the mapped buffer without copying, so a callback that keeps
                // the picture must clone it.
                const cv::Mat bgr(h, w, CV_8UC3, map.data, stride);
                const int64_t t = GST_BUFFER_PTS_IS_VALID(buffer) ? int64_t(GST_BUFFER_PTS(buffer)) : 0;
                go = frame(t, bgr);
                ++frames;
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        if (!go)
            break;
    }
    // A start that failed or a stream that ended without pictures may have left its error on the
    // bus; it is fetched here for the text.
    if (!failure && frames == 0 && !timedOut)
        failure = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (timedOut)
        error = "timed out: no picture within " + std::to_string(quietLimitNs / GST_SECOND) + " s";
    else if (frames == 0)
        error = errorText(failure);
    if (failure)
        gst_message_unref(failure);
    // The NULL state stops the streaming threads, which must happen before the last reference
    // goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    // An early stop by the callback is a success, and so is a decoding error after at least one
    // picture; a timeout is not.
    return frames > 0 && !timedOut;
}

bool writePng(const std::string& path, const cv::Mat& bgr, std::string& error) {
    initOnce();
    GError* err = nullptr;
    GstElement* pipeline =
        gst_parse_launch("appsrc name=src ! videoconvert ! pngenc snapshot=true ! filesink name=out", &err);
    if (!pipeline) {
        error = err ? err->message : "cannot make the PNG writer";
        if (err)
            g_error_free(err);
        return false;
    }
    // Looking an element up by name returns a new reference, so both are released at the end.
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(out, "location", path.c_str(), nullptr);
    // Raw bytes carry no size or format, so the caps must describe them. A frame rate of 0/1 means
    // no fixed rate.
    GstCaps* caps =
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", "width", G_TYPE_INT, bgr.cols,
                            "height", G_TYPE_INT, bgr.rows, "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
    g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, nullptr);
    gst_caps_unref(caps);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const size_t stride = size_t((bgr.cols * 3 + 3) & ~3);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, stride * size_t(bgr.rows), nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    // Rows are copied one at a time because the matrix may have another stride than the padded
    // buffer, as a cropped view does.
    for (int row = 0; row < bgr.rows; ++row)
        std::memcpy(map.data + stride * size_t(row), bgr.ptr(row), size_t(bgr.cols) * 3);
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_PTS(buffer) = 0;
    // The push takes ownership of the buffer, so it is not released here.
    gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
    gst_app_src_end_of_stream(GST_APP_SRC(src));
    GstBus* bus = gst_element_get_bus(pipeline);
    // The end of stream shows on the bus only after the file sink has received it, behind the
    // picture data. Ten seconds without it or an error give a null message, which counts as
    // failure.
    GstMessage* msg =
        gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (!ok)
        error = "cannot write " + path;
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(out);
    gst_object_unref(pipeline);
    return ok;
}

// A pipeline that cannot be made is not reported here: both pointers stay null, write then returns
// false and finish sets the error.
H264Writer::H264Writer(const std::string& path, int width, int height, int fps)
    : m_width(width), m_height(height), m_fps(fps) {
    initOnce();
    GError* err = nullptr;
    GstElement* pipeline =
        gst_parse_launch("appsrc name=src format=time ! videoconvert ! x264enc speed-preset=ultrafast "
                         "key-int-max=30 ! video/x-h264,stream-format=byte-stream ! filesink name=out",
                         &err);
    if (err)
        g_error_free(err);
    if (!pipeline)
        return;
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(out, "location", path.c_str(), nullptr);
    gst_object_unref(out);
    GstCaps* caps =
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", "width", G_TYPE_INT, width,
                            "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, fps, 1, nullptr);
    // The queue holds about eight frames, 22,118,400 bytes at 1280x720. Once it is full a push
    // blocks, so a slow encoder slows the caller instead of filling memory.
    g_object_set(src, "caps", caps, "block", TRUE, "max-bytes", guint64(8 * width * height * 3), nullptr);
    gst_caps_unref(caps);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    m_pipeline = pipeline;
    m_src = src;
}

// If the caller has already called finish, this call returns at once.
H264Writer::~H264Writer() {
    std::string ignored;
    finish(ignored);
    if (m_src)
        gst_object_unref(GST_ELEMENT(m_src));
    if (m_pipeline) {
        gst_element_set_state(GST_ELEMENT(m_pipeline), GST_STATE_NULL);
        gst_object_unref(GST_ELEMENT(m_pipeline));
    }
}

bool H264Writer::write(const cv::Mat& bgr) {
    // Each buffer must have the size and format promised by the caps, and none may follow the end
    // of the stream.
    if (!m_src || m_finished || bgr.cols != m_width || bgr.rows != m_height || bgr.type() != CV_8UC3)
        return false;
    const size_t stride = size_t((m_width * 3 + 3) & ~3);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, stride * size_t(m_height), nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    for (int row = 0; row < m_height; ++row)
        std::memcpy(map.data + stride * size_t(row), bgr.ptr(row), size_t(m_width) * 3);
    gst_buffer_unmap(buffer, &map);
    // Times come from the frame count, so rounding does not add up: at 30 fps frame 30 starts at
    // exactly 1,000,000,000 ns, while thirty durations sum to 999,999,990. The rate must not be
    // zero.
    GST_BUFFER_PTS(buffer) = GstClockTime(m_frames * GST_SECOND / m_fps);
    GST_BUFFER_DURATION(buffer) = GstClockTime(GST_SECOND / m_fps);
    ++m_frames;
    return gst_app_src_push_buffer(GST_APP_SRC(m_src), buffer) == GST_FLOW_OK;
}

bool H264Writer::finish(std::string& error) {
    if (!m_pipeline) {
        error = "cannot make the H.264 writer";
        return false;
    }
    if (m_finished)
        return true;
    // Set before the wait, so write refuses further frames and the stream is ended only once.
    m_finished = true;
    gst_app_src_end_of_stream(GST_APP_SRC(m_src));
    GstBus* bus = gst_element_get_bus(GST_ELEMENT(m_pipeline));
    GstMessage* msg =
        gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (!ok)
        error = "the video was not written";
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    return ok;
}

} // namespace quenor::tools
