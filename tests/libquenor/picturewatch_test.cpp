// A camera is taken for dead only when no picture came for its timeout in
// time the recording was given the processor; late pictures, a starved board
// and a starved capture thread are not a dead camera.
#include <gtest/gtest.h>

#include "picturewatch.h"

using quenor::detail::PictureWatch;
using quenor::detail::SchedTimes;

namespace {

constexpr int64_t kMs = 1000000;

struct Case {
    const char* name;
    int64_t lookEvery;    // how often the writer gets to look, ms
    int64_t pictureEvery; // how often a picture comes, ms; 0 for none after the start
    int64_t firstReport;  // when the first report comes, ms; -1 for none within the run
    // Of the time the process's threads wanted a processor, the share they
    // waited for one; and the share of the time the camera's capture
    // threads waited for one.
    double processDenied = 0;
    double captureWaits = 0;
    int readEvery = 1; // looks between two readings of the scheduling times
};

class Watch : public ::testing::TestWithParam<Case> {};

TEST_P(Watch, ReportsOnlyASilentCamera) {
    const Case c = GetParam();
    PictureWatch watch(3000 * kMs);
    int64_t reportedAt = -1;
    SchedTimes process{0, 0}, capture{0, 0};
    for (int64_t t = c.lookEvery; t <= 40000 && reportedAt < 0; t += c.lookEvery) {
        const int64_t last = c.pictureEvery > 0 ? t / c.pictureEvery * c.pictureEvery : 0;
        // Four threads' worth of demand in each stretch.
        const double demand = 4.0 * double(c.lookEvery * kMs);
        process.run += int64_t(demand * (1 - c.processDenied));
        process.wait += int64_t(demand * c.processDenied);
        capture.wait += int64_t(double(c.lookEvery * kMs) * c.captureWaits);
        const bool read = t / c.lookEvery % c.readEvery == 0;
        if (watch.silent(t * kMs, last * kMs, read ? process : SchedTimes{}, read ? capture : SchedTimes{}))
            reportedAt = t;
    }
    EXPECT_EQ(reportedAt, c.firstReport);
}

INSTANTIATE_TEST_SUITE_P(Cameras, Watch,
                         ::testing::Values(Case{"dead", 20, 0, 3000},
                                           // Starved: a look a second, each counting a tenth of a second;
                                           // the dead camera is found all the same, later.
                                           Case{"deadOnAStarvedBoard", 1000, 0, 30000},
                                           Case{"late", 20, 2500, -1},
                                           // Pictures seen only at the starved looks still count.
                                           Case{"starvedButDelivering", 1000, 700, -1},
                                           // Half of what the process asked for it got: the silence
                                           // counts at half speed (the first look, with nothing to
                                           // compare with, counts in full).
                                           Case{"deadOnAContestedBoard", 20, 0, 5980, 0.5},
                                           // Read at every fifth look: the looks between are judged
                                           // by the next reading (the first 100 ms, before any
                                           // reading, count in full).
                                           Case{"deadOnAContestedBoardReadSeldom", 20, 0, 5900, 0.5, 0, 5},
                                           Case{"starvedCaptureThreadReadSeldom", 20, 0, -1, 0, 1.0, 5},
                                           // A CPU quota of a quarter of the demand.
                                           Case{"deadUnderAQuota", 20, 0, 11940, 0.75},
                                           Case{"silentUnderAFullQuota", 20, 0, -1, 1.0},
                                           // The board is idle but the camera's capture thread waits
                                           // for its processor all the time.
                                           Case{"starvedCaptureThread", 20, 0, -1, 0, 1.0},
                                           // A dead device's thread sleeps: its silence counts in full.
                                           Case{"deadWithItsThreadAsleep", 20, 0, 3000, 0, 0}),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// Silence that goes on is reported again after every further timeout; a
// picture starts the count anew.
TEST(Watch, RepeatsAfterEachTimeoutAndRestartsAtAPicture) {
    PictureWatch watch(1000 * kMs);
    std::vector<int64_t> reports;
    for (int64_t t = 10; t <= 4000; t += 10) {
        const int64_t last = t < 2500 ? 0 : 2500;
        if (watch.silent(t * kMs, last * kMs))
            reports.push_back(t);
    }
    EXPECT_EQ(reports, (std::vector<int64_t>{1000, 2000, 3500}));
}

} // namespace
