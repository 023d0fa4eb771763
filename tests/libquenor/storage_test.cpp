// The card: making room by deleting the oldest continuous files, then parking
// files, never event files; the storage faults; and a writer killed mid-file.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include "filenames.h"
#include "leftovers.h"
#include "repair.h"
#include "privatemounts.h"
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
        quenor::enableRearCameraRecording(rec, true);
        auto obs = std::make_shared<Observer>(card);
        obs->naming = [c = std::string(card)](int) { return c + "/DRIVING/REC_killed.avi"; };
        const auto h = header(true);
        if (quenor::startRecording(rec, obs, nullptr, false, h.data(), int(h.size())) != 0)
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
    ASSERT_EQ(stopAndWait(rec, *obs), 0);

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

// Room is made only from the recorder's own files in the card's own
// folders: a user's video in a recording folder stays, a recording folder
// that is a link to a folder elsewhere is never walked or recorded into
// (the link is moved aside, untouched, and a real folder made in its
// place), and a recording's name that is a link is never followed.
TEST(Storage, RoomIsMadeOnlyFromOurFilesInOurRealFolders)
{
    const std::string card = newCard();
    const std::string elsewhere = onDisk(newCard()) + "/other";
    fs::create_directories(elsewhere);
    for (const char* name : {"REC_a.avi", "REC_b.avi", "REC_c.avi"}) {
        std::ofstream(elsewhere + "/" + name) << std::string(200000, 'e');
        fs::last_write_time(elsewhere + "/" + name, fs::file_time_type::clock::now() - std::chrono::hours(9));
    }
    fs::create_directories(onDisk(card));
    fs::create_directory_symlink(elsewhere, onDisk(card + "/DRIVING"));
    const std::string holiday = card + "/PARKING/holiday.avi";
    const std::string park = card + "/PARKING/MDI_old.avi";
    makeFile(holiday, 300000, 9000); // the oldest of all, and not ours
    makeFile(park, 1200000, 3000);
    const std::string linked = onDisk(card + "/PARKING/MDI_link.avi");
    fs::create_symlink(elsewhere + "/REC_a.avi", linked);
    writeConfig(smallConfig(1.0, 15,
                            "storage-capacity-bytes = 1700000\n"
                            "front-media-wait-timeout-secs = 3\nrear-media-wait-timeout-secs = 3\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    auto obs = std::make_shared<Observer>(card);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    // The first file's room is made from our old file (the linked folder's
    // files would have been older still).
    const bool recorded = obs->waitFor("file", 2, 30);
    for (const auto& e : obs->of("error"))
        ADD_FAILURE() << "error report, reason " << e.reason << ", extra " << e.extra;
    ASSERT_TRUE(recorded);
    ASSERT_EQ(stopAndWait(rec, *obs), 0);

    for (const char* name : {"REC_a.avi", "REC_b.avi", "REC_c.avi"})
        EXPECT_EQ(fs::file_size(elsewhere + "/" + name), 200000u) << name << " elsewhere is never touched";
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 3);
    EXPECT_TRUE(exists(holiday)) << "a user's video is not ours to delete";
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(linked)));
    EXPECT_FALSE(exists(park)) << "our own file made room";
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(onDisk(card + "/DRIVING")))) << "a real folder";
    EXPECT_EQ(fs::read_symlink(onDisk(card + "/DRIVING.link")), fs::path(elsewhere)) << "the link, moved aside";
    for (const auto& f : obs->files())
        EXPECT_EQ(f.rfind(card + "/DRIVING/", 0), 0u) << f;
}

