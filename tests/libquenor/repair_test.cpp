// The repair at start on files a card may hold: ours cut by a power loss and
// shaped by chance or by hand, and files that are not ours. Each is either
// repaired and plays, or left byte for byte; the recording starts whatever
// the card holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <unistd.h>

#include "avifile.h"
#include "leftovers.h"
#include "repair.h"
#include "riffio.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace qtest;
using namespace quenor::detail;
using Bytes = std::vector<uint8_t>;

namespace {

// File times are in nanoseconds, so one second is 1,000,000,000.
constexpr int64_t kSec = 1000000000LL;
// Two seconds at the 15 pictures a second set in cutRecording; the test's expected sound length of
// 2.0 s rests on the same figure.
constexpr int kFrames = 30;

// A file that can't be opened gives an empty vector, not an error, so comparing it with the bytes
// expected still fails the test.
Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const Bytes& b) {
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // anything reads the file back.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

struct Recorded {
    Bytes cut;    // synced, no trailer: what a power cut leaves
    Bytes closed; // the same recording closed as the recorder closes it
};

// A recording of `frames` pictures at 15 a second (30: two seconds): front
// camera, sound and the recording header.
Recorded record(int frames) {
    const std::string file = onDisk(newCard()) + "/REC_base.avi";
    FileLayout l;
    l.frontWidth = 160;
    l.frontHeight = 96;
    l.frontFps = 15;
    l.sound = true;
    l.sampleRate = 8000;
    std::string error;
    int err = 0;
    auto f = AviFile::create(file, l, error, err);
    EXPECT_TRUE(f) << error;
    const int64_t start = 5 * kSec;
    f->setStart(start);
    const Bytes head = header(false);
    f->writeData(head.data(), head.size(), start);
    const Bytes block(800 * 2, 0x10);
    for (int i = 0; i < frames; ++i) {
        const auto& au = pictureUnits()[size_t(i)];
        const int64_t t = start + i * kSec / 15;
        f->writeVideo(StreamKind::Front, au.data(), au.size(), isIdr(au), t);
        if (i % 3 == 0)
            f->writeSound(block.data(), block.size(), t);
    }
    f->sync();
    Recorded r;
    r.cut = readAll(file);
    f.reset();
    r.closed = readAll(file);
    return r;
}

const Recorded& recorded() {
    static const Recorded bytes = record(kFrames);
    return bytes;
}

const Bytes& cutRecording() {
    return recorded().cut;
}

// Offsets in a file as the muxer lays it out.
size_t find(const Bytes& b, const char* list) {
    // Starts behind the 12 bytes of the RIFF header (id, size, form type), so 0 can't be a real
    // hit and stands for "not found". The search goes byte by byte and returns the first match, at
    // the L of LIST: the size is 4 bytes on, the type 8 and the contents 12.
    for (size_t i = 12; i + 12 <= b.size(); ++i)
        if (std::equal(b.begin() + long(i), b.begin() + long(i) + 4, "LIST") &&
            std::equal(b.begin() + long(i) + 8, b.begin() + long(i) + 12, list))
            return i;
    return 0;
}

// Nothing checks the range: four bytes must exist at the offset.
uint32_t get32(const Bytes& b, size_t at) {
    return riff::le32(b.data() + at);
}

void set32(Bytes& b, size_t at, uint32_t v) {
    riff::put32(b.data() + at, v);
}

// Lists of `type` nested `depth` deep, each holding only the next.
Bytes nest(const char* type, int depth) {
    // One list header takes 12 bytes (id, size, type), and there is no other content, so 200,000
    // levels make 2.4 MB.
    Bytes b(size_t(depth) * 12);
    for (int i = 0; i < depth; ++i) {
        uint8_t* p = b.data() + size_t(i) * 12;
        std::memcpy(p, "LIST", 4);
        // A list's size counts its type and all that is inside it, not its own id and size. At
        // depth 3 the sizes are 28, 16 and 4, so all the lists end at the same byte.
        riff::put32(p + 4, uint32_t(4 + 12 * (depth - 1 - i)));
        std::memcpy(p + 8, type, 4);
    }
    return b;
}

// Inserts `what` into the list at `list` at `at` and grows the list.
void insertInto(Bytes& b, size_t list, size_t at, const Bytes& what) {
    // The list's header must lie before the insertion point, or its offset would no longer be
    // right for the size update that follows. That list's size alone grows; sizes of lists around
    // it stay.
    b.insert(b.begin() + long(at), what.begin(), what.end());
    set32(b, list + 4, get32(b, list + 4) + uint32_t(what.size()));
}

// The movie list's chunks from `from` on, each as [offset, end).
std::vector<std::pair<size_t, size_t>> chunks(const Bytes& b, size_t from) {
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t at = from; at + 8 <= b.size();) {
        // Chunks are padded to an even length and the size field leaves the pad byte out: size 5
        // takes 8 + 5 + 1 = 14 bytes. An empty chunk still moves the loop on by 8.
        const size_t end = at + 8 + get32(b, at + 4) + (get32(b, at + 4) & 1);
        // A chunk that runs past the end of the file ends the walk and is not returned.
        if (end > b.size())
            break;
        out.emplace_back(at, end);
        at = end;
    }
    return out;
}

