// The card: making room by deleting the oldest continuous files, then parking
// files, never event files; the storage faults; and a writer killed mid-file.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

namespace fs = std::filesystem;
using namespace qtest;

namespace {

// The helper process of WriterKilledMidFileLeavesAPlayableFile: records into
// the card it is given until it is killed.
struct KilledWriter {
    KilledWriter()
    {
        const char* card = std::getenv("QUENOR_TEST_CHILD");
        if (!card)
            return;
        quenor::configCameras({});
        auto rec = quenor::createRecorder(card, recorderParams());
        quenor::enableSoundRecording(rec, true);
        auto obs = std::make_shared<Observer>(card);
        obs->naming = [c = std::string(card)](int) { return c + "/DRIVING/REC_killed.avi"; };
        if (quenor::startRecording(rec, obs, nullptr, false, nullptr, 0) != 0)
            _exit(3);
        for (;;)
            pause();
    }
} g_killedWriter;

void makeFile(const std::string& boardPath, size_t bytes, int ageSecs)
{
    const std::string path = onDisk(boardPath);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << std::string(bytes, 'x');
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(ageSecs));
}

bool exists(const std::string& boardPath)
{
    return fs::exists(onDisk(boardPath));
}

TEST(Storage, RoomIsMadeFromOldestContinuousThenParkingFilesNeverEvents)
{
    const std::string card = newCard();
    const std::string park = card + "/PARKING/MDI_old.avi";
    const std::string old1 = card + "/DRIVING/REC_old1.avi";
    const std::string old2 = card + "/DRIVING/REC_old2.avi";
    const std::string evt = card + "/EVENT/EVT_old.avi";
    makeFile(park, 200000, 4000); // the oldest of all, yet after the continuous ones
    makeFile(old1, 200000, 3000);
    makeFile(old2, 200000, 2000);
    makeFile(evt, 200000, 5000);
    makeFile(card + "/DRIVING/notes.txt", 1000, 9000); // not a recording
    // The cameras start with the recording here; on a slow processor their
    // first pictures take most of a second, which the short camera timeout of
    // the small configuration would report. This test is about space only.
    writeConfig(smallConfig(1.0, 15,
                            "storage-capacity-bytes = 1300000\n"
                            "front-media-wait-timeout-secs = 3\nrear-media-wait-timeout-secs = 3\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    quenor::enableRearCameraRecording(rec, true);
    quenor::enableSoundRecording(rec, true);
    auto obs = std::make_shared<Observer>(card);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    ASSERT_TRUE(obs->waitFor("file", 5, 20));
    EXPECT_TRUE(quenor::isRecorderRecording(rec));
    for (const auto& e : obs->of("error"))
        ADD_FAILURE() << "error report, reason " << e.reason << ", extra " << e.extra;
    ASSERT_EQ(quenor::stopRecording(rec), 0);

    EXPECT_TRUE(exists(evt)) << "event files are never deleted";
    EXPECT_TRUE(exists(card + "/DRIVING/notes.txt"));
    EXPECT_FALSE(exists(old1)) << "the card is too small to keep it";
    if (exists(old1)) {
        EXPECT_TRUE(exists(old2)) << "the oldest first";
    }
    if (!exists(park)) {
        EXPECT_FALSE(exists(old1));
        EXPECT_FALSE(exists(old2));
    }
    // What is left of our recordings is whole.
    const auto files = obs->files();
    EXPECT_TRUE(exists(files.back())) << "the file last written stays";
    for (const auto& f : files)
        if (exists(f)) {
            auto r = quenor::reader::read(onDisk(f));
            EXPECT_TRUE(r.ok()) << f;
            EXPECT_TRUE(r.video(0) && r.video(0)->firstIsKeyframe) << f;
        }
}

TEST(Storage, NoRoomAndNothingToDeleteStopsWithStorageFull)
{
    const std::string card = newCard();
    const std::string evt = card + "/EVENT/EVT_old.avi";
    makeFile(evt, 1000000, 100);
    writeConfig(smallConfig(1.5, 15, "storage-capacity-bytes = 1100000\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    auto obs = std::make_shared<Observer>(card);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    ASSERT_TRUE(obs->waitFor("stopped", 1, 10));
    ASSERT_EQ(obs->of("error").size(), 1u);
    EXPECT_EQ(obs->of("error")[0].reason, quenor::kRecordingErrorStorageFull);
    EXPECT_EQ(obs->of("stopped")[0].reason, quenor::kRecordingStoppedAfterError);
    EXPECT_TRUE(obs->of("started").empty());
    EXPECT_FALSE(quenor::isRecorderRecording(rec));
    EXPECT_TRUE(exists(evt));
    EXPECT_EQ(quenor::stopRecording(rec), -1) << "it had stopped already";
    // It starts again once there is room.
    fs::remove(onDisk(evt));
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    EXPECT_TRUE(obs->waitFor("started", 1, 10));
    EXPECT_EQ(quenor::stopRecording(rec), 0);
}

TEST(Storage, FoldersAndNamesThatCannotBeWritten)
{
    writeConfig(smallConfig(1.0, 15));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto missing = quenor::createRecorder("/mnt/nocard", recorderParams());
    ASSERT_TRUE(missing) << "the card may come later";
    EXPECT_EQ(quenor::startRecording(missing, nullptr, nullptr, false, nullptr, 0),
              quenor::kRecordingErrorStorageAccess);

    // The first name is fine, the second lies below a plain file.
    const std::string card = newCard();
    std::ofstream(onDisk(card + "/blocker")) << "x";
    auto rec = quenor::createRecorder(card, recorderParams());
    auto obs = std::make_shared<Observer>(card);
    obs->naming = [card](int n) {
        return n == 1 ? card + "/DRIVING/REC_first.avi" : card + "/blocker/REC_second.avi";
    };
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    ASSERT_TRUE(obs->waitFor("stopped", 1, 10));
    ASSERT_EQ(obs->of("error").size(), 1u);
    EXPECT_EQ(obs->of("error")[0].reason, quenor::kRecordingErrorStorageAccess);
    EXPECT_FALSE(quenor::isRecorderRecording(rec));
    auto r = quenor::reader::read(onDisk(card + "/DRIVING/REC_first.avi"));
    ASSERT_TRUE(r.ok()) << "the file before the fault is closed whole";
    EXPECT_GT(r.video(0)->packets, 10);

    // A name given twice is not overwritten.
    const std::string card2 = newCard();
    auto rec2 = quenor::createRecorder(card2, recorderParams());
    auto obs2 = std::make_shared<Observer>(card2);
    obs2->naming = [card2](int) { return card2 + "/DRIVING/REC_same.avi"; };
    ASSERT_EQ(quenor::startRecording(rec2, obs2, nullptr, false, nullptr, 0), 0);
    ASSERT_TRUE(obs2->waitFor("file", 1, 10));
    EXPECT_EQ(quenor::stopRecording(rec2), 0);
    EXPECT_EQ(obs2->of("file")[0].path, card2 + "/DRIVING/REC_same-1.avi");
    EXPECT_TRUE(quenor::reader::read(onDisk(card2 + "/DRIVING/REC_same.avi")).ok());
    EXPECT_TRUE(quenor::reader::read(onDisk(card2 + "/DRIVING/REC_same-1.avi")).ok());
}

TEST(Storage, WriterKilledMidFileLeavesAPlayableFile)
{
    const std::string card = newCard();
    writeConfig(smallConfig(60, 15));
    const std::string file = onDisk(card + "/DRIVING/REC_killed.avi");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("QUENOR_TEST_CHILD", card.c_str(), 1);
        execl("/proc/self/exe", "quenor_storage_test", "--gtest_filter=-*", nullptr);
        _exit(127);
    }
    // Wait for the file, then let it record 2.5 s more.
    for (int i = 0; i < 100 && !fs::exists(file); ++i)
        sleepSecs(0.1);
    ASSERT_TRUE(fs::exists(file));
    sleepSecs(2.5);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    auto r = quenor::reader::read(file);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_TRUE(r.video(0));
    EXPECT_TRUE(r.video(0)->firstIsKeyframe);
    EXPECT_GE(r.video(0)->durationSecs, 1.5) << "frames up to about a second before the kill";
    EXPECT_TRUE(ffprobeOpens(file));
    EXPECT_TRUE(gstreamerPlays(file));
}

} // namespace
