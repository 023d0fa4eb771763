#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "boardroot.h"
#include "filenames.h"
#include "session.h"

namespace fs = std::filesystem;

namespace quenor::detail {

namespace {

// Sound blocks, records and rear frames kept for a next file whose front
// camera lags: some 15 s of them. The cut does not wait that long (see
// cutIfFrontFarBehind), so none is lost.
constexpr size_t kMaxHeldForNext = 2048;
// Records and sound blocks kept for a first file that has not opened yet
// (the latest ones: some 10 s of sound).
constexpr size_t kMaxPendingData = 512;

std::mutex g_cutMutex;
CutTimes g_cutTimes;

// Time spent at a cut, added while it lasts.
class CutClock {
public:
    explicit CutClock(int64_t& spent) : m_spent(spent), m_from(std::chrono::steady_clock::now()) {}
    ~CutClock() {
        m_spent +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_from)
                .count();
    }

private:
    int64_t& m_spent;
    std::chrono::steady_clock::time_point m_from;
};

std::string localTimeName() {
    time_t now = time(nullptr);
    struct tm tmv {};
    localtime_r(&now, &tmv);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tmv);
    return buf;
}

} // namespace

void Session::closeContinuous(std::unique_ptr<AviFile>& f) {
    if (!f)
        return;
    m_closedSlots[0] += f->gapFrames(StreamKind::Front);
    m_closedSlots[1] += f->gapFrames(StreamKind::Rear);
    m_closedSilence += f->silenceSamples();
    retire(std::move(f));
}

