/*
 * Passes camera pictures from the capture thread to one analysis thread through a single slot.
 * offer() claims the slot with m_taken, fills it and sets m_pending; run() analyses it, delivers
 * the reports and clears both flags, which is what drain() waits for. The mutex is not held while
 * scaling, detecting or delivering, so the flags alone decide which thread may touch the planes.
 */
#include "adasworker.h"

#include <opencv2/imgproc.hpp>

#include "vision/onethread.h"
#include "vision/roadgeometry.h"

namespace quenor::detail {

AdasWorker::AdasWorker(Deliver deliver, Factory factory)
    : m_deliver(std::move(deliver)), m_factory(std::move(factory)) {
    // The scaling in offer() runs on the capture thread before any detector
    // is made: without this, its first call starts OpenCV's pool (a thread a
    // core, idle from then on).
    vision::useCallingThreadOnly();
    m_thread = std::thread([this] { run(); });
}

AdasWorker::~AdasWorker() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // run() tests this before the slot: a picture still pending is dropped, one being analysed
        // is finished and delivered before the join returns.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool AdasWorker::offer(int64_t t, const YuvView& picture, const ui::AdasSettings& settings, bool restart) {
    bool scale;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_taken) {
            ++m_skipped;
            return false;
        }
        m_taken = true;
        m_time = t;
        m_settings = settings;
        m_restart = m_restart || restart;
        // A restart may bring a detector that wants pictures where the old one did not, so its
        // first picture is scaled regardless.
        scale = m_wantsPictures || m_restart;
    }
    // The slot is ours until it is marked pending: the thread does not touch it.
    if (scale && picture.plane[0] && picture.width >= 2 && picture.height >= 2) {
        const int w = vision::kDetectWidth, h = vision::kDetectHeight;
        for (int p = 0; p < 3; ++p) {
            // The two chroma planes have half the size each way: 1280x720 luma comes with 640x360
            // chroma.
            const int sw = p == 0 ? picture.width : picture.width / 2;
            const int sh = p == 0 ? picture.height : picture.height / 2;
            const int dw = p == 0 ? w : w / 2;
            const int dh = p == 0 ? h : h / 2;
            m_planes[p].resize(size_t(dw) * size_t(dh));
            const cv::Mat src(sh, sw, CV_8U, const_cast<uint8_t*>(picture.plane[p]),
                              size_t(picture.stride[p]));
            cv::Mat dst(dh, dw, CV_8U, m_planes[p].data());
            cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
            m_view.plane[p] = m_planes[p].data();
            m_view.stride[p] = dw;
        }
        m_view.width = w;
        m_view.height = h;
    } else {
        // Without this the detector would be shown the planes of an earlier picture.
        m_view = YuvView();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Setting this under the mutex also makes the planes, written without it, visible to the
        // thread.
        m_pending = true;
    }
    m_wake.notify_one();
    return true;
}

void AdasWorker::drain() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return !m_taken || m_stop; });
}

void AdasWorker::run() {
    std::unique_ptr<AdasDetector> detector;
    std::vector<AdasReport> reports;
    ui::AdasSettings settings;
    for (;;) {
        int64_t t;
        bool restart;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_pending; });
            if (m_stop)
                return;
            t = m_time;
            restart = m_restart;
            m_restart = false;
            settings = m_settings;
        }
        if (restart || !detector) {
            detector = m_factory();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_wantsPictures = detector->wantsPictures();
        }
        reports.clear();
        // m_view is read unlocked: offer() turns pictures away while m_taken is set.
        detector->picture(t, m_view, settings, reports);
        ++m_analysed;
        if (!reports.empty())
            m_deliver(reports, settings);
        // Free for the next picture once this one's reports are out.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Left set, it would have the loop analyse the same picture again.
            m_pending = false;
            m_taken = false;
        }
        m_done.notify_all();
    }
}

} // namespace quenor::detail
