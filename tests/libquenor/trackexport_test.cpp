// The GPX and CSV exports of recordings' data records: which sentences and
// records become points and rows, their values, and a GPX document that the
// GPX 1.1 schema accepts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <quenor/reader.h>

#include "avifile.h"
#include "support.h"
#include "trackexport.h"

using quenor::reader::MotionRow;
using quenor::reader::RmcResult;
using quenor::reader::TrackPoint;

namespace {

// One sentence and what must come of it. The numbers and the time are compared only where result
// is Point; the rejected rows carry zeros that nothing reads. A negative course means that the
// sentence leaves the course empty.
struct RmcCase {
    const char* name;
    const char* sentence;
    RmcResult result;
    double lat, lon, knots, course;
    const char* time; // as the GPX shows it
};

// 2026-12-21 03:04:05 UTC
constexpr double kT0 = 1797822245;

// The sentence of a body between "$" and "*", with its checksum.
std::string nmea(const std::string& body) {
    // XOR of the bytes between "$" and "*". Reading them as unsigned char keeps a byte above 127
    // from being sign-extended, which would set high bits and print more than two digits.
    unsigned sum = 0;
    for (unsigned char c : body)
        sum ^= c;
    char tail[8];
    // Two digits even for a sum below 16, as in "*0A". The tail takes five characters and the
    // closing zero, so eight bytes are enough.
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// Positions are degrees and minutes run together: 3733.1234 N is 37 + 33.1234 / 60 = 37.552057,
// and 07040.5000 W is -(70 + 40.5 / 60) = -70.675. The date is day, month, year. The first three
// rows are used by index in the tests below, so new rows belong after them.
const RmcCase kRmc[] = {
    {"north east", "GPRMC,030405.00,A,3733.1234,N,12658.5678,E,43.2,87.5,211226,,,A", RmcResult::Point,
     37.552057, 126.976130, 43.2, 87.5, "2026-12-21T03:04:05Z"},
    {"south west, NMEA 2.0", "GPRMC,235959,A,3351.0000,S,07040.5000,W,0.0,,010124,,", RmcResult::Point,
     -33.85, -70.675, 0, -1, "2024-01-01T23:59:59Z"},
    {"fractional seconds, GN", "GNRMC,030405.25,A,3733.1234,N,12658.5678,E,1.0,360.0,211226,,",
     RmcResult::Point, 37.552057, 126.976130, 1.0, 0, "2026-12-21T03:04:05.250Z"},
    {"NMEA 4.1, BD", "BDRMC,030405.00,A,3733.1234,N,12658.5678,E,1.0,10.0,211226,,,A,S", RmcResult::Point,
     37.552057, 126.976130, 1.0, 10, "2026-12-21T03:04:05Z"},
    {"receiver without a fix", "GPRMC,030405.00,V,,,,,,,211226,,,N", RmcResult::NoFix, 0, 0, 0, 0, ""},
    {"no such day", "GPRMC,030405,A,3733.1234,N,12658.5678,E,1,1,300226,,", RmcResult::Bad, 0, 0, 0, 0, ""},
    {"leap day", "GPRMC,000000,A,3733.1234,N,12658.5678,E,1,1,290224,,", RmcResult::Point, 37.552057,
     126.976130, 1, 1, "2024-02-29T00:00:00Z"},
    {"minutes past 60", "GPRMC,030405,A,3760.5000,N,12658.5678,E,1,1,211226,,", RmcResult::Bad, 0, 0, 0, 0,
     ""},
    {"hemisphere missing", "GPRMC,030405,A,3733.1234,,12658.5678,E,1,1,211226,,", RmcResult::Bad, 0, 0, 0, 0,
     ""},
    {"cut short", "GPRMC,030405,A,3733.1234,N,12658", RmcResult::Bad, 0, 0, 0, 0, ""},
    {"noise in the speed", "GPRMC,030405,A,3733.1234,N,12658.5678,E,4x,1,211226,,", RmcResult::Bad, 0, 0, 0,
     0, ""},
    {"ten-digit speed", "GPRMC,030405,A,3733.1234,N,12658.5678,E,1234567890,1,211226,,", RmcResult::Bad, 0, 0,
     0, 0, ""},
    {"another sentence", "GPGGA,030405,3733.1234,N,12658.5678,E,1,08,0.9,545.4,M,46.9,M,,", RmcResult::Bad, 0,
     0, 0, 0, ""},
};

// Takes /tmp when TMPDIR is unset or empty. The stream is a temporary that closes at the end of
// its statement, so the text is on disk before the path goes to another program.
std::string writeTemp(const std::string& name, const std::string& text) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
    std::ofstream(path) << text;
    return path;
}

} // namespace

