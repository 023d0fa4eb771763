// The start of a recording: the call returns while the encoders are still
// being started (made slow by an element that holds its start until the test
// lets it go), a start that fails there is reported, and a start after a
// fault's end report is taken while the previous recording still drains.
#include <gtest/gtest.h>

#include <string>

#include <gst/gst.h>

#include "startgate.h"
#include "support.h"

using namespace qtest;

namespace {

std::string gatedEncoder() {
    return "rear-source = none\n"
           "video-encoder = startgate ! x264enc bframes=0 speed-preset=ultrafast tune=zerolatency "
           "byte-stream=true key-int-max=15\n";
}

void waitUntilGateWaits() {
    for (int i = 0; i < 2000 && !startgate::waiting(); ++i)
        sleepSecs(0.01);
}

struct SlowStart {
    const char* name;
    bool fails;         // the encoder's start fails once it goes on
    bool stopWhileHeld; // the recording is stopped while its encoder starts
    int stopReason;     // of the one end report
};

class SlowEncoderStart : public ::testing::TestWithParam<SlowStart> {
protected:
    void SetUp() override {
        gst_init(nullptr, nullptr);
        startgate::install();
    }
    void TearDown() override { startgate::open(false); }
};

// The caller does not wait for the encoder: the start and the stop return
// while it is held, the recording counts as running meanwhile, and what the
// start comes to is reported, once, as the end of that recording.
TEST_P(SlowEncoderStart, CallReturnsAndTheOutcomeIsReported) {
    const SlowStart c = GetParam();
    const std::string card = newCard();
    writeConfig(smallConfig(60, 15, gatedEncoder()));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    auto obs = std::make_shared<Observer>(card);
    startgate::close();
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    EXPECT_FALSE(startgate::timedOut()) << "the start call waited for the encoder";
    EXPECT_TRUE(quenor::isRecorderRecording(rec)) << "a recording whose encoders start counts as running";
    EXPECT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), -1) << "started twice";
    waitUntilGateWaits();
    if (c.stopWhileHeld) {
        ASSERT_EQ(quenor::stopRecording(rec), 0);
        EXPECT_FALSE(startgate::timedOut()) << "the stop call waited for the encoder";
    }
    startgate::open(c.fails);

    if (!c.stopWhileHeld && !c.fails) {
        ASSERT_TRUE(obs->waitFor("started"));
        sleepSecs(0.5);
        ASSERT_EQ(quenor::stopRecording(rec), 0);
    }
    ASSERT_TRUE(obs->waitFor("stopped"));
    EXPECT_EQ(obs->of("stopped")[0].reason, c.stopReason);
    if (c.fails) {
        ASSERT_EQ(obs->of("error").size(), 1u);
        EXPECT_EQ(obs->of("error")[0].reason, quenor::kRecordingErrorEncoder);
        EXPECT_EQ(obs->of("stopped")[0].extra, quenor::kRecordingErrorEncoder);
        bool told = false;
        for (const auto& t : obs->of("info-text"))
            told = told || (t.reason == quenor::kRecordingErrorEncoder && t.path.find("front encoder") == 0);
        EXPECT_TRUE(told) << "why the encoder did not start";
        EXPECT_TRUE(obs->of("started").empty());
    } else {
        EXPECT_TRUE(obs->of("error").empty());
    }
    EXPECT_FALSE(quenor::isRecorderRecording(rec));

    // The next recording starts, and the one before reported its end once.
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    const size_t startedBefore = obs->of("started").size();
    ASSERT_TRUE(obs->waitFor("started", int(startedBefore) + 1));
    EXPECT_EQ(stopAndWait(rec, *obs), 0);
    EXPECT_EQ(obs->of("stopped").size(), 2u);
    quenor::destroyRecorder(rec);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlowEncoderStart,
    ::testing::Values(SlowStart{"Starts", false, false, quenor::kRecordingStoppedByRequest},
                      SlowStart{"Fails", true, false, quenor::kRecordingStoppedAfterError},
                      SlowStart{"StoppedWhileStarting", false, true, quenor::kRecordingStoppedByRequest},
                      SlowStart{"FailsWhileStopping", true, true, quenor::kRecordingStoppedAfterError}),
    [](const ::testing::TestParamInfo<SlowStart>& row) { return std::string(row.param.name); });

// A fault while a stop drains the encoders (here the next file cannot be
// made at a cut the drain reaches) ends the recording with its own report:
// a start made on that report is taken, though the encoders of the recording
// before are still draining, and no second end report follows.
TEST(FaultWhileStopping, StartOnTheFaultsReportIsTaken) {
    const std::string card = newCard();
    // The encoder puts out 5 of 15 frames a second and may fall seconds
    // behind, so a stop after some 2.5 s leaves it holding the frames past
    // the first file's end (1 s of camera time), which the stop's drain
    // (2 s, some 10 frames) reaches.
    writeConfig(smallConfig(1, 15,
                            "rear-source = none\nencoder-lag-ms = 10000\n"
                            "video-encoder = identity sleep-time=200000 ! x264enc bframes=0 "
                            "speed-preset=ultrafast tune=zerolatency byte-stream=true key-int-max=15\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    auto obs = std::make_shared<Observer>(card);
    // The second name cannot be created: below a file.
    obs->naming = [card](int n) {
        const std::string first = card + "/DRIVING/REC_1001_1.avi";
        return n == 2 ? first + "/REC_1002_1.avi"
                      : card + "/DRIVING/REC_" + std::to_string(1000 + n) + "_1.avi";
    };
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    ASSERT_TRUE(obs->waitFor("started"));
    sleepSecs(2.5);
    ASSERT_TRUE(obs->of("file").empty()) << "cut before the stop";
    ASSERT_EQ(quenor::stopRecording(rec), 0);

    ASSERT_TRUE(obs->waitFor("stopped", 1, 30));
    EXPECT_EQ(obs->of("stopped")[0].reason, quenor::kRecordingStoppedAfterError);
    ASSERT_FALSE(obs->of("error").empty());
    EXPECT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0)
        << "refused after the recording's end report";
    ASSERT_TRUE(obs->waitFor("started", 2, 30));
    EXPECT_EQ(stopAndWait(rec, *obs), 0);
    const auto stops = obs->of("stopped");
    ASSERT_EQ(stops.size(), 2u) << "one end report each";
    EXPECT_EQ(stops[1].reason, quenor::kRecordingStoppedByRequest);
    quenor::destroyRecorder(rec);
}

} // namespace
