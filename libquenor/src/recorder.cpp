#include "recorder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <queue>
#include <set>
#include <sys/statvfs.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

#include <fontconfig/fontconfig.h>

#include "avifile.h"
#include "boardroot.h"
#include "capture.h"
#include "clock.h"
#include "cutrule.h"
#include "encoder.h"
#include "filenames.h"
#include "fileworker.h"
#include "library.h"
#include "repair.h"
#include "timescale.h"

namespace fs = std::filesystem;

namespace quenor::detail {

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kSec = 1000000000;
// How long a packet may wait for the other streams to catch up before it is
// written anyway: longer than any encoder's delay.
constexpr int64_t kMaxHold = 1000 * kMs;
// What may wait for the writer per stream (front, rear, sound, data): some
// 10 s of video at the highest bit rates, 30 s of sound, and records.
constexpr int64_t kQueueBudget[kStreamKinds] = {16 << 20, 8 << 20, 2 << 20, 2 << 20};
// How long stopRecording() waits at most for the encoders to put out what
// they hold; the files are closed and synced after that.
constexpr int kStopDrainMs = 8000;
// How much recording the free space is kept for while a file is written.
constexpr int64_t kSpaceAhead = 5 * kSec;
// A stream silent this long no longer holds the others back.
constexpr int64_t kStale = 500 * kMs;
constexpr int kMaxDataSize = 1 << 20;
// Records and sound blocks kept for a first file that has not opened yet
// (the latest ones: some 10 s of sound).
constexpr size_t kMaxPendingData = 512;
// Sound blocks and records kept for a next file whose front camera lags:
// some 20 s of sound.
constexpr size_t kMaxHeldForNext = 1024;
// How long before its boundary the next continuous file is made (at most half
// a file's length), so that the cut only renames it.
constexpr int64_t kPrepareLead = 3 * kSec;
// How much longer than usual the ring keeps its pictures while a clip's file
// is being made on a slow card, so that the clip still reaches back from the
// time of its call.
constexpr int64_t kMaxPendingKeep = 10 * kSec;

std::mutex g_cutMutex;
CutTimes g_cutTimes;

// Time spent at a cut, added while it lasts.
class CutClock {
public:
    explicit CutClock(int64_t& spent) : m_spent(spent), m_from(std::chrono::steady_clock::now()) {}
    ~CutClock()
    {
        m_spent += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_from)
                       .count();
    }

private:
    int64_t& m_spent;
    std::chrono::steady_clock::time_point m_from;
};

int64_t secsToNs(double s)
{
    return int64_t(s * 1e9);
}

// Loads a font file named by the parameters so the text element can use it;
// returns its family name, or empty when the file is missing or unreadable.
std::string registerFontFile(const std::string& path)
{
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

// A report made while the caller's start call is running reaches the
// observer on a thread of the library's own, as every report does.
void reportAside(std::shared_ptr<MediaObserver> observer, void* owner, media_report_reason_t reason,
                 std::string text)
{
    std::thread([observer = std::move(observer), owner, reason, text = std::move(text)] {
        observer->onInfoEx(owner, reason, text);
    }).detach();
}

std::string localTimeName()
{
    time_t now = time(nullptr);
    struct tm tmv {};
    localtime_r(&now, &tmv);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tmv);
    return buf;
}

bool isInside(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (folder.back() == '/' || path[folder.size()] == '/');
}

struct ByTime {
    bool operator()(const PacketPtr& a, const PacketPtr& b) const
    {
        if (a->t != b->t)
            return a->t > b->t;
        return int(a->kind) > int(b->kind); // the front camera first at equal times
    }
};

// A clip file and where it stands.
struct Clip {
    ClipKind kind = ClipKind::Event;
    std::unique_ptr<AviFile> file;
    std::string name;
    int64_t call = 0, end = 0, pre = 0;
    int id = 0;
    int64_t frontStart = -1;
    int64_t rearStart = -1; // chosen rear keyframe, -1 for the first one after the front's start
    bool in[kStreamKinds] = {false, false, false, false};
};

struct Request {
    enum Type { StartClip, StopClip } type = StartClip;
    ClipKind kind = ClipKind::Event;
    int id = 0;
    int reason = 0; // why the clip's file could not be made, 0 when it was
    std::unique_ptr<Clip> clip;
};

} // namespace

// One recording from startRecording() to its end: the encoders, the ring of
// encoded packets and the writers, on a thread of its own.
class Session {
public:
    Session(Object* owner, std::shared_ptr<MediaObserver> observer, bool parking,
            std::vector<uint8_t> header, const Settings& settings, std::shared_ptr<Capture> capture,
            std::string folder, bool rear, bool sound, int64_t origin);
    ~Session();

    int begin(const std::string texts[3]);
    void end();
    bool alive() const { return m_alive.load(); }
    const std::shared_ptr<Capture>& capture() const { return m_capture; }

    int startClip(ClipKind kind, const std::string& path, const void* header, int size);
    int stopClip(ClipKind kind);
    bool clipRunning(ClipKind kind) const { return m_clipRunning[int(kind)].load() != 0; }
    int currentPath(std::string& path) const;
    void setText(int64_t t, const std::string& text);
    int addData(const void* data, int size, int64_t t);
    recording_drop_counts_t dropCounts() const;
    void report(media_report_reason_t reason, const std::string& text)
    {
        reportAside(m_observer, m_owner, reason, text);
    }

private:
    void noteCapture(int camera, int64_t t, int fps);
    void updateCounts(bool report);
    void closeContinuous(std::unique_ptr<AviFile>& f);
    void retire(std::unique_ptr<AviFile> f, std::function<void()> then = {});
    void padToCaptureEnd();
    void post(Packet&& p);
    void unqueue(const Packet& p);
    void run();
    void release(bool all);
    void dispatch(const PacketPtr& p);
    void feedContinuous(const PacketPtr& p);
    void holdForNext(const PacketPtr& p);
    bool openNext();
    void prepareNext();
    std::unique_ptr<AviFile> takePrepared(const FileLayout& layout, const std::string& dir);
    void discard(std::unique_ptr<AviFile> f);
    void renameNext(AviFile* f, const std::string& name);
    void promote(bool force);
    void timedPromote(bool force);
    void makeClipFile(Clip& clip, const std::vector<uint8_t>& header, int& reason);
    void handle(Request& r);
    void clipFailed(Request& r);
    void startClipFromHistory(std::unique_ptr<Clip> clip);
    void feedClip(Clip& c, const PacketPtr& p);
    void completeClip(ClipKind kind, media_report_reason_t reason);
    void periodic(int64_t now);
    void fault(media_report_reason_t reason);
    void retryAfterFull(int64_t now);
    void finishAll();

    // `t` is the capture time of `data`: the packet's own, or a later one for
    // the tail of a block of sound.
    bool writeTo(AviFile* f, const Packet& p, const uint8_t* data, size_t size, int64_t t);
    bool writeTo(AviFile* f, const Packet& p) { return writeTo(f, p, p.data.data(), p.data.size(), p.t); }
    void writeFailed(AviFile* f);

    FileLayout layoutNow() const;
    int64_t estimateBytes(const FileLayout& layout, int64_t durationNs) const;
    bool ensureSpace(int64_t need);
    int64_t freeBytes() const;
    std::unique_ptr<AviFile> createFile(std::string& name, const FileLayout& layout, int& reason);
    void writeHeader(AviFile* f);
    bool isOpen(const std::string& path) const;