// Wraps the movie list's chunks into 'rec ' groups of `per` chunks from the
// `first` chunk on; the last group's size is `lastSize` when given.
Bytes grouped(Bytes b, size_t first, size_t per, int64_t lastSize = -1) {
    // The header and the chunks before the first group are copied as they are, and the movie
    // list's own size is not adapted. Bytes behind the last whole chunk are dropped, so the last
    // group ends where the file ends.
    const size_t movi = find(b, "movi");
    const auto cs = chunks(b, movi + 12);
    Bytes out(b.begin(), b.begin() + long(cs[first].first));
    for (size_t i = first; i < cs.size(); i += per) {
        const size_t j = std::min(cs.size(), i + per);
        Bytes group = {'L', 'I', 'S', 'T', 0, 0, 0, 0, 'r', 'e', 'c', ' '};
        group.insert(group.end(), b.begin() + long(cs[i].first), b.begin() + long(cs[j - 1].second));
        // The size leaves out the group's id and size fields: 100 bytes of chunks make a group of
        // 112 bytes with size 104.
        riff::put32(group.data() + 4, uint32_t(group.size() - 8));
        // The parameter is wider than the 32-bit field, so that -1 can mean "not given" while
        // 0xffffffff is still a size a case can ask for.
        if (j == cs.size() && lastSize >= 0)
            riff::put32(group.data() + 4, uint32_t(lastSize));
        out.insert(out.end(), group.begin(), group.end());
    }
    return out;
}

// The fields of a file's header that tell a player what it holds, by name:
// the main header's and each stream's, and each stream's format.
std::map<std::string, uint32_t> headerFields(const Bytes& b, Bytes& formats) {
    std::map<std::string, uint32_t> f;
    const size_t hdrl = find(b, "hdrl");
    const size_t end = hdrl + 8 + get32(b, hdrl + 4);
    auto field = [&](const std::string& name, size_t at) { f[name] = get32(b, at); };
    int stream = 0;
    for (size_t at = hdrl + 12; at + 8 <= end;) {
        const uint32_t len = get32(b, at + 4);
        const std::string id(b.begin() + long(at), b.begin() + long(at) + 4);
        const size_t d = at + 8;
        if (id == "avih") {
            for (auto [name, off] : {std::pair<const char*, size_t>{"usPerFrame", 0}, {"flags", 12},
                                     {"totalFrames", 16}, {"initialFrames", 20}, {"streams", 24},
                                     {"width", 32}, {"height", 36}})
                field(std::string("avih.") + name, d + off);
        } else if (id == "LIST" && std::equal(b.begin() + long(d), b.begin() + long(d) + 4, "strl")) {
            at += 12; // into the stream's list
            continue;
        } else if (id == "strh") {
            const std::string s = "strh" + std::to_string(stream) + ".";
            for (auto [name, off] : {std::pair<const char*, size_t>{"type", 0}, {"handler", 4}, {"scale", 20},
                                     {"rate", 24}, {"start", 28}, {"length", 32}, {"sampleSize", 44}})
                field(s + name, d + off);
        } else if (id == "strf") {
            formats.insert(formats.end(), b.begin() + long(d), b.begin() + long(d + len));
            ++stream;
        }
        at = d + len + (len & 1);
    }
    return f;
}

