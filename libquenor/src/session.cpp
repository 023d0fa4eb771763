#include "session.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <unistd.h>
#include <utility>

#include <fontconfig/fontconfig.h>

#include "boardroot.h"
#include "clock.h"
#include "timescale.h"

namespace quenor::detail {

namespace {

// How long a packet may wait for the other streams to catch up before it is
// written anyway: longer than any encoder's delay.
constexpr int64_t kMaxHold = 1000 * kMs;
// What may wait for the writer per stream (front, rear, sound, data): some
// 10 s of video at the highest bit rates, 30 s of sound, and records.
constexpr int64_t kQueueBudget[kStreamKinds] = {16 << 20, 8 << 20, 2 << 20, 2 << 20};
// How long a clip waits at most for a front camera or encoder that lags, and
// a front camera far behind its boundary holds the file open ("stop-drain-ms").
constexpr int kStopDrainMs = 8000;
// How long stopRecording() waits at most for the encoders to put out what
// they hold, whatever the drain bound: the files are closed and synced after
// that, well inside the few seconds a system shutdown gives the process
// before it is killed (the rest of the encoders' frames is left out, as
// empty slots, and counted). As this build runs it.
constexpr int kStopEncoderWaitMs = int(timescale::scaled(2000));
// How long the stop waits at most for a camera that runs behind to deliver
// what it captured before the stop, and after how long without a picture it
// is not waited for.
constexpr int kStopCameraWaitMs = int(timescale::scaled(1000));
constexpr int64_t kStopCameraQuiet = timescale::scaled(300) * kMs;
// How much recording the free space is kept for while a file is written.
constexpr int64_t kSpaceAhead = 5 * kSec;
// A stream silent this long no longer holds the others back.
constexpr int64_t kStale = 500 * kMs;
// How long before its boundary the next continuous file is made (at most half
// a file's length), so that the cut only renames it.
constexpr int64_t kPrepareLead = 3 * kSec;

int64_t secsToNs(double s) {
    return int64_t(s * 1e9);
}

// Loads a font file named by the parameters so the text element can use it;
// returns its family name, or empty when the file is missing or unreadable.
std::string registerFontFile(const std::string& path) {
    if (path.empty())
        return {};
    std::string file = resolvePath(path);
    if (access(file.c_str(), R_OK) != 0)
        return {};
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (!FcInit())
        return {};
    int count = 0;
    FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &count);
    if (!pattern)
        return {};
    std::string family;
    FcChar8* name = nullptr;
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &name) == FcResultMatch && name)
        family = reinterpret_cast<const char*>(name);
    FcPatternDestroy(pattern);
    if (family.empty() || !FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str())))
        return {};
    return family;
}

} // namespace

