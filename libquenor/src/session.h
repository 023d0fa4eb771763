#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include <quenor/quenor.h>

#include "avifile.h"
#include "capture.h"
#include "config.h"
#include "cutrule.h"
#include "encoder.h"
#include "fileworker.h"
#include "picturewatch.h"
#include "recorder.h"
#include "storage.h"

namespace quenor::detail {

constexpr int64_t kMs = 1000000;
constexpr int64_t kSec = 1000000000;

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

// What the writer is asked to do besides writing packets.
struct Request {
    // Fault: the recording could not start (its encoders or cameras did not).
    enum Type { StartClip, StopClip, Fault } type = StartClip;
    ClipKind kind = ClipKind::Event;
    int id = 0;
    int reason = 0; // why the clip's file could not be made, 0 when it was; the fault's
    std::unique_ptr<Clip> clip;
};

// Earliest capture time first; the front camera first at equal times.
struct ByTime {
    bool operator()(const PacketPtr& a, const PacketPtr& b) const {
        if (a->t != b->t)
            return a->t > b->t;
        return int(a->kind) > int(b->kind);
    }
};

// One recording from startRecording() to its end: the encoders, the ring of
// encoded packets and the writers, on a thread of its own. session.cpp takes
// the packets in and hands them on in time order; the continuous files are
// written in segments.cpp, the clips and the ring they reach back into in
// clips.cpp, and the card is the Storage's.
class Session {
public:
    Session(Object* owner, std::shared_ptr<MediaObserver> observer, bool parking, std::vector<uint8_t> header,
            const Settings& settings, std::shared_ptr<Capture> capture, std::string folder, bool rear,
            bool sound, int64_t origin);
    ~Session();

    // Starts the writer and returns at once: the encoders are built and
    // started, and the cameras taken, on a thread of the session's. A start
    // that fails there ends the session as a fault does (onError with
    // kRecordingErrorEncoder or kRecordingErrorNoSource, then onStopped).
    void start(const std::string texts[3]);
    // Begins the stop and returns at once: the cameras go, the encoders
    // drain and the files close on a thread of the session's, which runs
    // `then` once all is closed and then reports onStopped (unless a fault
    // reported it before). stopDone() is true from then on.
    void stopAsync(std::function<void()> then);
    bool stopDone() const { return m_stopDone.load(); }
    // The recording's end was reported (a fault's onStopped): the next one
    // may start while this one's encoders still drain.
    bool endReported() const { return m_endReported.load(); }
    // Whether the session took the cameras (the capture is to be let go);
    // known once its stop is done.
    bool acquired() const { return m_acquired; }
    // The stop, waited for.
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
    void report(media_report_reason_t reason, const std::string& text);

private:
    // session.cpp: the start on its thread, packets in, in time order to the
    // writers, the stop.
    void launch(std::vector<std::string> texts);
    int startEncoders(const std::string& osdText);
    void addSinks();
    void removeSinks();
    void applyText(int64_t t, const std::string& text);
    void finishStop(int drainMs);
    void waitForCameras(int mostMs);
    void closeEncoders();
    // Frames captured after the stop call are not recorded.
    bool afterStop(int64_t t) const {
        const int64_t at = m_stopCall.load();
        return at != 0 && t > at;
    }
    void noteCapture(int camera, int64_t t, int fps);
    void updateCounts(bool report);
    void retire(std::unique_ptr<AviFile> f, std::function<void()> then = {});
    void padToCaptureEnd();
    void post(Packet&& p);
    void unqueue(const Packet& p);
    void run();
    void release(bool all);
    void dispatch(const PacketPtr& p);
    void periodic(int64_t now);
    void fault(media_report_reason_t reason);
    void retryAfterFull(int64_t now);
    void finishAll();
    FileLayout layoutNow() const;
    void writeHeader(AviFile* f);
    // `t` is the capture time of `data`: the packet's own, or a later one for
    // the tail of a block of sound.
    bool writeTo(AviFile* f, const Packet& p, const uint8_t* data, size_t size, int64_t t);
    bool writeTo(AviFile* f, const Packet& p) { return writeTo(f, p, p.data.data(), p.data.size(), p.t); }
    void writeFailed(AviFile* f);

    // camerawatch.cpp: a camera that delivers nothing.
    void watchCameras(int64_t now);
    void restartCapture(int camera);
    void giveUp(int camera, const std::string& why);
    void endRestarts();

    // segments.cpp: the continuous files and their cuts.
    void feedContinuous(const PacketPtr& p);
    void closeContinuous(std::unique_ptr<AviFile>& f);
    void holdForNext(const PacketPtr& p);
    bool placeHeld(int64_t frontStart);
    bool rearToNext(const PacketPtr& r);
    void cutIfFrontFarBehind();
    bool openNext();
    void prepareNext();
    std::unique_ptr<AviFile> takePrepared(const FileLayout& layout, const std::string& dir);
    void discard(std::unique_ptr<AviFile> f);
    void renameNext(AviFile* f, const std::string& name);
    void promote(bool force);
    void timedPromote(bool force);

