// Lifecycle, composition objects, the preview's running state, and the calls
// whose bodies come later.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include <gst/gst.h>

#include <quenor/quenor.h>

#include "capture.h"
#include "config.h"
#include "library.h"
#include "recorder.h"

namespace quenor {

Object::~Object() = default;

void MediaObserver::onStarted(void*, const std::string&) {}
void MediaObserver::onStopped(void*, media_report_reason_t, int) {}
void MediaObserver::onFileChanged(void*, const std::string&) {}
void MediaObserver::onError(void*, media_report_reason_t, int) {}
void MediaObserver::onInfo(void*, media_report_reason_t, int) {}
void MediaObserver::onInfoEx(void*, media_report_reason_t, const std::string&) {}
void MediaObserver::onPaused(void*, const media_info_t&) {}
void MediaObserver::onResumed(void*, const media_info_t&) {}
void MediaObserver::onEventRecordingStarted(void*, media_report_reason_t, const std::string&) {}
void MediaObserver::onEventRecordingCompleted(void*, media_report_reason_t, const std::string&) {}
void MediaObserver::onMotionRecordingStarted(void*, media_report_reason_t, const std::string&) {}
void MediaObserver::onMotionRecordingCompleted(void*, media_report_reason_t, const std::string&) {}
void MediaObserver::queryNewFilePath(void*, recording_mode_t, bool, bool, std::string& path)
{
    path.clear();
}

namespace ui {
void PreviewObserver::onMotionDetected(int, int) {}
void PreviewObserver::onAdasCarCrashWarning(int, CarInfo&) {}
void PreviewObserver::onAdasLane(int, LaneInfo&, unsigned char, unsigned char) {}
void PreviewObserver::onAdasCars(int, int, CarInfo*) {}
void PreviewObserver::onAdasPlates(int, int, PlateInfo*) {}
void PreviewObserver::onAdasSaveData(int, unsigned short, unsigned char, int, int, unsigned short*) {}
} // namespace ui

std::string format(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(size_t(n) + 1);
        std::vsnprintf(&out[0], out.size(), fmt, ap);
        out.resize(size_t(n));
    }
    va_end(ap);
    return out;
}

const char* mediaReportReasonString(int reason)
{
    switch (reason) {
    case kReasonNone: return "no error";
    case kRecordingStoppedByRequest: return "stopped on request";
    case kRecordingCompleted: return "completed";
    case kRecordingStoppedAfterError: return "stopped after an error";
    case kPlayerEndOfFile: return "end of file";
    case kRecordingErrorStorageAccess: return "storage not writable";
    case kRecordingErrorStorageFull: return "storage full";
    case kRecordingErrorMediaDataTimeout: return "media data timeout";
    case kRecordingErrorNoSource: return "no camera";
    case kRecordingErrorEncoder: return "encoder failure";
    case kPlayerErrorSoundOutput: return "no sound output";
    case kPlayerErrorOpen: return "cannot open the file";
    case kPlayerErrorMediaBroken: return "broken media";
    default: return "unknown";
    }
}

namespace detail {

namespace {

// Every object keeps the size and placement the composition calls give it;
// the composed picture that uses them comes with the preview on screen.
class UiObject : public Object {
public:
    int width = 0, height = 0;
};

class ScreenObject : public UiObject {
public:
    std::vector<std::weak_ptr<Object>> windows;
};

class WindowObject : public UiObject {
public:
    explicit WindowObject(std::string n) : name(std::move(n)) {}
    std::string name;
    std::vector<std::weak_ptr<Object>> children;
};

class FixedObject : public UiObject {
public:
    struct Placed {
        std::weak_ptr<Object> object;
        int x, y;
    };
    std::vector<Placed> placed;
};

class PreviewObject : public UiObject {
public:
    PreviewObject(int i, const Parameters& p) : id(i), params(p) {}
    ~PreviewObject() override { stop(); }
    int start()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (running)
            return 0;
        capture = sharedCapture();
        std::string error;
        if (!capture->acquire(error)) {
            capture.reset();
            return -1;
        }
        running = true;
        return 0;
    }
    int stop()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!running)
            return 0;
        capture->release();
        capture.reset();
        running = false;
        return 0;
    }
    int id;
    Parameters params;
    std::shared_ptr<ui::PreviewObserver> observer;
    std::mutex mutex;
    bool running = false;
    std::shared_ptr<Capture> capture;
};

class PlayerObject : public UiObject {
public:
    PlayerObject(int i, const Parameters& p) : id(i), params(p) {}
    int id;
    Parameters params;
};

struct LibraryState {
    std::mutex mutex;
    bool initialized = false;
    Parameters systemParams;
    Parameters cameraParams;
    std::shared_ptr<Capture> capture;
    std::shared_ptr<ScreenObject> screen;
    std::vector<std::weak_ptr<PreviewObject>> previews;
    GMainContext* context = nullptr;
    std::atomic<bool> stopRequested{false};
};

