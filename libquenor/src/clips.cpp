#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "boardroot.h"
#include "clock.h"
#include "session.h"

namespace fs = std::filesystem;

namespace quenor::detail {

namespace {

// How much longer than usual the ring keeps its pictures while a clip's file
// is being made on a slow card, so that the clip still reaches back from the
// time of its call.
constexpr int64_t kMaxPendingKeep = 10 * kSec;

} // namespace

// Every packet handed on stays in the ring for the pre-event seconds of the
// clips that may start.
void Session::keepInHistory(const PacketPtr& p) {
    m_history.push_back(p);
    int64_t keepFrom = p->t - m_historyKeep;
    for (const auto& pending : m_clipPendingFrom) {
        const int64_t from = pending.load();
        if (from > 0)
            keepFrom = std::min(keepFrom, std::max(from - 3 * kSec, p->t - m_historyKeep - kMaxPendingKeep));
    }
    while (!m_history.empty() && m_history.front()->t < keepFrom)
        m_history.pop_front();
}

int Session::startClip(ClipKind kind, const std::string& path, const void* header, int size) {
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
    // The folder sets guide the space rule on the file worker.
    m_storage.addFolder(kind == ClipKind::Event ? Storage::Folder::Event : Storage::Folder::Parking, dir);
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
void Session::makeClipFile(Clip& c, const std::vector<uint8_t>& header, int& reason) {
    FileLayout layout = layoutNow();
    if (!m_storage.ensureSpace(m_storage.estimateBytes(layout, c.pre + m_post[int(c.kind)]))) {
        reason = kRecordingErrorStorageFull;
        return;
    }
    std::string name = c.name;
    auto f = m_storage.createFile(name, layout, reason);
    if (!f)
        return;
    reason = 0;
    f->setStart(c.call - c.pre);
    if (!header.empty())
        f->writeData(header.data(), header.size(), f->start());
    c.file = std::move(f);
    c.name = name;
}

void Session::handle(Request& r) {
    if (r.type == Request::Fault) {
        fault(media_report_reason_t(r.reason));
        return;
    }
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
void Session::clipFailed(Request& r) {
    Clip& c = *r.clip;
    const media_report_reason_t reason =
        media_report_reason_t(r.reason        ? r.reason
                              : m_faultReason ? m_faultReason
                                              : kRecordingErrorStorageAccess);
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

int Session::stopClip(ClipKind kind) {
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

void Session::startClipFromHistory(std::unique_ptr<Clip> clip) {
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
            if (p->kind == StreamKind::Rear && p->key &&
                (best < 0 || std::llabs(p->t - start) < std::llabs(best - start)))
                best = p->t;
        c.rearStart = best;
        // A rear keyframe before the front camera's begins the clip, and the
        // front camera starts that much into it: each plays at its time.
        if (best >= 0 && best < start)
            c.file->setStart(best);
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
    syncClipStart(c.kind);
}

// What a clip holds from before its start call (the seconds before an
// impact, what the clip is for) goes to the card at once rather than with
// the next periodic sync: on FAT a file's size grows only with a sync, so
// until then a cut leaves the clip empty.
void Session::syncClipStart(ClipKind kind) {
    Clip* c = m_clips[int(kind)].get();
    if (c && !m_faulted && !c->file->sync())
        writeFailed(c->file.get());
}

void Session::feedClip(Clip& c, const PacketPtr& p) {
    const int k = int(p->kind);
    if (p->t >= c.end) {
        if (p->kind == StreamKind::Front) {
            padClipEnd(c);
            completeClip(c.kind, kRecordingCompleted);
        }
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
    case StreamKind::Audio: {
        // From the clip's start on (its front or, earlier, its rear keyframe).
        if (c.frontStart < 0 || p->t + p->duration <= f->start())
            return;
        if (!c.in[k] && p->t < f->start()) {
            const size_t frame = size_t(2 * m_baseLayout.channels);
            int64_t headSamples = (f->start() - p->t) * m_baseLayout.sampleRate / kSec;
            size_t head = std::min(p->data.size() / frame, size_t(std::max<int64_t>(0, headSamples))) * frame;
            c.in[k] = true;
            writeTo(f, *p, p->data.data() + head, p->data.size() - head,
                    p->t + int64_t(head / frame) * kSec / m_baseLayout.sampleRate);
            return;
        }
        c.in[k] = true;
        writeTo(f, *p);
        return;
    }
    case StreamKind::Data:
        // A clip carries the records of its whole span, the pre-event seconds
        // taken from the ring included, so that the GPS track and G-sensor
        // trace cover the pictures before the call too.
        if (c.frontStart >= 0 && p->t >= f->start())
            writeTo(f, *p);
        return;
    }
}

// A camera whose last frames before the clip's end were lost (dropped by
// its encoder under load, or not come yet) leaves their slots up to the end,
// so that both cameras end where the clip does.
void Session::padClipEnd(Clip& c) {
    for (StreamKind cam : {StreamKind::Front, StreamKind::Rear})
        if (c.in[int(cam)])
            c.file->padVideoTo(cam, c.end);
}

void Session::completeClip(ClipKind kind, media_report_reason_t reason) {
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

} // namespace quenor::detail
