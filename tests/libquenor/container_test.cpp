// What players make of a recording's container: they say nothing of it (the
// data records are skipped, the sound's channels are named), and a camera or
// the sound that begins later than the file begins that much into it, also
// after a power cut and the repair. Files of the older layout, whose data
// records were a stream of the file, are read as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "avifile.h"
#include "aviheader.h"
#include "repair.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace qtest;
using namespace quenor::detail;

namespace {

constexpr int64_t kSec = 1000000000LL;
constexpr int kFps = 15;
constexpr int kRate = 8000;
constexpr int kFrames = 45;

struct Row {
    const char* name;
    bool rear, sound;
    int rearDelay;     // frames after the front camera's first one (negative: before it)
    double soundDelay; // seconds after the front camera's first frame
    bool startLate;    // the file's start is known only when the front's first frame comes
    double rearStart;  // where the rear camera and the sound should begin in the file
    double soundStart;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// Writes the row's file: the front camera's 3 s from the file's start, the
// rear camera and the sound from their delays on, ending with the front.
std::string record(const Row& row, const std::string& name, std::string* cutCopy = nullptr) {
    const auto& units = pictureUnits();
    const std::string file = onDisk(newCard()) + "/" + name;
    FileLayout l;
    l.frontWidth = l.rearWidth = 160;
    l.frontHeight = l.rearHeight = 96;
    l.frontFps = l.rearFps = kFps;
    l.rear = row.rear;
    l.sound = row.sound;
    l.sampleRate = kRate;
    std::string error;
    int err = 0;
    auto f = AviFile::create(file, l, error, err);
    EXPECT_TRUE(f) << error;
    if (!f)
        return file;
    const int64_t start = 7 * kSec;
    // As at a cut while the front encoder lags: the next file opens at the
    // boundary and learns its start from the front's first frame.
    f->setStart(row.startLate ? start - kSec / 2 : start);
    const std::vector<uint8_t> head = header(row.rear);
    EXPECT_TRUE(f->writeData(head.data(), head.size(), f->start()));
    auto frameTime = [&](int i) { return start + i * kSec / kFps; };
    const int64_t soundFrom = start + int64_t(row.soundDelay * kSec);
    int64_t samples = 0;
    auto soundUpTo = [&](int64_t t) {
        std::vector<uint8_t> block(size_t(kRate / 20) * 2, 0x20);
        while (row.sound && soundFrom + samples * kSec / kRate + kSec / 20 <= t) {
            EXPECT_TRUE(f->writeSound(block.data(), block.size(), soundFrom + samples * kSec / kRate));
            samples += kRate / 20;
        }
    };
    // A rear camera that began before the file has its frames there first.
    for (int j = 0; row.rear && row.rearDelay < 0 && j < -row.rearDelay; ++j)
        EXPECT_TRUE(f->writeVideo(StreamKind::Rear, units[size_t(j)].data(), units[size_t(j)].size(),
                                  isIdr(units[size_t(j)]), frameTime(row.rearDelay + j)));
    // Sound that reached the file before the front's first frame, whose
    // encoder lags.
    soundUpTo(frameTime(row.startLate ? 6 : 0));
    for (int i = 0; i < kFrames; ++i) {
        const auto& au = units[size_t(i)];
        if (i == 0 && row.startLate)
            f->setStart(frameTime(0));
        EXPECT_TRUE(f->writeVideo(StreamKind::Front, au.data(), au.size(), isIdr(au), frameTime(i)));
        const int j = i - row.rearDelay;
        if (row.rear && j >= 0 && j < kFrames) {
            const auto& r = units[size_t(j)];
            EXPECT_TRUE(f->writeVideo(StreamKind::Rear, r.data(), r.size(), isIdr(r), frameTime(i)));
        }
        if (i == 20) {
            const std::string rmc = "$GPRMC,120000,A,3723.2475,N,12158.3416,W*6A\r\n";
            EXPECT_TRUE(f->writeData(reinterpret_cast<const uint8_t*>(rmc.data()), rmc.size(), frameTime(i)));
        }
        soundUpTo(frameTime(i + 1));
    }
    if (cutCopy) {
        // What a power cut leaves on the card: everything synced, no trailer.
        EXPECT_TRUE(f->sync());
        *cutCopy = file + ".cut.avi";
        fs::copy_file(file, *cutCopy, fs::copy_options::overwrite_existing);
    }
    return file;
}

// What every player should see in the file of the row.
void expectPlayable(const Row& row, const std::string& file) {
    EXPECT_EQ(playerRemarks(file), "");

    auto r = quenor::reader::read(file);
    ASSERT_TRUE(r.ok()) << r.error;
    const double frame = 1.0 / kFps;
    const double end = double(kFrames) / kFps;
    ASSERT_TRUE(r.video(0));
    EXPECT_NEAR(r.video(0)->startSecs, 0, 1e-6);
    EXPECT_NEAR(r.video(0)->spanSecs, end, frame / 2);
    ASSERT_EQ(r.video(1) != nullptr, row.rear);
    if (row.rear) {
        EXPECT_NEAR(r.video(1)->startSecs, row.rearStart, frame / 2);
        EXPECT_NEAR(r.video(1)->spanSecs, end, frame / 2) << "the cameras end together";
    }
    ASSERT_EQ(r.audio() != nullptr, row.sound);
    if (row.sound) {
        EXPECT_NEAR(r.audio()->startSecs, row.soundStart, 0.002);
        EXPECT_NEAR(r.audio()->startSecs + r.audio()->durationSecs, end, frame)
            << "picture and sound end together";
    }
    ASSERT_TRUE(r.data());
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[0].bytes, header(row.rear));
    EXPECT_NEAR(r.records[0].timeSecs, 0, 1e-6) << "the recording header opens the file";
    EXPECT_NEAR(r.records[1].timeSecs, 20 * frame, 0.01);
}

const Row kRows[] = {
    {"front_only", false, false, 0, 0, false, 0, 0},
    {"front_and_rear", true, false, 8, 0, false, 8.0 / kFps, 0},
    {"front_and_sound", false, true, 0, 0.3, false, 0, 0.3},
    {"everything", true, true, 8, 0.3, false, 8.0 / kFps, 0.3},
    // Sound reached the file before its start was known.
    {"start_known_late", true, true, 8, 0.3, true, 8.0 / kFps, 0.3},
    // A clip's rear keyframe before the front's: the rear begins with the file.
    {"rear_before_the_file", true, true, -3, 0.3, false, 0, 0.3},
};

class Container : public ::testing::TestWithParam<Row> {};

TEST_P(Container, PlayersFindTheDataStreamAndWhereEachStreamBegins) {
    const Row& row = GetParam();
    const std::string file = record(row, "REC_container.avi");
    expectPlayable(row, file);
}

// A cut while the file was being written, and one while it was being closed
// (the muxer finishes its header without the format chunk, which the file
// gets back afterwards).
TEST_P(Container, ARepairedFileKeepsItsFormatAndItsStarts) {
    const Row& row = GetParam();
    std::string cut;
    record(row, "REC_cut.avi", &cut);
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "cut while closing" : "cut while recording");
        const std::string copy = cut + (closing ? ".closing.avi" : ".recording.avi");
        fs::copy_file(cut, copy);
        if (closing) {
            const int fd = ::open(copy.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_TRUE(removeChannelMask(fd));
            ::close(fd);
        }
        ASSERT_TRUE(isUnfinished(copy));
        std::string error;
        ASSERT_TRUE(repairFile(copy, error)) << error;
        ASSERT_FALSE(isUnfinished(copy));
        expectPlayable(row, copy);
    }
}

