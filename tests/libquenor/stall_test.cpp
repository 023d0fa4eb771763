// A recording whose encoder or camera stalls, made so by the configuration
// (an element that sleeps in the encoder's or camera's pipeline): nobody
// waits for it, and what it could not deliver shows as such.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dropframes.h"
#include "riffio.h"
#include "support.h"
#include "timescale.h"

using namespace qtest;

namespace {

// x264 behind an element that holds every frame `sleepUsec`: the encoder
// falls behind the camera and holds what came meanwhile.
std::string slowEncoder(int sleepUsec) {
    return "video-encoder = identity sleep-time=" + std::to_string(sleepUsec) +
           " ! x264enc bframes=0 speed-preset=ultrafast tune=zerolatency byte-stream=true key-int-max=15\n";
}

// A file closed whole: the sizes in its RIFF header and its list of chunks
// reach its end, and its index follows the chunks.
void expectFinished(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(b.size(), 12u);
    using quenor::detail::riff::le32;
    ASSERT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b.data() + 4), b.size() - 8) << "the RIFF size";
    const std::string text(b.begin(), b.end());
    const size_t movi = text.find("movi");
    const size_t idx1 = text.rfind("idx1");
    ASSERT_NE(movi, std::string::npos);
    ASSERT_NE(idx1, std::string::npos) << "no index";
    EXPECT_EQ(movi + le32(b.data() + movi - 4), idx1) << "the chunk list ends at the index";
    EXPECT_EQ(idx1 + 8 + le32(b.data() + idx1 + 4), b.size()) << "the index ends the file";
}

int drainedMs(const Observer& obs) {
    for (const auto& r : obs.of("info-text"))
        if (r.reason == quenor::kRecordingInfoStopDrain) {
            const size_t at = r.path.find("drained in ");
            if (at != std::string::npos)
                return std::atoi(r.path.c_str() + at + 11);
        }
    return -1;
}

// The stop returns while the encoder still holds seconds of frames; the
// drain and the closing run on, the end report follows, and only then may
// the next recording start. The file then holds what the encoder put out.
TEST(StalledEncoder, StopReturnsAtOnceAndReportsTheEnd) {
    const std::string card = newCard();
    writeConfig(smallConfig(60, 15, "rear-source = none\nstop-drain-ms = 4000\n" + slowEncoder(200000)));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    auto obs = std::make_shared<Observer>(card);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    ASSERT_TRUE(obs->waitFor("started"));
    sleepSecs(2.5); // 15 frames a second in, 5 out

    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(quenor::stopRecording(rec), 0);
    const auto callMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(obs->of("stopped").empty()) << "the stop call waited for the end";
    EXPECT_FALSE(quenor::isRecorderRecording(rec));
    EXPECT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), -1)
        << "started before the end report";

    ASSERT_TRUE(obs->waitFor("stopped", 1, 30));
    EXPECT_EQ(obs->of("stopped")[0].reason, quenor::kRecordingStoppedByRequest);
    const int drain = drainedMs(*obs);
    EXPECT_GT(drain, callMs) << "the call returned after " << callMs << " ms";
    auto r = quenor::reader::read(onDisk(obs->files().at(0)));
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_TRUE(r.video(0));
    EXPECT_GT(r.video(0)->packets, 10);

    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0) << "after the end report";
    ASSERT_TRUE(obs->waitFor("started", 2));
    EXPECT_EQ(stopAndWait(rec, *obs), 0);
}

// With the encoder stopped, the raw frames that wait for it stay within the
// camera's byte budget: the camera's other frames are dropped, counted and
// reported as they happen.
TEST(StalledEncoder, RawFramesStayWithinTheByteBudget) {
    constexpr int kFrames = 45; // 3 s at 15 fps
    constexpr int kFrameBytes = 320 * 180 * 3 / 2;
    constexpr int kBudgetFrames = 10;
    const std::string card = newCard();
    writeConfig(smallConfig(60, 15,
                            "rear-source = none\nstop-drain-ms = 200\n"
                            "front-source = videotestsrc is-live=true num-buffers=" +
                                std::to_string(kFrames) + "\nfront-raw-frame-budget-bytes = " +
                                std::to_string(kBudgetFrames * kFrameBytes) + "\n" + slowEncoder(2000000)));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    auto obs = std::make_shared<Observer>(card);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    // Reported while recording, not only at the end.
    ASSERT_TRUE(obs->waitFor("info", 1, 20));
    EXPECT_EQ(obs->of("info")[0].reason, quenor::kRecordingInfoFramesDropped);
    quenor::recording_drop_counts_t counts;
    for (int i = 0; i < 200; ++i) { // until the camera has delivered all its frames
        ASSERT_EQ(quenor::getRecordingDropCounts(rec, counts), 0);
        if (counts.encoder[0] >= kFrames - kBudgetFrames - 2)
            break;
        sleepSecs(0.05);
    }
    EXPECT_GE(counts.encoder[0], kFrames - kBudgetFrames - 2)
        << "at most " << kBudgetFrames << " frames and the ones being encoded may wait";
    EXPECT_EQ(stopAndWait(rec, *obs), 0);
}

