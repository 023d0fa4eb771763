// Lifecycle, composition objects, the preview's running state, and the calls
// whose bodies come later.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include <gst/gst.h>

#include <quenor/quenor.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <functional>

#include "adas.h"
#include "adaspace.h"
#include "adasworker.h"
#include "boardroot.h"
#include "capture.h"
#include "config.h"
#include "library.h"
#include "motion.h"
#include "player.h"
#include "recorder.h"
#include "videolayer.h"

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
    // The default leaves no stale path from an earlier call in the caller's string.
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

// Formats in two passes: the first vsnprintf has no buffer and measures, the second writes. The
// first pass works on a copy because a va_list that was walked once cannot be used again. A format
// error or an empty result gives an empty string.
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
        // One byte more than the text, for the null vsnprintf adds: for "abc" n is 3, the buffer
        // is 4 bytes, and the next resize takes the null off again.
        out.resize(size_t(n) + 1);
        std::vsnprintf(&out[0], out.size(), fmt, ap);
        out.resize(size_t(n));
    }
    va_end(ap);
    return out;
}

// The results are string literals: valid for the life of the process and not to be freed. A number
// without a case gives "unknown", so the result is not null.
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
    case kRecordingInfoFramesDropped: return "frames dropped";
    case kRecordingInfoStopDrain: return "encoders drained";
    case kRecordingInfoCameraSilent: return "camera silent";
    case kRecordingInfoRepair: return "file repair";
    default: return "unknown";
    }
}

namespace detail {

namespace {

// The board's speaker level (0 to 5, set by whoever drives the speaker) as a
// playback volume, when the configuration names the file that holds it
// ("speaker-volume-file"); without one, or with a level that cannot be read,
// the sound plays as recorded.
double speakerVolume(const Settings& config)
{
    const std::string file = config.text("speaker-volume-file");
    if (file.empty())
        return 1.0;
    FILE* f = std::fopen(resolvePath(file).c_str(), "r");
    if (!f)
        return 1.0;
    int level = -1;
    const bool read = std::fscanf(f, "%d", &level) == 1;
    std::fclose(f);
    // A level outside 0 to 5 counts as unreadable: 7 gives 1.0, not 1.4.
    if (!read || level < 0 || level > 5)
        return 1.0;
    // Level 0 is silent, 3 plays at 0.6 and 5 at full volume.
    return level / 5.0;
}

// Every object keeps the size and placement the composition calls give it;
// the preview and the player show their pictures there.
class UiObject : public Object {
public:
    int width = 0, height = 0;
    int x = 0, y = 0;
    // Set by fixedRemove() and cleared by fixedPut(); placementChanged() turns it into the
    // surface's onScreen flag.
    bool removed = false;
    // The preview and the player answer true. For the other kinds placementChanged() does nothing,
    // as initSurface() registers no layout for them.
    virtual bool hasSurface() const { return false; }
    void placementChanged()
    {
        if (!hasSurface())
            return;
        VideoLayer::instance().modify(this, [this](SurfaceLayout& l) {
            // A width or height still at 0 means that no size was given yet; the screen's full
            // extent is used in its place.
            l.surface = {x, y, width > 0 ? width : kScreenWidth, height > 0 ? height : kScreenHeight};
            l.onScreen = !removed;
            return true;
        });
    }
};

class ScreenObject : public UiObject {
public:
    // Weak: being on the screen does not keep a window alive, so whoever created it has to hold
    // its handle.
    std::vector<std::weak_ptr<Object>> windows;
};

class WindowObject : public UiObject {
public:
    explicit WindowObject(std::string n) : name(std::move(n)) {}
    std::string name;
    // Weak for the same reason as the screen's windows; the container does not own its children.
    std::vector<std::weak_ptr<Object>> children;
};

class FixedObject : public UiObject {
public:
    // The object is held weakly. Searches compare lock() with a handle that is not null, so an
    // entry whose object is gone matches nothing.
    struct Placed {
        std::weak_ptr<Object> object;
        int x, y;
    };
    std::vector<Placed> placed;
};

// Accepts quarter turns and takes the rest as 0: "90" gives 90, while "45", "-90" and text that is
// no number give 0.
int rotationOf(const Parameters& params)
{
    auto it = params.find("rotation");
    if (it == params.end())
        return 0;
    int r = std::atoi(it->second.c_str());
    return (r == 90 || r == 180 || r == 270) ? r : 0;
}

// The object's address is the key of its layout in VideoLayer. The constructors of the preview and
// the player register it here, and their destructors call forget() with the same address, so that
// a later object at that address does not meet an old layout.
void initSurface(const void* owner, const Parameters& params)
{
    SurfaceLayout l;
    l.rotation = rotationOf(params);
    VideoLayer::instance().setLayout(owner, l);
}

struct MotionRegion {
    // Taken from nextRegion, which counts up and is not set back when regions are removed, so an
    // old id does not come to mean another region.
    int id = 0;
    int camera = 0;
    Rect rect; // camera pixels, clipped
    bool enabled = true;
};

// Pictures are reduced to this width for motion detection and the height follows their shape:
// 1920x1080 becomes 160x90.
constexpr int kMotionWidth = 160;

// Connects one preview with both cameras. start() hooks onPicture() to the camera sources, and
// from there pictures go to the video layer, the motion detector and the ADAS worker. `mutex`
// guards the running state, `detectMutex` what the capture threads read for detection. start()
// takes `detectMutex` while it holds `mutex`, so code that holds `detectMutex` must not take
// `mutex`.
class PreviewObject : public UiObject {
public:
    PreviewObject(int i, const Parameters& p) : id(i), params(p)
    {
        initSurface(this, params);
        Settings s(params);
        const int fps = int(s.integer("motion-detect-fps", 6));
        // A rate outside 1 to 30 is replaced, not clamped: 0 and 40 both give 6.
        motionFps = (fps >= 1 && fps <= 30) ? fps : 6;
        for (auto& d : detector)
            d.setFps(motionFps);
        const bool on = s.flag("enable-motion-detect", false);
        motionOn[0] = motionOn[1] = on;
    }
    ~PreviewObject() override
    {
        // The sinks hold `this`, so they have to come off the sources before any member is
        // destroyed. forget() comes second because stop() still blanks the layout.
        stop();
        VideoLayer::instance().forget(this);
    }
    bool hasSurface() const override { return true; }

