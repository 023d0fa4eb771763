/*
 * Plays the sound of a recording through a GStreamer pipeline, at a given position, rate and
 * volume. open builds the pipeline, waits until it is paused and only then stores it in `d`; until
 * that has worked, the other methods do nothing or report failure. play pauses, seeks and starts
 * again in that order. The mutex inside Impl keeps calls on one pipeline apart, while open and
 * close replace Impl itself and must not overlap other calls.
 */
#include <quenor/reader.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include <gst/gst.h>

namespace quenor::files {

namespace {

// Pictures are decoded by the caller; this pipeline carries only the sound,
// with the tempo changed and the pitch kept at other rates.
const char kPipeline[] = "filesrc name=src ! avidemux name=demux demux.audio_0 ! queue ! audioconvert ! "
                         "audioresample ! scaletempo ! audioconvert ! volume name=volume ! ";

// State changes may finish on another thread, so this waits up to three seconds. A failure and a
// timeout both give false; `error` may be null.
bool waitForState(GstElement* pipeline, std::string* error) {
    const GstStateChangeReturn r = gst_element_get_state(pipeline, nullptr, nullptr, 3 * GST_SECOND);
    if (r == GST_STATE_CHANGE_SUCCESS || r == GST_STATE_CHANGE_NO_PREROLL)
        return true;
    if (error)
        *error = "the sound does not play";
    return false;
}

} // namespace

struct SoundPlayer::Impl {
    GstElement* pipeline = nullptr;
    mutable std::mutex mutex;
    ~Impl() {
        if (pipeline) {
            // GStreamer requires an element to be in the NULL state before its last reference
            // goes.
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }
};

SoundPlayer::SoundPlayer() = default;
SoundPlayer::~SoundPlayer() = default;

bool SoundPlayer::open(const std::string& path, const std::string& sink, std::string& error) {
    // The old pipeline goes first, so after a failed open nothing is left to play.
    close();
    gst_init(nullptr, nullptr);
    // Only element names are taken from `sink`: a description could link
    // whatever it names.
    std::string sinkName = sink.empty() ? "autoaudiosink" : sink;
    // Spaces, '!' and '=' are refused, so the text cannot add elements or properties: alsasink
    // passes, "alsasink ! x" does not.
    if (!std::all_of(sinkName.begin(), sinkName.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        })) {
        error = "not a sound output: " + sinkName;
        return false;
    }
    GError* err = nullptr;
    const std::string description = std::string(kPipeline) + sinkName + " name=sink";
    GstElement* p = gst_parse_launch(description.c_str(), &err);
    // The parser can return an error and a partial pipeline together, so both are released.
    if (err) {
        error = err->message;
        g_error_free(err);
        if (p)
            gst_object_unref(p);
        return false;
    }
    // From here Impl owns the pipeline, and an early return frees it.
    auto impl = std::make_unique<Impl>();
    impl->pipeline = p;
    GstElement* src = gst_bin_get_by_name(GST_BIN(p), "src");
    // Set as a property, the path needs no quoting for the pipeline syntax.
    g_object_set(src, "location", path.c_str(), nullptr);
    gst_object_unref(src);
    // The sound runs on the clock also into a sink that would not wait for it.
    GstElement* out = gst_bin_get_by_name(GST_BIN(p), "sink");
    // Setting a property the element lacks would raise a GLib warning, so it is looked up first.
    if (out && g_object_class_find_property(G_OBJECT_GET_CLASS(out), "sync"))
        g_object_set(out, "sync", TRUE, nullptr);
    if (out)
        gst_object_unref(out);
    gst_element_set_state(p, GST_STATE_PAUSED);
    if (!waitForState(p, &error))
        return false;
    d = std::move(impl);
    return true;
}

void SoundPlayer::close() {
    d.reset();
}

bool SoundPlayer::play(double timeSecs, double rate) {
    if (!d)
        return false;
    std::lock_guard<std::mutex> lock(d->mutex);
    gst_element_set_state(d->pipeline, GST_STATE_PAUSED);
    if (!waitForState(d->pipeline, nullptr))
        return false;
    rate = std::clamp(rate, 0.25, 4.0);
    // The flush drops sound already queued, so the new position is heard at once. Times are in
    // nanoseconds: 1.5 s is 1500000000, and negative times become 0.
    gst_element_seek(d->pipeline, rate, GST_FORMAT_TIME,
                     GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                     GstClockTime(std::max(0.0, timeSecs) * GST_SECOND), GST_SEEK_TYPE_NONE,
                     GST_CLOCK_TIME_NONE);
    // A flushing seek makes the pipeline fill again, so this lets it settle before playing.
    waitForState(d->pipeline, nullptr);
    // A start still under way also counts as success.
    return gst_element_set_state(d->pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void SoundPlayer::pause() {
    if (!d)
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    gst_element_set_state(d->pipeline, GST_STATE_PAUSED);
}

void SoundPlayer::setVolume(double volume) {
    if (!d)
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    // The lookup returns a new reference, which must be given back.
    GstElement* v = gst_bin_get_by_name(GST_BIN(d->pipeline), "volume");
    g_object_set(v, "volume", std::clamp(volume, 0.0, 1.0), nullptr);
    gst_object_unref(v);
}

// Gives -1 both when nothing is open and when the pipeline cannot tell its position.
double SoundPlayer::positionSecs() const {
    if (!d)
        return -1;
    std::lock_guard<std::mutex> lock(d->mutex);
    gint64 pos = 0;
    if (!gst_element_query_position(d->pipeline, GST_FORMAT_TIME, &pos))
        return -1;
    return double(pos) / GST_SECOND;
}

} // namespace quenor::files