    Object* m_owner;
    std::shared_ptr<MediaObserver> m_observer;
    bool m_parking;
    std::vector<uint8_t> m_header;
    Settings m_settings;
    std::shared_ptr<Capture> m_capture;
    std::string m_folder;        // as given
    std::string m_folderPath;    // on this machine
    bool m_rearWanted, m_soundWanted;
    FileLayout m_baseLayout;

    int64_t m_origin = 0;  // encoders' time zero; nothing earlier is recorded
    int64_t m_started = 0; // when the recording was started
    int64_t m_fileDuration, m_pre[2], m_post[2];
    int64_t m_frontWait, m_rearWait;
    bool m_frontWaitOnce, m_rearWaitOnce;
    int64_t m_syncInterval;
    int m_drainMs = kStopDrainMs;
    int64_t m_tolerance;
    int64_t m_capacity;
    bool m_deleteOldest;
    long long m_maxFiles;
    int m_frontId, m_rearId;

    VideoEncoder m_frontEnc, m_rearEnc;
    bool m_rearEncoding = false;
    bool m_soundOn = false;
    int m_sinks[3] = {0, 0, 0};

    std::atomic<bool> m_alive{false};
    // The id of the clip of each kind that runs, 0 for none.
    std::atomic<int> m_clipRunning[2] = {{0}, {0}};
    // Where the pre-event window of a clip whose file is still being made
    // begins, 0 for none: the ring keeps its pictures for it.
    std::atomic<int64_t> m_clipPendingFrom[2] = {{0}, {0}};
    int m_nextClipId = 1;
    FileWorker m_worker;

    std::mutex m_inMutex;
    std::condition_variable m_inCv;
    std::vector<PacketPtr> m_inbox;
    std::deque<Request> m_requests;
    bool m_stopRequested = false;
    std::string m_drainReport;
    int64_t m_queuedBytes[kStreamKinds] = {0, 0, 0, 0}; // posted, not yet written
    bool m_dropToKey[kStreamKinds] = {false, false, false, false};
    int64_t m_queueDrops[2] = {0, 0};
    std::thread m_thread;

    mutable std::mutex m_pathMutex;
    std::string m_currentName;
    std::set<std::string> m_openPaths;

    // Writer thread only from here on.
    std::priority_queue<PacketPtr, std::vector<PacketPtr>, ByTime> m_heap;
    int64_t m_latest[kStreamKinds] = {0, 0, 0, 0};
    int64_t m_lastArrival[kStreamKinds] = {0, 0, 0, 0};
    std::deque<PacketPtr> m_history;
    std::vector<PacketPtr> m_pendingData; // records that came before the first file
    std::vector<PacketPtr> m_heldForNext; // sound and records past the boundary, before the front camera
    int64_t m_historyKeep;

    int m_gen = -1;
    std::unique_ptr<AviFile> m_cur, m_next;
    std::string m_curName, m_nextName;
    // The next continuous file, made on the file worker before its turn.
    struct Prepared {
        enum State { None, Pending, Ready, Abandoned } state = None;
        std::unique_ptr<AviFile> file;
        std::string dir; // on this machine
        FileLayout layout;
    };
    std::mutex m_prepMutex;
    Prepared m_prepared;
    bool m_prepareAsked = false;                 // for the file being written
    std::atomic<int> m_renameFailed{kReasonNone}; // set by the file worker
    int m_pos[kStreamKinds] = {-1, -1, -1, -1};
    bool m_needKey[kStreamKinds] = {false, false, false, false};
    CutState m_cut;
    bool m_faulted = false;
    int64_t m_cutSpent = 0; // writer time at the cut under way
    media_report_reason_t m_faultReason = kReasonNone;
    bool m_waitingForRoom = false; // stopped on a full card; records again once there is room
    std::unique_ptr<Clip> m_clips[2];
    int64_t m_lastSync = 0;
    bool m_waitNotified[2] = {false, false};
    int64_t m_waitLastNotify[2] = {0, 0};
    std::set<std::string> m_contDirs, m_parkDirs, m_eventDirs;

    // Frames lost, where they were lost.
    int64_t m_latestEnd[kStreamKinds] = {0, 0, 0, 0}; // writer thread: where the latest packet of each stream ends
    int64_t m_stopAt = 0;                             // when the stop took the cameras away; m_inMutex
    int64_t m_lastCapture[2] = {0, 0};              // capture threads, one each
    std::atomic<int64_t> m_captureDrops[2] = {{0}, {0}};
    int64_t m_writerDrops[2] = {0, 0};              // writer thread
    int64_t m_closedSlots[2] = {0, 0}, m_closedSilence = 0;
    long long m_reportedTotal = 0;
    mutable std::mutex m_countMutex;
    recording_drop_counts_t m_counts;
};

Session::Session(Object* owner, std::shared_ptr<MediaObserver> observer, bool parking,
                 std::vector<uint8_t> header, const Settings& s, std::shared_ptr<Capture> capture,
                 std::string folder, bool rear, bool sound, int64_t origin)
    : m_owner(owner), m_observer(std::move(observer)), m_parking(parking), m_header(std::move(header)),
      m_settings(s), m_capture(std::move(capture)), m_folder(std::move(folder)),
      m_rearWanted(rear), m_soundWanted(sound), m_origin(origin), m_started(monotonicNs())
{
    if (!m_observer)
        m_observer = std::make_shared<MediaObserver>();
    m_folderPath = resolvePath(m_folder);
    while (m_folderPath.size() > 1 && m_folderPath.back() == '/')
        m_folderPath.pop_back();
    m_fileDuration = secsToNs(std::max(0.2, s.number("file-duration-secs", 60)));
    m_pre[0] = secsToNs(std::max(0.0, s.number("event-pre-secs", 10)));
    m_post[0] = secsToNs(std::max(0.1, s.number("event-post-secs", 10)));
    m_pre[1] = secsToNs(std::max(0.0, s.number("motion-pre-secs", 10)));
    m_post[1] = secsToNs(std::max(0.1, s.number("motion-post-secs", 10)));
    // A camera is given up for lost after its timeout as this build runs it
    // (the sanitizers slow capture and encoding down several times).
    m_frontWait = timescale::scaled(secsToNs(std::max(0.1, s.number("front-media-wait-timeout-secs", 3))));
    m_rearWait = timescale::scaled(secsToNs(std::max(0.1, s.number("rear-media-wait-timeout-secs", 3))));
    m_frontWaitOnce = s.flag("front-media-wait-timeout-notify-oneshot", true);
    m_rearWaitOnce = s.flag("rear-media-wait-timeout-notify-oneshot", true);
    m_syncInterval = std::max<int64_t>(50, s.integer("sync-interval-ms", 1000)) * kMs;
    m_drainMs = int(std::clamp<int64_t>(s.integer("stop-drain-ms", kStopDrainMs), 0, 60000));
    m_capacity = s.integer("storage-capacity-bytes", 0);
    m_deleteOldest = s.flag("delete-oldest-file-on-max-files", true);
    m_maxFiles = s.integer("max-files", 0);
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

    m_contDirs.insert(m_folderPath + "/DRIVING");
    m_parkDirs.insert(m_folderPath + "/PARKING");
    m_eventDirs.insert(m_folderPath + "/EVENT");
}

Session::~Session()
{
    end();
}