    // Acquires the shared capture, adds a sink for each camera that has a source, and opens the
    // device files. A call while running changes nothing and returns 0. When the cameras cannot be
    // acquired the capture is let go and -1 returned, with `running` still false.
    int start()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (running)
            return 0;
        // sharedCapture() takes the library's mutex while this object's `mutex` is held. That
        // fixes the lock order: start() and stop() must not be called with the library's mutex
        // held.
        capture = sharedCapture();
        std::string error;
        if (!capture->acquire(error)) {
            capture.reset();
            return -1;
        }
        for (int cam = 0; cam < 2; ++cam) {
            Source* src = capture->source(cam == 0 ? StreamKind::Front : StreamKind::Rear);
            // Set before the sink is added, because onPicture() reads it without a lock and can
            // run as soon as the sink is in place.
            format[cam] = capture->format(cam == 0 ? StreamKind::Front : StreamKind::Rear);
            // An id of 0 stands for no sink, and stop() then removes nothing. A camera without a
            // source does not make the start fail.
            sinkIds[cam] = src ? src->addSink([this, cam](GstBuffer* b, int64_t t) { onPicture(cam, b, t); }) : 0;
        }
        Settings config = Settings::loadConfigFile();
        for (int cam = 0; cam < 2; ++cam) {
            std::string dev = config.text(cam == 0 ? "front-device" : "rear-device");
            // A descriptor of the preview's own, which cameraFd() falls back on when the source
            // has none. A failed open leaves -1 and the preview starts all the same.
            if (!dev.empty())
                deviceFds[cam] = ::open(resolvePath(dev).c_str(), O_RDONLY | O_CLOEXEC);
        }
        {
            std::lock_guard<std::mutex> d(detectMutex);
            for (auto& det : detector)
                det.reset();
            // The flag goes to the worker with the next picture offered. With ADAS off it stays
            // false, and withAdas() sets it at the moment ADAS is switched on.
            adasRestart = adas.enabled;
            adasPace.reset();
        }
        running = true;
        return 0;
    }
    // Undoes start() in an order that matters: sinks first, then descriptors and capture, then the
    // picture. It returns 0 when nothing runs, so the destructor, destroyPreview() and cleanup()
    // can call it without asking first.
    int stop()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!running)
            return 0;
        for (int cam = 0; cam < 2; ++cam) {
            Source* src = capture->source(cam == 0 ? StreamKind::Front : StreamKind::Rear);
            if (src && sinkIds[cam])
                src->removeSink(sinkIds[cam]);
            sinkIds[cam] = 0;
            if (deviceFds[cam] >= 0)
                ::close(deviceFds[cam]);
            deviceFds[cam] = -1;
        }
        // Pairs with the acquire() in start(). The sources were reached through `capture`, so it
        // is released after their sinks are removed.
        capture->release();
        capture.reset();
        running = false;
        // Blanked after the sinks are off; done earlier, a picture still coming in could fill the
        // layer again.
        VideoLayer::instance().blank(this);
        return 0;
    }

    int cameraFd(int camera)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!running || camera < 0 || camera > 1)
            return -1;
        Source* src = capture->source(camera == 0 ? StreamKind::Front : StreamKind::Rear);
        if (!src || !src->running())
            return -1;
        // The source's own descriptor goes first. The fallback belongs to this object and stop()
        // closes it, so the caller must neither close it nor use it after the preview has stopped.
        int fd = src->deviceFd();
        return fd >= 0 ? fd : deviceFds[camera];
    }

    // The picture size regions are clipped to: the running cameras', else
    // what the cameras are set up for.
    CameraFormat cameraFormat(int camera)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (running)
            return format[camera];
        // Makes the capture when there is none yet, so that regions can be added before the first
        // start().
        return sharedCapture()->format(camera == 0 ? StreamKind::Front : StreamKind::Rear);
    }

    // On the capture thread of `cam`.
    void onPicture(int cam, GstBuffer* buffer, int64_t t)
    {
        // What the picture is needed for is settled before the buffer is mapped, so that a picture
        // nothing asks for costs no mapping.
        const bool layer = VideoLayer::instance().wanted();
        bool motion, adasDue;
        {
            std::lock_guard<std::mutex> d(detectMutex);
            motion = motionOn[cam] && detector[cam].due(t);
            // ADAS looks at camera 0, the front one. The pace is asked last, so rear pictures and
            // those that come while ADAS is off do not count in it.
            adasDue = cam == 0 && adas.enabled && adasPace.due(t, adas);
        }
        if (!layer && !motion && !adasDue)
            return;
        const CameraFormat& f = format[cam];
        // One mapping serves the layer, motion detection and ADAS, and it ends with this scope. A
        // picture that cannot be mapped is dropped for all three.
        MappedYuv picture(buffer, f.width, f.height);
        if (!picture.ok())
            return;
        if (layer)
            VideoLayer::instance().picture(this, cam, picture.view(), t);
        if (motion)
            detectMotion(cam, picture.view(), t);
        if (adasDue)
            detectAdas(picture.view(), t);
    }

    // Makes a small grey copy of the picture, scales the camera's regions to it and feeds both to
    // the camera's detector. Grey conversion runs outside `detectMutex`, so that setters and the
    // other camera do not wait for it.
    void detectMotion(int cam, const YuvView& picture, int64_t t)
    {
        const int w = kMotionWidth;
        // Multiplied in 64 bits, and at least one row: a very wide, low picture would otherwise
        // round down to a height of 0.
        const int h = std::max(1, int(int64_t(picture.height) * w / std::max(1, picture.width)));
        // Kept between pictures to save an allocation for each one, and one per thread so that
        // capture threads do not write into each other's buffer.
        thread_local std::vector<uint8_t> grey;
        greyPicture(picture, w, h, grey);
        int value;
        std::shared_ptr<ui::PreviewObserver> obs;
        {
            std::lock_guard<std::mutex> d(detectMutex);
            std::vector<Rect> watched;
            bool any = false;
            for (const auto& r : regions) {
                if (r.camera != cam)
                    continue;
                // Tells a camera without regions, for which feed() gets an empty list, from one
                // whose regions are all disabled, for which the detector is not fed at all.
                any = true;
                if (!r.enabled)
                    continue;
                Rect a{int(int64_t(r.rect.x) * w / picture.width), int(int64_t(r.rect.y) * h / picture.height), 0, 0};
                // Both edges are scaled and then subtracted, so that regions that touch in the
                // camera picture still touch here. In a picture 1920 wide, x 100 with width 100
                // has its edges at 8 and 16, which gives a width of 8. A region too small to cover
                // a pixel keeps one.
                a.w = std::max(1, int(int64_t(r.rect.x + r.rect.w) * w / picture.width) - a.x);
                a.h = std::max(1, int(int64_t(r.rect.y + r.rect.h) * h / picture.height) - a.y);
                watched.push_back(a);
            }
            if (any && watched.empty())
                return; // every region of this camera is disabled
            value = detector[cam].feed(grey.data(), w, h, t, tuning[cam], watched);
            obs = observer;
        }
        // Called after `detectMutex` is released: the mutex is not recursive, and an observer that
        // changes a motion setting from here would otherwise block itself.
        if (value > 0 && obs)
            obs->onMotionDetected(cam, value);
    }

    // On the capture thread: hands the picture to the detector's thread,
    // which skips it when still busy.
    void detectAdas(const YuvView& picture, int64_t t)
    {
        ui::AdasSettings settings;
        bool restart;
        {
            // ADAS may have been switched off since onPicture() let go of this lock, so `enabled`
            // is looked at again. The settings are copied so that offer() gets one consistent set
            // without holding the lock.
            std::lock_guard<std::mutex> d(detectMutex);
            if (!adas.enabled)
                return;
            settings = adas;
            restart = adasRestart;
            // Read and cleared under the same lock, so that one request for a restart goes along
            // with one picture.
            adasRestart = false;
        }
        adasWorker.offer(t, picture, settings, restart);
    }

    // On the detector's thread.
    void deliverAdas(std::vector<AdasReport>& reports, const ui::AdasSettings& kept)
    {
        std::shared_ptr<ui::PreviewObserver> obs;
        {
            std::lock_guard<std::mutex> d(detectMutex);
            // Reports still on their way when ADAS was switched off end here and do not reach the
            // observer.
            if (!adas.enabled)
                return;
            obs = observer;
        }
        if (!obs)
            return;
        // Outside the lock, as in detectMotion(), so the observer may call the ADAS setters from
        // its callbacks.
        for (AdasReport& r : reports)
            deliver(*obs, r, kept);
    }

    // Turns one report into its callback. The observer gets copies, as its parameters are not
    // const and it may write into them. The limits come from `kept`, the settings the worker hands
    // over with the reports, and not from the current ones.
    static void deliver(ui::PreviewObserver& obs, AdasReport& r, const ui::AdasSettings& kept)
    {
        switch (r.kind) {
        case AdasReport::Cars: {
            std::vector<ui::CarInfo> cars = r.cars;
            // With a car_count of 2 and five cars in the report, the first two are passed on. With
            // 0 the callback still comes, with n = 0.
            if (int(cars.size()) > kept.car_count)
                cars.resize(size_t(kept.car_count));
            const int n = int(cars.size());
            cars.resize(std::max<size_t>(1, cars.size())); // the first entry is always there to read
            obs.onAdasCars(0, n, cars.data());
            break;
        }
        case AdasReport::Crash: {
            ui::CarInfo car = r.cars.empty() ? ui::CarInfo() : r.cars[0];
            obs.onAdasCarCrashWarning(0, car);
            break;
        }
        case AdasReport::Lane: {
            ui::LaneInfo lane = r.lane;
            obs.onAdasLane(0, lane, r.ltWarn, r.rtWarn);
            break;
        }
        case AdasReport::Plates: {
            // Other than for cars, a count of 0 means no callback at all. With a count above 0, a
            // report without plates is still told, with n = 0.
            if (kept.plate_count <= 0)
                break;
            std::vector<ui::PlateInfo> plates = r.plates;
            if (int(plates.size()) > kept.plate_count)
                plates.resize(size_t(kept.plate_count));
            const int n = int(plates.size());
            plates.resize(std::max<size_t>(1, plates.size()));
            obs.onAdasPlates(0, n, plates.data());
            break;
        }
        case AdasReport::Calibration: {
            std::vector<unsigned short> data;
            int w = 0, h = 0;
            if (r.tableGiven) {
                data = r.data;
                w = r.width;
                h = r.height;
            } else {
                // A report without a table of its own passes back the one in the settings, with
                // its size. The entries become unsigned on the way: one given as -1 arrives as
                // 65535.
                data.assign(kept.table.begin(), kept.table.end());
                w = kept.table_width;
                h = kept.table_height;
            }
            // Keeps one entry in an empty table, so that the observer gets a pointer it can read.
            data.resize(std::max<size_t>(1, data.size()));
            obs.onAdasSaveData(0, r.vanishline, r.vanishlineOk, w, h, data.data());
            break;
        }
        }
    }

    int id;
    Parameters params;
    std::mutex mutex; // running state and devices
    bool running = false;
    std::shared_ptr<Capture> capture;
    CameraFormat format[2];
    int sinkIds[2] = {0, 0};
    // -1 means not open; stop() closes and resets those that are not negative.
    int deviceFds[2] = {-1, -1};

    // Detection state, read on the capture threads.
    std::mutex detectMutex;
    // Callbacks run on a copy of this pointer taken under `detectMutex`, so an observer that is
    // replaced meanwhile lives until its call returns.
    std::shared_ptr<ui::PreviewObserver> observer;
    int motionFps = 6;
    bool motionOn[2] = {false, false};
    MotionTuning tuning[2];
    MotionDetector detector[2];
    // In camera pixels; detectMotion() scales them anew for each picture, so they do not depend on
    // kMotionWidth.
    std::vector<MotionRegion> regions;
    int nextRegion = 0;
    ui::AdasSettings adas;
    bool adasRestart = false;
    AdasPace adasPace; // under detectMutex
    // Last member: its thread stops before the rest goes.
    AdasWorker adasWorker{[this](std::vector<AdasReport>& r, const ui::AdasSettings& s) { deliverAdas(r, s); }};
};

