// A file's timeline follows the capture times of its packets: frames that
// never came leave empty slots, a gap in the sound is filled with silence, so
// picture and sound of a file keep the same length whatever was lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "avifile.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace qtest;
using namespace quenor::detail;

namespace {

constexpr int64_t kSec = 1000000000LL;
constexpr int kFps = 15;
constexpr int kRate = 8000;

struct Loss {
    const char* name;
    std::set<int> frontLost; // frame numbers that never reach the file
    std::set<int> rearLost;
    int soundLostFrom, soundLostTo; // frame span without sound, [from, to)
};

class Timeline : public ::testing::TestWithParam<Loss> {};

TEST_P(Timeline, StreamsKeepTheirLengthWhateverWasLost) {
    const Loss& loss = GetParam();
    const std::string file = onDisk(newCard()) + "/timeline.avi";
    FileLayout l;
    l.frontWidth = l.rearWidth = 320;
    l.frontHeight = l.rearHeight = 180;
    l.frontFps = l.rearFps = kFps;
    l.rear = l.sound = true;
    l.sampleRate = kRate;
    std::string error;
    int err = 0;
    auto f = AviFile::create(file, l, error, err);
    ASSERT_TRUE(f) << error;
    const int64_t start = 5 * kSec;
    f->setStart(start);
    const int frames = 45;
    const uint8_t idr[] = {0, 0, 0, 1, 0x65, 0x88, 0x84};
    const uint8_t p[] = {0, 0, 0, 1, 0x41, 0x9a, 0x02};
    std::vector<uint8_t> sound(size_t(kRate / kFps) * 2, 0x10);
    for (int i = 0; i < frames; ++i) {
        // Capture times with a little jitter, as a loaded machine stamps them.
        const int64_t t = start + i * kSec / kFps + (i % 3) * kSec / kFps / 5;
        const bool key = i % 15 == 0;
        if (!loss.frontLost.count(i)) {
            ASSERT_TRUE(f->writeVideo(StreamKind::Front, key ? idr : p, 7, key, t));
        }
        if (!loss.rearLost.count(i)) {
            ASSERT_TRUE(f->writeVideo(StreamKind::Rear, key ? idr : p, 7, key, t + kSec / kFps / 3));
        }
        if (i < loss.soundLostFrom || i >= loss.soundLostTo) {
            ASSERT_TRUE(f->writeSound(sound.data(), sound.size(), start + i * kSec / kFps));
        }
    }
    // The next file begins where this one's frames would have gone on.
    ASSERT_TRUE(f->padVideoTo(StreamKind::Front, start + frames * kSec / kFps));
    ASSERT_TRUE(f->padVideoTo(StreamKind::Rear, start + frames * kSec / kFps + kSec / kFps / 3));
    const int64_t frontGaps = f->gapFrames(StreamKind::Front);
    const int64_t rearGaps = f->gapFrames(StreamKind::Rear);
    f.reset();

    EXPECT_EQ(frontGaps, int64_t(loss.frontLost.size()));
    EXPECT_EQ(rearGaps, int64_t(loss.rearLost.size()));
    auto r = quenor::reader::read(file);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_TRUE(r.video(0) && r.video(1) && r.audio());
    const double length = double(frames) / kFps;
    const double frame = 1.0 / kFps;
    // A reader shows up to the last frame that came; the header (ffprobe
    // below) counts the empty slots after it too.
    auto lastFrame = [&](const std::set<int>& lost) {
        int last = frames - 1;
        while (lost.count(last))
            --last;
        return double(last + 1) / kFps;
    };
    EXPECT_NEAR(r.video(0)->spanSecs, lastFrame(loss.frontLost), frame / 2);
    EXPECT_NEAR(r.video(1)->spanSecs, lastFrame(loss.rearLost), frame / 2);
    EXPECT_NEAR(r.video(0)->headerSecs, length, frame / 2);
    EXPECT_NEAR(r.video(1)->headerSecs, length, frame / 2);
    EXPECT_EQ(r.video(0)->packets, frames - int64_t(loss.frontLost.size())) << "no frame is made up";
    EXPECT_NEAR(r.audio()->durationSecs, length, frame);
    EXPECT_NEAR(ffprobeDuration(file), length, frame);
}

INSTANTIATE_TEST_SUITE_P(
    Losses, Timeline,
    ::testing::Values(Loss{"nothing", {}, {}, 0, 0}, Loss{"one_frame", {7}, {}, 0, 0},
                      Loss{"a_run_of_frames", {10, 11, 12, 13, 14, 16, 17}, {20, 21}, 0, 0},
                      Loss{"a_keyframe", {15}, {15}, 0, 0}, Loss{"half_a_second_of_sound", {}, {}, 20, 28},
                      Loss{"everything_at_once", {20, 21, 22}, {20, 21, 22}, 20, 23},
                      Loss{"the_last_frames", {40, 41, 42, 43, 44}, {44}, 0, 0}),
    [](const ::testing::TestParamInfo<Loss>& param) { return std::string(param.param.name); });

// An encoder that cannot keep up (a loaded board) still holds frames when
// the stop's drain ends: the last file keeps the length of its sound, the
// frames it never put out leave their slots and are counted as lost.
TEST(StopUnderLoad, LastFileKeepsItsLengthWhenTheEncoderLags)
{
    const std::string card = newCard();
    writeConfig(smallConfig(60, kFps,
                            "video-encoder = x264enc speed-preset=ultrafast tune=zerolatency bframes=0 "
                            "byte-stream=true key-int-max=15 ! identity sleep-time=150000\n"
                            "stop-drain-ms = 100\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    ASSERT_TRUE(rec);
    quenor::enableRearCameraRecording(rec, false);
    quenor::enableSoundRecording(rec, true);
    auto obs = std::make_shared<Observer>(card);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    ASSERT_TRUE(obs->waitFor("started"));
    sleepSecs(2.5);
    ASSERT_EQ(stopAndWait(rec, *obs), 0);
    quenor::recording_drop_counts_t counts;
    ASSERT_EQ(quenor::getRecordingDropCounts(rec, counts), 0);
    EXPECT_GT(counts.encoder[0], 0) << "frames left in the encoder are counted";
    ASSERT_EQ(obs->files().size(), 1u);
    auto r = quenor::reader::read(onDisk(obs->files().at(0)));
    ASSERT_TRUE(r.ok() && r.video(0) && r.audio()) << r.error;
    // The encoder really fell behind: well short of what the camera took.
    EXPECT_LT(r.video(0)->packets, int64_t(2.5 * kFps * 3 / 4));
    EXPECT_NEAR(r.video(0)->headerSecs, r.audio()->durationSecs, 2.0 / kFps);
}

} // namespace