Session::Session(Object* owner, std::shared_ptr<MediaObserver> observer, bool parking,
                 std::vector<uint8_t> header, const Settings& s, std::shared_ptr<Capture> capture,
                 std::string folder, bool rear, bool sound, int64_t origin)
    : m_owner(owner), m_observer(std::move(observer)), m_parking(parking), m_header(std::move(header)),
      m_settings(s), m_capture(std::move(capture)), m_folder(std::move(folder)), m_storage(m_folder, s),
      m_rearWanted(rear), m_soundWanted(sound), m_origin(origin), m_started(monotonicNs()) {
    if (!m_observer)
        m_observer = std::make_shared<MediaObserver>();
    m_fileDuration = secsToNs(std::max(0.2, s.number("file-duration-secs", 60)));
    m_pre[0] = secsToNs(std::max(0.0, s.number("event-pre-secs", 10)));
    m_post[0] = secsToNs(std::max(0.1, s.number("event-post-secs", 10)));
    m_pre[1] = secsToNs(std::max(0.0, s.number("motion-pre-secs", 10)));
    m_post[1] = secsToNs(std::max(0.1, s.number("motion-post-secs", 10)));
    // A camera is given up for lost after its timeout as this build runs it
    // (the sanitizers slow capture and encoding down several times).
    m_frontWait = timescale::scaled(secsToNs(std::max(0.1, s.number("front-media-wait-timeout-secs", 3))));
    m_rearWait = timescale::scaled(secsToNs(std::max(0.1, s.number("rear-media-wait-timeout-secs", 3))));
    m_cameraWatch[0].watch = PictureWatch(m_frontWait);
    m_cameraWatch[1].watch = PictureWatch(m_rearWait);
    m_cameraWatch[0].once = s.flag("front-media-wait-timeout-notify-oneshot", true);
    m_cameraWatch[1].once = s.flag("rear-media-wait-timeout-notify-oneshot", true);
    m_syncInterval = std::max<int64_t>(50, s.integer("sync-interval-ms", 1000)) * kMs;
    m_drainMs = int(std::clamp<int64_t>(s.integer("stop-drain-ms", kStopDrainMs), 0, 60000));
    m_deleteOldest = s.flag("delete-oldest-file-on-max-files", true);
    m_frontId = int(s.integer("front-camera-id", 0));
    m_rearId = int(s.integer("rear-camera-id", 1));
    m_historyKeep = std::max(m_pre[0], m_pre[1]) + 3 * kSec;

    const CameraFormat& f = m_capture->format(StreamKind::Front);
    const CameraFormat& r = m_capture->format(StreamKind::Rear);
    m_baseLayout.frontWidth = f.width;
    m_baseLayout.frontHeight = f.height;
    m_baseLayout.frontFps = f.fps;
    m_baseLayout.rearWidth = r.width;
    m_baseLayout.rearHeight = r.height;
    m_baseLayout.rearFps = r.fps;
    m_baseLayout.sampleRate = m_capture->soundRate();
    m_baseLayout.channels = m_capture->soundChannels();
    m_tolerance = kSec / std::max(1, r.fps);
}

Session::~Session() {
    end();
}

void Session::start(const std::string texts[3]) {
    m_cut.boundary = m_origin;
    m_cut.tolerance = m_tolerance;
    m_alive = true;
    m_worker.start();
    m_thread = std::thread([this] { run(); });
    std::vector<std::string> given(texts, texts + 3);
    m_starter = std::thread([this, given = std::move(given)]() mutable { launch(std::move(given)); });
}

// The start's thread: the encoders, then the cameras. The session takes the
// cameras' frames before they start, so none is missed. What fails here ends
// the recording as a fault of the writer's: the observer hears why (onError)
// and that it ended (onStopped), as after any fault.
void Session::launch(std::vector<std::string> texts) {
    int reason = startEncoders(texts[kTextTrackOsd]);
    if (reason == 0) {
        Source* mic = m_capture->source(StreamKind::Audio);
        m_soundOn = m_soundWanted && mic && mic->present();
        addSinks();
        std::string error;
        m_acquired = m_capture->acquire(error);
        // A device whose pipeline cannot be built or started (an element this
        // GStreamer lacks, named in the text) is told to the observer; the
        // front camera's stops the start, the others leave their stream out.
        const std::pair<StreamKind, const char*> devices[] = {{StreamKind::Front, "front camera"},
                                                              {StreamKind::Rear, "rear camera"},
                                                              {StreamKind::Audio, "microphone"}};
        for (const auto& [kind, name] : devices) {
            Source* src = m_capture->source(kind);
            const bool wanted =
                kind == StreamKind::Front || (kind == StreamKind::Rear ? m_rearWanted : m_soundWanted);
            if (wanted && src && src->present() && !src->startError().empty())
                report(kRecordingErrorNoSource, std::string(name) + ": " + src->startError());
        }
        if (!m_acquired) {
            removeSinks();
            m_frontEnc.finish(0);
            m_rearEnc.finish(0);
            reason = kRecordingErrorNoSource;
        }
    }
    if (reason != 0) {
        Request r;
        r.type = Request::Fault;
        r.reason = reason;
        {
            std::lock_guard<std::mutex> lock(m_inMutex);
            m_requests.push_back(std::move(r));
        }
        m_inCv.notify_one();
        return;
    }
    m_started = monotonicNs();
    m_launched = true;
}

