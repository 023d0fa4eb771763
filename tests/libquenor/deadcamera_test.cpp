// A camera that delivers nothing is told apart from one that is starved: a
// capture thread that waits for a processor (the board short of CPU) loses
// frames and is not taken for dead; a camera that is really silent has its
// capture restarted while the other camera and the sound record on, and is
// reported dead (411) only when the restart does not bring it back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <csignal>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "stallcamera.h"
#include "starve.h"
#include "support.h"

using namespace qtest;

namespace {

// Reports about one camera's silence, of kRecordingInfoCameraSilent.
std::vector<std::string> silenceReports(const Observer& obs, const std::string& camera) {
    std::vector<std::string> texts;
    for (const auto& r : obs.of("info-text"))
        if (r.reason == quenor::kRecordingInfoCameraSilent && r.path.rfind(camera, 0) == 0)
            texts.push_back(r.path);
    return texts;
}

bool waitUntil(const std::function<bool()>& condition, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        sleepSecs(0.05);
    }
    return true;
}

bool anyContains(const std::vector<std::string>& texts, const std::string& part) {
    for (const auto& t : texts)
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

// The front camera's capture thread gets no processor for 4 s, four times
// its timeout: its pictures are lost (counted, reported as dropped frames),
// it is neither restarted nor reported dead, and every file keeps both
// cameras.
TEST(StarvedCamera, DropsFramesAndIsNotTakenForDead) {
    const std::string card = newCard();
    starve::install();
    writeConfig(smallConfig(2, 15,
                            "front-source = videotestsrc is-live=true ! starve\n"
                            "front-media-wait-timeout-secs = 1\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    StartedRecording rec;
    ASSERT_NO_FATAL_FAILURE(startWithRearAndSound(card, rec));
    auto& obs = rec.obs;
    ASSERT_TRUE(obs->waitFor("file", 1, 20));
    starve::begin();
    sleepSecs(4);
    starve::end();
    const size_t files = obs->files().size();
    ASSERT_TRUE(obs->waitFor("file", int(files) + 1, 30)) << "recording goes on";
    quenor::recording_drop_counts_t counts;
    ASSERT_EQ(quenor::getRecordingDropCounts(rec.handle, counts), 0);
    ASSERT_EQ(stopAndWait(rec.handle, *obs), 0);

    EXPECT_TRUE(obs->of("error").empty()) << "no media-data timeout for a starved camera";
    EXPECT_TRUE(silenceReports(*obs, "front camera").empty()) << "nor a restart";
    EXPECT_GE(counts.capture[0], 15) << "the starved seconds are lost frames";
    bool dropsTold = false;
    for (const auto& r : obs->of("info"))
        dropsTold |= r.reason == quenor::kRecordingInfoFramesDropped && r.extra > 0;
    EXPECT_TRUE(dropsTold);
    for (const auto& f : obs->files()) {
        const auto r = quenor::reader::read(onDisk(f));
        ASSERT_TRUE(r.ok()) << f << ": " << r.error;
        EXPECT_EQ(r.videoCount(), 2) << f;
    }
}

// The whole process gets no processor for 4 s (stopped and continued by a
// helper process): no camera is taken for silent, and the file that spans
// the stop keeps both cameras.
TEST(StoppedProcess, NoCameraIsTakenForDead) {
    const std::string card = newCard();
    writeConfig(smallConfig(2, 15, "front-media-wait-timeout-secs = 1\nrear-media-wait-timeout-secs = 1\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    StartedRecording rec;
    ASSERT_NO_FATAL_FAILURE(startWithRearAndSound(card, rec));
    auto& obs = rec.obs;
    ASSERT_TRUE(obs->waitFor("file", 1, 20));
    const pid_t self = getpid();
    // Only calls that are safe after a fork of a threaded process.
    const pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        kill(self, SIGSTOP);
        const timespec stopped{4, 0};
        nanosleep(&stopped, nullptr);
        kill(self, SIGCONT);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    const size_t files = obs->files().size();
    ASSERT_TRUE(obs->waitFor("file", int(files) + 2, 30)) << "recording goes on";
    ASSERT_EQ(stopAndWait(rec.handle, *obs), 0);
    EXPECT_TRUE(obs->of("error").empty());
    EXPECT_TRUE(silenceReports(*obs, "front camera").empty());
    EXPECT_TRUE(silenceReports(*obs, "rear camera").empty());
    for (const auto& f : obs->files()) {
        const auto r = quenor::reader::read(onDisk(f));
        ASSERT_TRUE(r.ok()) << f << ": " << r.error;
        EXPECT_EQ(r.videoCount(), 2) << f;
    }
}

struct DeadCase {
    const char* name;
    bool rear;      // the camera that stalls
    int after;      // pictures it delivers before it stalls
    int deadStarts; // 1: its restart brings it back; 2: it stays silent after the restart
};

class DeadCamera : public ::testing::TestWithParam<DeadCase> {};

// Silent after its first pictures (none, or 1 s of them), with a timeout of 1 s.
TEST_P(DeadCamera, IsRestartedAndReportedOnlyWhenTheRestartFails) {
    const DeadCase c = GetParam();
    const std::string camera = c.rear ? "rear camera" : "front camera";
    const std::string card = newCard();
    stallcamera::install();
    stallcamera::set(c.after, c.deadStarts);
    writeConfig(smallConfig(2, 15,
                            std::string(c.rear ? "rear" : "front") +
                                "-source = videotestsrc is-live=true ! stallcamera\n"
                                "front-media-wait-timeout-secs = 1\nrear-media-wait-timeout-secs = 1\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    StartedRecording rec;
    ASSERT_NO_FATAL_FAILURE(startWithRearAndSound(card, rec));
    auto& obs = rec.obs;
    const bool dies = c.deadStarts > 1;
    if (dies) {
        ASSERT_TRUE(obs->waitFor("error", 1, 30));
    } else {
        ASSERT_TRUE(waitUntil([&] { return anyContains(silenceReports(*obs, camera), "pictures again"); }, 30));
    }
    // Recording goes on: two more files.
    const size_t filesThen = obs->files().size();
    ASSERT_TRUE(obs->waitFor("file", int(filesThen) + 2, 30));
    ASSERT_EQ(stopAndWait(rec.handle, *obs), 0);
    EXPECT_EQ(stallcamera::starts(), 2) << "one restart";
    stallcamera::set(0, 0);

    const auto told = silenceReports(*obs, camera);
    EXPECT_TRUE(anyContains(told, "its capture is restarted"));
    const auto errors = obs->of("error");
    if (dies) {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].reason, quenor::kRecordingErrorMediaDataTimeout);
        EXPECT_EQ(errors[0].extra, c.rear ? 1 : 0) << "the camera's id";
        EXPECT_TRUE(anyContains(told, "dead"));
    } else {
        EXPECT_TRUE(errors.empty());
    }
    // Every file has the rear camera while it is not given up; its silent
    // stretch is empty slots of the files it spans.
    const auto files = obs->files();
    const auto last = quenor::reader::read(onDisk(files.back()));
    ASSERT_TRUE(last.ok()) << last.error;
    EXPECT_EQ(last.videoCount(), c.rear && dies ? 1 : 2);
    if (c.rear || !dies) {
        EXPECT_GT(last.video(0)->packets, 0) << "the front camera in the last file";
    }
    for (size_t i = 0; i + 1 < files.size() && !(c.rear && dies); ++i) {
        const auto r = quenor::reader::read(onDisk(files[i]));
        ASSERT_TRUE(r.ok()) << files[i] << ": " << r.error;
        EXPECT_EQ(r.videoCount(), 2) << files[i];
    }
    const auto first = quenor::reader::read(onDisk(files.front()));
    ASSERT_TRUE(first.ok()) << first.error;
    EXPECT_EQ(first.videoCount(), 2);
    quenor::recording_drop_counts_t counts;
    ASSERT_EQ(quenor::getRecordingDropCounts(rec.handle, counts), 0);
    // (A camera silent from its start begins its stream where its first
    // picture came: no slots to count.)
    if (c.after > 0) {
        EXPECT_GE(counts.gap_slots[c.rear ? 1 : 0], 10) << "the silent second and the restart are empty slots";
    }
}

INSTANTIATE_TEST_SUITE_P(Cameras, DeadCamera,
                         ::testing::Values(DeadCase{"FrontBackAfterRestart", false, 15, 1},
                                           DeadCase{"RearBackAfterRestart", true, 15, 1},
                                           // Its first picture comes after the restart: the
                                           // files before have it all the same.
                                           DeadCase{"RearSilentFromItsStart", true, 0, 1},
                                           DeadCase{"FrontDeadAfterRestart", false, 15, 2},
                                           DeadCase{"RearDeadAfterRestart", true, 15, 2}),
                         [](const ::testing::TestParamInfo<DeadCase>& p) { return std::string(p.param.name); });

} // namespace