LibraryState& state()
{
    static LibraryState s;
    return s;
}

template <class T> T* as(const ObjectHandle& h)
{
    return dynamic_cast<T*>(h.get());
}

} // namespace

void ensureGstreamer()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

std::shared_ptr<Capture> sharedCapture()
{
    ensureGstreamer();
    LibraryState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.capture)
        s.capture = std::make_shared<Capture>(s.cameraParams, Settings::loadConfigFile());
    return s.capture;
}

} // namespace detail

using namespace detail;

int configCameras(const Parameters& params)
{
    ensureGstreamer();
    LibraryState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.capture && s.capture->capturing())
        return -1;
    Settings p(params);
    int w, h;
    for (const char* key : {"front-capture-resolution", "rear-capture-resolution"})
        if (p.has(key) && !parseResolution(p.text(key), w, h))
            return -1;
    s.cameraParams = params;
    s.capture = std::make_shared<Capture>(params, Settings::loadConfigFile());
    return 0;
}

// ---------------------------------------------------------------------------
// Recorder calls

namespace {
RecorderObject* recorderOf(const ObjectHandle& h)
{
    return dynamic_cast<RecorderObject*>(h.get());
}
} // namespace

ObjectHandle createRecorder(const std::string& folder, const Parameters& params)
{
    ensureGstreamer();
    if (folder.empty())
        return nullptr;
    return std::make_shared<RecorderObject>(folder, params);
}

int destroyRecorder(const ObjectHandle& recorder)
{
    RecorderObject* r = recorderOf(recorder);
    return r ? r->destroy() : -1;
}

int changeRecorderParameters(const ObjectHandle& recorder, const Parameters& params)
{
    RecorderObject* r = recorderOf(recorder);
    return r ? r->changeParameters(params) : -1;
}

int enableRearCameraRecording(const ObjectHandle& recorder, bool enable)
{
    RecorderObject* r = recorderOf(recorder);
    return r ? r->enableRear(enable) : -1;
}

int enableSoundRecording(const ObjectHandle& recorder, bool enable)
{
    RecorderObject* r = recorderOf(recorder);
    return r ? r->enableSound(enable) : -1;
}

int startRecording(const ObjectHandle& recorder, std::shared_ptr<MediaObserver> observer, void*,
                   bool parking, const void* header, int header_size)
{
    RecorderObject* r = recorderOf(recorder);
    return r ? r->start(std::move(observer), parking, header, header_size) : -1;
}

int stopRecording(const ObjectHandle& recorder)
{
    RecorderObject* r = recorderOf(recorder);
    return r ? r->stop() : -1;
}

int isRecorderRecording(const ObjectHandle& recorder)
{
    RecorderObject* r = recorderOf(recorder);
    return r && r->recording() ? 1 : 0;
}

int startEventRecording(const ObjectHandle& recorder, const std::string& path, const void* header,
                        int header_size)
{
    RecorderObject* r = recorderOf(recorder);
    return r ? r->startClip(ClipKind::Event, path, header, header_size) : -1;
}

int stopEventRecording(const ObjectHandle& recorder)
{
    RecorderObject* r = recorderOf(recorder);
    return r ? r->stopClip(ClipKind::Event) : -1;
}

int isEventRecording(const ObjectHandle& recorder)
{
    RecorderObject* r = recorderOf(recorder);
    return r && r->clipRunning(ClipKind::Event) ? 1 : 0;
}

int startMotionRecording(const ObjectHandle& recorder, const std::string& path, const void* header,
                         int header_size)
{
    RecorderObject* r = recorderOf(recorder);
    return r ? r->startClip(ClipKind::Motion, path, header, header_size) : -1;
}

int stopMotionRecording(const ObjectHandle& recorder)
{
    RecorderObject* r = recorderOf(recorder);
    return r ? r->stopClip(ClipKind::Motion) : -1;
}

int isMotionRecording(const ObjectHandle& recorder)
{
    RecorderObject* r = recorderOf(recorder);
    return r && r->clipRunning(ClipKind::Motion) ? 1 : 0;
}

int getCurrentRecordingFilePath(const ObjectHandle& recorder, std::string& path)
{
    RecorderObject* r = recorderOf(recorder);
    if (!r) {
        path.clear();
        return -1;
    }
    return r->currentPath(path);
}

int setRecordingText(const ObjectHandle& recorder, text_track_id_t track, const std::string& text,
                     int64_t timestamp_usec)
{
    RecorderObject* r = recorderOf(recorder);
    return r ? r->setText(track, text, timestamp_usec) : -1;
}

