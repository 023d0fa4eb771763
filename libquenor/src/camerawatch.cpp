// A camera that delivers nothing: its silence is counted in time the
// recording was given the processor (picturewatch.h), its capture is
// restarted once, and only when that does not bring it back (or its stream
// ended) is it reported dead. The other camera and the sound record on throughout; the silent
// stretch is empty slots in the files.
#include <algorithm>
#include <cstdio>

#include "schedtimes.h"
#include "session.h"

namespace quenor::detail {

namespace {

// A camera silent this long has the scheduling times read, at most every
// kReadEvery (a reading of some 40 threads takes about 0.3 ms): a couple of
// frames late is not worth the reads.
constexpr int64_t kMeasureFrom = 100 * kMs;
constexpr int64_t kReadEvery = 50 * kMs;

const char* cameraName(int camera) {
    return camera == 0 ? "front camera" : "rear camera";
}

std::string seconds(int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", double(ns) / 1e9);
    return text;
}

} // namespace

void Session::watchCameras(int64_t now) {
    if (!m_launched)
        return;
    SchedTimes process;
    bool measured = false;
    const bool readNow = now - m_lastSchedRead >= kReadEvery;
    for (int i = 0; i < 2; ++i) {
        const bool rear = i == 1;
        if (rear && !m_rearEncoding)
            continue;
        CameraWatch& w = m_cameraWatch[i];
        const StreamKind cam = rear ? StreamKind::Rear : StreamKind::Front;
        Source* source = m_capture->source(cam);
        // Any sign of a picture counts: one taken by the capture thread, or
        // an encoded one reaching the writer.
        const int64_t last = std::max({source->lastBufferTime(), m_lastArrival[int(cam)], m_started.load()});
        if (w.quietFrom >= 0 && last > w.quietFrom) {
            // Back: the files opened from now on have it again.
            report(kRecordingInfoCameraSilent,
                   std::string(cameraName(i)) + ": pictures again after " + seconds(last - w.quietFrom));
            w.quietFrom = w.restartedFor = -1;
            w.givenUp = w.notified = false;
        }
        // Reported dead once and for all: nothing more to count for it.
        if (w.once && w.notified)
            continue;
        SchedTimes capture;
        if (readNow && now - last >= kMeasureFrom) {
            if (!measured) {
                process = processSchedTimes();
                measured = true;
                m_lastSchedRead = now;
            }
            capture = threadSchedTimes(source->threadIds());
        }
        const bool silent = w.watch.silent(now, last, process, capture);
        if (w.restartFailed.exchange(false)) {
            std::string error;
            {
                std::lock_guard<std::mutex> lock(w.errorMutex);
                error = w.restartError;
            }
            giveUp(i, "its capture does not start again: " + error);
            continue;
        }
        if (!silent)
            continue;
        if (source->finished()) {
            giveUp(i, "its stream ended");
            continue;
        }
        if (w.restartedFor != last) {
            // The first timeout of this silence: the capture starts anew.
            if (w.quietFrom < 0)
                w.quietFrom = last;
            w.restartedFor = last;
            report(kRecordingInfoCameraSilent, std::string(cameraName(i)) + ": no picture for " +
                                                   seconds(now - last) + ", its capture is restarted");
            restartCapture(i);
            continue;
        }
        giveUp(i, "no picture since its capture was restarted");
    }
}

// On a thread of its own: a device's stop may take a while, and the writer
// goes on with the other camera and the sound meanwhile.
void Session::restartCapture(int camera) {
    CameraWatch& w = m_cameraWatch[camera];
    if (w.restarting)
        return; // the restart before still runs: the next timeout gives up
    if (w.restarter.joinable())
        w.restarter.join();
    w.restarting = true;
    const StreamKind kind = camera == 0 ? StreamKind::Front : StreamKind::Rear;
    w.restarter = std::thread([this, &w, kind] {
        std::string error;
        if (!m_capture->restart(kind, error)) {
            {
                std::lock_guard<std::mutex> lock(w.errorMutex);
                w.restartError = error;
            }
            w.restartFailed = true;
        }
        w.restarting = false;
    });
}

void Session::giveUp(int camera, const std::string& why) {
    CameraWatch& w = m_cameraWatch[camera];
    if (w.once && w.notified)
        return;
    w.notified = true;
    w.givenUp = true;
    report(kRecordingInfoCameraSilent, std::string(cameraName(camera)) + ": dead, " + why);
    m_observer->onError(m_owner, kRecordingErrorMediaDataTimeout, camera == 0 ? m_frontId : m_rearId);
}

void Session::endRestarts() {
    for (auto& w : m_cameraWatch)
        if (w.restarter.joinable())
            w.restarter.join();
}

} // namespace quenor::detail