// Holds at most one Playback. start() and stop() replace or destroy it under `mutex`, so the
// player calls further down keep the same mutex for as long as they use `playback`.
class PlayerObject : public UiObject {
public:
    PlayerObject(int i, const Parameters& p) : id(i), params(p) { initSurface(this, params); }
    ~PlayerObject() override
    {
        stop();
        VideoLayer::instance().forget(this);
    }
    bool hasSurface() const override { return true; }

    // An empty path is refused before anything changes. Past that check the running playback is
    // ended first, so a file that cannot be probed or started leaves the player with nothing
    // loaded.
    int start(const char* path, std::shared_ptr<MediaObserver> observer)
    {
        if (!path || !*path)
            return -1;
        std::lock_guard<std::mutex> lock(mutex);
        if (playback) {
            playback->stop(true);
            playback.reset();
        }
        const std::string file = resolvePath(path);
        MediaProbe probe;
        if (!probeMedia(file, probe))
            return -1;
        const int tracks = int(probe.tracks.size());
        // The layout outlives a playback, so the tracks chosen for one file have to be fitted to
        // the next. For a file with one track, a main of 1 goes back to 0 and a pip of 1 becomes
        // -1, which stands for none.
        VideoLayer::instance().modify(this, [tracks](SurfaceLayout& l) {
            if (l.main >= tracks)
                l.main = 0;
            if (l.pip >= tracks)
                l.pip = -1;
            return true;
        });
        auto p = std::make_unique<Playback>(this, path, file, probe, std::move(observer), this);
        const Settings config = Settings::loadConfigFile();
        // `playback` is set after a start that worked; one that failed is destroyed here with `p`.
        if (!p->start(config.text("audio-output", "autoaudiosink"), speakerVolume(config)))
            return -1;
        playback = std::move(p);
        return 0;
    }
    int stop()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!playback)
            return -1;
        // Read before stop(), which ends both states. A playback that had already finished by
        // itself is cleaned up as well, but the answer is then -1.
        const bool active = playback->playing() || playback->paused();
        playback->stop(true);
        playback.reset();
        return active ? 0 : -1;
    }
    int trackCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return playback ? int(playback->probe().tracks.size()) : -1;
    }

    int id;
    Parameters params;
    std::mutex mutex;
    std::unique_ptr<Playback> playback;
};