int addRecordingVideoStreamData(const ObjectHandle& recorder, const void* data, int size,
                                int64_t timestamp_usec)
{
    RecorderObject* r = recorderOf(recorder);
    return r ? r->addData(data, size, timestamp_usec) : -1;
}

namespace ui {

// ---------------------------------------------------------------------------
// Lifecycle

int initialize(const Parameters& params)
{
    ensureGstreamer();
    LibraryState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.initialized)
        return 0;
    s.systemParams = params;
    if (!s.context)
        s.context = g_main_context_new();
    s.stopRequested = false;
    s.initialized = true;
    return 0;
}

int run()
{
    LibraryState& s = state();
    GMainContext* context;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.initialized)
            return -1;
        context = g_main_context_ref(s.context);
    }
    g_main_context_push_thread_default(context);
    while (!s.stopRequested.load())
        g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return 0;
}

int stop()
{
    LibraryState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialized)
        return -1;
    s.stopRequested = true;
    g_main_context_wakeup(s.context);
    return 0;
}

int cleanup()
{
    LibraryState& s = state();
    std::vector<std::shared_ptr<PreviewObject>> previews;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto& w : s.previews)
            if (auto p = w.lock())
                previews.push_back(p);
        s.previews.clear();
    }
    for (auto& p : previews)
        p->stop();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialized)
        return -1;
    s.initialized = false;
    s.stopRequested = true;
    if (s.context)
        g_main_context_wakeup(s.context);
    s.screen.reset();
    return 0;
}

// ---------------------------------------------------------------------------
// Composition

ObjectHandle getDefaultScreen()
{
    LibraryState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.screen) {
        s.screen = std::make_shared<ScreenObject>();
        s.screen->width = 480;
        s.screen->height = 320;
    }
    return s.screen;
}

ObjectHandle createWindow(const std::string& name)
{
    return std::make_shared<WindowObject>(name);
}

ObjectHandle createFixed()
{
    return std::make_shared<FixedObject>();
}

int containerAdd(const ObjectHandle& container, const ObjectHandle& child)
{
    auto* w = as<WindowObject>(container);
    if (!w || !child || child == container)
        return -1;
    w->children.push_back(child);
    return 0;
}

int screenAdd(const ObjectHandle& screen, const ObjectHandle& window)
{
    auto* sc = as<ScreenObject>(screen);
    if (!sc || !as<WindowObject>(window))
        return -1;
    sc->windows.push_back(window);
    return 0;
}

int fixedPut(const ObjectHandle& fixed, const ObjectHandle& object, int x, int y)
{
    auto* f = as<FixedObject>(fixed);
    if (!f || !as<UiObject>(object) || object == fixed)
        return -1;
    for (auto& p : f->placed)
        if (p.object.lock() == object) {
            p.x = x;
            p.y = y;
            return 0;
        }
    f->placed.push_back({object, x, y});
    return 0;
}

int fixedRemove(const ObjectHandle& fixed, const ObjectHandle& object)
{
    auto* f = as<FixedObject>(fixed);
    if (!f || !object)
        return -1;
    for (auto it = f->placed.begin(); it != f->placed.end(); ++it)
        if (it->object.lock() == object) {
            f->placed.erase(it);
            return 0;
        }
    return -1;
}

int setSize(const ObjectHandle& object, int width, int height)
{
    auto* o = as<UiObject>(object);
    if (!o || width <= 0 || height <= 0)
        return -1;
    o->width = width;
    o->height = height;
    return 0;
}

// ---------------------------------------------------------------------------
// Preview

ObjectHandle createPreview(int id, const Parameters& params)
{
    ensureGstreamer();
    auto p = std::make_shared<PreviewObject>(id, params);
    LibraryState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.previews.push_back(p);
    return p;
}

int destroyPreview(const ObjectHandle& preview)
{
    auto* p = as<PreviewObject>(preview);
    return p ? p->stop() : -1;
}

int setPreviewObserver(const ObjectHandle& preview, std::shared_ptr<PreviewObserver> observer)
{
    auto* p = as<PreviewObject>(preview);
    if (!p)
        return -1;
    std::lock_guard<std::mutex> lock(p->mutex);
    p->observer = std::move(observer);
    return 0;
}

int previewStart(const ObjectHandle& preview)
{
    auto* p = as<PreviewObject>(preview);
    return p ? p->start() : -1;
}

int previewStop(const ObjectHandle& preview)
{
    auto* p = as<PreviewObject>(preview);
    return p ? p->stop() : -1;
}

int previewIsRunning(const ObjectHandle& preview)
{
    auto* p = as<PreviewObject>(preview);
    if (!p)
        return 0;
    std::lock_guard<std::mutex> lock(p->mutex);
    return p->running ? 1 : 0;
}

