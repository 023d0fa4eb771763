// Our recordings of every kind play in common players without a remark:
// the sound names its channel layout, the data records are skipped by the
// players and read back by quenor-read.
#include <gtest/gtest.h>

#include <filesystem>

#include "avifile.h"
#include "repair.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace qtest;
using namespace quenor::detail;

namespace {

constexpr int64_t kSec = 1000000000LL;

// What an overloaded recorder writes: frames of both cameras lost (empty
// slots) and sound lost (silence), the data records in between.
std::string overloadedFile(const std::string& path) {
    FileLayout l;
    l.frontWidth = l.rearWidth = 160;
    l.frontHeight = l.rearHeight = 96;
    l.frontFps = l.rearFps = 15;
    l.rear = true;
    l.sound = true;
    l.sampleRate = 8000;
    std::string error;
    int err = 0;
    auto f = AviFile::create(path, l, error, err);
    EXPECT_TRUE(f) << error;
    if (!f)
        return path;
    const int64_t start = 3 * kSec;
    f->setStart(start);
    const auto h = header(true);
    f->writeData(h.data(), h.size(), start);
    const std::vector<uint8_t> block(400 * 2, 0x20);
    const auto& units = pictureUnits();
    for (int i = 0; i < 45; ++i) {
        const int64_t t = start + i * kSec / 15;
        const auto& au = units[size_t(i)];
        if (i < 16 || i >= 30) // the front encoder lost a second
            f->writeVideo(StreamKind::Front, au.data(), au.size(), isIdr(au), t);
        if (i % 4 != 3) // the rear camera every fourth frame
            f->writeVideo(StreamKind::Rear, au.data(), au.size(), isIdr(au), t);
        if (i < 20 || i > 25) // sound lost for a while
            f->writeSound(block.data(), block.size(), t);
        if (i % 15 == 0) {
            const std::string rmc = "$GPRMC,120000,A,3723.2475,N,12158.3416,W*6A\r\n";
            f->writeData(reinterpret_cast<const uint8_t*>(rmc.data()), rmc.size(), t);
        }
    }
    return path;
}

TEST(Players, EveryKindOfRecordingPlaysWithoutARemark) {
    const std::string card = newCard();
    writeConfig(smallConfig(1.5, 15, "sync-interval-ms = 250\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    quenor::enableRearCameraRecording(rec, true);
    quenor::enableSoundRecording(rec, true);
    auto obs = std::make_shared<Observer>(card);
    const auto h = header(true);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, h.data(), int(h.size())), 0);
    ASSERT_TRUE(obs->waitFor("started"));
    const std::string rmc = "$GPRMC,120000,A,3723.2475,N,12158.3416,W*6A\r\n";
    ASSERT_EQ(quenor::addRecordingVideoStreamData(rec, rmc.data(), int(rmc.size()), 0), 0);
    const std::string evt = card + "/EVENT/EVT_20240101_000000_2.avi";
    const std::string mdi = card + "/PARKING/MDI_20240101_000000_2.avi";
    ASSERT_EQ(quenor::startEventRecording(rec, evt, h.data(), int(h.size())), 0);
    ASSERT_EQ(quenor::startMotionRecording(rec, mdi, h.data(), int(h.size())), 0);
    ASSERT_TRUE(obs->waitFor("file", 2));
    // What a power cut leaves of the file being written, repaired.
    sleepSecs(0.5);
    const std::string writing = onDisk(obs->of("file").back().path);
    const std::string cut = onDisk(card) + "/DRIVING/REC_cut.avi";
    fs::copy_file(writing, cut);
    ASSERT_TRUE(obs->waitFor("evt-done") && obs->waitFor("mot-done"));
    ASSERT_EQ(stopAndWait(rec, *obs), 0);
    ASSERT_TRUE(isUnfinished(cut));
    std::string error;
    ASSERT_TRUE(repairFile(cut, error)) << error;

    const std::pair<const char*, std::string> files[] = {
        {"continuous", onDisk(obs->files().at(0))},
        {"event", onDisk(evt)},
        {"motion", onDisk(mdi)},
        {"repaired", cut},
        {"overloaded", overloadedFile(onDisk(card) + "/DRIVING/REC_overloaded.avi")},
    };
    for (const auto& [kind, file] : files) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(playerRemarks(file), "");
        auto r = quenor::reader::read(file);
        ASSERT_TRUE(r.ok()) << r.error;
        ASSERT_TRUE(r.video(0) && r.video(1) && r.audio() && r.data());
        EXPECT_EQ(r.audio()->channels, 1);
        ASSERT_FALSE(r.records.empty());
        EXPECT_EQ(r.records[0].bytes, h) << "every file begins with the recording header";
        EXPECT_NEAR(r.records[0].timeSecs, 0, 1e-6);
    }
    // The continuous file and the clips hold the record added while they were written.
    for (const std::string& file : {onDisk(obs->files().at(0)), onDisk(evt), onDisk(mdi)}) {
        auto r = quenor::reader::read(file);
        ASSERT_GE(r.records.size(), 2u) << file;
        EXPECT_EQ(r.records[1].text(), rmc) << file;
    }
}

} // namespace