// What the free functions share, guarded by `mutex`. stopRequested is atomic because run() reads
// it on each turn of its loop without the lock.
struct LibraryState {
    std::mutex mutex;
    bool initialized = false;
    Parameters systemParams;
    Parameters cameraParams;
    std::shared_ptr<Capture> capture;
    std::shared_ptr<ScreenObject> screen;
    // Weak, so that cleanup() can stop the previews still in use without this list keeping any of
    // them alive.
    std::vector<std::weak_ptr<PreviewObject>> previews;
    // Created by the first initialize() and kept through cleanup(), so a run() that is just ending
    // and a later initialize() can rely on the same context.
    GMainContext* context = nullptr;
    std::atomic<bool> stopRequested{false};
};

LibraryState& state()
{
    static LibraryState s;
    return s;
}

// Null both for an empty handle and for an object of another kind, so callers need one test. The
// pointer is borrowed: it holds as long as the caller's handle does.
template <class T> T* as(const ObjectHandle& h)
{
    return dynamic_cast<T*>(h.get());
}

} // namespace

void ensureGstreamer()
{
    static std::once_flag once;
    // A second thread that comes here during gst_init() waits until it is done, so after this call
    // GStreamer is ready whichever thread was first.
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// Hands out the one capture that previews and recorders share, made on first need from the last
// accepted camera parameters. It takes the library's mutex, so it must not be called with that
// mutex held. Holders of an earlier capture keep it when configCameras() puts a new one in place.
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

// Refused while the current capture is running. The resolutions are checked before anything is
// stored, so a bad one leaves the former parameters and capture in force. A key that is missing is
// accepted.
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
// Null for an empty handle or one of another kind. The calls below then answer -1, and the three
// that ask whether something is recording answer 0.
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
    // Passes the function and not a capture, so that the recorder gets the capture current at the
    // time it asks, also after configCameras() replaced it.
    return std::make_shared<RecorderObject>(folder, params, sharedCapture);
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

int recorderCardInserted(const ObjectHandle& recorder)
{
    RecorderObject* r = recorderOf(recorder);
    return r ? r->cardInserted() : -1;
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
        // Cleared so that a path left from an earlier call is not taken for the current file.
        path.clear();
        return -1;
    }
    return r->currentPath(path);
}

int getRecordingDropCounts(const ObjectHandle& recorder, recording_drop_counts_t& counts)
{
    RecorderObject* r = recorderOf(recorder);
    return r ? r->dropCounts(counts) : -1;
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
    // A second call is no error, but its parameters are not taken over: those of the first stay
    // until cleanup() and a new initialize().
    if (s.initialized)
        return 0;
    s.systemParams = params;
    if (!s.context)
        s.context = g_main_context_new();
    // An earlier stop() or cleanup() left this true; without the reset the next run() would return
    // at once.
    s.stopRequested = false;
    s.initialized = true;
    return 0;
}