    // clips.cpp: event and motion clips and the ring of recent packets.
    void keepInHistory(const PacketPtr& p);
    void makeClipFile(Clip& clip, const std::vector<uint8_t>& header, int& reason);
    void handle(Request& r);
    void clipFailed(Request& r);
    void startClipFromHistory(std::unique_ptr<Clip> clip);
    void feedClip(Clip& c, const PacketPtr& p);
    void padClipEnd(Clip& c);
    void syncClipStart(ClipKind kind);
    void completeClip(ClipKind kind, media_report_reason_t reason);

    Object* m_owner;
    std::shared_ptr<MediaObserver> m_observer;
    bool m_parking;
    std::vector<uint8_t> m_header;
    Settings m_settings;
    std::shared_ptr<Capture> m_capture;
    std::string m_folder; // as given
    Storage m_storage;
    bool m_rearWanted, m_soundWanted;
    FileLayout m_baseLayout;

    int64_t m_origin = 0; // encoders' time zero; nothing earlier is recorded
    // When the recording was started: the call, then when its encoders and
    // cameras ran.
    std::atomic<int64_t> m_started{0};
    int64_t m_fileDuration, m_pre[2], m_post[2];
    int64_t m_frontWait, m_rearWait;
    int64_t m_syncInterval;
    int m_drainMs;
    int64_t m_tolerance;
    bool m_deleteOldest;
    int m_frontId, m_rearId;

    VideoEncoder m_frontEnc, m_rearEnc;
    // Set once by the start's thread, before its encoders put anything out.
    std::atomic<bool> m_rearEncoding{false};
    std::atomic<bool> m_soundOn{false};
    int m_sinks[3] = {0, 0, 0}; // the start's thread, then the stop's
    bool m_acquired = false;    // the start's thread, then the stop's
    std::thread m_starter;
    // The encoders run and the cameras deliver: the cameras' silence counts.
    std::atomic<bool> m_launched{false};
    // Texts given while the encoders are being started, for them once they run.
    std::mutex m_textMutex;
    bool m_textsOpen = false;
    std::vector<std::pair<int64_t, std::string>> m_pendingTexts;

    std::atomic<bool> m_alive{false};
    std::atomic<int64_t> m_stopCall{0}; // when the stop was called, 0 before
    std::atomic<bool> m_stopDone{false};
    std::atomic<bool> m_endReported{false};
    bool m_reportStop = false; // writer thread, then the stop's thread after it ended
    std::thread m_stopper;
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

    // Writer thread only from here on.
    std::priority_queue<PacketPtr, std::vector<PacketPtr>, ByTime> m_heap;
    int64_t m_latest[kStreamKinds] = {0, 0, 0, 0};
    int64_t m_lastArrival[kStreamKinds] = {0, 0, 0, 0};
    std::deque<PacketPtr> m_history;
    std::vector<PacketPtr> m_pendingData; // records that came before the first file
    std::vector<PacketPtr>
        m_heldForNext; // sound, records and rear frames past the boundary, before the front camera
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
    bool m_prepareAsked = false;                  // for the file being written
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
    // Each camera's silence, the restart of its capture and whether it was
    // given up for dead (camerawatch.cpp). Writer thread, except where said.
    struct CameraWatch {
        PictureWatch watch{0};
        bool once = true;           // reported dead only once
        bool notified = false;      // reported dead
        bool givenUp = false;       // dead: left out of the files that open from now on
        int64_t quietFrom = -1;     // the latest picture when its silence was told, -1 while it delivers
        int64_t restartedFor = -1;  // the same for the restart of its capture
        std::thread restarter;
        std::atomic<bool> restarting{false};
        std::atomic<bool> restartFailed{false}; // set by the restarter
        std::mutex errorMutex;
        std::string restartError;
    };
    CameraWatch m_cameraWatch[2]; // front, rear
    int64_t m_lastSchedRead = 0;  // when the scheduling times were last read

    // Frames lost, where they were lost.
    int64_t m_latestEnd[kStreamKinds] = {0, 0, 0,
                                         0}; // writer thread: where the latest packet of each stream ends
    int64_t m_stopAt = 0;                    // when the stop took the cameras away; m_inMutex
    int64_t m_lastCapture[2] = {0, 0};       // capture threads, one each
    std::atomic<int64_t> m_captureDrops[2] = {{0}, {0}};
    int64_t m_writerDrops[2] = {0, 0}; // writer thread
    int64_t m_closedSlots[2] = {0, 0}, m_closedSilence = 0;
    long long m_reportedTotal = 0;
    mutable std::mutex m_countMutex;
    recording_drop_counts_t m_counts;
};

} // namespace quenor::detail