// Another writer fills the card in the middle of a file: old continuous
// files make room then, not when the next file is due or a write failed.
TEST(Storage, RoomIsMadeWhenSomeoneElseFillsTheCard)
{
    const std::string card = newCard();
    const std::string old1 = card + "/DRIVING/REC_old1.avi";
    const std::string old2 = card + "/DRIVING/REC_old2.avi";
    makeFile(old1, 400000, 3000);
    makeFile(old2, 400000, 2000);
    writeConfig(smallConfig(10, 15, "storage-capacity-bytes = 3000000\nsync-interval-ms = 100\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    auto obs = std::make_shared<Observer>(card);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    ASSERT_TRUE(obs->waitFor("started"));
    // The other writer leaves less than a few seconds of recording free.
    makeFile(card + "/other/filler.bin", 1800000, 0);
    for (int i = 0; i < 200 && exists(old1); ++i)
        sleepSecs(0.02);
    EXPECT_FALSE(exists(old1)) << "the oldest continuous file makes room";
    EXPECT_TRUE(exists(card + "/other/filler.bin")) << "what is not ours is never deleted";
    EXPECT_TRUE(quenor::isRecorderRecording(rec));
    EXPECT_TRUE(obs->of("error").empty());
    EXPECT_TRUE(obs->files().size() == 1) << "all within the first file";
    ASSERT_EQ(stopAndWait(rec, *obs), 0);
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
    // Stopped by the caller, it stays stopped when there is room again; a
    // start records then.
    fs::remove(onDisk(evt));
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    EXPECT_TRUE(obs->waitFor("started", 1, 10));
    EXPECT_EQ(stopAndWait(rec, *obs), 0);
}

// Another writer fills the card while nothing of ours may go, then frees it
// again: the recorder reports the full card, stops, and records again by
// itself once there is room, into a new file.
TEST(Storage, CardFilledBySomeoneElseThenFreedRecordsAgain)
{
    const std::string card = newCard();
    const std::string filler = card + "/other/filler.bin";
    writeConfig(smallConfig(1.0, 15, "storage-capacity-bytes = 1500000\nsync-interval-ms = 100\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    auto obs = std::make_shared<Observer>(card);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    ASSERT_TRUE(obs->waitFor("started"));
    makeFile(filler, 1400000, 0);
    ASSERT_TRUE(obs->waitFor("stopped", 1, 10));
    ASSERT_EQ(obs->of("error").size(), 1u);
    EXPECT_EQ(obs->of("error")[0].reason, quenor::kRecordingErrorStorageFull);
    EXPECT_EQ(obs->of("stopped")[0].reason, quenor::kRecordingStoppedAfterError);
    EXPECT_FALSE(quenor::isRecorderRecording(rec));
    EXPECT_TRUE(exists(filler)) << "what is not ours is never deleted";
    const auto changed = obs->of("file");
    const std::string before = changed.empty() ? obs->of("started")[0].path : changed.back().path;
    EXPECT_TRUE(quenor::reader::read(onDisk(before)).ok()) << "the file of the fault is closed whole";
    EXPECT_EQ(obs->of("started").size(), 1u) << "no start while the card is full";

    fs::remove(onDisk(filler));
    ASSERT_TRUE(obs->waitFor("started", 2, 10)) << "records again once there is room";
    EXPECT_TRUE(quenor::isRecorderRecording(rec));
    const std::string after = obs->of("started")[1].path;
    EXPECT_NE(after, before);
    EXPECT_TRUE(exists(before)) << "the last file before the fault is kept";
    ASSERT_TRUE(obs->waitFor("file", int(obs->of("file").size()) + 1, 10)) << "and goes on cutting files";
    ASSERT_EQ(stopAndWait(rec, *obs), 0);
    EXPECT_EQ(obs->of("stopped").back().reason, quenor::kRecordingStoppedByRequest);
    auto r = quenor::reader::read(onDisk(after));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.video(0) && r.video(0)->firstIsKeyframe);
}

// The board's bit rates, far above what the small quiet test pictures take:
// room asked for at these rates is not there on a nearly full card.
quenor::Parameters boardBitrates()
{
    auto p = recorderParams();
    p["front-bitrate"] = "10485760";
    p["rear-bitrate"] = "4194304";
    return p;
}

// Bytes in use below a card folder, as the capacity setting counts them.
int64_t usedBytes(const std::string& card)
{
    int64_t used = 0;
    for (const auto& e : fs::recursive_directory_iterator(onDisk(card)))
        if (e.is_regular_file())
            used += int64_t(e.file_size());
    return used;
}

// Someone else's file of `bytes` (sparse: only its size counts).
void fillerOf(const std::string& boardPath, int64_t bytes)
{
    const std::string path = onDisk(boardPath);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path).close();
    fs::resize_file(path, uintmax_t(bytes));
}

// Records `files` one-second files with the board's bit rates on `card`
// (room for all), and returns the largest file's size: what a second of
// these pictures really takes.
int64_t recordOnRoomyCard(const std::string& card, int files)
{
    writeConfig(smallConfig(1.0, 15, "sync-interval-ms = 100\n"));
    EXPECT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, boardBitrates());
    quenor::enableRearCameraRecording(rec, true);
    quenor::enableSoundRecording(rec, true);
    auto obs = std::make_shared<Observer>(card);
    EXPECT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    EXPECT_TRUE(obs->waitFor("file", files, 20));
    EXPECT_EQ(stopAndWait(rec, *obs), 0);
    int64_t largest = 0;
    for (const auto& f : obs->files())
        if (exists(f))
            largest = std::max(largest, int64_t(fs::file_size(onDisk(f))));
    return largest;
}

// A card someone else filled up to a few seconds of our recording: room is
// asked for at the rate really written, so files keep coming, our older
// ones making room in turn; nothing stops with a full card.
TEST(Storage, NearlyFullCardKeepsRecordingInSmallSteps)
{
    const std::string card = newCard();
    const int64_t second = recordOnRoomyCard(card, 3);
    ASSERT_GT(second, 0);
    const std::string filler = card + "/other/filler.bin";
    fillerOf(filler, 57 << 20);
    const int64_t capacity = usedBytes(card) + 4 * second + 300 * 1024;
    writeConfig(smallConfig(
        1.0, 15, "sync-interval-ms = 100\nstorage-capacity-bytes = " + std::to_string(capacity) + "\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, boardBitrates());
    quenor::enableRearCameraRecording(rec, true);
    quenor::enableSoundRecording(rec, true);
    auto obs = std::make_shared<Observer>(card);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    EXPECT_TRUE(obs->waitFor("file", 6, 30))
        << "files of " << second << " bytes on a card with " << 4 * second + 300 * 1024 << " bytes free";
    EXPECT_TRUE(quenor::isRecorderRecording(rec));
    for (const auto& e : obs->of("error"))
        ADD_FAILURE() << "error report, reason " << e.reason;
    ASSERT_EQ(stopAndWait(rec, *obs), 0);
    EXPECT_TRUE(exists(filler)) << "what is not ours is never deleted";
    const auto files = obs->files();
    EXPECT_TRUE(exists(files.back())) << "the file last written stays";
    for (const auto& f : files)
        if (exists(f)) {
            EXPECT_TRUE(quenor::reader::read(onDisk(f)).ok()) << f;
        }
}

// A card that someone else filled while nothing of ours could go: recording
// stops, and begins again as soon as one file's worth at the rate written is
// free, far less than a file at the configured bit rates.
TEST(Storage, StoppedOnAFullCardRecordsAgainWithOneFilesWorthFree)
{
    const std::string card = newCard();
    const int64_t second = recordOnRoomyCard(card, 2);
    ASSERT_GT(second, 0);
    for (const auto& e : fs::directory_iterator(onDisk(card + "/DRIVING")))
        fs::remove(e.path()); // nothing of ours to delete
    const int64_t capacity = 8 << 20;
    writeConfig(smallConfig(
        1.0, 15, "sync-interval-ms = 100\nstorage-capacity-bytes = " + std::to_string(capacity) + "\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, boardBitrates());
    quenor::enableRearCameraRecording(rec, true);
    quenor::enableSoundRecording(rec, true);
    auto obs = std::make_shared<Observer>(card);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    // Filled once a file has been written.
    ASSERT_TRUE(obs->waitFor("file"));
    const std::string filler = card + "/other/filler.bin";
    fillerOf(filler, capacity);
    ASSERT_TRUE(obs->waitFor("stopped", 1, 10));
    ASSERT_EQ(obs->of("error").size(), 1u);
    EXPECT_EQ(obs->of("error")[0].reason, quenor::kRecordingErrorStorageFull);

    // Room for about two files of what is really written.
    fillerOf(filler, capacity - usedBytes(card + "/DRIVING") - 2 * second - 400 * 1024);
    EXPECT_TRUE(obs->waitFor("started", 2, 10)) << "records again with one file's worth free";
    ASSERT_TRUE(quenor::isRecorderRecording(rec));
    EXPECT_EQ(stopAndWait(rec, *obs), 0);
}

// When even all of our older files would not make room for a few seconds,
// none is deleted: the recording stops with a full card and they stay.
TEST(Storage, OurFilesStayWhenTheirRoomWouldNotBeEnough)
{
    const std::string card = newCard();
    const std::string old = card + "/DRIVING/REC_old.avi";
    makeFile(old, 100000, 100);
    fillerOf(card + "/other/filler.bin", 1000000);
    writeConfig(smallConfig(1.0, 15, "storage-capacity-bytes = 1200000\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, boardBitrates());
    quenor::enableRearCameraRecording(rec, true);
    quenor::enableSoundRecording(rec, true);
    auto obs = std::make_shared<Observer>(card);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    ASSERT_TRUE(obs->waitFor("stopped", 1, 10));
    ASSERT_EQ(obs->of("error").size(), 1u);
    EXPECT_EQ(obs->of("error")[0].reason, quenor::kRecordingErrorStorageFull);
    EXPECT_TRUE(exists(old)) << "not deleted for a recording that did not follow";
}

// A card of a few megabytes, with nothing of ours on it yet to tell the
// rate: recording begins with room for a few seconds at the configured bit
// rates (a file of them would not fit), then goes on at the rate written.
TEST(Storage, SmallCardRecords)
{
    const std::string card = newCard();
    writeConfig(smallConfig(3.0, 15, "sync-interval-ms = 100\nstorage-capacity-bytes = 6000000\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, boardBitrates());
    quenor::enableRearCameraRecording(rec, true);
    quenor::enableSoundRecording(rec, true);
    auto obs = std::make_shared<Observer>(card);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    EXPECT_TRUE(obs->waitFor("file", 2, 20));
    for (const auto& e : obs->of("error"))
        ADD_FAILURE() << "error report, reason " << e.reason;
    EXPECT_TRUE(quenor::isRecorderRecording(rec));
    ASSERT_EQ(stopAndWait(rec, *obs), 0);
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
    EXPECT_EQ(stopAndWait(rec2, *obs2), 0);
    EXPECT_EQ(obs2->of("file")[0].path, card2 + "/DRIVING/REC_same-1.avi");
    EXPECT_TRUE(quenor::reader::read(onDisk(card2 + "/DRIVING/REC_same.avi")).ok());
    EXPECT_TRUE(quenor::reader::read(onDisk(card2 + "/DRIVING/REC_same-1.avi")).ok());

    // A name with the time in it moves on by a second, so the file list can
    // still read it: here across the end of a year.
    const std::string card3 = newCard();
    makeFile(card3 + "/DRIVING/REC_20241231_235959_1.avi", 1000, 10);
    auto rec3 = quenor::createRecorder(card3, recorderParams());
    auto obs3 = std::make_shared<Observer>(card3);
    obs3->naming = [card3](int) { return card3 + "/DRIVING/REC_20241231_235959_1.avi"; };
    ASSERT_EQ(quenor::startRecording(rec3, obs3, nullptr, false, nullptr, 0), 0);
    ASSERT_TRUE(obs3->waitFor("started"));
    EXPECT_EQ(stopAndWait(rec3, *obs3), 0);
    EXPECT_EQ(obs3->of("started")[0].path, card3 + "/DRIVING/REC_20250101_000000_1.avi");
    EXPECT_EQ(fs::file_size(onDisk(card3 + "/DRIVING/REC_20241231_235959_1.avi")), 1000u) << "never overwritten";
}

// The recorder's own names ("file-prefix" REC-, the local time, "file-
// extension") in its folder, under a limit of two files: the oldest go so
// that exactly two are there, or, told not to delete, the recording stops
// with the card full and leaves both.
// The process's time zone for a scope.
class ZoneFor {
public:
    explicit ZoneFor(const char* tz)
    {
        if (const char* was = std::getenv("TZ"))
            m_was = was;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneFor()
    {
        if (m_was.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_was.c_str(), 1);
        tzset();
    }

private:
    std::string m_was;
};

struct FileLimitCase {
    const char* name;
    bool deleteOldest;
};

void PrintTo(const FileLimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileLimit : public ::testing::TestWithParam<FileLimitCase> {};

TEST_P(FileLimit, RecorderNamesUnderAFileCountLimit)
{
    const FileLimitCase& c = GetParam();
    const std::string card = newCard();
    makeFile(card + "/REC-20200101_000000.avi", 1000, 3000);
    makeFile(card + "/REC-20200101_000100.avi", 1000, 2000);
    makeFile(card + "/holiday.avi", 1000, 4000); // not a recording: never counted nor deleted
    writeConfig(smallConfig(1.0, 15, std::string("max-files = 2\ndelete-oldest-file-on-max-files = ") +
                                         (c.deleteOldest ? "1" : "0") + "\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    // The library's own defaults for the name, and a zone three hours off UTC
    // so that the local time is told from UTC.
    auto params = recorderParams();
    params.erase("file-prefix");
    params.erase("file-extension");
    const ZoneFor zone("<+03>-3");
    auto rec = quenor::createRecorder(card, params);
    auto obs = std::make_shared<Observer>(card);
    obs->naming = [](int) { return std::string(); };
    const time_t began = time(nullptr);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    auto recordings = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(onDisk(card)))
            if (e.path().extension() == ".avi" && e.path().filename() != "holiday.avi")
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_TRUE(exists(card + "/holiday.avi"));
    if (!c.deleteOldest) {
        ASSERT_TRUE(obs->waitFor("stopped", 1, 10));
        ASSERT_EQ(obs->of("error").size(), 1u);
        EXPECT_EQ(obs->of("error")[0].reason, quenor::kRecordingErrorStorageFull);
        EXPECT_EQ(recordings(), (std::vector<std::string>{"REC-20200101_000000.avi", "REC-20200101_000100.avi"}));
        return;
    }
    ASSERT_TRUE(obs->waitFor("file", 3, 20));
    ASSERT_EQ(stopAndWait(rec, *obs), 0);
    const auto files = obs->of("file");
    // Named from the local time the file began, moved on by "-1" within the same second.
    const std::regex named("REC-(\\d{8}_\\d{6})(-\\d+)?\\.avi");
    for (const auto& f : files) {
        const std::string base = fs::path(f.path).filename().string();
        std::smatch m;
        ASSERT_TRUE(std::regex_match(base, m, named)) << f.path;
        EXPECT_EQ(fs::path(f.path).parent_path().string(), card);
        struct tm tmv {};
        ASSERT_TRUE(strptime(m[1].str().c_str(), "%Y%m%d_%H%M%S", &tmv));
        tmv.tm_isdst = -1;
        const time_t t = mktime(&tmv);
        EXPECT_GE(t, began - 1) << base;
        EXPECT_LE(t, time(nullptr)) << base;
    }
    std::vector<std::string> last;
    for (size_t i = files.size() - 2; i < files.size(); ++i)
        last.push_back(fs::path(files[i].path).filename().string());
    std::sort(last.begin(), last.end());
    EXPECT_EQ(recordings(), last) << "exactly the two newest";
}

INSTANTIATE_TEST_SUITE_P(Storage, FileLimit,
                         ::testing::Values(FileLimitCase{"oldest_go", true}, FileLimitCase{"nothing_deleted", false}),
                         [](const ::testing::TestParamInfo<FileLimitCase>& p) { return std::string(p.param.name); });

// Hidden files and anything but recordings below a folder on this machine.
std::vector<std::string> strayFiles(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && (e.path().filename().string()[0] == '.' || e.path().extension() != ".avi"))
            found.push_back(e.path().string());
    return found;
}

// The next file is made before its turn and only named at the cut: every
// file is reported under the name it has on the card, the current one is the
// last reported, and nothing the file list cannot show is left behind.
TEST(Storage, NextFileIsMadeBeforeItsBoundaryAndNamedAtTheCut)
{
    const std::string card = newCard();
    writeConfig(smallConfig(1.0, 15));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    quenor::enableRearCameraRecording(rec, true);
    auto obs = std::make_shared<Observer>(card);
    // Names with the time in them, the second one taken already: the file
    // moves on to the next free second.
    makeFile(card + "/DRIVING/REC_20240131_120002_2.avi", 1000, 10);
    obs->naming = [card](int n) { return card + "/DRIVING/REC_20240131_12000" + std::to_string(n) + "_2.avi"; };
    const auto h = header(true);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, h.data(), int(h.size())), 0);
    bool prepared = false;
    for (int i = 0; i < 400 && obs->of("file").size() < 3; ++i) {
        for (const auto& e : fs::directory_iterator(onDisk(card + "/DRIVING")))
            prepared = prepared || e.path().filename().string().find(quenor::detail::kPreparedSuffix) != std::string::npos;
        sleepSecs(0.01);
    }
    ASSERT_GE(obs->of("file").size(), 3u);
    EXPECT_TRUE(prepared) << "a next file waits before its boundary";
    const auto changed = obs->of("file");
    EXPECT_EQ(changed[0].path, card + "/DRIVING/REC_20240131_120003_2.avi") << "never over an existing file";
    for (size_t i = 0; i < changed.size(); ++i)
        EXPECT_TRUE(exists(changed[i].path)) << changed[i].path;
    std::string current;
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(quenor::getCurrentRecordingFilePath(rec, current), 0);
        if (current == obs->of("file").back().path)
            break;
        sleepSecs(0.01);
    }
    EXPECT_EQ(current, obs->of("file").back().path);
    ASSERT_EQ(stopAndWait(rec, *obs), 0);

    EXPECT_EQ(strayFiles(onDisk(card)), std::vector<std::string>{}) << "no prepared file is left";
    EXPECT_EQ(fs::file_size(onDisk(card + "/DRIVING/REC_20240131_120002_2.avi")), 1000u);
    for (const auto& f : obs->of("file")) {
        auto r = quenor::reader::read(onDisk(f.path));
        ASSERT_TRUE(r.ok()) << f.path << ": " << r.error;
        EXPECT_TRUE(r.video(0)->firstIsKeyframe);
        ASSERT_FALSE(r.records.empty());
        EXPECT_EQ(r.records[0].bytes, h) << "every file begins with the recording header";
    }
}

// Runs a writer in a child process until `until` is on the card and `secs`
// more, and kills it; returns how long it had been there at the kill.
double recordAndKill(const std::string& card, const std::string& until, double secs)
{
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        setenv("QUENOR_TEST_CHILD", card.c_str(), 1);
        execl("/proc/self/exe", "quenor_storage_test", "--gtest_filter=-*", nullptr);
        _exit(127);
    }
    for (int i = 0; i < 200 && !fs::exists(until); ++i)
        sleepSecs(0.05);
    const auto appeared = std::chrono::steady_clock::now();
    if (fs::exists(until))
        sleepSecs(secs);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!fs::exists(until))
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - appeared).count();
}

// The library of the next start: a recorder on the same card repairs what it
// finds there while it records.
void restartOn(const std::string& card)
{
    auto rec = quenor::createRecorder(card, recorderParams());
    auto obs = std::make_shared<Observer>(card);
    obs->naming = [card](int n) { return card + "/DRIVING/REC_after_" + std::to_string(n) + ".avi"; };
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    EXPECT_TRUE(quenor::detail::waitForRepairs(60000));
    EXPECT_EQ(stopAndWait(rec, *obs), 0);
}

TEST(Storage, FileOfAKilledWriterIsRepairedAtTheNextStart)
{
    const std::string card = newCard();
    writeConfig(smallConfig(60, 15, "sync-interval-ms = 250\n"));
    const std::string file = onDisk(card + "/DRIVING/REC_killed.avi");
    const double recorded = recordAndKill(card, file, 3.0);
    ASSERT_GT(recorded, 0) << "the writer never opened its file";
    ASSERT_TRUE(quenor::detail::isUnfinished(file)) << "a killed writer leaves the header unfinished";
    // What a repair cut short by a second power loss left beside it.
    std::ofstream(file + quenor::detail::kRepairSuffix) << "torn";

    restartOn(card);
    EXPECT_FALSE(quenor::detail::isUnfinished(file));
    EXPECT_FALSE(fs::exists(file + quenor::detail::kRepairSuffix));
    const double duration = ffprobeDuration(file);
    EXPECT_NEAR(duration, recorded, 1.0) << "what was on the card at the kill, as the header now says";
    auto r = quenor::reader::read(file);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_TRUE(r.video(0) && r.video(1) && r.audio() && r.data());
    EXPECT_TRUE(r.video(0)->firstIsKeyframe);
    EXPECT_NEAR(r.audio()->durationSecs, r.video(0)->durationSecs, 0.5);
    ASSERT_FALSE(r.records.empty());
    EXPECT_EQ(r.records[0].bytes, header(true)) << "the recording header survives";
    EXPECT_TRUE(gstreamerPlays(file));
}

// A power cut while a next file waits for its turn, or just after the cut
// before that file got its name: at the next start a prepared file without
// pictures goes, one with pictures is finished and moved to the name it was
// made for (the next free one), where the file list shows it.
TEST(Storage, PreparedFilesLeftByAPowerCutAreFinishedOrRemoved)
{
    const std::string card = newCard();
    writeConfig(smallConfig(4, 15, "sync-interval-ms = 250\n"));
    const std::string file = onDisk(card + "/DRIVING/REC_killed.avi");
    const std::string waiting = quenor::detail::preparedName(onDisk(card + "/DRIVING/REC_killed-4.avi"));
    ASSERT_GT(recordAndKill(card, waiting, 0.2), 0) << "the writer never made its next file";
    ASSERT_TRUE(fs::exists(file));

    // A file that had pictures written into it under its prepared name; the
    // name it was made for is taken meanwhile.
    const std::string taken = onDisk(card + "/DRIVING/REC_20240131_120100_2.avi");
    const std::string written = quenor::detail::preparedName(taken);
    fs::copy_file(file, written);
    makeFile(card + "/DRIVING/REC_20240131_120100_2.avi", 1000, 10);

    restartOn(card);
    EXPECT_FALSE(fs::exists(waiting)) << "a prepared file without pictures goes";
    EXPECT_FALSE(fs::exists(written));
    EXPECT_EQ(fs::file_size(taken), 1000u) << "never overwritten";
    const std::string moved = onDisk(card + "/DRIVING/REC_20240131_120101_2.avi");
    ASSERT_TRUE(fs::exists(moved)) << "moved to the next free second, a name the file list reads";
    EXPECT_FALSE(quenor::detail::isUnfinished(moved));
    auto r = quenor::reader::read(moved);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.video(0) && r.video(0)->firstIsKeyframe);
    EXPECT_TRUE(gstreamerPlays(moved));
    EXPECT_EQ(strayFiles(onDisk(card)), std::vector<std::string>{});
}

// An unfinished recording on a card with less room than a copy of it: it is
// mended where it is, and a cut after any step of that leaves a file that
// the next repair mends to the same bytes. Without room even for its index
// the file stays byte for byte as it was, to be tried again.
TEST(Storage, RepairWithoutRoomMendsInPlaceAndACutAnywhereLeavesItMendable)
{
    if (!privatemounts::failure().isEmpty())
        GTEST_SKIP() << "no mount namespace of our own: " << privatemounts::failure().toStdString();
    const std::string card = newCard();
    writeConfig(smallConfig(60, 15, "sync-interval-ms = 250\n"));
    const std::string file = onDisk(card + "/DRIVING/REC_killed.avi");
    ASSERT_GT(recordAndKill(card, file, 1.5), 0);
    ASSERT_TRUE(quenor::detail::isUnfinished(file));
    const std::string tight = onDisk(newCard());
    QString why;
    ASSERT_TRUE(privatemounts::mountTmpfs(QString::fromStdString(tight), 4 << 20, &why)) << why.toStdString();
    struct Unmount {
        std::string at;
        ~Unmount() { privatemounts::unmount(QString::fromStdString(at)); }
    } unmount{tight};
    const std::string mended = tight + "/REC_mended.avi";
    // `bytes` as the file on the tight card, with `room` bytes left free: mended there.
    std::string why2;
    auto mendTight = [&](const std::string& bytes, int64_t room, bool& ok) {
        fs::remove(mended);
        fs::remove(tight + "/.filler");
        std::ofstream(mended, std::ios::binary) << bytes;
        EXPECT_TRUE(privatemounts::fillUp(QString::fromStdString(tight)));
        fs::resize_file(tight + "/.filler", fs::file_size(tight + "/.filler") - uintmax_t(room));
        std::string error;
        quenor::detail::RepairStats stats;
        ok = quenor::detail::repairFile(mended, error, &stats);
        why2 = error;
        EXPECT_TRUE(ok || stats.understood) << "a card without room is a passing reason: " << error;
        std::ifstream in(mended, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string original = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The last whole chunk's end: the original cut in a chunk's data.
    const std::string torn = original.substr(0, original.size() - original.size() / 5);
    bool ok = false;
    const std::string direct = mendTight(torn, 64 * 1024, ok);
    ASSERT_TRUE(ok) << why2;
    ASSERT_LT(int64_t(64 * 1024), int64_t(torn.size())) << "less room than the file";
    EXPECT_FALSE(quenor::detail::isUnfinished(mended));
    auto r = quenor::reader::read(mended);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_TRUE(r.video(0));
    EXPECT_TRUE(r.video(0)->firstIsKeyframe);
    EXPECT_GT(r.video(0)->durationSecs, 0.5);
    // The same pictures as a repair by copy where there is room.
    const std::string copied = onDisk(card + "/DRIVING/REC_copied.avi");
    std::ofstream(copied, std::ios::binary) << torn;
    std::string error;
    ASSERT_TRUE(quenor::detail::repairFile(copied, error)) << error;
    auto rc = quenor::reader::read(copied);
    ASSERT_TRUE(rc.ok() && rc.video(0));
    EXPECT_EQ(r.video(0)->packets, rc.video(0)->packets);
    EXPECT_TRUE(gstreamerPlays(mended));

    // Cut after the index (the header as the muxer left it), and after the
    // sizes (all but the RIFF size): mended again to the same bytes.
    const size_t movi = original.find("movi");
    ASSERT_NE(movi, std::string::npos);
    std::string afterIndex = direct;
    afterIndex.replace(0, movi, original.substr(0, movi));
    std::string afterSizes = direct;
    afterSizes.replace(4, 4, std::string(4, '\xff'));
    for (const auto& [name, cut] : {std::pair{"after the index", afterIndex}, std::pair{"after the sizes", afterSizes}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(quenor::detail::isUnfinished(file)); // the placeholder is what marks it
        EXPECT_EQ(mendTight(cut, 0, ok), direct);
        EXPECT_TRUE(ok) << why2;
    }

    // The last chunk whole: the index needs room, and there is none.
    EXPECT_EQ(mendTight(original, 0, ok), original);
    EXPECT_FALSE(ok);
}

// A card's last sectors may hold any part of a chunk.
TEST(Storage, RepairKeepsEveryWholeChunkWhereverTheFileWasCut)
{
    const std::string card = newCard();
    writeConfig(smallConfig(60, 15, "sync-interval-ms = 250\n"));
    const std::string file = onDisk(card + "/DRIVING/REC_killed.avi");
    ASSERT_GT(recordAndKill(card, file, 1.5), 0);
    ASSERT_TRUE(quenor::detail::isUnfinished(file));
    const auto size = fs::file_size(file);

    // Cut points: inside a chunk's data, inside a chunk's 8-byte head, and a
    // file whose last chunk is whole.
    struct Cut {
        const char* name;
        uintmax_t bytes;
    };
    const Cut cuts[] = {{"mid-chunk", size - size / 5}, {"head", size - 3}, {"whole", size}};
    std::vector<int64_t> frames;
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        const std::string copy = onDisk(card + "/DRIVING/REC_cut_" + c.name + ".avi");
        fs::copy_file(file, copy);
        fs::resize_file(copy, c.bytes);
        std::string error;
        quenor::detail::RepairStats stats;
        ASSERT_TRUE(quenor::detail::repairFile(copy, error, &stats)) << error;
        EXPECT_FALSE(quenor::detail::isUnfinished(copy));
        EXPECT_FALSE(fs::exists(copy + quenor::detail::kRepairSuffix));
        auto r = quenor::reader::read(copy);
        ASSERT_TRUE(r.ok()) << r.error;
        ASSERT_TRUE(r.video(0));
        // Frame slots, the empty ones of frames lost under load included; the
        // cut may fall just after an empty slot, which a reader does not show.
        const double shown = r.video(0)->spanSecs * r.video(0)->fps;
        EXPECT_LE(shown, double(stats.videoFrames) + 0.5) << "the header counts what the file holds";
        EXPECT_GE(shown, double(stats.videoFrames) - 2.5) << "the header counts what the file holds";
        EXPECT_TRUE(ffprobeOpens(copy));
        frames.push_back(stats.videoFrames);
    }
    EXPECT_LT(frames[0], frames[2]);
    EXPECT_GT(frames[0], 0);
}

TEST(Storage, ForeignAndFinishedFilesAreLeftAsTheyAre)
{
    const std::string card = newCard();
    makeFile(card + "/DRIVING/REC_garbage.avi", 5000, 10);
    std::string error;
    EXPECT_FALSE(quenor::detail::isUnfinished(onDisk(card + "/DRIVING/REC_garbage.avi")));
    EXPECT_FALSE(quenor::detail::repairFile(onDisk(card + "/DRIVING/REC_garbage.avi"), error));
    EXPECT_EQ(fs::file_size(onDisk(card + "/DRIVING/REC_garbage.avi")), 5000u);
}

} // namespace