TEST(TrackExport, RmcSentences) {
    for (const RmcCase& c : kRmc) {
        SCOPED_TRACE(c.name);
        TrackPoint p;
        ASSERT_EQ(quenor::reader::parseRmc(nmea(c.sentence), p), c.result);
        if (c.result != RmcResult::Point)
            continue;
        // The table rounds to six decimals, which is off by at most half of this tolerance.
        EXPECT_NEAR(p.lat, c.lat, 1e-6);
        EXPECT_NEAR(p.lon, c.lon, 1e-6);
        EXPECT_DOUBLE_EQ(p.speedKnots, c.knots);
        // hasCourse tells an empty course from a course due north: the row with 360.0 expects 0
        // and still has a course, the row with an empty field has none.
        EXPECT_EQ(p.hasCourse, c.course >= 0);
        if (c.course >= 0) {
            EXPECT_DOUBLE_EQ(p.courseDeg, c.course);
        }
        const std::string gpx = quenor::reader::gpxDocument({{p}});
        EXPECT_NE(gpx.find(std::string("<time>") + c.time + "</time>"), std::string::npos) << gpx;
    }
    TrackPoint p;
    quenor::reader::parseRmc(nmea(kRmc[0].sentence), p);
    // 20808 days from 1970 to 2026-12-21 make 1797811200 seconds, and 03:04:05 adds 11045.
    EXPECT_DOUBLE_EQ(p.utcSecs, kT0);

    // Nothing unchecked gives a point.
    const std::string good = nmea(kRmc[0].sentence);
    std::string wrong = good;
    // Bodies are plain ASCII, so the first checksum digit is 0 to 7 and flipping its lowest bit
    // gives another digit of that range. The checksum stays well formed but is off by 16, and so
    // the mismatch itself is what gets refused.
    wrong[wrong.find('*') + 1] ^= 1;
    EXPECT_EQ(quenor::reader::parseRmc(wrong, p), RmcResult::Unchecked);
    // Cut before the "*": a sentence with no checksum at all gets the same answer as one with a
    // wrong checksum.
    EXPECT_EQ(quenor::reader::parseRmc(good.substr(0, good.find('*')), p), RmcResult::Unchecked);
}

TEST(TrackExport, GpxIsValidAgainstTheSchema) {
    TrackPoint a, b, c;
    ASSERT_EQ(quenor::reader::parseRmc(nmea(kRmc[0].sentence), a), RmcResult::Point);
    ASSERT_EQ(quenor::reader::parseRmc(nmea(kRmc[1].sentence), b), RmcResult::Point);
    ASSERT_EQ(quenor::reader::parseRmc(nmea(kRmc[2].sentence), c), RmcResult::Point);
    // Two groups of points, the first with two points and the second with one, so the schema sees
    // both a longer and a single-point group.
    const std::string gpx = quenor::reader::gpxDocument({{a, c}, {b}});
    // 43.2 knots are 22.224 m/s.
    EXPECT_NE(gpx.find("<gpxtpx:speed>22.224</gpxtpx:speed>"), std::string::npos);
    // South and west must come out as negative numbers, with seven decimals.
    EXPECT_NE(gpx.find("lat=\"-33.8500000\" lon=\"-70.6750000\""), std::string::npos);
    const std::string file = writeTemp("trackexport_test.gpx", gpx);
    // The schema path is a macro joined to the text around it, so it has to be a string literal.
    // With --nonet xmllint fetches nothing from the network, and the outcome rests on local files
    // alone.
    const std::string command =
        "xmllint --noout --nonet --schema '" DASHCAM_GPX_SCHEMA "' '" + file + "' 2>/dev/null";
    // A plain EXPECT, so that the file is still removed below when the schema refuses it; the
    // document is printed then, as xmllint's own messages are dropped.
    EXPECT_EQ(std::system(command.c_str()), 0) << gpx;
    std::remove(file.c_str());

    // An export without a single point must still be a valid document.
    const std::string empty = writeTemp("trackexport_empty.gpx", quenor::reader::gpxDocument({}));
    EXPECT_EQ(
        std::system(("xmllint --noout --nonet --schema '" DASHCAM_GPX_SCHEMA "' '" + empty + "' 2>/dev/null")
                        .c_str()),
        0);
    std::remove(empty.c_str());
}

