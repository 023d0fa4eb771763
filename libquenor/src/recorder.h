#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <quenor/quenor.h>

#include "config.h"

namespace quenor::detail {

class Capture;
class Session;

enum class ClipKind { Event = 0, Motion = 1 };

// What the writers of this process spent at their file cuts (asking the next
// name, opening the next file, letting go of the previous one): the time no
// packet is written. For the benchmarks.
struct CutTimes {
    long long cuts = 0;
    int64_t totalNs = 0;
    int64_t maxNs = 0;
};
CutTimes writerCutTimes();

// The recorder object behind a handle: its parameters between recordings and
// the session of the recording in progress.
class RecorderObject : public Object {
public:
    // The cameras and microphone a recording takes as `capture` gives them
    // at its start (they may be set up anew between recordings).
    using CaptureSource = std::function<std::shared_ptr<Capture>()>;
    RecorderObject(std::string folder, const Parameters& params, CaptureSource capture);
    ~RecorderObject() override;

    int changeParameters(const Parameters& params);
    int enableRear(bool enable);
    int enableSound(bool enable);
    int start(std::shared_ptr<MediaObserver> observer, bool parking, const void* header, int size);
    int stop();
    bool recording() const;
    // The card may be another one: its leftovers are looked for at the next start.
    int cardInserted();
    int startClip(ClipKind kind, const std::string& path, const void* header, int size);
    int stopClip(ClipKind kind);
    bool clipRunning(ClipKind kind) const;
    int currentPath(std::string& path) const;
    int setText(text_track_id_t track, const std::string& text, int64_t timestampUsec);
    int addData(const void* data, int size, int64_t timestampUsec);
    int dropCounts(recording_drop_counts_t& counts) const;
    int destroy();

private:
    struct Stopping {
        std::unique_ptr<Session> session;
        bool faulted; // its stop was reported already
    };
    int refusedAtStart(Capture& capture, const Settings& s, const std::shared_ptr<MediaObserver>& observer);
    void beginStop(std::unique_ptr<Session> session, bool faulted);
    void takeFinished(std::vector<std::unique_ptr<Session>>& out);

    mutable std::mutex m_mutex;
    std::string m_folder; // as given
    Settings m_params;
    Settings m_config;
    bool m_rear = false;
    bool m_sound = false;
    bool m_destroyed = false;
    std::string m_texts[3];
    CaptureSource m_captureSource;
    std::unique_ptr<Session> m_session;
    std::vector<Stopping> m_stopping; // sessions whose stop runs
    mutable std::mutex m_countMutex;
    bool m_haveCounts = false;
    recording_drop_counts_t m_lastCounts; // of the session that ended
};

} // namespace quenor::detail