// Left asks for more than unchanged bytes: the repair must also report that it did not understand
// the file.
enum class Outcome { Repaired, Left };

struct Case {
    // Used in the test's name and in the file's name, so it must be unique and hold just letters,
    // digits and underscores.
    const char* name;
    // A function rather than the bytes, so the table costs nothing to set up and each file is
    // built when its test runs.
    std::function<Bytes()> make;
    Outcome outcome;
    bool allFrames; // a repaired file keeps every frame of the recording
};

// Without this, GoogleTest would print the raw bytes of the struct as the parameter's value.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

Bytes headerNest(int depth) {
    Bytes b = cutRecording();
    const size_t hdrl = find(b, "hdrl");
    // Inserted at the end of the header list, behind what the muxer wrote there, and counted in
    // that list's size.
    insertInto(b, hdrl, hdrl + 8 + get32(b, hdrl + 4), nest("strl", depth));
    return b;
}

Bytes moviNest(int depth) {
    Bytes b = cutRecording();
    const size_t movi = find(b, "movi");
    const Bytes n = nest("rec ", depth);
    // Goes in right behind the list's type, so the nested lists come before the first chunk. They
    // hold no frames; the recording's own chunks follow them.
    b.insert(b.begin() + long(movi) + 12, n.begin(), n.end());
    return b;
}

// 100,000 empty JUNK chunks before the movie list, or among its frames.
Bytes withEmptyChunks(bool amongFrames) {
    Bytes b = cutRecording();
    const size_t movi = find(b, "movi");
    // Either in front of the movie list's header or in front of its sixth chunk. The 100,000
    // chunks of 8 bytes add 800,000 bytes.
    const size_t at = amongFrames ? chunks(b, movi + 12)[5].first : movi;
    Bytes junk;
    for (int i = 0; i < 100000; ++i)
        junk.insert(junk.end(), {'J', 'U', 'N', 'K', 0, 0, 0, 0});
    b.insert(b.begin() + long(at), junk.begin(), junk.end());
    return b;
}

const Case kCases[] = {
    {"cut_recording", [] { return cutRecording(); }, Outcome::Repaired, true},
    {"header_lists_10_deep", [] { return headerNest(10); }, Outcome::Repaired, true},
    {"header_lists_1000_deep", [] { return headerNest(1000); }, Outcome::Repaired, true},
    {"header_lists_200000_deep", [] { return headerNest(200000); }, Outcome::Left, false},
    {"movie_lists_10_deep", [] { return moviNest(10); }, Outcome::Left, false},
    {"movie_lists_1000_deep", [] { return moviNest(1000); }, Outcome::Left, false},
    {"movie_lists_200000_deep", [] { return moviNest(200000); }, Outcome::Left, false},
    {"header_list_past_the_file",
     [] {
         Bytes b = cutRecording();
         // The list claims twice the length of the whole file, so its end lies outside it.
         set32(b, find(b, "hdrl") + 4, uint32_t(b.size() * 2));
         return b;
     },
     Outcome::Left, false},
    {"huge_first_chunk",
     [] {
         Bytes b = cutRecording();
         // The first chunk starts at offset 12 with its id, so its size field is at 16.
         set32(b, 16, 0x7ffffff0u);
         return b;
     },
     Outcome::Left, false},
    {"zero_size_chunks_before_the_movie_list", [] { return withEmptyChunks(false); }, Outcome::Left, false},
    {"zero_size_chunks_among_the_frames", [] { return withEmptyChunks(true); }, Outcome::Repaired, true},
    {"zero_size_list_at_the_end",
     [] {
         Bytes b = cutRecording();
         // With size 0 the list has no room even for its four-byte type.
         b.insert(b.end(), {'L', 'I', 'S', 'T', 0, 0, 0, 0});
         return b;
     },
     Outcome::Repaired, true},
    {"rec_groups", [] { return grouped(cutRecording(), 0, 3); }, Outcome::Repaired, true},
    {"rec_group_cut_by_the_power_loss", [] { return grouped(cutRecording(), 0, 4, 0xffffffff); },
     Outcome::Repaired, true},
    {"rec_group_past_the_file",
     [] {
         Bytes b = grouped(cutRecording(), 10, 1000);
         // Groups of up to 1000 chunks put everything from the eleventh chunk on into one group,
         // so the first hit is also the last group.
         const size_t last = find(b, "rec ");
         set32(b, last + 4, get32(b, last + 4) + 100000);
         return b;
     },
     Outcome::Repaired, true},
    {"stream_of_another_kind",
     [] {
         Bytes b = cutRecording();
         const size_t hdrl = find(b, "hdrl");
         for (size_t i = hdrl; i + 12 < b.size(); ++i)
             if (std::equal(b.begin() + long(i), b.begin() + long(i) + 4, "strh") &&
                 std::equal(b.begin() + long(i) + 8, b.begin() + long(i) + 12, "auds")) {
                 // The stream type comes first in the contents of 'strh', 8 bytes from its id.
                 // Swapping one four-letter code for another moves no offsets.
                 std::memcpy(b.data() + i + 8, "mids", 4);
                 break;
             }
         return b;
     },
     Outcome::Left, false},
    {"not_an_avi_file", [] { return Bytes(5000, 'x'); }, Outcome::Left, false},
};