// An encoder that takes 3 s for a frame when the stop comes (a board short
// of CPU): the stop waits for it no longer than its own bound, 2 s (as this
// build runs it), however long the drain bound is, and closes every file
// whole: sizes, index, each stream as long as the sound, no file made ahead
// for a next boundary left.
TEST(StopWithSlowEncoders, ClosesEveryFileWithinItsBound) {
    const long long bound = timescale::scaled(2000);
    const std::string card = newCard();
    writeConfig(smallConfig(60, 15, "stop-drain-ms = 30000\n" + slowEncoder(3000000)));
    ASSERT_EQ(quenor::configCameras({}), 0);
    StartedRecording rec;
    ASSERT_NO_FATAL_FAILURE(startWithRearAndSound(card, rec));
    auto& obs = rec.obs;
    sleepSecs(1.0);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(quenor::stopRecording(rec.handle), 0);
    ASSERT_TRUE(obs->waitFor("stopped", 1, 30));
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(obs->of("stopped")[0].when - t0).count();
    const int drain = drainedMs(*obs);
    EXPECT_GE(drain, bound - 100) << "the encoders had frames left";
    EXPECT_LT(drain, bound + timescale::scaledWait(2000)) << "the stop waited for the encoders longer";
    // The encoders are taken down after the files are closed, each once its
    // frame in work (3 s at most) is done.
    EXPECT_LT(tookMs, bound + timescale::scaledWait(8000)) << "the stop took " << tookMs << " ms";

    const auto files = obs->files();
    ASSERT_EQ(files.size(), 1u);
    SCOPED_TRACE(files[0]);
    ASSERT_NO_FATAL_FAILURE(expectFinished(onDisk(files[0])));
    quenor::reader::Recording r;
    ASSERT_NO_FATAL_FAILURE(expectEndsTogether(files[0], 1.0 / 15, r));
    EXPECT_GT(ffprobeDuration(onDisk(files[0])), 0.5);
    for (const auto& entry : std::filesystem::directory_iterator(onDisk(card + "/DRIVING")))
        EXPECT_EQ(entry.path().filename().string().find(".next"), std::string::npos) << entry.path();
}

