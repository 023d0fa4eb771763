// Event and motion clips: a file of their own that reaches back the pre-event
// seconds before the call and ends by itself the post-event seconds after it.
#include <gtest/gtest.h>

#include <chrono>

#include "support.h"

using namespace qtest;

namespace {

class Clips : public ::testing::Test {
protected:
    void SetUp() override
    {
        card = newCard();
        // 15 fps, keyframes every second; event clips 1.5 s before and 1 s after,
        // motion clips 1 s and 1 s.
        writeConfig(smallConfig(30, 15));
        ASSERT_EQ(quenor::configCameras({}), 0);
        rec = quenor::createRecorder(card, recorderParams());
        quenor::enableRearCameraRecording(rec, true);
        quenor::enableSoundRecording(rec, true);
        obs = std::make_shared<Observer>(card);
        h = header(true);
    }
    void TearDown() override { stopAndWait(rec, *obs); }

    std::string card;
    quenor::ObjectHandle rec;
    std::shared_ptr<Observer> obs;
    std::vector<uint8_t> h;
};

TEST_F(Clips, EventClipHoldsThePreEventSecondsAndEndsByItself)
{
    const std::string evt = card + "/EVENT/EVT_20240131_235959_2.avi";
    EXPECT_EQ(quenor::startEventRecording(rec, evt, h.data(), 18), -1) << "only while recording";
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, h.data(), 18), 0);
    ASSERT_TRUE(obs->waitFor("started"));
    sleepSecs(2.5);
    // Half a second before the call: inside the pre-event window.
    const std::string before = "$GPRMC,235958,A*00";
    ASSERT_EQ(quenor::addRecordingVideoStreamData(rec, before.data(), int(before.size()), 0), 0);
    sleepSecs(0.5);

    const auto called = std::chrono::steady_clock::now();
    ASSERT_EQ(quenor::startEventRecording(rec, evt, h.data(), 18), 0);
    EXPECT_TRUE(quenor::isEventRecording(rec));
    EXPECT_EQ(quenor::startEventRecording(rec, card + "/EVENT/EVT_2.avi", h.data(), 18), -1)
        << "one event clip at a time";
    const std::string rmc = "$GPRMC,235959,A*00";
    sleepSecs(0.3);
    ASSERT_EQ(quenor::addRecordingVideoStreamData(rec, rmc.data(), int(rmc.size()), 0), 0);

    ASSERT_TRUE(obs->waitFor("evt-done", 1, 10));
    const auto done = obs->of("evt-done")[0];
    EXPECT_EQ(done.path, evt);
    EXPECT_EQ(done.reason, quenor::kRecordingCompleted);
    EXPECT_EQ(obs->of("evt-start")[0].path, evt);
    const double after = std::chrono::duration<double>(done.when - called).count();
    // How soon after its post-event second the end comes depends on the load
    // (a lagging front encoder is waited for); the clip's span is checked on
    // the file below.
    EXPECT_GE(after, 0.8) << "not before the post-event second after the call";
    EXPECT_LT(after, 9.0) << "ends by itself, at the latest when the drain bound runs out";
    EXPECT_FALSE(quenor::isEventRecording(rec));
    EXPECT_TRUE(quenor::isRecorderRecording(rec)) << "the continuous recording goes on";

    auto r = quenor::reader::read(onDisk(evt));
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.videoCount(), 2);
    EXPECT_TRUE(r.video(0)->firstIsKeyframe);
    EXPECT_TRUE(r.video(1)->firstIsKeyframe);
    // 1.5 s before and 1 s after, the front camera reaching back to a keyframe.
    EXPECT_GE(r.video(0)->durationSecs, 2.4);
    EXPECT_LE(r.video(0)->durationSecs, 3.7);
    ASSERT_TRUE(r.audio());
    EXPECT_NEAR(r.audio()->durationSecs, r.video(0)->durationSecs, 0.15);
    ASSERT_EQ(r.records.size(), 3u);
    EXPECT_EQ(r.records[0].bytes, h);
    EXPECT_EQ(r.records[1].text(), before) << "the pre-event seconds keep their records";
    EXPECT_EQ(r.records[2].text(), rmc) << "data goes into the clip as well";
    // The clip ends its post-event second after the call, on both sides:
    // the records were added at least 0.5 s before it and 0.3 s after it.
    const double frame = 1.0 / 15;
    ASSERT_FALSE(r.video(0)->pictureSecs.empty());
    const double end = r.video(0)->pictureSecs.back() + frame;
    EXPECT_GE(end - r.records[1].timeSecs, 1.5 - frame) << "not before the post-event second";
    EXPECT_LE(end - r.records[2].timeSecs, 0.7 + 2 * frame) << "nor past it";
    EXPECT_TRUE(ffprobeOpens(onDisk(evt)));
    EXPECT_TRUE(gstreamerPlays(onDisk(evt)));

    // The same record is in the continuous file too.
    ASSERT_EQ(stopAndWait(rec, *obs), 0);
    auto cont = quenor::reader::read(onDisk(obs->files()[0]));
    ASSERT_EQ(cont.records.size(), 3u);
    EXPECT_EQ(cont.records[1].text(), before);
    EXPECT_EQ(cont.records[2].text(), rmc);
}

