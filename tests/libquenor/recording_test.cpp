// Continuous recording read back as a player reads it: every file whole and
// starting with a keyframe, the frames of consecutive files adding up to what
// the cameras captured, sound in step with the picture, the header and every
// data record in the files, and the burned-in text in the picture.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "support.h"

using namespace qtest;

namespace {

int64_t nowUsec()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct Layout {
    const char* name;
    bool rear;
    bool sound;
    bool rearCamera; // a rear camera is attached
    // Added to the front camera's timestamps: the rear camera's pictures,
    // its keyframes among them, come this much before the front's.
    int frontLateMs = 0;
};

class ContinuousRecording : public ::testing::TestWithParam<Layout> {};

constexpr int kFrames = 60; // 4 s at 15 fps, then the cameras stop delivering

TEST_P(ContinuousRecording, ConsecutiveFilesHoldEveryFrameOnce)
{
    const Layout l = GetParam();
    const std::string card = newCard();
    const std::string n = std::to_string(kFrames);
    writeConfig(smallConfig(1.5, 15,
                            "front-source = videotestsrc is-live=true pattern=smpte horizontal-speed=4 timestamp-offset=" +
                                std::to_string(int64_t(l.frontLateMs) * 1000000) + " num-buffers=" + n +
                                "\nrear-source = " +
                                (l.rearCamera ? "videotestsrc is-live=true pattern=ball num-buffers=" + n
                                              : std::string("none")) +
                                "\n"));
    ASSERT_EQ(quenor::configCameras({{"front-capture-resolution", "1080p"}, {"front-fps", "30"}}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    ASSERT_TRUE(rec);
    quenor::enableRearCameraRecording(rec, l.rear);
    quenor::enableSoundRecording(rec, l.sound);
    auto obs = std::make_shared<Observer>(card);
    const auto h = header(l.rear);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, h.data(), 18), 0);
    EXPECT_TRUE(quenor::isRecorderRecording(rec));

    // GPS-like records while recording, across the file changes.
    std::vector<std::string> sent;
    ASSERT_TRUE(obs->waitFor("started"));
    for (int i = 0; i < 40; ++i) {
        std::string rmc = "$GPRMC," + std::to_string(100000 + i) + ",A,3723.2475,N,12158.3416,W*6A\r\n";
        EXPECT_EQ(quenor::addRecordingVideoStreamData(rec, rmc.data(), int(rmc.size()), 0), 0);
        sent.push_back(rmc);
        sleepSecs(0.1);
    }
    // The front camera stops after its frames: reported once as a media-data timeout.
    ASSERT_TRUE(obs->waitFor("error", 1, 10));
    EXPECT_EQ(obs->of("error")[0].reason, quenor::kRecordingErrorMediaDataTimeout);
    EXPECT_EQ(stopAndWait(rec, *obs), 0);
    EXPECT_FALSE(quenor::isRecorderRecording(rec));
    ASSERT_EQ(obs->of("stopped").size(), 1u);
    EXPECT_EQ(obs->of("stopped")[0].reason, quenor::kRecordingStoppedByRequest);
    // The stop tells how long the encoders took to put out what they held.
    bool drainTold = false;
    for (const auto& r : obs->of("info-text"))
        drainTold |= r.reason == quenor::kRecordingInfoStopDrain && r.path.find("drained in") != std::string::npos;
    EXPECT_TRUE(drainTold);
    quenor::recording_drop_counts_t counts;
    EXPECT_EQ(quenor::getRecordingDropCounts(rec, counts), 0) << "the counts stay readable after the stop";

    // Reports name the files in order: onStarted the first, onFileChanged each next.
    const auto files = obs->files();
    ASSERT_GE(files.size(), 2u) << "a 4 s recording in 1.5 s files";
    EXPECT_EQ(obs->of("started")[0].path, files[0]);
    const auto changed = obs->of("file");
    ASSERT_EQ(changed.size(), files.size() - 1);
    for (size_t i = 1; i < files.size(); ++i)
        EXPECT_EQ(changed[i - 1].path, files[i]);
    EXPECT_EQ(obs->lastRearOn(), l.rear && l.rearCamera);

    int64_t front = 0, rear = 0;
    std::vector<std::string> records;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const std::string path = onDisk(files[i]);
        auto r = quenor::reader::read(path);
        ASSERT_TRUE(r.ok()) << r.error;
        ASSERT_EQ(r.videoCount(), l.rear && l.rearCamera ? 2 : 1);
        const auto* fv = r.video(0);
        EXPECT_TRUE(fv->firstIsKeyframe);
        EXPECT_EQ(fv->width, 320);
        front += fv->packets;
        if (const auto* rv = r.video(1)) {
            EXPECT_TRUE(rv->firstIsKeyframe);
            rear += rv->packets;
            // Both cameras begin together: neither gets ahead by a GOP.
            if (i + 1 < files.size()) {
                EXPECT_NEAR(double(rv->packets), double(fv->packets), 2.0);
            }
        }
        ASSERT_EQ(r.audio() != nullptr, l.sound);
        if (l.sound && i + 1 < files.size()) { // the last file's sound goes on after the camera stops
            EXPECT_NEAR(r.audio()->durationSecs, fv->durationSecs, 0.1);
        }
        ASSERT_TRUE(r.data());
        ASSERT_FALSE(r.records.empty());
        EXPECT_EQ(r.records[0].bytes, h);
        for (size_t k = 1; k < r.records.size(); ++k)
            records.push_back(r.records[k].text());
        EXPECT_TRUE(ffprobeOpens(path));
        EXPECT_TRUE(gstreamerPlays(path));
    }
    EXPECT_EQ(front, kFrames);
    if (l.rear && l.rearCamera) {
        EXPECT_EQ(rear, kFrames);
    }
    EXPECT_EQ(records, sent) << "every record once, in order, across the cuts";
}