// A front camera whose pictures reach the recorder half a second late (a
// capture thread short of CPU): the stop takes what it captured up to the
// stop before it lets the camera go, so the last file's front pictures
// reach its end.
TEST(LateFrontCamera, LastFileHoldsItsPicturesToTheStop) {
    const double frame = 1.0 / 15;
    const std::string card = newCard();
    writeConfig(smallConfig(60, 15,
                            "front-source = videotestsrc is-live=true ! identity sync=true ts-offset=500000000\n"
                            "front-media-wait-timeout-secs = 6\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    StartedRecording rec;
    ASSERT_NO_FATAL_FAILURE(startWithRearAndSound(card, rec));
    sleepSecs(2.0);
    ASSERT_EQ(stopAndWait(rec.handle, *rec.obs), 0);
    const auto files = rec.obs->files();
    ASSERT_EQ(files.size(), 1u);
    quenor::reader::Recording r;
    ASSERT_NO_FATAL_FAILURE(expectEndsTogether(files[0], frame, r));
    ASSERT_FALSE(r.video(0)->pictureSecs.empty());
    const Ends e = endsOf(r);
    EXPECT_GE(r.video(0)->pictureSecs.back(), e.front - 3 * frame) << "the front camera's last picture";
}

// Both encoders short of CPU (every frame held 400 ms: some 2.5 of the
// cameras' 15 frames a second): each drops frames evenly, at its own pace,
// so that every second of every file holds pictures of both cameras; the
// drops are counted and reported, and the sound is whole.
TEST(ThrottledEncoders, EverySecondOfEveryFileHoldsBothCameras) {
    constexpr int kFrameBytes = 320 * 180 * 3 / 2;
    const std::string budget = std::to_string(8 * kFrameBytes);
    const std::string card = newCard();
    writeConfig(smallConfig(2, 15,
                            "front-raw-frame-budget-bytes = " + budget + "\nrear-raw-frame-budget-bytes = " +
                                budget + "\nfront-media-wait-timeout-secs = 5\n"
                                         "rear-media-wait-timeout-secs = 5\n" +
                                slowEncoder(400000)));
    ASSERT_EQ(quenor::configCameras({}), 0);
    StartedRecording rec;
    ASSERT_NO_FATAL_FAILURE(startWithRearAndSound(card, rec));
    auto& obs = rec.obs;
    ASSERT_TRUE(obs->waitFor("file", 3, 60)) << "three cuts";
    ASSERT_EQ(stopAndWait(rec.handle, *obs), 0);
    quenor::recording_drop_counts_t counts;
    ASSERT_EQ(quenor::getRecordingDropCounts(rec.handle, counts), 0);
    EXPECT_GT(counts.encoder[0], 0);
    EXPECT_GT(counts.encoder[1], 0);
    EXPECT_FALSE(obs->of("info").empty()) << "the drops are reported";
    EXPECT_EQ(counts.silence_ms, 0) << "sound was lost";

    const auto files = obs->files();
    ASSERT_GE(files.size(), 4u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        quenor::reader::Recording r;
        ASSERT_NO_FATAL_FAILURE(expectEndsTogether(file, 1.0 / 15, r));
        const double length = r.video(0)->headerSecs;
        for (int cam = 0; cam < 2; ++cam) {
            const auto& at = r.video(cam)->pictureSecs;
            for (int second = 0; second + 1 <= int(std::floor(length)); ++second) {
                const bool any = std::any_of(at.begin(), at.end(),
                                             [&](double t) { return t >= second && t < second + 1; });
                EXPECT_TRUE(any) << (cam ? "rear" : "front") << " camera: no picture in second " << second
                                 << " of " << length;
            }
        }
    }
}

// A front camera whose pictures reach the recorder seconds late (they keep
// their capture times): an event clip waits for them and holds its whole span
// of front picture, as long as its sound and rear picture.
TEST(LateFrontCamera, ClipHoldsItsWholeSpan) {
    const std::string card = newCard();
    writeConfig(
        smallConfig(30, 15,
                    "front-source = videotestsrc is-live=true ! identity sync=true ts-offset=3000000000\n"
                    "front-media-wait-timeout-secs = 6\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    StartedRecording rec;
    ASSERT_NO_FATAL_FAILURE(startWithRearAndSound(card, rec));
    auto& obs = rec.obs;
    sleepSecs(5.0); // until the front camera's pictures of the pre-event seconds are in
    const std::string evt = card + "/EVENT/EVT_20240131_235959_2.avi";
    ASSERT_EQ(quenor::startEventRecording(rec.handle, evt, rec.header.data(), 18), 0);
    ASSERT_TRUE(obs->waitFor("evt-done", 1, 20));
    EXPECT_EQ(obs->of("evt-done")[0].reason, quenor::kRecordingCompleted);

    auto r = quenor::reader::read(onDisk(evt));
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.videoCount(), 2);
    ASSERT_TRUE(r.audio());
    const double frame = 1.0 / 15;
    // 1.5 s before the call and 1 s after it, at least, and every stream to
    // the end (a rear camera whose encoder dropped frames under load may
    // begin at its keyframe a little after the front camera).
    EXPECT_GE(r.video(0)->headerSecs, 2.5 - frame);
    const Ends e = endsOf(r);
    EXPECT_NEAR(e.sound, e.front, 1.5 * frame);
    EXPECT_NEAR(e.rear, e.front, 1.5 * frame)
        << "the rear camera from " << r.video(1)->startSecs << " s, the front from " << r.video(0)->startSecs;
    EXPECT_EQ(stopAndWait(rec.handle, *obs), 0);
}

// A rear camera whose pictures come sparsely (its source works slower than
// the frame rate and drops what waits), so that its first picture past a
// cut may come frames after the front camera's: every file still ends at one
// time for all its streams.
TEST(SparseRearCamera, EveryFileEndsAtOneTime) {
    const std::string card = newCard();
    writeConfig(smallConfig(2, 15,
                            "rear-source = videotestsrc is-live=true ! queue leaky=downstream "
                            "max-size-buffers=1 ! identity sleep-time=190000\n"
                            "rear-media-wait-timeout-secs = 5\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    StartedRecording rec;
    ASSERT_NO_FATAL_FAILURE(startWithRearAndSound(card, rec));
    auto& obs = rec.obs;
    ASSERT_TRUE(obs->waitFor("file", 4, 40)) << "four cuts";
    EXPECT_EQ(stopAndWait(rec.handle, *obs), 0);

    const double frame = 1.0 / 15;
    // Every file ended at a cut; the last one ends at the stop.
    auto files = obs->files();
    ASSERT_GE(files.size(), 5u);
    files.pop_back();
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        quenor::reader::Recording r;
        ASSERT_NO_FATAL_FAILURE(expectEndsTogether(file, frame, r));
    }
}

// A front camera whose first pictures are lost (here it begins 8 frames
// after the rear camera and the sound): the first file begins with the rear
// camera, the front camera starts that much into it, and the file still
// ends at one time for all its streams, as does the recording's last file.
TEST(LateStartingFrontCamera, FirstFileEndsAtOneTime) {
    const double frame = 1.0 / 15;
    const std::string card = newCard();
    writeConfig(smallConfig(2, 15, "front-source = videotestsrc is-live=true ! dropframes\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    qtest::dropframes::install();
    qtest::dropframes::set(0, 8);
    StartedRecording rec;
    ASSERT_NO_FATAL_FAILURE(startWithRearAndSound(card, rec));
    auto& obs = rec.obs;
    ASSERT_TRUE(obs->waitFor("file", 1, 20)) << "one cut";
    sleepSecs(0.5);
    EXPECT_EQ(stopAndWait(rec.handle, *obs), 0);
    qtest::dropframes::set(0, 0);

    const auto files = obs->files();
    ASSERT_GE(files.size(), 2u);
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        quenor::reader::Recording r;
        ASSERT_NO_FATAL_FAILURE(expectEndsTogether(files[i], frame, r));
        if (i == 0) {
            EXPECT_NEAR(r.video(0)->startSecs, 8 * frame, 2 * frame) << "where the front camera began";
            EXPECT_LT(r.video(1)->startSecs, frame) << "the rear camera begins the file";
        }
    }
}

// A front camera that goes quiet for 4 s across a boundary (its pictures
// lost on the way) does not hold the file open for as long: the file ends at
// its boundary once the rear camera and the sound are the bound (2 s here)
// past it, the front camera joins a later file when it comes back, and no
// sound is lost on the way. Its missing time is empty slots, reported.
TEST(QuietFrontCamera, FileIsCutAtItsBoundary) {
    const double frame = 1.0 / 15;
    const std::string card = newCard();
    qtest::dropframes::install();
    qtest::dropframes::set(20, 60); // quiet from 1.33 s to 5.33 s
    writeConfig(smallConfig(2, 15,
                            "front-source = videotestsrc is-live=true ! dropframes\n"
                            "front-media-wait-timeout-secs = 10\nstop-drain-ms = 1000\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    StartedRecording rec;
    ASSERT_NO_FATAL_FAILURE(startWithRearAndSound(card, rec));
    auto& obs = rec.obs;
    ASSERT_TRUE(obs->waitFor("file", 3, 40)) << "three cuts";
    quenor::recording_drop_counts_t counts;
    ASSERT_EQ(stopAndWait(rec.handle, *obs), 0);
    ASSERT_EQ(quenor::getRecordingDropCounts(rec.handle, counts), 0);
    qtest::dropframes::set(0, 0);

    const auto files = obs->files();
    ASSERT_GE(files.size(), 4u);
    double length = 0, sound = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        quenor::reader::Recording r;
        ASSERT_NO_FATAL_FAILURE(expectEndsTogether(files[i], frame, r));
        const Ends e = endsOf(r);
        if (i == 0) {
            EXPECT_NEAR(e.front, 2.0, 1.5 * frame) << "the first file ends at its boundary";
        }
        length += e.front;
        sound += r.audio()->durationSecs;
    }
    EXPECT_NEAR(sound, length, 0.1) << "sound lost between the files";
    EXPECT_GE(counts.gap_slots[0], 40) << "the front camera's quiet time is empty slots";
}

} // namespace