// GPX 1.0 keeps speed and course in each point's own elements, where older
// and simpler readers find them: the schema accepts it and gpsbabel reads
// the speeds back.
TEST(TrackExport, Gpx10ForCommonReaders) {
    TrackPoint a, b, c;
    ASSERT_EQ(quenor::reader::parseRmc(nmea(kRmc[0].sentence), a), RmcResult::Point);
    ASSERT_EQ(quenor::reader::parseRmc(nmea(kRmc[1].sentence), b), RmcResult::Point);
    ASSERT_EQ(quenor::reader::parseRmc(nmea(kRmc[2].sentence), c), RmcResult::Point);
    // Same points and grouping as in the 1.1 test. The search for course and speed below runs
    // across a line break and eight spaces, so it pins the order of the two elements and also the
    // writer's indentation.
    const std::string gpx = quenor::reader::gpx10Document({{a, c}, {b}});
    EXPECT_NE(gpx.find("version=\"1.0\""), std::string::npos);
    // 43.2 knots are 22.224 m/s; a course of 360 is north, 0.
    EXPECT_NE(gpx.find("<course>87.50</course>\n        <speed>22.224</speed>"), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("<course>0.00</course>"), std::string::npos) << gpx;
    const std::string file = writeTemp("trackexport_test10.gpx", gpx);
    EXPECT_EQ(
        std::system(("xmllint --noout --nonet --schema '" DASHCAM_GPX10_SCHEMA "' '" + file + "'").c_str()),
        0)
        << gpx;
    // On Linux system() returns the wait status, with the exit code in the second byte: 768 is 3 *
    // 256, and 3 is xmllint's code for a document that fails validation. Asking only for a nonzero
    // value would also pass if xmllint were not installed.
    EXPECT_EQ(
        std::system(
            ("xmllint --noout --nonet --schema '" DASHCAM_GPX_SCHEMA "' '" + file + "' 2>/dev/null").c_str()),
        768)
        << "a GPX 1.1 reader must not take it for its own";

    const std::string csv = file + ".csv";
    // The -t option makes gpsbabel read the tracks. The checks below need its output, so a failure
    // here ends the test.
    ASSERT_EQ(std::system(("gpsbabel -t -i gpx -f '" + file + "' -o unicsv -F '" + csv + "'").c_str()), 0);
    std::ifstream in(csv);
    std::string header, line;
    std::getline(in, header);
    std::vector<std::string> rows;
    while (std::getline(in, line))
        rows.push_back(line);
    EXPECT_NE(header.find("Speed"), std::string::npos) << header;
    EXPECT_NE(header.find("Course"), std::string::npos) << header;
    // One row for each of a, c and b. It has to be an ASSERT, as rows[0] is read next.
    ASSERT_EQ(rows.size(), 3u);
    // The first row is point a. Leaving off the last digit of 22.224 lets the match hold whether
    // two or three decimals are printed.
    EXPECT_NE(rows[0].find("22.22"), std::string::npos) << header << "\n" << rows[0];
    EXPECT_NE(rows[0].find("87.5"), std::string::npos) << header << "\n" << rows[0];
    std::remove(csv.c_str());
    std::remove(file.c_str());
}

TEST(TrackExport, MotionRecords) {
    // '$' 'M', ranges, raw values, 26-12-21 03:04:05.
    const std::vector<uint8_t> good = {'$', 'M', 3, 4, 5, 120, 130, 140, 26, 12, 21, 3, 4, 5, 0, 0};
    // The rejected records further down are parsed into this same row; only the parser's answer is
    // looked at there.
    MotionRow row;
    ASSERT_TRUE(quenor::reader::parseMotionRecord(good, row));
    // Ranges and values are counts of 1/64 g: 3 / 64 = 0.046875 and 120 / 64 = 1.875. The values
    // are signed bytes, so 130 is -126 and gives -1.96875, and 140 is -116 and gives -1.8125.
    EXPECT_EQ(quenor::reader::csvRow("REC_1.avi", 1.5, row),
              "REC_1.avi,1.500,2026-12-21 03:04:05,0.046875,0.0625,0.078125,1.875,-1.96875,-1.8125\n");
    // A comma in the file name would shift the columns, so the name must be quoted. Ten characters
    // cover the name, its two quotes and the separator.
    EXPECT_EQ(quenor::reader::csvRow("a,b.avi", 0, row).substr(0, 10), "\"a,b.avi\",");

    // Each record has one thing wrong with it: a date or an hour that does not exist, 15 bytes in
    // place of 16, or a second byte other than 'M'.
    struct Bad {
        const char* name;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"month 13", {'$', 'M', 0, 0, 0, 0, 0, 0, 26, 13, 1, 0, 0, 0, 0, 0}},
        {"30 February", {'$', 'M', 0, 0, 0, 0, 0, 0, 26, 2, 30, 0, 0, 0, 0, 0}},
        {"hour 24", {'$', 'M', 0, 0, 0, 0, 0, 0, 26, 1, 1, 24, 0, 0, 0, 0}},
        {"short", {'$', 'M', 0, 0, 0, 0, 0, 0, 26, 1, 1, 0, 0, 0, 0}},
        {"header record", {'$', 'I', 0, 0, 0, 0, 0, 0, 26, 1, 1, 0, 0, 0, 0, 0}},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE(quenor::reader::parseMotionRecord(b.bytes, row));
    }
}