void Session::feedContinuous(const PacketPtr& p) {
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
        // Sound and records wait for the front camera's start in the next
        // file even when that file is open already (the rear camera opened
        // it): the file before ends where the front camera's next file begins.
        const bool followsFront = p->kind == StreamKind::Audio || p->kind == StreamKind::Data;
        if (!m_next || (followsFront && !m_cut.frontMoved)) {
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
        // A picture older than the file (a front camera's, late for the file
        // that was cut without it) has no slot here.
        const bool video = p->kind == StreamKind::Front || p->kind == StreamKind::Rear;
        if (video && m_cur && p->t < m_cur->start() - m_cut.tolerance) {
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
    const bool rearFollows = p->kind == StreamKind::Rear && m_cut.boundaryKnown;
    if (!m_cut.frontMoved && (p->kind == StreamKind::Audio || p->kind == StreamKind::Data || rearFollows)) {
        // Past the boundary while the front camera lags behind it: kept for
        // the next file, which opens when the front camera gets there. The
        // rear camera's frames are placed then, by the front camera's start:
        // it stays in this file until it gets there.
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
        if (!rearFollows)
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
            // The first file begins with the camera that came first: a front
            // camera whose first pictures were lost starts later in it, as the
            // rear camera does in the files after it.
            const int64_t rearFirst = m_cur ? -1 : m_next->firstTime(StreamKind::Rear);
            m_next->setStart(rearFirst >= 0 ? std::min(p->t, rearFirst) : p->t);
            // The front camera's keyframe at the boundary was lost: the rear
            // camera, which begins the next file here, is asked for one here
            // too (in time when its encoder has not got there yet).
            if (m_rearEncoding && m_cut.boundaryKnown && p->t > m_cut.boundary + m_cut.tolerance)
                m_rearEnc.forceKeyframeAt(p->t);
        }
        if (p->kind == StreamKind::Rear) {
            if (!rearToNext(p))
                return;
        } else {
            m_needKey[k] = false;
            if (!writeTo(m_next.get(), *p))
                return;
        }
        if (p->kind == StreamKind::Front && !m_pendingData.empty()) {
            std::vector<PacketPtr> pending;
            pending.swap(m_pendingData);
            const int64_t fileStart = m_next->start();
            for (const auto& r : pending) {
                bool ok = true;
                if (r->kind == StreamKind::Data) {
                    ok = writeTo(m_next.get(), *r);
                } else if (r->t + r->duration > fileStart) {
                    const size_t frame = size_t(2 * m_baseLayout.channels);
                    const int64_t headSamples = (fileStart - r->t) * m_baseLayout.sampleRate / kSec;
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
        // The front camera begins the next file here, later than its
        // boundary when its keyframe there was lost.
        if (p->kind == StreamKind::Front && !placeHeld(p->t))
            return;
    }
    m_pos[k] = m_gen + 1;
    timedPromote(false);
}

// The rear camera's frames in the next file begin at its first keyframe
// there; the frames before it leave their slots empty.
bool Session::rearToNext(const PacketPtr& r) {
    const int rk = int(StreamKind::Rear);
    if (m_pos[rk] <= m_gen) {
        m_pos[rk] = m_gen + 1;
        m_needKey[rk] = true;
    }
    if (m_needKey[rk] && !r->key) {
        ++m_writerDrops[rk];
        return true;
    }
    m_needKey[rk] = false;
    return writeTo(m_next.get(), *r);
}

// What was held from the boundary on goes to the file whose span holds it,
// now that the next file begins at `frontStart`. False once writing failed.
bool Session::placeHeld(int64_t frontStart) {
    std::vector<PacketPtr> held;
    held.swap(m_heldForNext);
    const size_t frame = size_t(2 * m_baseLayout.channels);
    for (const auto& r : held) {
        bool ok;
        if (r->kind == StreamKind::Rear) {
            const bool moved =
                m_pos[int(StreamKind::Rear)] > m_gen ||
                decideCut(m_cut, r->kind, r->t, r->duration, r->key) != CutDecision::Stay;
            ok = moved ? rearToNext(r) : writeTo(m_cur.get(), *r);
        } else if (r->kind == StreamKind::Data || r->t >= frontStart) {
            ok = writeTo(r->t < frontStart ? m_cur.get() : m_next.get(), *r);
        } else {
            const int64_t headSamples = (frontStart - r->t) * m_baseLayout.sampleRate / kSec;
            const size_t head =
                std::min(r->data.size() / frame, size_t(std::max<int64_t>(0, headSamples))) * frame;
            ok = writeTo(m_cur.get(), *r, r->data.data(), head, r->t) &&
                 (head == r->data.size() ||
                  writeTo(m_next.get(), *r, r->data.data() + head, r->data.size() - head,
                          r->t + int64_t(head / frame) * kSec / m_baseLayout.sampleRate));
        }
        if (!ok)
            return false;
    }
    return true;
}

// A front camera that falls far behind its boundary (a starved capture
// thread, an encoder far behind, a camera gone quiet) does not hold the
// rear camera, the sound and the records back without end: once they are
// the drain bound (at least 2 s) past it, the next file begins at the
// boundary. The front camera joins it at its next keyframe; the time it did
// not deliver stays as empty slots in both files, counted as such.
void Session::cutIfFrontFarBehind() {
    if (m_cut.frontMoved || !m_cut.boundaryKnown || !m_cur || m_heldForNext.empty())
        return;
    const int64_t bound = std::max<int64_t>(2 * kSec, int64_t(m_drainMs) * kMs);
    if (m_heldForNext.back()->t - m_cut.boundary <= bound && m_heldForNext.size() < kMaxHeldForNext * 3 / 4)
        return;
    if (!m_next) {
        CutClock clock(m_cutSpent);
        if (!openNext())
            return;
    }
    // The next file begins at the boundary (openNext gave it that start).
    m_cut.frontMoved = true;
    m_cut.frontStart = m_cut.boundary;
    const int fk = int(StreamKind::Front);
    m_pos[fk] = m_gen + 1;
    m_needKey[fk] = true;
    if (!placeHeld(m_cut.boundary))
        return;
    timedPromote(true);
    m_frontEnc.forceKeyframeAt(m_latest[fk]);
}

void Session::holdForNext(const PacketPtr& p) {
    if (m_heldForNext.size() < kMaxHeldForNext)
        m_heldForNext.push_back(p);
    else if (p->kind == StreamKind::Rear)
        ++m_writerDrops[int(StreamKind::Rear)];
}

void Session::promote(bool force) {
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
        // A camera that gave the file no picture at all (a file cut without
        // its front camera, see cutIfFrontFarBehind; a rear camera gone
        // quiet) leaves all its slots empty.
        m_cur->padVideoTo(StreamKind::Front, m_cut.frontStart, true);
        m_cur->padVideoTo(StreamKind::Rear, m_cut.frontStart, m_rearEncoding);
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

void Session::timedPromote(bool force) {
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

bool Session::openNext() {
    FileLayout layout = layoutNow();
    std::string name;
    m_observer->queryNewFilePath(m_owner, m_parking ? kRecordingModeParking : kRecordingModeContinuous,
                                 layout.rear, layout.sound, name);
    if (name.empty())
        name = m_folder + "/" + m_settings.text("file-prefix", "REC-") + localTimeName() + "." +
               m_settings.text("file-extension", "avi");
    const std::string dir = fs::path(resolvePath(name)).parent_path().lexically_normal().string();
    m_storage.addFolder(Storage::Folder::Continuous, dir);
    if (auto prepared = takePrepared(layout, dir)) {
        // Made before its turn: only its name is given now, on the worker,
        // which reports the file with the name it ends up with.
        prepared->setStart(m_cut.boundary);
        m_next = std::move(prepared);
        m_nextName = name;
        renameNext(m_next.get(), name);
        return true;
    }
    if (!m_storage.ensureSpace(m_storage.estimateBytes(layout, m_fileDuration),
                               m_storage.stepBytes(layout))) {
        fault(kRecordingErrorStorageFull);
        return false;
    }
    int reason = 0;
    auto f = m_storage.createFile(name, layout, reason);
    if (!f) {
        fault(media_report_reason_t(reason));
        return false;
    }
    f->setStart(m_cut.boundary);
    writeHeader(f.get());
    m_next = std::move(f);
    m_nextName = name;
    m_storage.setCurrentName(name);
    if (m_gen < 0)
        m_observer->onStarted(m_owner, name);
    else
        m_observer->onFileChanged(m_owner, name);
    return true;
}

// The file after the current one is made on the file worker some seconds
// before its boundary: room, creation and header, under a name no file list
// shows, in the folder of the current file. At the cut it only gets its name.
void Session::prepareNext() {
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
        if (m_storage.ensureSpace(m_storage.estimateBytes(layout, m_fileDuration),
                                  m_storage.stepBytes(layout))) {
            std::string made = name;
            int reason = 0;
            f = m_storage.createFile(made, layout, reason);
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
std::unique_ptr<AviFile> Session::takePrepared(const FileLayout& layout, const std::string& dir) {
    std::unique_ptr<AviFile> f;
    {
        std::lock_guard<std::mutex> lock(m_prepMutex);
        if (m_prepared.state == Prepared::Pending)
            m_prepared.state = Prepared::Abandoned; // the worker drops it when done
        if (m_prepared.state != Prepared::Ready)
            return nullptr;
        f = std::move(m_prepared.file);
        m_prepared.state = Prepared::None;
        if (m_prepared.dir == dir && m_prepared.layout.rear == layout.rear &&
            m_prepared.layout.sound == layout.sound)
            return f;
    }
    discard(std::move(f));
    return nullptr;
}

// A prepared file that is not used: it holds nothing but its header.
void Session::discard(std::unique_ptr<AviFile> f) {
    if (!f)
        return;
    const std::string path = f->path();
    retire(std::move(f), [path] { ::unlink(path.c_str()); });
}

// File worker: the prepared file takes the name the next file got, or the
// next free one; the writer goes on writing into it meanwhile.
void Session::renameNext(AviFile* f, const std::string& name) {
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
        m_storage.renamed(temp, f->path(), given);
        m_observer->onFileChanged(m_owner, given);
    });
}

CutTimes writerCutTimes() {
    std::lock_guard<std::mutex> lock(g_cutMutex);
    return g_cutTimes;
}

} // namespace quenor::detail