int Session::startEncoders(const std::string& osdText) {
    std::string face = registerFontFile(m_settings.text("osd-font-path"));
    auto encoderSettings = [&](StreamKind camera) {
        EncoderSettings e = EncoderSettings::fromParameters(camera, m_settings);
        const CameraFormat& f = m_capture->format(camera);
        e.width = f.width;
        e.height = f.height;
        e.fps = f.fps;
        if (!face.empty())
            e.fontFace = face;
        return e;
    };
    std::string error;
    auto output = [this](Packet&& p) { post(std::move(p)); };
    // Why an encoder does not start (an element missing by name, say) is
    // told to the observer beside the error.
    if (!m_frontEnc.start(encoderSettings(StreamKind::Front), m_origin, output, error)) {
        report(kRecordingErrorEncoder, "front encoder: " + error);
        return kRecordingErrorEncoder;
    }
    Source* rear = m_capture->source(StreamKind::Rear);
    if (m_rearWanted && rear && rear->present()) {
        if (!m_rearEnc.start(encoderSettings(StreamKind::Rear), m_origin, output, error)) {
            report(kRecordingErrorEncoder, "rear encoder: " + error);
            m_frontEnc.finish(0);
            return kRecordingErrorEncoder;
        }
        m_rearEncoding = true;
    }
    // The texts given while the encoders started go to them now, after the
    // one the recording began with.
    std::lock_guard<std::mutex> lock(m_textMutex);
    if (!osdText.empty())
        applyText(m_origin, osdText);
    for (const auto& [t, text] : m_pendingTexts)
        applyText(t, text);
    m_pendingTexts.clear();
    m_textsOpen = true;
    return 0;
}

void Session::addSinks() {
    const int frontFps = m_baseLayout.frontFps, rearFps = m_baseLayout.rearFps;
    m_sinks[0] = m_capture->source(StreamKind::Front)->addSink([this, frontFps](GstBuffer* b, int64_t t) {
        if (afterStop(t))
            return;
        noteCapture(0, t, frontFps);
        m_frontEnc.push(b, t);
    });
    if (m_rearEncoding)
        m_sinks[1] = m_capture->source(StreamKind::Rear)->addSink([this, rearFps](GstBuffer* b, int64_t t) {
            if (afterStop(t))
                return;
            noteCapture(1, t, rearFps);
            m_rearEnc.push(b, t);
        });
    if (m_soundOn) {
        const int rate = m_baseLayout.sampleRate;
        const int frame = 2 * m_baseLayout.channels;
        m_sinks[2] =
            m_capture->source(StreamKind::Audio)->addSink([this, rate, frame](GstBuffer* b, int64_t t) {
                if (t < m_origin || afterStop(t))
                    return;
                Packet p;
                p.kind = StreamKind::Audio;
                p.t = t;
                p.data.resize(gst_buffer_get_size(b));
                gst_buffer_extract(b, 0, p.data.data(), p.data.size());
                p.duration = int64_t(p.data.size() / size_t(frame)) * kSec / rate;
                post(std::move(p));
            });
    }
}

void Session::removeSinks() {
    const StreamKind kinds[3] = {StreamKind::Front, StreamKind::Rear, StreamKind::Audio};
    for (int i = 0; i < 3; ++i)
        if (m_sinks[i]) {
            m_capture->source(kinds[i])->removeSink(m_sinks[i]);
            m_sinks[i] = 0;
        }
}

void Session::stopAsync(std::function<void()> then) {
    if (m_stopper.joinable() || !m_thread.joinable())
        return;
    const int64_t now = monotonicNs();
    {
        std::lock_guard<std::mutex> lock(m_inMutex);
        m_stopAt = now;
    }
    m_stopCall = now;
    // A session that a fault stopped has closed its files: what its encoders
    // hold is not waited for.
    const int drainMs = m_alive ? std::min(m_drainMs, kStopEncoderWaitMs) : 0;
    m_stopper = std::thread([this, drainMs, then = std::move(then)] {
        // A start still under way finishes first: what it began is stopped.
        if (m_starter.joinable())
            m_starter.join();
        finishStop(drainMs);
        if (then)
            then();
        const bool report = m_reportStop;
        std::shared_ptr<MediaObserver> observer = m_observer;
        Object* owner = m_owner;
        m_stopDone = true;
        // The session may be gone once the stop counts as done.
        if (report)
            observer->onStopped(owner, kRecordingStoppedByRequest, 0);
    });
}