int Session::begin(const std::string texts[3])
{
    m_cut.boundary = m_origin;
    m_cut.tolerance = m_tolerance;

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
    // told to the observer, beside the error code of the start call.
    if (!m_frontEnc.start(encoderSettings(StreamKind::Front), m_origin, output, error)) {
        reportAside(m_observer, m_owner, kRecordingErrorEncoder, "front encoder: " + error);
        return kRecordingErrorEncoder;
    }
    Source* rear = m_capture->source(StreamKind::Rear);
    if (m_rearWanted && rear && rear->present()) {
        if (!m_rearEnc.start(encoderSettings(StreamKind::Rear), m_origin, output, error)) {
            reportAside(m_observer, m_owner, kRecordingErrorEncoder, "rear encoder: " + error);
            m_frontEnc.finish(0);
            return kRecordingErrorEncoder;
        }
        m_rearEncoding = true;
    }
    if (!texts[kTextTrackOsd].empty())
        setText(m_origin, texts[kTextTrackOsd]);

    Source* mic = m_capture->source(StreamKind::Audio);
    m_soundOn = m_soundWanted && mic && mic->present();
    m_alive = true;
    m_worker.start();
    m_thread = std::thread([this] { run(); });

    const int frontFps = m_baseLayout.frontFps, rearFps = m_baseLayout.rearFps;
    m_sinks[0] = m_capture->source(StreamKind::Front)->addSink([this, frontFps](GstBuffer* b, int64_t t) {
        noteCapture(0, t, frontFps);
        m_frontEnc.push(b, t);
    });
    if (m_rearEncoding)
        m_sinks[1] = rear->addSink([this, rearFps](GstBuffer* b, int64_t t) {
            noteCapture(1, t, rearFps);
            m_rearEnc.push(b, t);
        });
    if (m_soundOn) {
        const int rate = m_baseLayout.sampleRate;
        const int frame = 2 * m_baseLayout.channels;
        m_sinks[2] = mic->addSink([this, rate, frame](GstBuffer* b, int64_t t) {
            if (t < m_origin)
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
    return 0;
}

void Session::end()
{
    if (!m_thread.joinable())
        return;
    const StreamKind kinds[3] = {StreamKind::Front, StreamKind::Rear, StreamKind::Audio};
    {
        std::lock_guard<std::mutex> lock(m_inMutex);
        m_stopAt = monotonicNs();
    }
    for (int i = 0; i < 3; ++i)
        if (m_sinks[i]) {
            m_capture->source(kinds[i])->removeSink(m_sinks[i]);
            m_sinks[i] = 0;
        }
    // What the encoders still hold is written before the files close. A
    // loaded encoder may be a couple of seconds behind; both drain side by
    // side, within one bound, and the observer is told how long it took.
    const auto drainStart = std::chrono::steady_clock::now();
    const auto deadline = drainStart + std::chrono::milliseconds(m_drainMs);
    m_frontEnc.beginFinish();
    if (m_rearEncoding)
        m_rearEnc.beginFinish();
    bool drained = m_frontEnc.endFinish(deadline);
    if (m_rearEncoding)
        drained = m_rearEnc.endFinish(deadline) && drained;
    const auto drainMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - drainStart);
    {
        std::lock_guard<std::mutex> lock(m_inMutex);
        m_stopRequested = true;
        m_drainReport = "encoders drained in " + std::to_string(drainMs.count()) + " ms" +
                        (drained ? std::string() : ", the rest was left out");
    }
    m_inCv.notify_all();
    m_thread.join();
    m_worker.stop();
    m_alive = false;
}

void Session::post(Packet&& p)
{
    p.arrival = monotonicNs();
    const int k = int(p.kind);
    const int64_t size = int64_t(p.data.size());
    {
        std::lock_guard<std::mutex> lock(m_inMutex);
        if (m_stopRequested)
            return;
        // The writer is behind (a slow card): what is over a stream's budget
        // is dropped here rather than held without bound; a camera then
        // resumes at its next keyframe.
        const bool video = p.kind == StreamKind::Front || p.kind == StreamKind::Rear;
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

void Session::unqueue(const Packet& p)
{
    std::lock_guard<std::mutex> lock(m_inMutex);
    m_queuedBytes[int(p.kind)] -= int64_t(p.data.size());
}

void Session::setText(int64_t t, const std::string& text)
{
    m_frontEnc.setText(t, text);
    if (m_rearEncoding)
        m_rearEnc.setText(t, text);
}

int Session::addData(const void* data, int size, int64_t t)
{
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

void Session::noteCapture(int camera, int64_t t, int fps)
{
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

recording_drop_counts_t Session::dropCounts() const
{
    std::lock_guard<std::mutex> lock(m_countMutex);
    return m_counts;
}

void Session::updateCounts(bool report)
{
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
    int64_t silence = m_closedSilence + (m_cur ? m_cur->silenceSamples() : 0) + (m_next ? m_next->silenceSamples() : 0);
    c.silence_ms = m_baseLayout.sampleRate > 0 ? silence * 1000 / m_baseLayout.sampleRate : 0;
    {
        std::lock_guard<std::mutex> lock(m_countMutex);
        m_counts = c;
    }
    // Frames are lost at one place each: the camera, the encoder, or the
    // writer; an empty slot in a file is the trace of one of those.
    const long long total = c.capture[0] + c.capture[1] + c.encoder[0] + c.encoder[1] + c.writer[0] + c.writer[1];
    if (report && total > m_reportedTotal) {
        const long long fresh = total - m_reportedTotal;
        m_reportedTotal = total;
        m_observer->onInfo(m_owner, kRecordingInfoFramesDropped, int(std::min<long long>(fresh, INT_MAX)));
    }
}

void Session::closeContinuous(std::unique_ptr<AviFile>& f)
{
    if (!f)
        return;
    m_closedSlots[0] += f->gapFrames(StreamKind::Front);
    m_closedSlots[1] += f->gapFrames(StreamKind::Rear);
    m_closedSilence += f->silenceSamples();
    retire(std::move(f));
}

// A file the writer is done with is closed (trailer, index, sync) on the file
// worker while the writer goes on with the next; `then` runs once it is.
void Session::retire(std::unique_ptr<AviFile> f, std::function<void()> then)
{
    if (!f)
        return;
    auto held = std::make_shared<std::unique_ptr<AviFile>>(std::move(f));
    m_worker.post([this, held, then = std::move(then)] {
        const std::string path = (*held)->path();
        held->reset();
        {
            std::lock_guard<std::mutex> lock(m_pathMutex);
            m_openPaths.erase(path);
        }
        if (then)
            then();
    });
}

int Session::currentPath(std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_pathMutex);
    path = m_currentName;
    return path.empty() ? -1 : 0;
}

bool Session::isOpen(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_pathMutex);
    return m_openPaths.count(path) != 0;
}

// ---------------------------------------------------------------------------
// Writer thread

void Session::run()
{
    m_lastSync = monotonicNs();
    for (;;) {
        std::vector<PacketPtr> got;
        std::deque<Request> requests;
        bool stopping;
        {
            std::unique_lock<std::mutex> lock(m_inMutex);
            m_inCv.wait_for(lock, std::chrono::milliseconds(20), [this] {
                return !m_inbox.empty() || !m_requests.empty() || m_stopRequested;
            });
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
                m_observer->onStopped(m_owner, kRecordingStoppedByRequest, 0);
            }
            break;
        }
    }
}

void Session::release(bool all)
{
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
                bool stale = m_lastArrival[k] == 0 ? now - m_started > kMaxHold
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

void Session::dispatch(const PacketPtr& p)
{

    m_history.push_back(p);
    int64_t keepFrom = p->t - m_historyKeep;
    for (const auto& pending : m_clipPendingFrom) {
        const int64_t from = pending.load();
        if (from > 0)
            keepFrom = std::min(keepFrom, std::max(from - 3 * kSec, p->t - m_historyKeep - kMaxPendingKeep));
    }
    while (!m_history.empty() && m_history.front()->t < keepFrom)
        m_history.pop_front();
    feedContinuous(p);
    for (int i = 0; i < 2 && !m_faulted; ++i)
        if (m_clips[i])
            feedClip(*m_clips[i], p);
}

bool Session::writeTo(AviFile* f, const Packet& p, const uint8_t* data, size_t size, int64_t t)
{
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

void Session::writeFailed(AviFile*)
{
    fault(freeBytes() < 512 * 1024 ? kRecordingErrorStorageFull : kRecordingErrorStorageAccess);
}

void Session::feedContinuous(const PacketPtr& p)
{
    const int k = int(p->kind);
    auto skipped = [&] {
        if (p->kind == StreamKind::Front || p->kind == StreamKind::Rear)
            ++m_writerDrops[k];
    };
    if (m_pos[k] > m_gen) {
        if (m_needKey[k] && !p->key) {
            skipped();
            return;
        }
        m_needKey[k] = false;
        if (!m_next) {
            holdForNext(p);
            return;
        }
        writeTo(m_next.get(), *p);
        return;
    }
    const CutDecision d = decideCut(m_cut, p->kind, p->t, p->duration, p->key);
    if (d == CutDecision::Stay) {
        if (m_needKey[k] && !p->key) {
            skipped();
            return;
        }
        m_needKey[k] = false;
        if (!m_cur && (p->kind == StreamKind::Data || p->kind == StreamKind::Audio)) {
            // Records handed over before the first file opens go into it, and
            // the sound from the first frame on, also when it came first.
            if (m_pendingData.size() >= kMaxPendingData)
                m_pendingData.erase(m_pendingData.begin());
            m_pendingData.push_back(p);
            return;
        }
        writeTo(m_cur.get(), *p);
        return;
    }
    if (!m_next && !m_cut.frontMoved && (p->kind == StreamKind::Audio || p->kind == StreamKind::Data)) {
        // Past the boundary while the front camera lags behind it: kept for
        // the next file, which opens when the front camera gets there.
        if (d == CutDecision::Split) {
            const size_t frame = size_t(2 * m_baseLayout.channels);
            int64_t headSamples = (cutPoint(m_cut) - p->t) * m_baseLayout.sampleRate / kSec;
            size_t head = std::min(p->data.size() / frame, size_t(std::max<int64_t>(0, headSamples))) * frame;
            if (!writeTo(m_cur.get(), *p, p->data.data(), head, p->t))
                return;
            auto tail = std::make_shared<Packet>();
            tail->kind = p->kind;
            tail->t = p->t + int64_t(head / frame) * kSec / m_baseLayout.sampleRate;
            tail->duration = p->duration - (tail->t - p->t);
            tail->arrival = p->arrival;
            tail->data.assign(p->data.begin() + long(head), p->data.end());
            holdForNext(tail);
        } else {
            holdForNext(p);
        }
        m_pos[k] = m_gen + 1;
        return;
    }
    if (!m_next) {
        CutClock clock(m_cutSpent);
        if (!openNext())
            return;
    }
    if (d == CutDecision::Split) {
        const size_t frame = size_t(2 * m_baseLayout.channels);
        int64_t headSamples = (cutPoint(m_cut) - p->t) * m_baseLayout.sampleRate / kSec;
        size_t head = std::min(p->data.size() / frame, size_t(std::max<int64_t>(0, headSamples))) * frame;
        const int64_t tailT = p->t + int64_t(head / frame) * kSec / m_baseLayout.sampleRate;
        if (!writeTo(m_cur.get(), *p, p->data.data(), head, p->t))
            return;
        if (!writeTo(m_next.get(), *p, p->data.data() + head, p->data.size() - head, tailT))
            return;
    } else {
        if (p->kind == StreamKind::Front) {
            m_cut.frontMoved = true;
            m_cut.frontStart = p->t;
            m_next->setStart(p->t);
        }
        m_needKey[k] = false;
        if (!writeTo(m_next.get(), *p))
            return;
        if (p->kind == StreamKind::Front && !m_pendingData.empty()) {
            std::vector<PacketPtr> pending;
            pending.swap(m_pendingData);
            for (const auto& r : pending) {
                bool ok = true;
                if (r->kind == StreamKind::Data) {
                    ok = writeTo(m_next.get(), *r);
                } else if (r->t + r->duration > p->t) {
                    const size_t frame = size_t(2 * m_baseLayout.channels);
                    const int64_t headSamples = (p->t - r->t) * m_baseLayout.sampleRate / kSec;
                    const size_t head =
                        std::min(r->data.size() / frame, size_t(std::max<int64_t>(0, headSamples))) * frame;
                    ok = writeTo(m_next.get(), *r, r->data.data() + head, r->data.size() - head,
                                 r->t + int64_t(head / frame) * kSec / m_baseLayout.sampleRate);
                    m_pos[int(StreamKind::Audio)] = m_gen + 1;
                }
                if (!ok)
                    return;
            }
        }
        if (!m_heldForNext.empty()) {
            // The front camera begins the next file here, later than its
            // boundary when its keyframe there was lost: what was held from
            // the boundary on goes to the file whose span holds it.
            std::vector<PacketPtr> held;
            held.swap(m_heldForNext);
            const size_t frame = size_t(2 * m_baseLayout.channels);
            for (const auto& r : held) {
                bool ok;
                if (r->kind == StreamKind::Data || r->t >= p->t) {
                    ok = writeTo(r->t < p->t ? m_cur.get() : m_next.get(), *r);
                } else {
                    const int64_t headSamples = (p->t - r->t) * m_baseLayout.sampleRate / kSec;
                    const size_t head =
                        std::min(r->data.size() / frame, size_t(std::max<int64_t>(0, headSamples))) * frame;
                    ok = writeTo(m_cur.get(), *r, r->data.data(), head, r->t) &&
                         (head == r->data.size() ||
                          writeTo(m_next.get(), *r, r->data.data() + head, r->data.size() - head,
                                  r->t + int64_t(head / frame) * kSec / m_baseLayout.sampleRate));
                }
                if (!ok)
                    return;
            }
        }
    }
    m_pos[k] = m_gen + 1;
    timedPromote(false);
}

void Session::holdForNext(const PacketPtr& p)
{
    if (m_heldForNext.size() < kMaxHeldForNext)
        m_heldForNext.push_back(p);
}

void Session::promote(bool force)
{
    if (!m_cut.frontMoved || !m_next)
        return;
    if (!force && m_cur) {
        for (StreamKind s : {StreamKind::Rear, StreamKind::Audio})
            if (m_cur->has(s) && m_pos[int(s)] <= m_gen && m_next->has(s))
                return;
    }
    for (StreamKind s : {StreamKind::Rear, StreamKind::Audio})
        if (m_pos[int(s)] <= m_gen) {
            m_pos[int(s)] = m_gen + 1;
            m_needKey[int(s)] = s != StreamKind::Audio;
        }
    if (m_cur) {
        // Frames lost just before the next file's start leave their slots
        // here, so that the file reaches it like its sound does.
        m_cur->padVideoTo(StreamKind::Front, m_cut.frontStart);
        m_cur->padVideoTo(StreamKind::Rear, m_cut.frontStart);
        closeContinuous(m_cur);
    }
    m_cur = std::move(m_next);
    m_curName = m_nextName;
    ++m_gen;
    m_cut.boundary = m_cut.frontStart + m_fileDuration;
    m_cut.boundaryKnown = true;
    m_prepareAsked = false;
    m_cut.frontMoved = false;
    m_cut.frontStart = 0;
    // Both cameras begin the next file with a keyframe at the same moment.
    m_frontEnc.forceKeyframeAt(m_cut.boundary);
    if (m_rearEncoding)
        m_rearEnc.forceKeyframeAt(m_cut.boundary);
}

void Session::timedPromote(bool force)
{
    const int gen = m_gen;
    const bool cut = m_cur != nullptr;
    {
        CutClock clock(m_cutSpent);
        promote(force);
    }
    if (m_gen == gen)
        return;
    if (cut) {
        std::lock_guard<std::mutex> lock(g_cutMutex);
        ++g_cutTimes.cuts;
        g_cutTimes.totalNs += m_cutSpent;
        g_cutTimes.maxNs = std::max(g_cutTimes.maxNs, m_cutSpent);
    }
    m_cutSpent = 0;
}

FileLayout Session::layoutNow() const
{
    FileLayout l = m_baseLayout;
    const int64_t now = monotonicNs();
    // A source counts from the start call on, while it may still be coming
    // up (on a loaded machine the front camera's first frame can be written
    // before the other devices' start has returned), until it ends or stays
    // silent for its wait timeout.
    if (m_rearEncoding) {
        Source* rear = m_capture->source(StreamKind::Rear);
        int64_t last = std::max(rear->lastBufferTime(), m_started);
        l.rear = !rear->ended() && now - last < m_rearWait;
    }
    if (m_soundOn) {
        Source* mic = m_capture->source(StreamKind::Audio);
        int64_t last = std::max(mic->lastBufferTime(), m_started);
        l.sound = !mic->ended() && now - last < m_frontWait;
    }
    return l;
}

int64_t Session::estimateBytes(const FileLayout& l, int64_t durationNs) const
{
    int64_t bps = m_settings.integer("front-bitrate", 8388608);
    if (l.rear)
        bps += m_settings.integer("rear-bitrate", 4194304);
    if (l.sound)
        bps += int64_t(l.sampleRate) * l.channels * 16;
    double secs = double(durationNs) / 1e9;
    return int64_t(double(bps) / 8 * secs * 1.25) + 256 * 1024;
}

int64_t Session::freeBytes() const
{
    struct statvfs st {};
    int64_t free = 0;
    if (statvfs(m_folderPath.c_str(), &st) == 0)
        free = int64_t(st.f_bavail) * int64_t(st.f_frsize);
    if (m_capacity > 0) {
        int64_t used = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(m_folderPath, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code ec2;
            if (it->is_regular_file(ec2))
                used += int64_t(it->file_size(ec2));
        }
        free = std::min(free, m_capacity - used);
    }
    return free;
}

bool Session::ensureSpace(int64_t need)
{
    const std::string ext = "." + m_settings.text("file-extension", "avi");
    std::set<std::string> contDirs, parkDirs, eventDirs;
    {
        std::lock_guard<std::mutex> lock(m_inMutex);
        contDirs = m_contDirs;
        parkDirs = m_parkDirs;
        eventDirs = m_eventDirs;
    }
    auto listOldest = [&](const std::set<std::string>& dirs) {
        std::vector<std::pair<fs::file_time_type, std::string>> files;
        for (const auto& d : dirs) {
            if (eventDirs.count(d))
                continue;
            std::error_code ec;
            for (auto it = fs::directory_iterator(d, ec); !ec && it != fs::directory_iterator();
                 it.increment(ec)) {
                std::error_code ec2;
                const std::string path = it->path().string();
                if (!it->is_regular_file(ec2) || path.size() < ext.size() ||
                    path.compare(path.size() - ext.size(), ext.size(), ext) != 0 || isOpen(path))
                    continue;
                files.emplace_back(it->last_write_time(ec2), path);
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    };
    if (m_maxFiles > 0) {
        auto files = listOldest(contDirs);
        size_t i = 0;
        while (files.size() - i >= size_t(m_maxFiles)) {
            if (!m_deleteOldest)
                return false;
            ::unlink(files[i++].second.c_str());
        }
    }
    if (freeBytes() >= need)
        return true;
    if (!m_deleteOldest)
        return false;
    for (const auto* dirs : {&contDirs, &parkDirs}) {
        for (const auto& f : listOldest(*dirs)) {
            ::unlink(f.second.c_str());
            if (freeBytes() >= need)
                return true;
        }
    }
    return false;
}

std::unique_ptr<AviFile> Session::createFile(std::string& name, const FileLayout& layout, int& reason)
{
    reason = kRecordingErrorStorageAccess;
    if (access(m_folderPath.c_str(), W_OK) != 0)
        return nullptr;
    std::string path = resolvePath(name);
    const std::string given = name;
    for (int n = 0; n < 100; ++n) {
        std::string candidate = alternativeName(path, n);
        std::string error;
        int err = 0;
        auto f = AviFile::create(candidate, layout, error, err);
        if (f) {
            if (n > 0)
                name = alternativeName(given, n);
            std::lock_guard<std::mutex> lock(m_pathMutex);
            m_openPaths.insert(candidate);
            return f;
        }
        if (err == EEXIST)
            continue;
        if (err == ENOENT && isInside(candidate, m_folderPath)) {
            std::error_code ec;
            fs::create_directories(fs::path(candidate).parent_path(), ec);
            if (!ec) {
                --n;
                path = candidate;
                continue;
            }
        }
        if (err == ENOSPC)
            reason = kRecordingErrorStorageFull;
        return nullptr;
    }
    return nullptr;
}

void Session::writeHeader(AviFile* f)
{
    if (!m_header.empty())
        f->writeData(m_header.data(), m_header.size(), f->start());
}

bool Session::openNext()
{
    FileLayout layout = layoutNow();
    std::string name;
    m_observer->queryNewFilePath(m_owner, m_parking ? kRecordingModeParking : kRecordingModeContinuous,
                                 layout.rear, layout.sound, name);
    if (name.empty())
        name = m_folder + "/" + m_settings.text("file-prefix", "REC-") + localTimeName() + "." +
               m_settings.text("file-extension", "avi");
    const std::string dir = fs::path(resolvePath(name)).parent_path().lexically_normal().string();
    {
        std::lock_guard<std::mutex> lock(m_inMutex);
        m_contDirs.insert(dir);
    }
    if (auto prepared = takePrepared(layout, dir)) {
        // Made before its turn: only its name is given now, on the worker,
        // which reports the file with the name it ends up with.
        prepared->setStart(m_cut.boundary);
        m_next = std::move(prepared);
        m_nextName = name;
        renameNext(m_next.get(), name);
        return true;
    }
    if (!ensureSpace(estimateBytes(layout, m_fileDuration))) {
        fault(kRecordingErrorStorageFull);
        return false;
    }
    int reason = 0;
    auto f = createFile(name, layout, reason);
    if (!f) {
        fault(media_report_reason_t(reason));
        return false;
    }
    f->setStart(m_cut.boundary);
    writeHeader(f.get());
    m_next = std::move(f);
    m_nextName = name;
    {
        std::lock_guard<std::mutex> lock(m_pathMutex);
        m_currentName = name;
    }
    if (m_gen < 0)
        m_observer->onStarted(m_owner, name);
    else
        m_observer->onFileChanged(m_owner, name);
    return true;
}

// The file after the current one is made on the file worker some seconds
// before its boundary: room, creation and header, under a name no file list
// shows, in the folder of the current file. At the cut it only gets its name.
void Session::prepareNext()
{
    m_prepareAsked = true;
    if (m_curName.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_prepMutex);
        if (m_prepared.state != Prepared::None)
            return;
        m_prepared.state = Prepared::Pending;
    }
    const FileLayout layout = layoutNow();
    // Named after the name the next file is likely to get (the current
    // one's time moved on by a file's length), which a power cut leaves it.
    const int secs = std::max(1, int(std::llround(double(m_fileDuration) / 1e9)));
    const std::string name = preparedName(alternativeName(m_curName, secs));
    m_worker.post([this, name, layout] {
        std::unique_ptr<AviFile> f;
        if (ensureSpace(estimateBytes(layout, m_fileDuration))) {
            std::string made = name;
            int reason = 0;
            f = createFile(made, layout, reason);
            if (f)
                writeHeader(f.get());
        }
        std::unique_lock<std::mutex> lock(m_prepMutex);
        if (f && m_prepared.state == Prepared::Pending) {
            m_prepared.dir = fs::path(f->path()).parent_path().lexically_normal().string();
            m_prepared.layout = layout;
            m_prepared.file = std::move(f);
            m_prepared.state = Prepared::Ready;
            return;
        }
        // Not made (the cut then tries itself), or no longer wanted.
        m_prepared.state = Prepared::None;
        lock.unlock();
        discard(std::move(f));
    });
}

// The prepared file when it is ready and fits: the same streams, in the
// folder of the name the next file got.
std::unique_ptr<AviFile> Session::takePrepared(const FileLayout& layout, const std::string& dir)
{
    std::unique_ptr<AviFile> f;
    {
        std::lock_guard<std::mutex> lock(m_prepMutex);
        if (m_prepared.state == Prepared::Pending)
            m_prepared.state = Prepared::Abandoned; // the worker drops it when done
        if (m_prepared.state != Prepared::Ready)
            return nullptr;
        f = std::move(m_prepared.file);
        m_prepared.state = Prepared::None;
        if (m_prepared.dir == dir && m_prepared.layout.rear == layout.rear && m_prepared.layout.sound == layout.sound)
            return f;
    }
    discard(std::move(f));
    return nullptr;
}

// A prepared file that is not used: it holds nothing but its header.
void Session::discard(std::unique_ptr<AviFile> f)
{
    if (!f)
        return;
    const std::string path = f->path();
    retire(std::move(f), [path] { ::unlink(path.c_str()); });
}

// File worker: the prepared file takes the name the next file got, or the
// next free one; the writer goes on writing into it meanwhile.
void Session::renameNext(AviFile* f, const std::string& name)
{
    m_worker.post([this, f, name] {
        const std::string temp = f->path();
        const std::string path = resolvePath(name);
        std::string given;
        int err = EEXIST;
        for (int n = 0; n < 100 && err == EEXIST; ++n)
            if (f->renameTo(alternativeName(path, n), err))
                given = alternativeName(name, n);
        if (given.empty()) {
            m_renameFailed = kRecordingErrorStorageAccess;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_pathMutex);
            m_openPaths.erase(temp);
            m_openPaths.insert(f->path());
            m_currentName = given;
        }
        m_observer->onFileChanged(m_owner, given);
    });
}

// ---------------------------------------------------------------------------
// Clips

int Session::startClip(ClipKind kind, const std::string& path, const void* header, int size)
{
    if (!m_alive)
        return -1;
    auto clip = std::make_unique<Clip>();
    clip->kind = kind;
    clip->call = monotonicNs();
    clip->pre = m_pre[int(kind)];
    clip->end = clip->call + m_post[int(kind)];
    clip->name = path;
    clip->id = m_nextClipId++; // the recorder object's lock keeps the callers apart
    int none = 0;
    if (!m_clipRunning[int(kind)].compare_exchange_strong(none, clip->id))
        return -1;
    m_clipPendingFrom[int(kind)] = clip->call - clip->pre;
    const std::string dir = fs::path(resolvePath(path)).parent_path().string();
    {
        // The folder sets guide the space rule on the file worker.
        std::lock_guard<std::mutex> lock(m_inMutex);
        (kind == ClipKind::Event ? m_eventDirs : m_parkDirs).insert(dir);
    }
    // Room and the file are made on the file worker: the caller (the
    // application's GUI thread) never waits for the card. The writer takes
    // the clip from there, or reports that it did not start.
    auto held = std::make_shared<std::unique_ptr<Clip>>(std::move(clip));
    std::vector<uint8_t> h;
    if (header && size > 0)
        h.assign(static_cast<const uint8_t*>(header), static_cast<const uint8_t*>(header) + size);
    m_worker.post([this, held, h = std::move(h)] {
        Request r;
        r.type = Request::StartClip;
        r.kind = (*held)->kind;
        r.id = (*held)->id;
        makeClipFile(**held, h, r.reason);
        r.clip = std::move(*held);
        {
            std::lock_guard<std::mutex> lock(m_inMutex);
            m_requests.push_back(std::move(r));
        }
        m_inCv.notify_one();
    });
    return 0;
}

// File worker: room for the clip and its file, with the header record.
void Session::makeClipFile(Clip& c, const std::vector<uint8_t>& header, int& reason)
{
    FileLayout layout = layoutNow();
    if (!ensureSpace(estimateBytes(layout, c.pre + m_post[int(c.kind)]))) {
        reason = kRecordingErrorStorageFull;
        return;
    }
    std::string name = c.name;
    auto f = createFile(name, layout, reason);
    if (!f)
        return;
    reason = 0;
    f->setStart(c.call - c.pre);
    if (!header.empty())
        f->writeData(header.data(), header.size(), f->start());
    c.file = std::move(f);
    c.name = name;
}

void Session::handle(Request& r)
{
    const int kind = int(r.kind);
    if (r.type == Request::StopClip) {
        if (!m_faulted && m_clips[kind] && m_clips[kind]->id == r.id)
            completeClip(r.kind, kRecordingStoppedByRequest);
        return;
    }
    m_clipPendingFrom[kind] = 0;
    if (r.reason != 0 || m_faulted || !r.clip->file) {
        clipFailed(r);
        return;
    }
    startClipFromHistory(std::move(r.clip));
    // Stopped while its file was being made: it ends as soon as it began.
    if (m_clips[kind] && m_clips[kind]->id == r.id && m_clipRunning[kind].load() != r.id)
        completeClip(r.kind, kRecordingStoppedByRequest);
}

// A clip that did not start: its start report says why, and it no longer
// counts as running when that report arrives.
void Session::clipFailed(Request& r)
{
    Clip& c = *r.clip;
    const media_report_reason_t reason =
        media_report_reason_t(r.reason ? r.reason : m_faultReason ? m_faultReason : kRecordingErrorStorageAccess);
    if (c.file) {
        // Made, but the recording stopped by a fault meanwhile: it holds
        // nothing but its header.
        const std::string path = c.file->path();
        retire(std::move(c.file), [path] { ::unlink(path.c_str()); });
    }
    int id = r.id;
    m_clipRunning[int(r.kind)].compare_exchange_strong(id, 0);
    if (r.kind == ClipKind::Event)
        m_observer->onEventRecordingStarted(m_owner, reason, c.name);
    else
        m_observer->onMotionRecordingStarted(m_owner, reason, c.name);
}

int Session::stopClip(ClipKind kind)
{
    const int id = m_clipRunning[int(kind)].exchange(0);
    if (!id)
        return -1;
    Request r;
    r.type = Request::StopClip;
    r.kind = kind;
    r.id = id;
    {
        std::lock_guard<std::mutex> lock(m_inMutex);
        m_requests.push_back(std::move(r));
    }
    m_inCv.notify_one();
    return 0;
}

void Session::startClipFromHistory(std::unique_ptr<Clip> clip)
{
    Clip& c = *clip;
    const int kind = int(c.kind);
    if (m_clips[kind])
        completeClip(c.kind, kRecordingStoppedByRequest);
    // The latest front keyframe at or before the pre-event time, else the oldest one held.
    const int64_t target = c.call - c.pre;
    int64_t start = -1;
    for (const auto& p : m_history) {
        if (p->kind != StreamKind::Front || !p->key)
            continue;
        if (p->t <= target || start < 0)
            start = p->t;
        if (p->t > target)
            break;
    }
    c.frontStart = start;
    if (start >= 0) {
        c.file->setStart(start);
        int64_t best = -1;
        for (const auto& p : m_history)
            if (p->kind == StreamKind::Rear && p->key && (best < 0 || std::llabs(p->t - start) < std::llabs(best - start)))
                best = p->t;
        c.rearStart = best;
    }
    m_clips[kind] = std::move(clip);
    if (c.kind == ClipKind::Event)
        m_observer->onEventRecordingStarted(m_owner, kReasonNone, c.name);
    else
        m_observer->onMotionRecordingStarted(m_owner, kReasonNone, c.name);
    if (start >= 0) {
        const int64_t from = c.rearStart >= 0 ? std::min(start, c.rearStart) : start;
        for (const auto& p : m_history) {
            if (p->t < from)
                continue;
            feedClip(c, p);
            if (!m_clips[kind] || m_faulted)
                break;
        }
    }
}

void Session::feedClip(Clip& c, const PacketPtr& p)
{
    const int k = int(p->kind);
    if (p->t >= c.end) {
        if (p->kind == StreamKind::Front)
            completeClip(c.kind, kRecordingCompleted);
        return;
    }
    AviFile* f = c.file.get();
    switch (p->kind) {
    case StreamKind::Front:
        if (!c.in[k]) {
            if (!p->key || (c.frontStart >= 0 && p->t < c.frontStart))
                return;
            if (c.frontStart < 0) {
                c.frontStart = p->t;
                f->setStart(p->t);
            }
            c.in[k] = true;
        }
        writeTo(f, *p);
        return;
    case StreamKind::Rear:
        if (!c.in[k]) {
            if (c.frontStart < 0 || !p->key)
                return;
            if (p->t < (c.rearStart >= 0 ? c.rearStart : c.frontStart - m_tolerance))
                return;
            c.in[k] = true;
        }
        writeTo(f, *p);
        return;
    case StreamKind::Audio:
        if (c.frontStart < 0 || p->t + p->duration <= c.frontStart)
            return;
        if (!c.in[k] && p->t < c.frontStart) {
            const size_t frame = size_t(2 * m_baseLayout.channels);
            int64_t headSamples = (c.frontStart - p->t) * m_baseLayout.sampleRate / kSec;
            size_t head = std::min(p->data.size() / frame, size_t(std::max<int64_t>(0, headSamples))) * frame;
            c.in[k] = true;
            writeTo(f, *p, p->data.data() + head, p->data.size() - head,
                    p->t + int64_t(head / frame) * kSec / m_baseLayout.sampleRate);
            return;
        }
        c.in[k] = true;
        writeTo(f, *p);
        return;
    case StreamKind::Data:
        // A clip carries the records of its whole span, the pre-event seconds
        // taken from the ring included, so that the GPS track and G-sensor
        // trace cover the pictures before the call too.
        if (c.frontStart >= 0 && p->t >= c.frontStart)
            writeTo(f, *p);
        return;
    }
}

void Session::completeClip(ClipKind kind, media_report_reason_t reason)
{
    std::unique_ptr<Clip> c = std::move(m_clips[int(kind)]);
    if (!c)
        return;
    int id = c->id;
    m_clipRunning[int(kind)].compare_exchange_strong(id, 0);
    // Reported once the file is closed on the card.
    retire(std::move(c->file), [this, kind, reason, name = c->name] {
        if (kind == ClipKind::Event)
            m_observer->onEventRecordingCompleted(m_owner, reason, name);
        else
            m_observer->onMotionRecordingCompleted(m_owner, reason, name);
    });
}

// ---------------------------------------------------------------------------

void Session::periodic(int64_t now)
{
    if (const int reason = m_renameFailed.exchange(kReasonNone)) {
        fault(media_report_reason_t(reason));
        return;
    }
    if (m_cur && m_cut.boundaryKnown && !m_prepareAsked &&
        now >= m_cut.boundary - std::min(kPrepareLead, m_fileDuration / 2))
        prepareNext();
    // A clip whose front camera went quiet still ends on time.
    for (ClipKind k : {ClipKind::Event, ClipKind::Motion})
        if (m_clips[int(k)] && now > m_clips[int(k)]->end + 2 * kSec)
            completeClip(k, kRecordingCompleted);
    // A rear camera or microphone that stopped does not keep the old file open.
    if (m_cut.frontMoved && m_latest[int(StreamKind::Front)] - m_cut.frontStart > 2 * kSec)
        timedPromote(true);

    for (int i = 0; i < 2; ++i) {
        const bool rear = i == 1;
        if (rear && !m_rearEncoding)
            continue;
        Source* src = m_capture->source(rear ? StreamKind::Rear : StreamKind::Front);
        const int64_t wait = rear ? m_rearWait : m_frontWait;
        const bool once = rear ? m_rearWaitOnce : m_frontWaitOnce;
        const int64_t last = std::max(src->lastBufferTime(), m_started);
        if (now - last < wait)
            continue;
        if (once ? m_waitNotified[i] : now - m_waitLastNotify[i] < wait)
            continue;
        m_waitNotified[i] = true;
        m_waitLastNotify[i] = now;
        m_observer->onError(m_owner, kRecordingErrorMediaDataTimeout, rear ? m_rearId : m_frontId);
    }

    if (now - m_lastSync >= m_syncInterval) {
        m_lastSync = now;
        updateCounts(true);
        // Room for the next seconds, whoever filled the card: old files go
        // before a write of ours finds the card full.
        const int64_t need = estimateBytes(layoutNow(), kSpaceAhead);
        if (m_cur && m_deleteOldest && freeBytes() < need)
            ensureSpace(need);
        AviFile* files[4] = {m_cur.get(), m_next.get(),
                             m_clips[0] ? m_clips[0]->file.get() : nullptr,
                             m_clips[1] ? m_clips[1]->file.get() : nullptr};
        for (AviFile* f : files)
            if (f && !f->sync()) {
                writeFailed(f);
                return;
            }
    }
}

void Session::finishAll()
{
    completeClip(ClipKind::Event, kRecordingStoppedByRequest);
    completeClip(ClipKind::Motion, kRecordingStoppedByRequest);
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
    std::lock_guard<std::mutex> lock(m_pathMutex);
    m_openPaths.clear();
    m_currentName.clear();
}

void Session::padToCaptureEnd()
{
    // A camera that fell behind (a loaded board) or an encoder that had not
    // put everything out when the drain ended leaves the last file short of
    // its sound: the missing frames leave their slots up to where the
    // recording ended, the sound's end or, without sound, the stop, and the
    // frames the camera never delivered count as its losses.
    int64_t stopAt;
    {
        std::lock_guard<std::mutex> lock(m_inMutex);
        stopAt = m_stopAt;
    }
    const int64_t soundEnd = m_latestEnd[int(StreamKind::Audio)];
    const int64_t end = m_soundOn && soundEnd > 0 ? std::min(soundEnd, stopAt) : stopAt;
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
        AviFile* f = m_next && (cams[i] == StreamKind::Front ? m_cut.frontMoved : m_pos[k] > m_gen) ? m_next.get()
                                                                                                  : m_cur.get();
        if (f)
            f->padVideoTo(cams[i], end);
        for (auto& c : m_clips)
            if (c && c->in[k])
                c->file->padVideoTo(cams[i], std::min(end, c->end));
    }
}

void Session::fault(media_report_reason_t reason)
{
    if (m_faulted)
        return;
    m_faulted = true;
    m_faultReason = reason;
    m_alive = false;
    m_observer->onError(m_owner, reason, 0);
    finishAll();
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

void Session::retryAfterFull(int64_t now)
{
    if (!m_waitingForRoom || now - m_lastSync < m_syncInterval)
        return;
    m_lastSync = now;
    // Only room that came back counts: our own last file, just closed, is not
    // deleted to make it.
    if (freeBytes() < estimateBytes(layoutNow(), m_fileDuration))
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

CutTimes writerCutTimes()
{
    std::lock_guard<std::mutex> lock(g_cutMutex);
    return g_cutTimes;
}

// ---------------------------------------------------------------------------
// RecorderObject

RecorderObject::RecorderObject(std::string folder, const Parameters& params)
    : m_folder(std::move(folder)), m_params(params), m_config(Settings::loadConfigFile())
{
}

RecorderObject::~RecorderObject()
{
    stop();
}

int RecorderObject::changeParameters(const Parameters& params)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_destroyed)
        return -1;
    m_params.merge(params);
    return 0;
}

int RecorderObject::enableRear(bool enable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_destroyed)
        return -1;
    m_rear = enable;
    return 0;
}

int RecorderObject::enableSound(bool enable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_destroyed)
        return -1;
    m_sound = enable;
    return 0;
}

int RecorderObject::start(std::shared_ptr<MediaObserver> observer, bool parking, const void* header,
                          int size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_destroyed || size < 0 || size > 65536 || (size > 0 && !header))
        return -1;
    if (m_session && m_session->alive())
        return -1;
    if (m_session) {
        // A session that ended by a fault.
        m_lastCounts = m_session->dropCounts();
        m_haveCounts = true;
    }
    m_session.reset();
    std::string folder = resolvePath(m_folder);
    if (folder.empty() || access(folder.c_str(), W_OK) != 0)
        return kRecordingErrorStorageAccess;

    Settings s = m_params;
    s.merge(m_config);
    // Files a power cut left unfinished on this card are repaired while we record.
    repairFolderInBackground(folder, "." + s.text("file-extension", "avi"));
    std::shared_ptr<Capture> capture = sharedCapture();
    capture->setSoundFormat(int(s.integer("snd-input-sampling-rate", 22050)),
                            int(s.integer("snd-input-channels", 1)));
    // Frames from here on are recorded. A camera that starts now stamps its
    // first frames a little before its start, and those belong in too.
    const bool wasCapturing = capture->capturing();
    int64_t origin = monotonicNs();
    if (!wasCapturing)
        origin -= kSec;
    std::vector<uint8_t> h;
    if (size > 0)
        h.assign(static_cast<const uint8_t*>(header), static_cast<const uint8_t*>(header) + size);
    auto session = std::make_unique<Session>(this, std::move(observer), parking, std::move(h), s,
                                             capture, m_folder, m_rear, m_sound, origin);
    // The session takes the cameras' frames before they start, so none is missed.
    int r = session->begin(m_texts);
    if (r != 0)
        return r;
    std::string error;
    const bool captured = capture->acquire(error);
    // A device whose pipeline cannot be built or started (an element this
    // GStreamer lacks, named in the text) is told to the observer; the
    // front camera's stops the start, the others leave their stream out.
    const std::pair<StreamKind, const char*> devices[] = {
        {StreamKind::Front, "front camera"}, {StreamKind::Rear, "rear camera"}, {StreamKind::Audio, "microphone"}};
    for (const auto& [kind, name] : devices) {
        Source* src = capture->source(kind);
        const bool wanted = kind == StreamKind::Front || (kind == StreamKind::Rear ? m_rear : m_sound);
        if (wanted && src && src->present() && !src->startError().empty())
            session->report(kRecordingErrorNoSource, std::string(name) + ": " + src->startError());
    }
    if (!captured) {
        session->end();
        return kRecordingErrorNoSource;
    }
    m_session = std::move(session);
    return 0;
}

int RecorderObject::stop()
{
    std::unique_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        s = std::move(m_session);
    }
    if (!s)
        return -1;
    const bool wasAlive = s->alive();
    std::shared_ptr<Capture> capture = s->capture();
    s->end();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastCounts = s->dropCounts();
        m_haveCounts = true;
    }
    s.reset();
    capture->release();
    return wasAlive ? 0 : -1;
}