// Not implemented yet: the preview layout, motion detection and driver
// assistance come with the preview on screen. Each returns -1.
int previewSwapSurfaces(const ObjectHandle&, int, int) { return -1; }
int previewShowCameraStream(const ObjectHandle&, int, bool) { return -1; }
int previewSetPIPSize(const ObjectHandle&, int, int) { return -1; }
int previewAlignPIPSurface(const ObjectHandle&, int, int) { return -1; }
int previewShowPIPSurface(const ObjectHandle&, bool) { return -1; }
int previewGetCameraFD(const ObjectHandle&, int) { return -1; }
int previewEnableMotionDetect(const ObjectHandle&, bool) { return -1; }
int previewEnableMotionDetect(const ObjectHandle&, int, bool) { return -1; }
int previewAddMotionDetectROIRegion(const ObjectHandle&, int, int, int, int, int, bool) { return -1; }
int previewRemoveMotionDetectROIRegion(const ObjectHandle&, int) { return -1; }
int previewSetMotionDetectSensitivityLevel(const ObjectHandle&, int) { return -1; }
int previewSetMotionDetectThreshold(const ObjectHandle&, int) { return -1; }
int previewSetMotionDetectStateSize(const ObjectHandle&, int) { return -1; }
int previewSetMotionDetectWindowScale(const ObjectHandle&, float) { return -1; }
int previewSetMotionDetectWindowThreshold(const ObjectHandle&, float) { return -1; }
int previewSetMotionDetectShadowFactor(const ObjectHandle&, float) { return -1; }
int previewSetMotionDetectWeightFactor(const ObjectHandle&, float) { return -1; }
int previewSetMotionDetectWeightThreshold(const ObjectHandle&, float) { return -1; }
int previewGetMotionDetectSensitivityLevel(const ObjectHandle&, int, int&) { return -1; }
int previewGetMotionDetectThreshold(const ObjectHandle&, int, int&) { return -1; }
int previewGetMotionDetectStateSize(const ObjectHandle&, int, int&) { return -1; }
int previewGetMotionDetectWindowScale(const ObjectHandle&, int, float&) { return -1; }
int previewGetMotionDetectWindowThreshold(const ObjectHandle&, int, float&) { return -1; }
int previewGetMotionDetectShadowFactor(const ObjectHandle&, int, float&) { return -1; }
int previewGetMotionDetectWeightFactor(const ObjectHandle&, int, float&) { return -1; }
int previewGetMotionDetectWeightThreshold(const ObjectHandle&, int, float&) { return -1; }
int previewSetAdasVanishLine(const ObjectHandle&, short, char, int, int, const short*) { return -1; }
int previewSetAdasFrameRate(const ObjectHandle&, int, int) { return -1; }
int previewSetAdasCarCount(const ObjectHandle&, int) { return -1; }
int previewSetAdasPlateCount(const ObjectHandle&, int) { return -1; }
int previewSetAdasFrameCpuCostLevel(const ObjectHandle&, int) { return -1; }
int previewSetAdasFrameMode(const ObjectHandle&, int) { return -1; }
int previewEnableADAS(const ObjectHandle&, bool) { return -1; }
int previewEnableADASWithParameters(const ObjectHandle&, const Parameters&) { return -1; }
int previewAdasSetGpsSpeed(const ObjectHandle&, float) { return -1; }
int previewAdasSetGsensorSpeed(const ObjectHandle&, int, float, float) { return -1; }

// ---------------------------------------------------------------------------
// Player. Not implemented yet: the object exists and keeps its size and
// placement; playing returns -1 and the queries report nothing playing.

ObjectHandle createPlayer(int id, const Parameters& params)
{
    return std::make_shared<PlayerObject>(id, params);
}

int destroyPlayer(const ObjectHandle& player)
{
    return as<PlayerObject>(player) ? 0 : -1;
}

int playerStart(const ObjectHandle&, const char*, std::shared_ptr<MediaObserver>, void*) { return -1; }
int playerStop(const ObjectHandle&) { return -1; }
int playerPause(const ObjectHandle&) { return -1; }
int playerResume(const ObjectHandle&) { return -1; }
int playerIsPlaying(const ObjectHandle&) { return 0; }
int playerIsPaused(const ObjectHandle&) { return 0; }
int playerSetPIPSize(const ObjectHandle&, int, int) { return -1; }
int playerAlignPIPSurface(const ObjectHandle&, int, int) { return -1; }
int playerShowPIPSurface(const ObjectHandle&, bool) { return -1; }
int playerSwapVideoSurfaces(const ObjectHandle&, int, int) { return -1; }
int playerGetVideoTracks(const ObjectHandle&, std::vector<video_track_t>& tracks)
{
    tracks.clear();
    return -1;
}

} // namespace ui
} // namespace quenor