class Repair : public ::testing::TestWithParam<Case> {};

TEST_P(Repair, EachFileIsRepairedOrLeftAsItIs) {
    const Case& c = GetParam();
    const Bytes before = c.make();
    const std::string file = onDisk(newCard()) + "/DRIVING/REC_" + c.name + ".avi";
    writeAll(file, before);
    std::string error;
    RepairStats stats;
    const bool repaired = repairFile(file, error, &stats);
    EXPECT_FALSE(fs::exists(file + kRepairSuffix));
    if (c.outcome == Outcome::Left) {
        EXPECT_FALSE(repaired);
        EXPECT_FALSE(stats.understood) << "not tried again: " << error;
        EXPECT_TRUE(readAll(file) == before) << "left byte for byte";
        return;
    }
    ASSERT_TRUE(repaired) << error;
    EXPECT_FALSE(isUnfinished(file));
    EXPECT_TRUE(ffprobeOpens(file));
    EXPECT_TRUE(gstreamerPlays(file));
    auto r = quenor::reader::read(file);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_TRUE(r.video(0) && r.audio());
    EXPECT_TRUE(r.video(0)->firstIsKeyframe);
    if (c.allFrames) {
        EXPECT_EQ(r.video(0)->packets, kFrames) << "every frame is kept";
        EXPECT_NEAR(r.audio()->durationSecs, 2.0, 0.11);
        // Field by field as the same recording closed cleanly: every count
        // and length, the sound's by its bytes over its sample size.
        Bytes repairedFormats, closedFormats;
        const auto repairedFields = headerFields(readAll(file), repairedFormats);
        const auto closedFields = headerFields(recorded().closed, closedFormats);
        EXPECT_EQ(repairedFields, closedFields);
        EXPECT_EQ(repairedFields.at("avih.totalFrames"), uint32_t(kFrames));
        // Mono 16-bit sound from its first block to the end of its last:
        // 1.9 s at 8000 a second, the gaps between the blocks filled.
        EXPECT_EQ(repairedFields.at("strh1.sampleSize"), 2u);
        EXPECT_EQ(repairedFields.at("strh1.length"), 19u * 800u);
        EXPECT_TRUE(repairedFormats == closedFormats);
    }
    ASSERT_FALSE(r.records.empty());
    EXPECT_EQ(r.records[0].bytes, header(false));
}