INSTANTIATE_TEST_SUITE_P(Layouts, ContinuousRecording,
                         ::testing::Values(Layout{"BothCamerasAndSound", true, true, true},
                                           Layout{"FrontOnlyWithSound", false, true, true},
                                           Layout{"BothCamerasSilent", true, false, true},
                                           Layout{"RearAskedButAbsent", true, true, false},
                                           // Within the cut's tolerance of a frame (67 ms) before the
                                           // front's keyframe, the rear's begins the next file.
                                           Layout{"RearKeyframeJustBeforeTheFront", true, true, true, 30}),
                         [](const ::testing::TestParamInfo<Layout>& row) { return std::string(row.param.name); });

TEST(ContinuousRecordingErrors, RearCameraThatStopsIsReportedOnceAndRecordingGoesOn)
{
    const std::string card = newCard();
    // The camera that stops is the rear one; the front camera's first
    // pictures may take most of a second on a slow processor, longer than the
    // rear camera's short timeout.
    writeConfig(smallConfig(1.0, 15,
                            "rear-source = videotestsrc is-live=true num-buffers=10\n"
                            "front-media-wait-timeout-secs = 3\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    quenor::enableRearCameraRecording(rec, true);
    auto obs = std::make_shared<Observer>(card);
    const auto h = header(true);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, h.data(), 18), 0);
    ASSERT_TRUE(obs->waitFor("error", 1, 10));
    const auto err = obs->of("error")[0];
    EXPECT_EQ(err.reason, quenor::kRecordingErrorMediaDataTimeout);
    EXPECT_EQ(err.extra, 1) << "the rear camera's id";
    const size_t filesAtError = obs->files().size();
    ASSERT_TRUE(obs->waitFor("file", int(filesAtError) + 1, 10)) << "the front camera records on";
    EXPECT_EQ(obs->of("error").size(), 1u) << "notified once";
    EXPECT_EQ(stopAndWait(rec, *obs), 0);
    // The newer files hold the front camera alone.
    auto last = quenor::reader::read(onDisk(obs->files().back()));
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last.videoCount(), 1);
    EXPECT_FALSE(obs->lastRearOn());
}

