// The detector's own thread: pictures that come while it is busy are
// skipped and counted, never waited for.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "adasworker.h"

using quenor::detail::AdasDetector;
using quenor::detail::AdasReport;
using quenor::detail::AdasWorker;
using quenor::detail::YuvView;

namespace {

// A detector that holds each picture until told to let it go, and reports
// the size of what it got.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int entered = 0, released = 0;
};

class HeldDetector : public AdasDetector {
public:
    explicit HeldDetector(Gate& gate) : m_gate(gate) {}
    void picture(int64_t, const YuvView& image, const quenor::ui::AdasSettings&,
                 std::vector<AdasReport>& out) override {
        std::unique_lock<std::mutex> lock(m_gate.m);
        const int mine = ++m_gate.entered;
        m_gate.cv.notify_all();
        m_gate.cv.wait(lock, [&] { return m_gate.released >= mine; });
        AdasReport r;
        r.width = image.width;
        r.height = image.height;
        out.push_back(r);
    }
    bool wantsPictures() const override { return true; }

private:
    Gate& m_gate;
};

} // namespace

TEST(AdasWorker, BusyDetectorSkipsPicturesAndCaptureNeverWaits) {
    Gate gate;
    std::mutex reportsMutex;
    std::vector<AdasReport> delivered;
    AdasWorker worker(
        [&](std::vector<AdasReport>& r, const quenor::ui::AdasSettings&) {
            std::lock_guard<std::mutex> lock(reportsMutex);
            delivered.insert(delivered.end(), r.begin(), r.end());
        },
        [&] { return std::make_unique<HeldDetector>(gate); });

    // A 1280 x 720 grey camera picture.
    std::vector<uint8_t> y(1280 * 720, 128), uv(640 * 360, 128);
    YuvView picture;
    picture.plane[0] = y.data();
    picture.plane[1] = picture.plane[2] = uv.data();
    picture.stride[0] = 1280;
    picture.stride[1] = picture.stride[2] = 640;
    picture.width = 1280;
    picture.height = 720;

    quenor::ui::AdasSettings settings;
    ASSERT_TRUE(worker.offer(1, picture, settings, true));
    {
        std::unique_lock<std::mutex> lock(gate.m);
        gate.cv.wait(lock, [&] { return gate.entered == 1; });
    }
    // The detector is busy: these return at once, skipped.
    for (int i = 2; i <= 5; ++i)
        EXPECT_FALSE(worker.offer(i, picture, settings, false));
    EXPECT_EQ(worker.skipped(), 4u);
    {
        std::lock_guard<std::mutex> lock(gate.m);
        gate.released = 1;
    }
    gate.cv.notify_all();
    worker.drain();
    EXPECT_EQ(worker.analysed(), 1u);

    // Free again: the next picture is taken.
    EXPECT_TRUE(worker.offer(6, picture, settings, false));
    {
        std::lock_guard<std::mutex> lock(gate.m);
        gate.released = 2;
    }
    gate.cv.notify_all();
    worker.drain();
    EXPECT_EQ(worker.analysed(), 2u);
    std::lock_guard<std::mutex> lock(reportsMutex);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].width, 640) << "scaled to the detection image";
    EXPECT_EQ(delivered[0].height, 372);
}