INSTANTIATE_TEST_SUITE_P(CraftedFiles, Repair, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// A prepared next file that a cut left behind: one with pictures gets the
// name it was made for, one with only its header goes, whether the cut came
// before its close or between its close and its removal.
struct PreparedCase {
    const char* name;
    std::function<Bytes()> make;
    bool kept;
};

void PrintTo(const PreparedCase& c, std::ostream* os) {
    *os << c.name;
}

const PreparedCase kPreparedCases[] = {
    {"header_only_cut", [] { return record(0).cut; }, false},
    {"header_only_closed", [] { return record(0).closed; }, false},
    {"pictures_cut", [] { return recorded().cut; }, true},
    {"pictures_closed", [] { return recorded().closed; }, true},
};

class PreparedLeftover : public ::testing::TestWithParam<PreparedCase> {};

TEST_P(PreparedLeftover, GetsItsNameOnlyWithPictures) {
    const PreparedCase& c = GetParam();
    const std::string disk = onDisk(newCard());
    const std::string prepared = disk + "/DRIVING/.REC_20240101_000002_1.avi.next";
    const std::string finished = disk + "/DRIVING/REC_20240101_000002_1.avi";
    writeAll(prepared, c.make());
    repairFolderInBackground(disk, ".avi", nullptr);
    ASSERT_TRUE(waitForRepairs(60000));
    EXPECT_FALSE(fs::exists(prepared));
    ASSERT_EQ(fs::exists(finished), c.kept);
    EXPECT_EQ(fs::directory_iterator(disk + "/DRIVING") == fs::directory_iterator(), !c.kept);
    if (!c.kept)
        return;
    auto r = quenor::reader::read(finished);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_TRUE(r.video(0));
    EXPECT_EQ(r.video(0)->packets, kFrames);
}

INSTANTIATE_TEST_SUITE_P(CutLeftovers, PreparedLeftover, ::testing::ValuesIn(kPreparedCases),
                         [](const ::testing::TestParamInfo<PreparedCase>& p) { return std::string(p.param.name); });

std::string texts(const Observer& obs) {
    std::string out;
    for (const auto& r : obs.of("info-text"))
        if (r.reason == quenor::kRecordingInfoRepair)
            out += r.path + "\n";
    return out;
}

// A card as a user may leave it: our folders hold our files, a file of ours
// the repair cannot read and files of other programs; other folders hold
// the user's files, some named like ours; links point out of our folders.
TEST(RepairAtStart, OnlyOurFilesInOurFoldersAreTouchedAndTheRecordingStarts) {
    writeConfig(smallConfig(60, 15));
    const std::string card = newCard();
    const std::string disk = onDisk(card);
    const Bytes cut = cutRecording();
    const Bytes deep = headerNest(200000);
    const std::string ours = disk + "/DRIVING/REC_20240101_000000_1.avi";
    const std::string unreadable = disk + "/EVENT/EVT_20240101_000001_1.avi";
    const std::string prepared = disk + "/DRIVING/.REC_20240101_000002_1.avi.next";
    const std::string torn = disk + "/EVENT/EVT_20240101_000003_1.avi.repair";
    writeAll(ours, cut);
    writeAll(unreadable, deep);
    writeAll(prepared, cut);
    writeAll(disk + "/EVENT/EVT_20240101_000003_1.avi", Bytes(1000, 'm'));
    writeAll(torn, Bytes(100, 't'));
    const std::string empty = disk + "/DRIVING/REC_20240101_000004_1.avi";
    writeAll(empty, {});
    // Not ours: other names in our folders, anything in other folders, links.
    const std::vector<std::string> foreign = {
        disk + "/DRIVING/backup.avi",
        disk + "/DRIVING/REC_20240101_000005_1.AVI",
        disk + "/DRIVING/old/REC_20240101_000006_1.avi",
        disk + "/MyVideos/film.avi",
        disk + "/MyVideos/.film.avi.next",
        disk + "/MyVideos/backup.avi.repair",
        disk + "/MyVideos/REC_20240101_000007_1.avi",
        disk + "/MyVideos/.REC_20240101_000008_1.avi.next",
        disk + "/Linked/REC_20240101_000009_1.avi",
    };
    for (const auto& f : foreign)
        writeAll(f, cut);
    fs::create_symlink(disk + "/MyVideos/film.avi", disk + "/DRIVING/REC_20240101_000010_1.avi");
    fs::create_symlink(disk + "/MyVideos/film.avi", disk + "/DRIVING/.REC_20240101_000011_1.avi.next");
    fs::create_symlink(disk + "/MyVideos/backup.avi.repair",
                       disk + "/DRIVING/REC_20240101_000012_1.avi.repair");
    fs::remove_all(disk + "/PARKING");
    fs::create_directories(disk + "/Parked");
    writeAll(disk + "/Parked/MDI_20240101_000013_1.avi", cut);
    fs::create_symlink(disk + "/Parked", disk + "/PARKING");

    auto rec = quenor::createRecorder(card, recorderParams());
    auto obs = std::make_shared<Observer>(card);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    EXPECT_TRUE(obs->waitFor("started")) << "the recording starts whatever the card holds";
    ASSERT_TRUE(waitForRepairs(60000));
    EXPECT_EQ(stopAndWait(rec, *obs), 0);

    EXPECT_FALSE(isUnfinished(ours));
    EXPECT_TRUE(gstreamerPlays(ours));
    const std::string finished = disk + "/DRIVING/REC_20240101_000002_1.avi";
    EXPECT_FALSE(fs::exists(prepared));
    ASSERT_TRUE(fs::exists(finished)) << "a prepared file gets the name it was made for";
    EXPECT_FALSE(isUnfinished(finished));
    EXPECT_TRUE(readAll(unreadable) == deep) << "left byte for byte";
    EXPECT_FALSE(fs::exists(torn)) << "the copy of a repair cut short goes";
    EXPECT_FALSE(fs::exists(empty)) << "a recording cut before its first sync holds nothing";
    EXPECT_EQ(fs::file_size(disk + "/EVENT/EVT_20240101_000003_1.avi"), 1000u);
    for (const auto& f : foreign)
        EXPECT_TRUE(readAll(f) == cut) << f << " is not ours";
    EXPECT_TRUE(readAll(disk + "/Parked/MDI_20240101_000013_1.avi") == cut)
        << "a linked folder is not entered";
    EXPECT_TRUE(fs::is_symlink(disk + "/PARKING"));
    for (const char* link : {"/DRIVING/REC_20240101_000010_1.avi", "/DRIVING/.REC_20240101_000011_1.avi.next",
                             "/DRIVING/REC_20240101_000012_1.avi.repair"})
        EXPECT_TRUE(fs::is_symlink(disk + link)) << link << " stays a link";
    EXPECT_TRUE(fs::exists(disk + "/MyVideos/backup.avi.repair"));

    const std::string told = texts(*obs);
    EXPECT_NE(told.find("REC_20240101_000000_1.avi: repaired"), std::string::npos) << told;
    EXPECT_NE(told.find("EVT_20240101_000001_1.avi left as it is, not tried again"), std::string::npos)
        << told;
    const std::string skip = disk + "/EVENT/" + kSkipList;
    ASSERT_TRUE(fs::exists(skip));
    std::ifstream list(skip);
    const std::string listed((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    EXPECT_NE(listed.find("EVT_20240101_000001_1.avi"), std::string::npos) << listed;

    // The next start leaves the file alone without trying it again; once the
    // file changed, it is tried again.
    auto again = std::make_shared<Observer>(card);
    repairFolderInBackground(disk + "/", ".avi", again);
    ASSERT_TRUE(waitForRepairs(60000));
    EXPECT_EQ(texts(*again), "");
    writeAll(unreadable, cut);
    auto changed = std::make_shared<Observer>(card);
    repairFolderInBackground(disk + "//", ".avi", changed);
    ASSERT_TRUE(waitForRepairs(60000));
    EXPECT_NE(texts(*changed).find("EVT_20240101_000001_1.avi: repaired"), std::string::npos)
        << texts(*changed);
}

// Files the repair gives up on, however many, are each written to the skip
// list as soon as they are given up on (a pass cut short by a power cut
// keeps them), and none of them is tried at the next start.
TEST(RepairAtStart, EveryFileGivenUpOnIsListedAsItGoesAndNotTriedAgain) {
    const std::string card = newCard();
    const std::string dir = onDisk(card) + "/DRIVING";
    // Unfinished as far as the first bytes say, and nothing a repair can read.
    Bytes junk = {'R', 'I', 'F', 'F', 0xff, 0xff, 0xff, 0xff, 'A', 'V', 'I', ' '};
    junk.resize(64, 'j');
    constexpr int kFiles = 700;
    for (int i = 0; i < kFiles; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/REC_20240101_%06d_1.avi", i);
        writeAll(dir + name, junk);
    }
    // What the list on the card holds when each file is told as left.
    struct Watcher : Observer {
        using Observer::Observer;
        std::string list;
        int told = 0, listed = 0;
        void onInfoEx(void* o, quenor::media_report_reason_t r, const std::string& text) override {
            Observer::onInfoEx(o, r, text);
            const size_t name = text.find("REC_");
            if (r != quenor::kRecordingInfoRepair || name == std::string::npos)
                return;
            ++told;
            const Bytes now = readAll(list);
            const std::string held(now.begin(), now.end());
            if (held.find(text.substr(name, text.find(' ', name) - name)) != std::string::npos)
                ++listed;
        }
    };
    auto first = std::make_shared<Watcher>(card);
    first->list = dir + "/" + kSkipList;
    repairFolderInBackground(onDisk(card), ".avi", first);
    ASSERT_TRUE(waitForRepairs(120000));
    EXPECT_EQ(first->told, kFiles);
    EXPECT_EQ(first->listed, kFiles) << "each name is on the card when it is told";
    const Bytes list = readAll(first->list);
    EXPECT_EQ(parseSkipList(std::string(list.begin(), list.end())).size(), size_t(kFiles));
    for (int i = 0; i < kFiles; i += 97) {
        char name[64];
        std::snprintf(name, sizeof name, "/REC_20240101_%06d_1.avi", i);
        EXPECT_TRUE(readAll(dir + name) == junk) << name << " left byte for byte";
    }
    auto second = std::make_shared<Watcher>(card);
    second->list = first->list;
    repairFolderInBackground(onDisk(card) + "/", ".avi", second);
    ASSERT_TRUE(waitForRepairs(120000));
    EXPECT_EQ(second->told, 0) << "not one is tried again";

    // Changed in place with its size kept (only its time tells): that one
    // file, and no other, is tried again.
    const std::string touched = dir + "/REC_20240101_000003_1.avi";
    fs::last_write_time(touched, fs::last_write_time(touched) + std::chrono::seconds(5));
    auto third = std::make_shared<Watcher>(card);
    third->list = first->list;
    repairFolderInBackground(onDisk(card) + "//", ".avi", third);
    ASSERT_TRUE(waitForRepairs(120000));
    EXPECT_EQ(third->told, 1);
    EXPECT_NE(texts(*third).find("REC_20240101_000003_1.avi left as it is"), std::string::npos) << texts(*third);
}

// A card taken out and put back while the application runs (or another card
// put in) is looked through again when recording starts: an unfinished
// recording on it is repaired. Without the word that the card came back, a
// card already looked through is not walked again at each start.
TEST(RepairAtStart, CardPutBackIsLookedThroughAgain) {
    writeConfig(smallConfig(60, 15));
    const std::string card = newCard();
    const std::string disk = onDisk(card);
    auto rec = quenor::createRecorder(card, recorderParams());
    auto obs = std::make_shared<Observer>(card);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    ASSERT_TRUE(obs->waitFor("started"));
    ASSERT_TRUE(waitForRepairs(60000));
    ASSERT_EQ(stopAndWait(rec, *obs), 0);

    const std::string left = disk + "/EVENT/EVT_20240101_000001_1.avi";
    writeAll(left, cutRecording());
    ASSERT_TRUE(isUnfinished(left));
    for (bool putBack : {false, true}) {
        SCOPED_TRACE(putBack ? "card put back" : "the same card");
        if (putBack) {
            EXPECT_EQ(quenor::recorderCardInserted(rec), 0);
        }
        auto again = std::make_shared<Observer>(card);
        ASSERT_EQ(quenor::startRecording(rec, again, nullptr, false, nullptr, 0), 0);
        ASSERT_TRUE(again->waitFor("started"));
        ASSERT_TRUE(waitForRepairs(60000));
        ASSERT_EQ(stopAndWait(rec, *again), 0);
        EXPECT_EQ(isUnfinished(left), !putBack);
    }
    EXPECT_TRUE(gstreamerPlays(left));
}

} // namespace