// The older layout: the data records as packets of a data stream ("dats")
// at their times in hundredths of a second.
TEST(OlderLayout, ItsDataRecordsAreReadToo) {
    const std::string file = onDisk(newCard()) + "/REC_older.avi";
    AVFormatContext* ctx = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&ctx, nullptr, "avi", file.c_str()), 0);
    AVStream* video = avformat_new_stream(ctx, nullptr);
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = AV_CODEC_ID_H264;
    video->codecpar->codec_tag = MKTAG('H', '2', '6', '4');
    video->codecpar->width = 160;
    video->codecpar->height = 96;
    video->time_base = AVRational{1, kFps};
    AVStream* data = avformat_new_stream(ctx, nullptr);
    data->codecpar->codec_type = AVMEDIA_TYPE_DATA;
    data->time_base = AVRational{1, 100};
    ASSERT_GE(avio_open(&ctx->pb, file.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(ctx, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    auto put = [&](AVStream* st, const uint8_t* bytes, size_t size, int64_t pts, bool key) {
        pkt->data = const_cast<uint8_t*>(bytes);
        pkt->size = int(size);
        pkt->stream_index = st->index;
        pkt->pts = pkt->dts = pts;
        pkt->duration = st == video ? 1 : 0;
        pkt->flags = key ? AV_PKT_FLAG_KEY : 0;
        EXPECT_GE(av_write_frame(ctx, pkt), 0);
    };
    const auto h = header(false);
    const std::string rmc = "$GPRMC,120000,A,3723.2475,N,12158.3416,W*6A\r\n";
    put(data, h.data(), h.size(), 0, true);
    for (int i = 0; i < kFrames; ++i) {
        const auto& au = pictureUnits()[size_t(i)];
        put(video, au.data(), au.size(), i, isIdr(au));
        if (i == 20)
            put(data, reinterpret_cast<const uint8_t*>(rmc.data()), rmc.size(), 133, true);
    }
    av_write_trailer(ctx);
    avio_closep(&ctx->pb);
    av_packet_free(&pkt);
    avformat_free_context(ctx);

    auto r = quenor::reader::read(file);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_TRUE(r.video(0) && r.data());
    EXPECT_EQ(r.video(0)->packets, kFrames);
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[0].bytes, h);
    EXPECT_NEAR(r.records[0].timeSecs, 0, 1e-6);
    EXPECT_EQ(r.records[1].text(), rmc);
    EXPECT_NEAR(r.records[1].timeSecs, 1.33, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Container, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

} // namespace