// What the viewer reads of a recording's data records: a GPS point in km/h
// (43.2 knots, where a mile's factor or m/s would give another value) at its
// place in the file, and a G-sensor sample in g, its axes told apart.
TEST(TrackExport, DataTrackOfARecording) {
    const std::string file = qtest::onDisk(qtest::newCard()) + "/REC_track.avi";
    quenor::detail::FileLayout l;
    l.frontWidth = 160;
    l.frontHeight = 96;
    l.frontFps = 15;
    std::string error;
    int err = 0;
    auto f = quenor::detail::AviFile::create(file, l, error, err);
    ASSERT_TRUE(f) << error;
    constexpr int64_t kSec = 1000000000LL;
    const int64_t start = 5 * kSec;
    // File times count from here, so picture i lies i / 15 seconds into the file although its
    // capture time starts at 5 s.
    f->setStart(start);
    const std::string rmc = nmea(kRmc[0].sentence);
    const std::vector<uint8_t> motion = {'$', 'M', 3, 4, 5, 120, 130, 140, 26, 12, 21, 3, 4, 5, 0, 0};
    for (int i = 0; i < 30; ++i) {
        // The loop needs at least 30 encoded pictures from the helper.
        const auto& au = qtest::pictureUnits()[size_t(i)];
        const int64_t t = start + i * kSec / 15;
        ASSERT_TRUE(f->writeVideo(quenor::detail::StreamKind::Front, au.data(), au.size(), qtest::isIdr(au), t));
        // Picture 6 is at 6 / 15 = 0.4 s, and picture 12 below at 12 / 15 = 0.8 s; these are the
        // places expected after reading back.
        if (i == 6) {
            ASSERT_TRUE(f->writeData(reinterpret_cast<const uint8_t*>(rmc.data()), rmc.size(), t));
        }
        if (i == 12) {
            ASSERT_TRUE(f->writeData(motion.data(), motion.size(), t));
        }
    }
    // The writer has to be gone before the file is read back.
    f.reset();

    const quenor::files::DataTrack track = quenor::files::readDataTrack(file);
    ASSERT_EQ(track.error, "");
    EXPECT_EQ(track.unreadable, 0);
    ASSERT_EQ(track.gps.size(), 1u);
    // 43.2 * 1.852 = 80.0064.
    EXPECT_NEAR(track.gps[0].speedKmh, 80.0064, 1e-9);
    // The tolerance is well below the 0.067 s between pictures, so a record placed one picture off
    // fails.
    EXPECT_NEAR(track.gps[0].fileSecs, 0.4, 0.01);
    EXPECT_DOUBLE_EQ(track.gps[0].utcSecs, kT0);
    EXPECT_NEAR(track.gps[0].lat, 37.552057, 1e-6);
    EXPECT_NEAR(track.gps[0].lon, 126.976130, 1e-6);
    ASSERT_EQ(track.gsensor.size(), 1u);
    const quenor::files::GSample& g = track.gsensor[0];
    EXPECT_NEAR(g.fileSecs, 0.8, 0.01);
    // Signed bytes at 64 counts a g; the largest of the three ranges.
    EXPECT_DOUBLE_EQ(g.x, 1.875);
    EXPECT_DOUBLE_EQ(g.y, -1.96875);
    EXPECT_DOUBLE_EQ(g.z, -1.8125);
    // The record's ranges are 3, 4 and 5 counts, and 5 / 64 is the largest.
    EXPECT_DOUBLE_EQ(g.range, 0.078125);
}
