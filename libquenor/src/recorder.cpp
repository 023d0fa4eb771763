#include "recorder.h"

#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "boardroot.h"
#include "capture.h"
#include "clock.h"
#include "elementcheck.h"
#include "encoder.h"
#include "leftovers.h"
#include "session.h"

namespace quenor::detail {

namespace {

constexpr int kMaxDataSize = 1 << 20;

} // namespace

// ---------------------------------------------------------------------------
// RecorderObject

RecorderObject::RecorderObject(std::string folder, const Parameters& params, CaptureSource capture)
    : m_folder(std::move(folder)), m_params(params), m_config(Settings::loadConfigFile()),
      m_captureSource(std::move(capture)) {}

RecorderObject::~RecorderObject() {
    stop();
    // The stops under way end before the object goes.
    std::vector<Stopping> stopping;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stopping.swap(m_stopping);
    }
}

int RecorderObject::changeParameters(const Parameters& params) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_destroyed)
        return -1;
    m_params.merge(params);
    return 0;
}

int RecorderObject::enableRear(bool enable) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_destroyed)
        return -1;
    m_rear = enable;
    return 0;
}

int RecorderObject::enableSound(bool enable) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_destroyed)
        return -1;
    m_sound = enable;
    return 0;
}

int RecorderObject::start(std::shared_ptr<MediaObserver> observer, bool parking, const void* header,
                          int size) {
    std::vector<std::unique_ptr<Session>> finished; // let go after the lock
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_destroyed || size < 0 || size > 65536 || (size > 0 && !header))
        return -1;
    if (m_session && m_session->alive())
        return -1;
    // A session that a fault ended has closed its files and reported its
    // stop; its encoders and cameras are let go beside the new one.
    if (m_session)
        beginStop(std::move(m_session), true);
    takeFinished(finished);
    // A stop still under way has not reported its end: the next recording
    // starts after that report (a fault's while the stop ran counts).
    for (const auto& stopping : m_stopping)
        if (!stopping.faulted && !stopping.session->endReported())
            return -1;
    std::string folder = resolvePath(m_folder);
    if (folder.empty() || access(folder.c_str(), W_OK) != 0)
        return kRecordingErrorStorageAccess;
    if (!observer)
        observer = std::make_shared<MediaObserver>();

    Settings s = m_params;
    s.merge(m_config);
    std::shared_ptr<Capture> capture = m_captureSource();
    if (const int refused = refusedAtStart(*capture, s, observer))
        return refused;
    // Files a power cut left unfinished on this card are repaired while we record.
    repairFolderInBackground(folder, "." + s.text("file-extension", "avi"), observer, this);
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
    // The encoders and cameras start on the session's thread: the caller
    // (the application's GUI thread) does not wait for them.
    m_session = std::make_unique<Session>(this, std::move(observer), parking, std::move(h), s, capture,
                                          m_folder, m_rear, m_sound, origin);
    m_session->start(m_texts);
    return 0;
}

int RecorderObject::cardInserted() {
    forgetRepairedCard(resolvePath(m_folder));
    return 0;
}

// A configuration that cannot record on this machine is refused by the call
// itself: no front camera, or an element named for the front camera or the
// encoder that this GStreamer lacks, told to the observer by name. Only names
// are looked up; what fails when the devices really start is reported by the
// session.
int RecorderObject::refusedAtStart(Capture& capture, const Settings& s,
                                   const std::shared_ptr<MediaObserver>& observer) {
    auto tell = [&](media_report_reason_t reason, std::string text) {
        // Reports reach the observer on a library thread, never the caller's.
        std::thread([observer, owner = static_cast<void*>(this), reason, text = std::move(text)] {
            observer->onInfoEx(owner, reason, text);
        }).detach();
    };
    if (!capture.capturing()) {
        Source* front = capture.source(StreamKind::Front);
        if (!front || !front->present())
            return kRecordingErrorNoSource;
        const std::string missing = missingElement(front->description());
        if (!missing.empty()) {
            tell(kRecordingErrorNoSource, "front camera: " + missingElementText(missing));
            return kRecordingErrorNoSource;
        }
    }
    const std::string missing = missingElement(EncoderSettings::fromParameters(StreamKind::Front, s).element);
    if (!missing.empty()) {
        tell(kRecordingErrorEncoder, "front encoder: " + missingElementText(missing));
        return kRecordingErrorEncoder;
    }
    return 0;
}

int RecorderObject::stop() {
    std::vector<std::unique_ptr<Session>> finished;
    std::lock_guard<std::mutex> lock(m_mutex);
    takeFinished(finished);
    if (!m_session)
        return -1;
    const bool wasAlive = m_session->alive();
    beginStop(std::move(m_session), !wasAlive);
    return wasAlive ? 0 : -1;
}

// The session's stop runs on its own thread; once the files are closed its
// counts are kept and the cameras let go. m_mutex is held.
void RecorderObject::beginStop(std::unique_ptr<Session> session, bool faulted) {
    Session* s = session.get();
    std::shared_ptr<Capture> capture = s->capture();
    s->stopAsync([this, s, capture] {
        const recording_drop_counts_t counts = s->dropCounts();
        {
            std::lock_guard<std::mutex> lock(m_countMutex);
            m_lastCounts = counts;
            m_haveCounts = true;
        }
        if (s->acquired())
            capture->release();
    });
    m_stopping.push_back({std::move(session), faulted});
}

// Sessions whose stop is done, for the caller to let go once it no longer
// holds m_mutex. m_mutex is held.
void RecorderObject::takeFinished(std::vector<std::unique_ptr<Session>>& out) {
    for (auto it = m_stopping.begin(); it != m_stopping.end();) {
        if (it->session->stopDone()) {
            out.push_back(std::move(it->session));
            it = m_stopping.erase(it);
        } else {
            ++it;
        }
    }
}

int RecorderObject::dropCounts(recording_drop_counts_t& counts) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_session) {
        counts = m_session->dropCounts();
        return 0;
    }
    if (!m_stopping.empty() && !m_stopping.back().session->stopDone()) {
        counts = m_stopping.back().session->dropCounts();
        return 0;
    }
    std::lock_guard<std::mutex> countLock(m_countMutex);
    if (!m_haveCounts)
        return -1;
    counts = m_lastCounts;
    return 0;
}

bool RecorderObject::recording() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session && m_session->alive();
}

int RecorderObject::startClip(ClipKind kind, const std::string& path, const void* header, int size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_session || path.empty() || size < 0 || (size > 0 && !header))
        return -1;
    return m_session->startClip(kind, path, header, size);
}

int RecorderObject::stopClip(ClipKind kind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session ? m_session->stopClip(kind) : -1;
}

bool RecorderObject::clipRunning(ClipKind kind) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session && m_session->clipRunning(kind);
}

int RecorderObject::currentPath(std::string& path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    path.clear();
    return m_session ? m_session->currentPath(path) : -1;
}

int RecorderObject::setText(text_track_id_t track, const std::string& text, int64_t timestampUsec) {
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

int RecorderObject::addData(const void* data, int size, int64_t timestampUsec) {
    if (!data || size <= 0 || size > kMaxDataSize)
        return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session ? m_session->addData(data, size, timestampUsec * 1000) : -1;
}

int RecorderObject::destroy() {
    stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_destroyed = true;
    return 0;
}

} // namespace quenor::detail