int RecorderObject::dropCounts(recording_drop_counts_t& counts) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_session) {
        counts = m_session->dropCounts();
        return 0;
    }
    if (!m_haveCounts)
        return -1;
    counts = m_lastCounts;
    return 0;
}

bool RecorderObject::recording() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session && m_session->alive();
}

int RecorderObject::startClip(ClipKind kind, const std::string& path, const void* header, int size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_session || path.empty() || size < 0 || (size > 0 && !header))
        return -1;
    return m_session->startClip(kind, path, header, size);
}

int RecorderObject::stopClip(ClipKind kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session ? m_session->stopClip(kind) : -1;
}

bool RecorderObject::clipRunning(ClipKind kind) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session && m_session->clipRunning(kind);
}

int RecorderObject::currentPath(std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    path.clear();
    return m_session ? m_session->currentPath(path) : -1;
}

int RecorderObject::setText(text_track_id_t track, const std::string& text, int64_t timestampUsec)
{
    if (track < kTextTrack0 || track > kTextTrackOsd)
        return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_destroyed)
        return -1;
    m_texts[track] = text;
    if (track == kTextTrackOsd && m_session)
        m_session->setText(timestampUsec ? timestampUsec * 1000 : monotonicNs(), text);
    return 0;
}

int RecorderObject::addData(const void* data, int size, int64_t timestampUsec)
{
    if (!data || size <= 0 || size > kMaxDataSize)
        return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session ? m_session->addData(data, size, timestampUsec * 1000) : -1;
}

int RecorderObject::destroy()
{
    stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_destroyed = true;
    return 0;
}

} // namespace quenor::detail