// Serves the library's main context on the calling thread until stop() or cleanup() asks it to
// end. The library's mutex is let go before the loop; held through it, it would keep stop() from
// ever setting the flag.
int run()
{
    LibraryState& s = state();
    GMainContext* context;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.initialized)
            return -1;
        // A reference of its own, so that the context is valid for the whole loop; it is given
        // back after the pop below.
        context = g_main_context_ref(s.context);
    }
    g_main_context_push_thread_default(context);
    // With TRUE the iteration sleeps until a source is ready or the context is woken. Setting
    // stopRequested alone would therefore not end the loop: a wakeup has to follow.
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
    // The flag comes before the wakeup, or run() could wake, find it still false and sleep again.
    // A wakeup that falls between run()'s test and its wait is not lost: GLib lets the next
    // iteration return without blocking.
    s.stopRequested = true;
    g_main_context_wakeup(s.context);
    return 0;
}

// Stops the previews, then closes the library and ends run(). The previews are stopped even when
// the library is not initialized, though the answer is then -1.
int cleanup()
{
    LibraryState& s = state();
    // The previews are collected under the lock and stopped after it is released.
    // PreviewObject::start() holds the preview's mutex while it takes the library's, so taking
    // them here in the other order could deadlock. The strong references also keep a preview from
    // being destroyed under the lock.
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
    // Gives up the library's reference; a caller that still has the handle keeps that screen, and
    // the next getDefaultScreen() makes a new one.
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

// The container has to be a window; the child may be any object but the container itself.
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

// Places an object or moves one that is already there. The position is kept in the object, from
// which the video layer is told, and in the container's entry.
int fixedPut(const ObjectHandle& fixed, const ObjectHandle& object, int x, int y)
{
    auto* f = as<FixedObject>(fixed);
    if (!f || !as<UiObject>(object) || object == fixed)
        return -1;
    auto* o = as<UiObject>(object);
    o->x = x;
    o->y = y;
    // Brings back an object that fixedRemove() had hidden.
    o->removed = false;
    bool found = false;
    for (auto& p : f->placed)
        if (p.object.lock() == object) {
            // An object put a second time has its entry updated and is not listed twice.
            p.x = x;
            p.y = y;
            found = true;
        }
    if (!found)
        f->placed.push_back({object, x, y});
    // Comes after the fields are set, because placementChanged() reads x, y and `removed` from the
    // object.
    o->placementChanged();
    return 0;
}

int fixedRemove(const ObjectHandle& fixed, const ObjectHandle& object)
{
    auto* f = as<FixedObject>(fixed);
    if (!f || !object)
        return -1;
    for (auto it = f->placed.begin(); it != f->placed.end(); ++it)
        if (it->object.lock() == object) {
            // The iterator is no longer valid after this, so the function returns from inside the
            // loop. The object keeps its size and position and is merely taken off the screen.
            f->placed.erase(it);
            if (auto* o = as<UiObject>(object)) {
                o->removed = true;
                o->placementChanged();
            }
            return 0;
        }
    return -1;
}

int setSize(const ObjectHandle& object, int width, int height)
{
    auto* o = as<UiObject>(object);
    // 0 is refused because placementChanged() reads it as a size not yet given.
    if (!o || width <= 0 || height <= 0)
        return -1;
    o->width = width;
    o->height = height;
    o->placementChanged();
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
    // Listed so that cleanup() can find and stop it; the caller's handle is what keeps the preview
    // alive.
    s.previews.push_back(p);
    return p;
}

// Stops the preview and leaves the object itself to its handles: it goes with the last of them,
// and until then it can be started again.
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
    // Pictures and reports handled from now on reach the new observer. A callback that had already
    // copied the old pointer may still arrive there after this returns.
    std::lock_guard<std::mutex> lock(p->detectMutex);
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

// Layout

namespace {

bool validCamera(int c)
{
    return c == 0 || c == 1;
}

bool validPosition(int p)
{
    return p == kPositionCenter || p == kPositionStart || p == kPositionEnd;
}

// The owner's address finds the layout, as in initSurface(). Ranges are checked by the callers
// beforehand, since the changes they pass in do not refuse anything themselves.
int changeLayout(const void* owner, const std::function<bool(SurfaceLayout&)>& change)
{
    return VideoLayer::instance().modify(owner, change) ? 0 : -1;
}

int setPipSize(const void* owner, int width, int height)
{
    if (width < 1 || width > kScreenWidth || height < 1 || height > kScreenHeight)
        return -1;
    return changeLayout(owner, [=](SurfaceLayout& l) {
        l.pipWidth = width;
        l.pipHeight = height;
        return true;
    });
}

int alignPip(const void* owner, int horz, int vert)
{
    if (!validPosition(horz) || !validPosition(vert))
        return -1;
    return changeLayout(owner, [=](SurfaceLayout& l) {
        l.horz = horz;
        l.vert = vert;
        return true;
    });
}

int showPip(const void* owner, bool show)
{
    return changeLayout(owner, [=](SurfaceLayout& l) {
        l.pipShown = show;
        return true;
    });
}

// `count` is the number of cameras or of tracks in the file. The two pictures must differ, and a
// pip of -1 means none: with a count of 2, the pairs 0/1, 1/0, 0/-1 and 1/-1 are accepted.
int swapSurfaces(const void* owner, int main, int pip, int count)
{
    if (main < 0 || main >= count || pip < -1 || pip >= count || pip == main)
        return -1;
    return changeLayout(owner, [=](SurfaceLayout& l) {
        l.main = main;
        l.pip = pip;
        // Choosing a small picture also shows it, even if it was hidden before; with -1 the flag
        // stays as it was.
        if (pip >= 0)
            l.pipShown = true;
        return true;
    });
}

} // namespace

int previewSwapSurfaces(const ObjectHandle& preview, int main_camera, int pip_camera)
{
    auto* p = as<PreviewObject>(preview);
    return p ? swapSurfaces(p, main_camera, pip_camera, 2) : -1;
}

int previewShowCameraStream(const ObjectHandle& preview, int camera, bool show)
{
    auto* p = as<PreviewObject>(preview);
    if (!p || !validCamera(camera))
        return -1;
    return changeLayout(p, [=](SurfaceLayout& l) {
        l.shown[camera] = show;
        return true;
    });
}

int previewSetPIPSize(const ObjectHandle& preview, int width, int height)
{
    auto* p = as<PreviewObject>(preview);
    return p ? setPipSize(p, width, height) : -1;
}

int previewAlignPIPSurface(const ObjectHandle& preview, int horz, int vert)
{
    auto* p = as<PreviewObject>(preview);
    return p ? alignPip(p, horz, vert) : -1;
}

int previewShowPIPSurface(const ObjectHandle& preview, bool show)
{
    auto* p = as<PreviewObject>(preview);
    return p ? showPip(p, show) : -1;
}

int previewGetCameraFD(const ObjectHandle& preview, int camera)
{
    auto* p = as<PreviewObject>(preview);
    return p ? p->cameraFd(camera) : -1;
}

int setVideoLayerSink(VideoLayerSink sink)
{
    VideoLayer::instance().setSink(std::move(sink));
    return 0;
}

// ---------------------------------------------------------------------------
// Motion detection

namespace {

// Runs `change` on the detection state of a preview; -1 without one.
int withDetection(const ObjectHandle& preview, const std::function<int(PreviewObject&)>& change)
{
    auto* p = as<PreviewObject>(preview);
    if (!p)
        return -1;
    // `change` runs with this lock held, so it must not call anything that takes it again, nor
    // take the preview's `mutex`, which start() locks first.
    std::lock_guard<std::mutex> lock(p->detectMutex);
    return change(*p);
}

// Sets one field for both cameras, while getTuning() reads it for one. The caller checks the value
// against the field's own range and passes the verdict as `valid`; when that is false nothing is
// changed. The member pointer lets one template serve the int and the float fields.
template <class T> int setTuning(const ObjectHandle& preview, bool valid, T MotionTuning::*field, T value)
{
    if (!valid)
        return -1;
    return withDetection(preview, [&](PreviewObject& p) {
        for (auto& t : p.tuning)
            t.*field = value;
        return 0;
    });
}

// On failure `value` is left as the caller had it.
template <class T> int getTuning(const ObjectHandle& preview, int camera, T MotionTuning::*field, T& value)
{
    if (!validCamera(camera))
        return -1;
    return withDetection(preview, [&](PreviewObject& p) {
        value = p.tuning[camera].*field;
        return 0;
    });
}

} // namespace

int previewEnableMotionDetect(const ObjectHandle& preview, bool enable)
{
    return withDetection(preview, [&](PreviewObject& p) {
        for (int c = 0; c < 2; ++c) {
            // Reset on the step from off to on: detection begins afresh after a pause, while
            // enabling it twice does not throw away a running detector's state.
            if (enable && !p.motionOn[c])
                p.detector[c].reset();
            p.motionOn[c] = enable;
        }
        return 0;
    });
}

int previewEnableMotionDetect(const ObjectHandle& preview, int camera, bool enable)
{
    if (!validCamera(camera))
        return -1;
    return withDetection(preview, [&](PreviewObject& p) {
        // The same rule as for both cameras together, applied to this camera; the other one's
        // switch and detector are not touched.
        if (enable && !p.motionOn[camera])
            p.detector[camera].reset();
        p.motionOn[camera] = enable;
        return 0;
    });
}

int previewAddMotionDetectROIRegion(const ObjectHandle& preview, int camera, int x, int y, int width,
                                    int height, bool enable)
{
    auto* p = as<PreviewObject>(preview);
    if (!p || !validCamera(camera) || width <= 0 || height <= 0)
        return -1;
    // Asked for before withDetection(), because cameraFormat() takes `mutex`. Taken inside, the
    // order would be the reverse of that in start(), and the two could deadlock.
    const CameraFormat f = p->cameraFormat(camera);
    // In 64 bits: x + width may not fit an int.
    const int64_t x2 = std::min<int64_t>(int64_t(x) + width, f.width);
    const int64_t y2 = std::min<int64_t>(int64_t(y) + height, f.height);
    // In a picture 1920 wide, x -20 with width 100 becomes 0 to 80, and x 1900 with width 100
    // becomes 1900 to 1920. A region wholly outside the picture ends up with no width or height
    // and is refused.
    const int64_t x1 = std::max<int64_t>(x, 0), y1 = std::max<int64_t>(y, 0);
    if (x2 <= x1 || y2 <= y1)
        return -1;
    return withDetection(preview, [&](PreviewObject& o) {
        MotionRegion r;
        // Ids begin at 0, so the caller can tell them from the -1 of a failure.
        r.id = o.nextRegion++;
        r.camera = camera;
        r.rect = {int(x1), int(y1), int(x2 - x1), int(y2 - y1)};
        r.enabled = enable;
        o.regions.push_back(r);
        return r.id;
    });
}

int previewRemoveMotionDetectROIRegion(const ObjectHandle& preview, int region)
{
    return withDetection(preview, [&](PreviewObject& p) {
        // -1 is no region's id and removes those of both cameras; it succeeds even when there are
        // none. An id that is not in the list gives -1.
        if (region == -1) {
            p.regions.clear();
            return 0;
        }
        for (auto it = p.regions.begin(); it != p.regions.end(); ++it)
            if (it->id == region) {
                p.regions.erase(it);
                return 0;
            }
        return -1;
    });
}

int previewSetMotionDetectSensitivityLevel(const ObjectHandle& preview, int level)
{
    return setTuning(preview, MotionTuning::validSensitivity(level), &MotionTuning::sensitivity, level);
}
int previewSetMotionDetectThreshold(const ObjectHandle& preview, int value)
{
    return setTuning(preview, MotionTuning::validThreshold(value), &MotionTuning::threshold, value);
}
int previewSetMotionDetectStateSize(const ObjectHandle& preview, int value)
{
    return setTuning(preview, MotionTuning::validStateSize(value), &MotionTuning::stateSize, value);
}
int previewSetMotionDetectWindowScale(const ObjectHandle& preview, float value)
{
    return setTuning(preview, MotionTuning::validOpenUnit(value), &MotionTuning::windowScale, value);
}
int previewSetMotionDetectWindowThreshold(const ObjectHandle& preview, float value)
{
    return setTuning(preview, MotionTuning::validUnit(value), &MotionTuning::windowThreshold, value);
}
int previewSetMotionDetectShadowFactor(const ObjectHandle& preview, float value)
{
    return setTuning(preview, MotionTuning::validUnit(value), &MotionTuning::shadowFactor, value);
}
int previewSetMotionDetectWeightFactor(const ObjectHandle& preview, float value)
{
    return setTuning(preview, MotionTuning::validOpenUnit(value), &MotionTuning::weightFactor, value);
}
int previewSetMotionDetectWeightThreshold(const ObjectHandle& preview, float value)
{
    return setTuning(preview, MotionTuning::validUnit(value), &MotionTuning::weightThreshold, value);
}
int previewGetMotionDetectSensitivityLevel(const ObjectHandle& preview, int camera, int& value)
{
    return getTuning(preview, camera, &MotionTuning::sensitivity, value);
}
int previewGetMotionDetectThreshold(const ObjectHandle& preview, int camera, int& value)
{
    return getTuning(preview, camera, &MotionTuning::threshold, value);
}
int previewGetMotionDetectStateSize(const ObjectHandle& preview, int camera, int& value)
{
    return getTuning(preview, camera, &MotionTuning::stateSize, value);
}
int previewGetMotionDetectWindowScale(const ObjectHandle& preview, int camera, float& value)
{
    return getTuning(preview, camera, &MotionTuning::windowScale, value);
}
int previewGetMotionDetectWindowThreshold(const ObjectHandle& preview, int camera, float& value)
{
    return getTuning(preview, camera, &MotionTuning::windowThreshold, value);
}
int previewGetMotionDetectShadowFactor(const ObjectHandle& preview, int camera, float& value)
{
    return getTuning(preview, camera, &MotionTuning::shadowFactor, value);
}
int previewGetMotionDetectWeightFactor(const ObjectHandle& preview, int camera, float& value)
{
    return getTuning(preview, camera, &MotionTuning::weightFactor, value);
}
int previewGetMotionDetectWeightThreshold(const ObjectHandle& preview, int camera, float& value)
{
    return getTuning(preview, camera, &MotionTuning::weightThreshold, value);
}

// ---------------------------------------------------------------------------
// Driver assistance

namespace {

// The way by which the ADAS setters change the settings. It compares `enabled` before and after
// the change, so whichever call switches ADAS on also asks for a restart, while a change made with
// ADAS already on does not.
int withAdas(const ObjectHandle& preview, bool valid, const std::function<void(AdasSettings&)>& change)
{
    if (!valid)
        return -1;
    return withDetection(preview, [&](PreviewObject& p) {
        const bool was = p.adas.enabled;
        change(p.adas);
        if (p.adas.enabled && !was)
            p.adasRestart = true;
        return 0;
    });
}

// A missing key passes, as the parameters are optional. Text that is there has to be a finite
// number in full, with blanks allowed after it: for 1 to 60, "30 " passes while "30fps", "nan" and
// "61" do not.
bool inRange(const Parameters& params, const char* key, double low, double high)
{
    auto it = params.find(key);
    if (it == params.end())
        return true;
    const char* text = it->second.c_str();
    char* end = nullptr;
    double v = std::strtod(text, &end);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    return end != text && end && !*end && std::isfinite(v) && v >= low && v <= high;
}

bool validSpeed(float speed)
{
    return std::isfinite(speed) && speed >= 0.f && speed <= 4.f;
}

} // namespace

int previewSetAdasVanishLine(const ObjectHandle& preview, short vanishline, char vanishline_ok, int width,
                             int height, const short* table)
{
    // The caller's table has to hold width times height entries, 12 for a width of 4 and a height
    // of 3. The limits keep the copy to 1024 x 1024 entries at most.
    const bool valid = table && width >= 1 && width <= 1024 && height >= 1 && height <= 1024;
    return withAdas(preview, valid, [&](AdasSettings& a) {
        a.vanishline = vanishline;
        a.vanishline_ok = vanishline_ok;
        a.table_width = width;
        a.table_height = height;
        // Copied, so the caller may free its table after the call. A null table does not get this
        // far, as `valid` is then false and the change is not run.
        a.table.assign(table, table + size_t(width) * size_t(height));
    });
}

int previewSetAdasFrameRate(const ObjectHandle& preview, int fps, int interval)
{
    return withAdas(preview, fps >= 1 && fps <= 60 && interval >= 1 && interval <= 60, [&](AdasSettings& a) {
        a.fps = fps;
        a.interval = interval;
    });
}

int previewSetAdasCarCount(const ObjectHandle& preview, int count)
{
    return withAdas(preview, count >= 0 && count <= 16, [&](AdasSettings& a) { a.car_count = count; });
}

int previewSetAdasPlateCount(const ObjectHandle& preview, int count)
{
    return withAdas(preview, count >= 0 && count <= 16, [&](AdasSettings& a) { a.plate_count = count; });
}

int previewSetAdasFrameCpuCostLevel(const ObjectHandle& preview, int level)
{
    return withAdas(preview, level >= 0 && level <= 4, [&](AdasSettings& a) { a.cpu_cost_level = level; });
}

int previewSetAdasFrameMode(const ObjectHandle& preview, int mode)
{
    return withAdas(preview, mode == 0 || mode == 1, [&](AdasSettings& a) { a.frame_mode = mode; });
}

int previewEnableADAS(const ObjectHandle& preview, bool enable)
{
    return withAdas(preview, true, [&](AdasSettings& a) { a.enabled = enable; });
}

int previewEnableADASWithParameters(const ObjectHandle& preview, const Parameters& params)
{
    // The keys are checked together before anything is stored, so one bad value leaves the former
    // settings untouched.
    const bool valid =
        inRange(params, "enable-adas", 0, 1) && inRange(params, "adas-fps", 1, 60) &&
        inRange(params, "adas-gps-enabled", 0, 1) && inRange(params, "adas-gsensor-enabled", 0, 1) &&
        inRange(params, "adas-force-default-view-angle", 0, 1) &&
        inRange(params, "adas-collision-avoidance-sensitivity", 0, 10) &&
        inRange(params, "adas-lane-departure-sensitivity", 0, 10) &&
        inRange(params, "adas-default-horz-view-angle", 1, 180) &&
        inRange(params, "adas-default-vert-view-angle", 1, 180) &&
        inRange(params, "adas-save-data-notification-seconds", 0, 1e9);
    return withAdas(preview, valid, [&](AdasSettings& a) {
        a.params = params;
        auto it = params.find("enable-adas");
        // Without the key the call itself switches ADAS on. "0" switches it off; "0.5" is within
        // the range and counts as on.
        a.enabled = it == params.end() || std::atof(it->second.c_str()) != 0;
    });
}

int previewAdasSetGpsSpeed(const ObjectHandle& preview, float speed)
{
    return withAdas(preview, validSpeed(speed), [&](AdasSettings& a) {
        // The later of the two speed calls decides the source: this one sets use_gps,
        // previewAdasSetGsensorSpeed() clears it, and both write the same `speed`.
        a.use_gps = true;
        a.speed = speed;
    });
}

int previewAdasSetGsensorSpeed(const ObjectHandle& preview, int stopped, float extra, float speed)
{
    // `extra` may be any finite number; the speed is held to the same range as one from GPS.
    const bool valid = (stopped == 0 || stopped == 1) && validSpeed(speed) && std::isfinite(extra);
    return withAdas(preview, valid, [&](AdasSettings& a) {
        a.use_gps = false;
        a.stopped = stopped;
        a.extra = extra;
        a.speed = speed;
    });
}

int previewGetAdasSettings(const ObjectHandle& preview, AdasSettings& settings)
{
    return withDetection(preview, [&](PreviewObject& p) {
        // A copy made under the lock, so the caller sees one consistent set of settings and may
        // change it without effect on the preview.
        settings = p.adas;
        return 0;
    });
}

int previewGetAdasCounts(const ObjectHandle& preview, AdasCounts& counts)
{
    return withDetection(preview, [&](PreviewObject& p) {
        counts.analysed = p.adasWorker.analysed();
        counts.skipped = p.adasWorker.skipped();
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Player

ObjectHandle createPlayer(int id, const Parameters& params)
{
    ensureGstreamer();
    return std::make_shared<PlayerObject>(id, params);
}

int destroyPlayer(const ObjectHandle& player)
{
    auto* p = as<PlayerObject>(player);
    if (!p)
        return -1;
    // The result is dropped on purpose: stop() answers -1 when nothing was playing, which is no
    // failure when a player is destroyed.
    p->stop();
    return 0;
}

int playerStart(const ObjectHandle& player, const char* path, std::shared_ptr<MediaObserver> observer, void*)
{
    auto* p = as<PlayerObject>(player);
    return p ? p->start(path, std::move(observer)) : -1;
}

int playerStop(const ObjectHandle& player)
{
    auto* p = as<PlayerObject>(player);
    return p ? p->stop() : -1;
}

int playerPause(const ObjectHandle& player)
{
    auto* p = as<PlayerObject>(player);
    if (!p)
        return -1;
    std::lock_guard<std::mutex> lock(p->mutex);
    // -1 stands for both cases: nothing is loaded, or the playback did not pause.
    return p->playback && p->playback->pause() ? 0 : -1;
}

int playerResume(const ObjectHandle& player)
{
    auto* p = as<PlayerObject>(player);
    if (!p)
        return -1;
    std::lock_guard<std::mutex> lock(p->mutex);
    return p->playback && p->playback->resume() ? 0 : -1;
}

int playerIsPlaying(const ObjectHandle& player)
{
    auto* p = as<PlayerObject>(player);
    if (!p)
        return 0;
    std::lock_guard<std::mutex> lock(p->mutex);
    return p->playback && p->playback->playing() ? 1 : 0;
}

int playerIsPaused(const ObjectHandle& player)
{
    auto* p = as<PlayerObject>(player);
    if (!p)
        return 0;
    std::lock_guard<std::mutex> lock(p->mutex);
    return p->playback && p->playback->paused() ? 1 : 0;
}

int playerSetPIPSize(const ObjectHandle& player, int width, int height)
{
    auto* p = as<PlayerObject>(player);
    return p ? setPipSize(p, width, height) : -1;
}

int playerAlignPIPSurface(const ObjectHandle& player, int horz, int vert)
{
    auto* p = as<PlayerObject>(player);
    return p ? alignPip(p, horz, vert) : -1;
}

int playerShowPIPSurface(const ObjectHandle& player, bool show)
{
    auto* p = as<PlayerObject>(player);
    return p ? showPip(p, show) : -1;
}

int playerSwapVideoSurfaces(const ObjectHandle& player, int main_track, int pip_track)
{
    auto* p = as<PlayerObject>(player);
    if (!p)
        return -1;
    // The track numbers are checked against the loaded file, so the call fails until a start has
    // succeeded. trackCount() releases the player's mutex again before the layout is changed.
    const int count = p->trackCount();
    return count > 0 ? swapSurfaces(p, main_track, pip_track, count) : -1;
}

int playerGetVideoTracks(const ObjectHandle& player, std::vector<video_track_t>& tracks)
{
    // Cleared first, so that a failure leaves an empty list and not the tracks of an earlier file.
    tracks.clear();
    auto* p = as<PlayerObject>(player);
    if (!p)
        return -1;
    std::lock_guard<std::mutex> lock(p->mutex);
    if (!p->playback)
        return -1;
    // A playback that has ended by itself stays loaded until stop() or the next start(), so its
    // tracks can still be asked for.
    tracks = p->playback->probe().tracks;
    return 0;
}

} // namespace ui
} // namespace quenor