TEST_F(Clips, MotionAndEventClipsRunSideBySideAndStopEarly)
{
    const std::string mdi = card + "/PARKING/MDI_20240131_235959_2.avi";
    const std::string evt = card + "/EVENT/EVT_20240131_235960_2.avi";
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, true, h.data(), 18), 0);
    ASSERT_TRUE(obs->waitFor("started"));
    EXPECT_EQ(obs->lastMode(), quenor::kRecordingModeParking) << "the parking flag is kept";
    sleepSecs(0.5); // less history than the pre-event time: the clip starts at the oldest keyframe

    ASSERT_EQ(quenor::startMotionRecording(rec, mdi, h.data(), 18), 0);
    EXPECT_TRUE(quenor::isMotionRecording(rec));
    EXPECT_EQ(quenor::startMotionRecording(rec, mdi, h.data(), 18), -1);
    ASSERT_EQ(quenor::startEventRecording(rec, evt, h.data(), 18), 0);
    EXPECT_TRUE(quenor::isEventRecording(rec));
    ASSERT_TRUE(obs->waitFor("mot-done", 1, 10));
    EXPECT_EQ(obs->of("mot-done")[0].reason, quenor::kRecordingCompleted);

    // Stopping the recording ends the running event clip early.
    ASSERT_EQ(stopAndWait(rec, *obs), 0);
    ASSERT_EQ(obs->of("evt-done").size(), 1u);
    EXPECT_FALSE(quenor::isEventRecording(rec));
    EXPECT_EQ(quenor::stopEventRecording(rec), -1);
    for (const std::string& f : {mdi, evt}) {
        SCOPED_TRACE(f);
        auto r = quenor::reader::read(onDisk(f));
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_TRUE(r.video(0)->firstIsKeyframe);
        EXPECT_GT(r.video(0)->packets, 10);
        EXPECT_EQ(r.records[0].bytes, h);
    }
}

TEST_F(Clips, StopEventRecordingEndsTheClipAtOnce)
{
    const std::string evt = card + "/EVENT/EVT_stop.avi";
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, h.data(), 18), 0);
    ASSERT_TRUE(obs->waitFor("started"));
    sleepSecs(1.0);
    ASSERT_EQ(quenor::startEventRecording(rec, evt, h.data(), 18), 0);
    ASSERT_EQ(quenor::stopEventRecording(rec), 0);
    EXPECT_FALSE(quenor::isEventRecording(rec));
    ASSERT_TRUE(obs->waitFor("evt-done", 1, 5));
    EXPECT_EQ(obs->of("evt-done")[0].reason, quenor::kRecordingStoppedByRequest);
    auto r = quenor::reader::read(onDisk(evt));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.video(0)->firstIsKeyframe);
    EXPECT_GT(r.video(0)->packets, 5) << "what was held before the call is in";
}