void Session::end() {
    stopAsync({});
    if (!m_stopper.joinable())
        return;
    if (m_stopper.get_id() == std::this_thread::get_id())
        m_stopper.detach(); // the stop's own report started the next recording
    else
        m_stopper.join();
}

// The stop's thread: the cameras go, the encoders put out what they hold,
// the writer writes it and closes the files. Only then are the encoders
// taken down: each waits for the frame in work, which an encoder short of
// CPU may take long over, and the files do not wait for that.
void Session::finishStop(int drainMs) {
    waitForCameras(std::min(drainMs, kStopCameraWaitMs));
    removeSinks();
    // What the encoders still hold is written before the files close. A
    // loaded encoder may be a couple of seconds behind; both drain side by
    // side, within one bound, and the observer is told how long it took.
    const auto drainStart = std::chrono::steady_clock::now();
    const auto deadline = drainStart + std::chrono::milliseconds(drainMs);
    m_frontEnc.beginFinish();
    if (m_rearEncoding)
        m_rearEnc.beginFinish();
    bool drained = m_frontEnc.waitFinished(deadline);
    if (m_rearEncoding)
        drained = m_rearEnc.waitFinished(deadline) && drained;
    const auto drainMsTaken =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - drainStart);
    {
        // What the encoders put out from here on is left out.
        std::lock_guard<std::mutex> lock(m_inMutex);
        m_stopRequested = true;
        m_drainReport = "encoders drained in " + std::to_string(drainMsTaken.count()) + " ms" +
                        (drained ? std::string() : ", the rest was left out");
    }
    m_inCv.notify_all();
    m_thread.join();
    // The writer began them; the cameras are let go after.
    endRestarts();
    m_worker.stop();
    m_alive = false;
    closeEncoders();
}