// The microphone ends (3 s of sound) after the next file was made for it,
// some 2 s into the first 4 s file, and before that file's cut: the next
// file is made anew without sound, and the one made for sound is removed.
TEST(ContinuousRecordingErrors, SoundThatEndsAfterTheNextFileWasMadeLeavesTheNextFileWithoutIt)
{
    const std::string card = newCard();
    writeConfig(smallConfig(4.0, 15,
                            "audio-source = audiotestsrc is-live=true samplesperbuffer=2205 num-buffers=30\n"
                            "front-media-wait-timeout-secs = 3\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    quenor::enableSoundRecording(rec, true);
    auto obs = std::make_shared<Observer>(card);
    const auto h = header(false);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, h.data(), 18), 0);
    ASSERT_TRUE(obs->waitFor("file", 1, 15));
    sleepSecs(0.5);
    EXPECT_EQ(stopAndWait(rec, *obs), 0);

    const auto files = obs->files();
    ASSERT_EQ(files.size(), 2u);
    auto first = quenor::reader::read(onDisk(files[0]));
    ASSERT_TRUE(first.ok()) << first.error;
    ASSERT_TRUE(first.audio()) << "the first file has the sound";
    EXPECT_NEAR(first.audio()->durationSecs, 3.0, 1.0);
    auto second = quenor::reader::read(onDisk(files[1]));
    ASSERT_TRUE(second.ok()) << second.error;
    EXPECT_EQ(second.audio(), nullptr) << "no sound stream once the microphone ended";
    ASSERT_TRUE(second.video(0));
    EXPECT_TRUE(second.video(0)->firstIsKeyframe);
    for (const auto& e : std::filesystem::directory_iterator(onDisk(card + "/DRIVING")))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path() << ": the file made for sound is removed";
}

// Whether the cameras were already running for the preview, so that their
// clock began long before the recording's.
class RecordingText : public ::testing::TestWithParam<bool> {};