// The clip's file is made on a library thread: a start whose file cannot be
// created returns at once, and its start report tells that it did not start.
TEST_F(Clips, AClipWhoseFileCannotBeCreatedIsReportedAndTheNextOneRuns)
{
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, h.data(), 18), 0);
    ASSERT_TRUE(obs->waitFor("started"));
    // A plain file where the folder should be.
    const std::string blocker = onDisk(card + "/EVENT");
    { FILE* f = std::fopen(blocker.c_str(), "w"); if (f) std::fclose(f); }
    const std::string refused = card + "/EVENT/EVT_x.avi";
    ASSERT_EQ(quenor::startEventRecording(rec, refused, h.data(), 18), 0);
    ASSERT_TRUE(obs->waitFor("evt-start", 1, 10));
    const auto report = obs->of("evt-start")[0];
    EXPECT_EQ(report.reason, quenor::kRecordingErrorStorageAccess);
    EXPECT_EQ(report.path, refused);
    EXPECT_FALSE(quenor::isEventRecording(rec)) << "a clip that did not start is not running";
    EXPECT_EQ(quenor::startEventRecording(rec, "", h.data(), 18), -1);
    EXPECT_TRUE(quenor::isRecorderRecording(rec)) << "the continuous recording goes on";

    // The folder can be made again: the next clip runs and ends as usual.
    std::remove(blocker.c_str());
    const std::string evt = card + "/EVENT/EVT_y.avi";
    ASSERT_EQ(quenor::startEventRecording(rec, evt, h.data(), 18), 0);
    ASSERT_TRUE(obs->waitFor("evt-done", 1, 10));
    ASSERT_EQ(obs->of("evt-start").size(), 2u);
    EXPECT_EQ(obs->of("evt-start")[1].reason, quenor::kReasonNone);
    EXPECT_EQ(obs->of("evt-done").size(), 1u) << "no completion for the clip that did not start";
    EXPECT_EQ(obs->of("evt-done")[0].path, evt);
    auto r = quenor::reader::read(onDisk(evt));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.video(0)->firstIsKeyframe);
}


// A rear camera whose keyframes are far apart (here only at the recording's
// start): an event clip's nearest rear keyframe comes seconds before its
// front keyframe. The clip begins there and the front camera that much into
// it, so both play at their time and the clip's streams end together.
TEST(ClipStart, EarlierRearKeyframeBeginsTheClip)
{
    const double frame = 1.0 / 15;
    const std::string card = newCard();
    writeConfig(smallConfig(30, 15, "rear-h264-keyframe-interval = 1000\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    StartedRecording rec;
    ASSERT_NO_FATAL_FAILURE(startWithRearAndSound(card, rec));
    // The front keyframe 1.5 s before the call is 1 s or more after the
    // recording's start, where the only rear keyframe is.
    sleepSecs(3.5);
    const std::string evt = card + "/EVENT/EVT_20240131_235959_2.avi";
    ASSERT_EQ(quenor::startEventRecording(rec.handle, evt, rec.header.data(), 18), 0);
    ASSERT_TRUE(rec.obs->waitFor("evt-done", 1, 10));
    ASSERT_EQ(stopAndWait(rec.handle, *rec.obs), 0);

    quenor::reader::Recording r;
    ASSERT_NO_FATAL_FAILURE(expectEndsTogether(evt, frame, r));
    EXPECT_TRUE(r.video(1)->firstIsKeyframe);
    EXPECT_LT(r.video(1)->startSecs, frame) << "the rear keyframe begins the clip";
    EXPECT_GT(r.video(0)->startSecs, 0.5) << "the front camera starts later in it";
}

} // namespace