// A camera that runs behind (its capture thread short of CPU) still
// delivers what it captured before the stop: it is waited for until its
// pictures reach the stop call, up to `mostMs`, unless it has ended or
// delivered nothing for a while (a camera that is gone).
void Session::waitForCameras(int mostMs) {
    const int64_t stopCall = m_stopCall.load();
    const int64_t until = monotonicNs() + int64_t(mostMs) * kMs;
    std::vector<Source*> cameras = {m_capture->source(StreamKind::Front)};
    if (m_rearEncoding)
        cameras.push_back(m_capture->source(StreamKind::Rear));
    int64_t last[2] = {0, 0};
    int64_t moved[2] = {0, 0};
    for (int64_t now = monotonicNs(); now < until; now = monotonicNs()) {
        bool waiting = false;
        for (size_t i = 0; i < cameras.size(); ++i) {
            const int64_t t = cameras[i]->lastBufferTime();
            if (t != last[i]) {
                last[i] = t;
                moved[i] = now;
            }
            const bool quiet = now - moved[i] > kStopCameraQuiet;
            waiting = waiting || (t < stopCall && !cameras[i]->ended() && !quiet);
        }
        if (!waiting)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Both side by side; the frames left in them count as theirs.
void Session::closeEncoders() {
    std::thread rear;
    if (m_rearEncoding)
        rear = std::thread([this] { m_rearEnc.close(); });
    m_frontEnc.close();
    if (rear.joinable())
        rear.join();
    updateCounts(false);
}

void Session::post(Packet&& p) {
    p.arrival = monotonicNs();
    const int k = int(p.kind);
    const int64_t size = int64_t(p.data.size());
    {
        std::lock_guard<std::mutex> lock(m_inMutex);
        const bool video = p.kind == StreamKind::Front || p.kind == StreamKind::Rear;
        if (m_stopRequested) {
            if (video)
                ++m_queueDrops[k]; // put out after the stop's drain
            return;
        }
        // The writer is behind (a slow card): what is over a stream's budget
        // is dropped here rather than held without bound; a camera then
        // resumes at its next keyframe.
        if (m_queuedBytes[k] + size > kQueueBudget[k] || (video && m_dropToKey[k] && !p.key)) {
            if (video) {
                m_dropToKey[k] = true;
                ++m_queueDrops[k];
            }
            return;
        }
        m_dropToKey[k] = false;
        m_queuedBytes[k] += size;
    }
    auto ptr = std::make_shared<const Packet>(std::move(p));
    {
        std::lock_guard<std::mutex> lock(m_inMutex);
        m_inbox.push_back(std::move(ptr));
    }
    m_inCv.notify_one();
}

void Session::unqueue(const Packet& p) {
    std::lock_guard<std::mutex> lock(m_inMutex);
    m_queuedBytes[int(p.kind)] -= int64_t(p.data.size());
}

void Session::setText(int64_t t, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_textMutex);
    if (m_textsOpen) {
        applyText(t, text);
        return;
    }
    // The encoders are still being started (or did not start): the latest
    // texts wait for them.
    constexpr size_t kMaxPendingTexts = 64;
    if (m_pendingTexts.size() >= kMaxPendingTexts)
        m_pendingTexts.erase(m_pendingTexts.begin());
    m_pendingTexts.emplace_back(t, text);
}

// m_textMutex is held.
void Session::applyText(int64_t t, const std::string& text) {
    m_frontEnc.setText(t, text);
    if (m_rearEncoding)
        m_rearEnc.setText(t, text);
}

int Session::addData(const void* data, int size, int64_t t) {
    if (!m_alive)
        return -1;
    Packet p;
    p.kind = StreamKind::Data;
    p.t = t ? t : monotonicNs();
    p.key = true;
    p.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    post(std::move(p));
    return 0;
}

void Session::noteCapture(int camera, int64_t t, int fps) {
    if (t < m_origin)
        return;
    int64_t& last = m_lastCapture[camera];
    if (last > 0 && fps > 0) {
        // A frame the camera's pipeline lost shows as a gap in its timestamps.
        const double frames = double(t - last) * fps / 1e9;
        if (frames > 1.5)
            m_captureDrops[camera] += int64_t(frames + 0.5) - 1;
    }
    last = t;
}

recording_drop_counts_t Session::dropCounts() const {
    std::lock_guard<std::mutex> lock(m_countMutex);
    return m_counts;
}

void Session::updateCounts(bool report) {
    recording_drop_counts_t c;
    const VideoEncoder* enc[2] = {&m_frontEnc, &m_rearEnc};
    const StreamKind cams[2] = {StreamKind::Front, StreamKind::Rear};
    for (int i = 0; i < 2; ++i) {
        c.capture[i] = m_captureDrops[i].load();
        c.encoder[i] = (long long)enc[i]->framesDropped();
        {
            std::lock_guard<std::mutex> lock(m_inMutex);
            c.writer[i] = m_writerDrops[i] + m_queueDrops[i];
        }
        c.gap_slots[i] = m_closedSlots[i] + (m_cur ? m_cur->gapFrames(cams[i]) : 0) +
                         (m_next ? m_next->gapFrames(cams[i]) : 0);
    }
    int64_t silence =
        m_closedSilence + (m_cur ? m_cur->silenceSamples() : 0) + (m_next ? m_next->silenceSamples() : 0);
    c.silence_ms = m_baseLayout.sampleRate > 0 ? silence * 1000 / m_baseLayout.sampleRate : 0;
    {
        std::lock_guard<std::mutex> lock(m_countMutex);
        m_counts = c;
    }
    // Frames are lost at one place each: the camera, the encoder, or the
    // writer; an empty slot in a file is the trace of one of those.
    const long long total =
        c.capture[0] + c.capture[1] + c.encoder[0] + c.encoder[1] + c.writer[0] + c.writer[1];
    if (report && total > m_reportedTotal) {
        const long long fresh = total - m_reportedTotal;
        m_reportedTotal = total;
        m_observer->onInfo(m_owner, kRecordingInfoFramesDropped, int(std::min<long long>(fresh, INT_MAX)));
    }
}

// worker while the writer goes on with the next; `then` runs once it is.
void Session::retire(std::unique_ptr<AviFile> f, std::function<void()> then) {
    if (!f)
        return;
    auto held = std::make_shared<std::unique_ptr<AviFile>>(std::move(f));
    m_worker.post([this, held, then = std::move(then)] {
        const std::string path = (*held)->path();
        held->reset();
        m_storage.closed(path);
        if (then)
            then();
    });
}

int Session::currentPath(std::string& path) const {
    path = m_storage.currentName();
    return path.empty() ? -1 : 0;
}

void Session::report(media_report_reason_t reason, const std::string& text) {
    m_observer->onInfoEx(m_owner, reason, text);
}

// ---------------------------------------------------------------------------
// Writer thread

void Session::run() {
    m_lastSync = monotonicNs();
    for (;;) {
        std::vector<PacketPtr> got;
        std::deque<Request> requests;
        bool stopping;
        {
            std::unique_lock<std::mutex> lock(m_inMutex);
            m_inCv.wait_for(lock, std::chrono::milliseconds(20),
                            [this] { return !m_inbox.empty() || !m_requests.empty() || m_stopRequested; });
            got.swap(m_inbox);
            requests.swap(m_requests);
            stopping = m_stopRequested;
        }
        for (auto& p : got) {
            int k = int(p->kind);
            m_latest[k] = std::max(m_latest[k], p->t);
            m_latestEnd[k] = std::max(m_latestEnd[k], p->t + p->duration);
            m_lastArrival[k] = p->arrival;
            m_heap.push(std::move(p));
        }
        for (auto& r : requests)
            handle(r);
        if (stopping) {
            // Clip files still being made when the stop came are started
            // before everything ends, so every start has its reports.
            m_worker.flush();
            requests.clear();
            {
                std::lock_guard<std::mutex> lock(m_inMutex);
                requests.swap(m_requests);
            }
            for (auto& r : requests)
                handle(r);
        }
        if (!m_faulted) {
            release(stopping);
            periodic(monotonicNs());
        } else {
            while (!m_heap.empty()) {
                unqueue(*m_heap.top());
                m_heap.pop();
            }
            if (!stopping)
                retryAfterFull(monotonicNs());
        }
        if (stopping) {
            if (!m_faulted) {
                // The cameras' sinks are gone: their last times stay put.
                padToCaptureEnd();
                updateCounts(true);
                finishAll();
                std::string drain;
                {
                    std::lock_guard<std::mutex> lock(m_inMutex);
                    drain = m_drainReport;
                }
                m_observer->onInfoEx(m_owner, kRecordingInfoStopDrain, drain);
                // Once the stop's thread is done; a fault while the files
                // closed has reported the end already.
                m_reportStop = !m_faulted;
            }
            break;
        }
    }
}

void Session::release(bool all) {
    const int64_t now = monotonicNs();
    while (!m_heap.empty()) {
        const PacketPtr& p = m_heap.top();
        bool go = all || now - p->arrival >= kMaxHold;
        if (!go) {
            go = true;
            for (StreamKind s : {StreamKind::Front, StreamKind::Rear, StreamKind::Audio}) {
                int k = int(s);
                bool gating = s == StreamKind::Front || (s == StreamKind::Rear && m_rearEncoding) ||
                              (s == StreamKind::Audio && m_soundOn);
                if (!gating)
                    continue;
                bool stale = m_lastArrival[k] == 0 ? now - m_started.load() > kMaxHold
                                                   : now - m_lastArrival[k] > kStale;
                if (!stale && m_latest[k] < p->t) {
                    go = false;
                    break;
                }
            }
        }
        if (!go)
            break;
        PacketPtr packet = p;
        m_heap.pop();
        unqueue(*packet);
        dispatch(packet);
        if (m_faulted)
            return;
    }
}

void Session::dispatch(const PacketPtr& p) {
    keepInHistory(p);
    feedContinuous(p);
    for (int i = 0; i < 2 && !m_faulted; ++i)
        if (m_clips[i])
            feedClip(*m_clips[i], p);
}

bool Session::writeTo(AviFile* f, const Packet& p, const uint8_t* data, size_t size, int64_t t) {
    if (!f || !f->has(p.kind))
        return true;
    bool ok;
    switch (p.kind) {
    case StreamKind::Audio:
        ok = f->writeSound(data, size, t);
        break;
    case StreamKind::Data:
        ok = f->writeData(data, size, t);
        break;
    default:
        ok = f->writeVideo(p.kind, data, size, p.key, t);
        break;
    }
    if (!ok)
        writeFailed(f);
    return ok;
}

void Session::writeFailed(AviFile*) {
    fault(m_storage.freeBytes() < 512 * 1024 ? kRecordingErrorStorageFull : kRecordingErrorStorageAccess);
}

FileLayout Session::layoutNow() const {
    FileLayout l = m_baseLayout;
    // A rear camera that is recorded is in every file while it is not given
    // up for dead, also while it is still coming up: a stretch without its
    // pictures is empty slots in the file, not a file without it.
    l.rear = m_rearEncoding && !m_cameraWatch[1].givenUp;
    // The microphone counts from the start call on, while it may still be
    // coming up (on a loaded machine the front camera's first frame can be
    // written before the other devices' start has returned), until it ends
    // or stays silent for its wait timeout.
    const int64_t now = monotonicNs();
    if (m_soundOn) {
        Source* mic = m_capture->source(StreamKind::Audio);
        int64_t last = std::max(mic->lastBufferTime(), m_started.load());
        l.sound = !mic->ended() && now - last < m_frontWait;
    }
    return l;
}

void Session::writeHeader(AviFile* f) {
    if (!m_header.empty())
        f->writeData(m_header.data(), m_header.size(), f->start());
}

// ---------------------------------------------------------------------------

void Session::periodic(int64_t now) {
    if (const int reason = m_renameFailed.exchange(kReasonNone)) {
        fault(media_report_reason_t(reason));
        return;
    }
    if (m_cur && m_cut.boundaryKnown && !m_prepareAsked &&
        now >= m_cut.boundary - std::min(kPrepareLead, m_fileDuration / 2))
        prepareNext();
    // A clip ends at its front camera's first frame past its end, however
    // late that comes while front frames keep coming (a lagging encoder or
    // camera), up to the drain bound; one whose front camera went quiet ends
    // soon after its end. The time its frames did not reach stays in the
    // file as empty slots.
    const int64_t frontSilence = now - std::max(m_lastArrival[int(StreamKind::Front)], m_started.load());
    for (ClipKind k : {ClipKind::Event, ClipKind::Motion}) {
        Clip* c = m_clips[int(k)].get();
        if (!c || now <= c->end + 2 * kSec)
            continue;
        if (frontSilence < m_frontWait && now <= c->end + std::max<int64_t>(2 * kSec, m_drainMs * kMs))
            continue;
        padClipEnd(*c);
        completeClip(k, kRecordingCompleted);
    }
    // A rear camera or microphone that stopped does not keep the old file open.
    if (m_cut.frontMoved && m_latest[int(StreamKind::Front)] - m_cut.frontStart > 2 * kSec)
        timedPromote(true);
    // Nor does a front camera far behind its boundary.
    cutIfFrontFarBehind();

    watchCameras(now);

    if (now - m_lastSync >= m_syncInterval) {
        m_lastSync = now;
        updateCounts(true);
        // Room for the next seconds, whoever filled the card: old files go
        // before a write of ours finds the card full.
        // Not before the rate written is known: at the configured bit rates
        // a nearly full card would lose all our older files at once.
        const FileLayout layout = layoutNow();
        const int64_t need = m_storage.estimateBytes(layout, kSpaceAhead);
        if (m_cur && m_deleteOldest && m_storage.rateKnown(layout) && m_storage.freeBytes() < need)
            m_storage.ensureSpace(need, 0);
        AviFile* files[4] = {m_cur.get(), m_next.get(), m_clips[0] ? m_clips[0]->file.get() : nullptr,
                             m_clips[1] ? m_clips[1]->file.get() : nullptr};
        for (AviFile* f : files)
            if (f && !f->sync()) {
                writeFailed(f);
                return;
            }
        // What the current file holds so far sets the rate room is asked for.
        if (m_cur)
            m_storage.noteWritten(m_cur->layout(), m_cur->bytesOnCard(), now - m_cur->start());
    }
}

void Session::finishAll() {
    completeClip(ClipKind::Event, kRecordingStoppedByRequest);
    completeClip(ClipKind::Motion, kRecordingStoppedByRequest);
    // Sound and records held for a next file whose front camera never came
    // belong to the file being written.
    std::vector<PacketPtr> held;
    held.swap(m_heldForNext);
    if (!m_faulted && m_cur)
        for (const auto& r : held)
            if (!writeTo(m_cur.get(), *r))
                break;
    closeContinuous(m_next);
    closeContinuous(m_cur);
    // Every file is closed and synced before the stop is reported; a next
    // file made for a boundary that never came goes.
    m_worker.flush();
    std::unique_ptr<AviFile> prepared;
    {
        std::lock_guard<std::mutex> lock(m_prepMutex);
        prepared = std::move(m_prepared.file);
        m_prepared.state = Prepared::None;
    }
    if (prepared) {
        discard(std::move(prepared));
        m_worker.flush();
    }
    m_prepareAsked = false;
    updateCounts(false);
    m_storage.clear();
}

void Session::padToCaptureEnd() {
    // A camera that fell behind (a loaded board) or an encoder that had not
    // put everything out when the drain ended leaves the last file short of
    // its sound: the missing frames leave their slots up to where the
    // recording ended, the sound's end (also when its last block came in
    // after the stop) or, without sound, the stop, and the frames the camera
    // never delivered count as its losses.
    int64_t stopAt;
    {
        std::lock_guard<std::mutex> lock(m_inMutex);
        stopAt = m_stopAt;
    }
    const int64_t soundEnd = m_latestEnd[int(StreamKind::Audio)];
    const int64_t end = m_soundOn && soundEnd > 0 ? soundEnd : stopAt;
    const StreamKind cams[2] = {StreamKind::Front, StreamKind::Rear};
    const int fps[2] = {m_baseLayout.frontFps, m_baseLayout.rearFps};
    for (int i = 0; i < 2; ++i) {
        const int64_t last = m_lastCapture[i];
        if (last <= 0 || fps[i] <= 0 || (i == 1 && !m_rearEncoding))
            continue;
        const int64_t frame = kSec / fps[i];
        if (end - (last + frame) >= frame)
            m_captureDrops[i] += (end - (last + frame)) / frame;
        const int k = int(cams[i]);
        AviFile* f = m_next && (cams[i] == StreamKind::Front ? m_cut.frontMoved : m_pos[k] > m_gen)
                         ? m_next.get()
                         : m_cur.get();
        if (f)
            f->padVideoTo(cams[i], end, true);
        for (auto& c : m_clips)
            if (c && c->in[k])
                c->file->padVideoTo(cams[i], std::min(end, c->end));
    }
}

void Session::fault(media_report_reason_t reason) {
    if (m_faulted)
        return;
    m_faulted = true;
    m_faultReason = reason;
    m_alive = false;
    m_observer->onError(m_owner, reason, 0);
    finishAll();
    // Told before the report, so that a start the report brings about is taken.
    m_endReported = true;
    m_observer->onStopped(m_owner, kRecordingStoppedAfterError, reason);
    // A card that someone else filled may be freed again (files deleted on
    // a computer, the card swapped): the cameras stay on and recording
    // resumes by itself then, so that the car is not left unrecorded until
    // the next ignition. A card that cannot be written stays stopped.
    if (reason == kRecordingErrorStorageFull) {
        m_waitingForRoom = true;
        m_lastSync = monotonicNs();
    }
}

void Session::retryAfterFull(int64_t now) {
    if (!m_waitingForRoom || now - m_lastSync < m_syncInterval)
        return;
    m_lastSync = now;
    // Only room that came back counts: our own last file, just closed, is not
    // deleted to make it. One file's worth at the rate written is enough.
    if (m_storage.freeBytes() < m_storage.estimateBytes(layoutNow(), m_fileDuration))
        return;
    m_waitingForRoom = false;
    m_faulted = false;
    // The recording begins anew, as after a start: the first file opens at
    // the next front keyframe, which both encoders are asked for now.
    m_gen = -1;
    for (int k = 0; k < kStreamKinds; ++k) {
        m_pos[k] = -1;
        m_needKey[k] = false;
    }
    m_pendingData.clear();
    m_heldForNext.clear();
    m_cut = CutState{};
    m_cut.boundary = now;
    m_cut.tolerance = m_tolerance;
    m_frontEnc.forceKeyframeAt(now);
    if (m_rearEncoding)
        m_rearEnc.forceKeyframeAt(now);
    m_alive = true;
}

} // namespace quenor::detail