TEST_P(RecordingText, TrackTwoIsBurnedIntoTheFrontVideoFromItsTimestamp)
{
    const bool previewFirst = GetParam();
    const std::string card = newCard();
    writeConfig(smallConfig(30, 15, "front-source = videotestsrc is-live=true pattern=black\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    quenor::ObjectHandle preview;
    if (previewFirst) {
        preview = quenor::ui::createPreview(0, {});
        ASSERT_EQ(quenor::ui::previewStart(preview), 0);
        sleepSecs(1.5);
    }
    auto params = recorderParams();
    params["front-osd-font-size"] = "28"; // the font file named is missing: the face is used
    auto rec = quenor::createRecorder(card, params);
    auto obs = std::make_shared<Observer>(card);
    // Tracks 0 and 1 are kept, not drawn.
    EXPECT_EQ(quenor::setRecordingText(rec, quenor::kTextTrack0, "TRACK ZERO", nowUsec()), 0);
    EXPECT_EQ(quenor::setRecordingText(rec, quenor::kTextTrack1, "TRACK ONE", nowUsec()), 0);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    ASSERT_TRUE(obs->waitFor("started"));
    // Given ahead of its time, so that the frames before it pass the text
    // element while it waits.
    EXPECT_EQ(quenor::setRecordingText(rec, quenor::kTextTrackOsd, "2024/01/31 23:59:59 12.3V", nowUsec() + 1000000),
              0);
    sleepSecs(2.0);
    ASSERT_EQ(stopAndWait(rec, *obs), 0);
    if (preview) {
        quenor::ui::previewStop(preview);
        quenor::ui::destroyPreview(preview);
    }

    const std::string path = onDisk(obs->files()[0]);
    auto r = quenor::reader::read(path);
    ASSERT_TRUE(r.ok());
    const int frames = int(r.video(0)->packets);
    ASSERT_GT(frames, 20);
    auto orangeInLowerLeft = [&](int frame) {
        quenor::reader::Image img;
        EXPECT_TRUE(quenor::reader::decodeFrame(path, 0, frame, img));
        int n = 0;
        for (int y = img.height / 2; y < img.height; ++y)
            for (int x = 0; x < img.width / 2 + 40 && x < img.width; ++x) {
                const uint8_t* p = img.pixel(x, y);
                n += p[0] > 170 && p[1] > 60 && p[1] < 190 && p[2] < 90;
            }
        return n;
    };
    EXPECT_EQ(orangeInLowerLeft(3), 0) << "no text before its time";
    EXPECT_GT(orangeInLowerLeft(frames - 2), 30) << "the text in orange, lower left";
}

INSTANTIATE_TEST_SUITE_P(Cameras, RecordingText, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return std::string(row.param ? "AlreadyRunningForThePreview" : "StartedByTheRecording");
                         });

// A configuration naming an element this GStreamer lacks (a board-only
// camera element on a PC, say) is told by name, not left to record nothing.
struct MissingElement {
    const char* name;
    const char* front;
    const char* rear;
    int result;         // of startRecording
    const char* device; // named in the report
};

class MissingElements : public ::testing::TestWithParam<MissingElement> {};

TEST_P(MissingElements, AreReportedByName)
{
    const MissingElement m = GetParam();
    const std::string card = newCard();
    writeConfig(smallConfig(1.5, 15, std::string("front-source = ") + m.front + "\nrear-source = " + m.rear + "\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    quenor::enableRearCameraRecording(rec, true);
    auto obs = std::make_shared<Observer>(card);
    EXPECT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), m.result);
    ASSERT_TRUE(obs->waitFor("info-text"));
    // The report of the missing element; other info texts (the stop's drain
    // time) may come before it.
    const auto texts = obs->of("info-text");
    const auto missing = std::find_if(texts.begin(), texts.end(),
                                      [](const auto& t) { return t.reason == quenor::kRecordingErrorNoSource; });
    ASSERT_NE(missing, texts.end()) << texts.size() << " info texts, none of a missing element";
    EXPECT_NE(missing->path.find(m.device), std::string::npos) << missing->path;
    EXPECT_NE(missing->path.find("boardonlycamsrc"), std::string::npos) << missing->path;
    stopAndWait(rec, *obs);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, MissingElements,
    ::testing::Values(
        MissingElement{"front", "boardonlycamsrc device=/dev/video0", "videotestsrc is-live=true", quenor::kRecordingErrorNoSource, "front camera"},
        MissingElement{"rear", "videotestsrc is-live=true", "boardonlycamsrc", 0, "rear camera"}),
    [](const ::testing::TestParamInfo<MissingElement>& param) { return std::string(param.param.name); });

// An encoder configured to make B-frames is told not to: AVI keeps one time
// per frame, and reordered frames would play out of order.
TEST(EncoderSettings, ConfiguredEncoderMakesNoBFrames)
{
    const std::string card = newCard();
    writeConfig(smallConfig(60, 15, "video-encoder = x264enc bframes=3 b-adapt=false byte-stream=true speed-preset=ultrafast\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    auto obs = std::make_shared<Observer>(card);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    ASSERT_TRUE(obs->waitFor("started"));
    sleepSecs(1.5);
    ASSERT_EQ(stopAndWait(rec, *obs), 0);
    const std::string file = onDisk(obs->files().at(0));
    auto r = quenor::reader::read(file);
    ASSERT_TRUE(r.ok() && r.video(0)) << r.error;
    EXPECT_GT(r.video(0)->packets, 5);
    FILE* p = popen(("ffprobe -v error -select_streams v:0 -show_entries stream=has_b_frames "
                     "-of default=noprint_wrappers=1:nokey=1 '" + file + "'").c_str(), "r");
    ASSERT_TRUE(p);
    char buf[32] = {};
    ASSERT_TRUE(fgets(buf, sizeof buf, p));
    pclose(p);
    EXPECT_EQ(std::atoi(buf), 0) << "ffprobe finds B-frames";
}

} // namespace
