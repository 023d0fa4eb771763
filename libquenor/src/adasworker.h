#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "adas.h"
#include "picture.h"

namespace quenor::detail {

// Runs a driver-assistance detector on a thread of its own. The capture
// thread offers pictures; one that comes while the detector is still busy
// with the previous one is skipped and counted, so the detector never holds
// up capture. A taken picture is scaled down to the detection size at once
// (only when the detector looks at pictures) and analysed on the thread.
class AdasWorker {
public:
    using Deliver = std::function<void(std::vector<AdasReport>& reports, const ui::AdasSettings& settings)>;

    using Factory = std::function<std::unique_ptr<AdasDetector>()>;

    // `factory` makes the detector (by default the one the configuration chooses).
    explicit AdasWorker(Deliver deliver, Factory factory = makeAdasDetector);
    ~AdasWorker();
    AdasWorker(const AdasWorker&) = delete;
    AdasWorker& operator=(const AdasWorker&) = delete;

    // `restart`: make a new detector (chosen by the configuration) first.
    // Returns false when the picture was skipped.
    bool offer(int64_t t, const YuvView& picture, const ui::AdasSettings& settings, bool restart);
    // Waits until the picture being analysed, if any, is done and its
    // reports delivered.
    void drain();

    uint64_t analysed() const { return m_analysed.load(); }
    uint64_t skipped() const { return m_skipped.load(); }

private:
    void run();

    Deliver m_deliver;
    Factory m_factory;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    bool m_stop = false;
    bool m_taken = false;   // the slot holds or is being filled with a picture
    bool m_pending = false; // the slot is filled and waits for the thread
    bool m_restart = false;
    bool m_wantsPictures = true;
    int64_t m_time = 0;
    ui::AdasSettings m_settings;
    std::vector<uint8_t> m_planes[3];
    YuvView m_view;
    std::atomic<uint64_t> m_analysed{0}, m_skipped{0};
    std::thread m_thread;
};

} // namespace quenor::detail
