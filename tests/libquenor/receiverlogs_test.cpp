// Real receivers' logs recorded as the live reader hands the sentences over,
// then read back by quenor-read as a user runs it: one GPX point per valid
// fix, with the fix's time, position, speed and course, and none for a void
// sentence, in GPX 1.1 and 1.0 alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support.h"

using namespace qtest;

namespace {

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, sep))
        out.push_back(part);
    if (!s.empty() && s.back() == sep)
        out.emplace_back();
    return out;
}

// The RMC lines of the logs as the receivers sent them, line ends included.
std::vector<std::string> rmcLines()
{
    std::vector<std::string> lines;
    for (const char* name : {"GPSmap-76S.log", "bu353-glonass.log", "ch-4711.log", "haicom-305N.log", "rx210.log",
                             "sirfstarv-nmea.log", "telit-he910.log"}) {
        std::ifstream in(std::string(DASHCAM_NMEA_LOGS "/") + name);
        EXPECT_TRUE(in) << name;
        std::string line;
        while (std::getline(in, line))
            if (line.size() > 7 && line[0] == '$' && line.compare(3, 4, "RMC,") == 0)
                lines.push_back(line + "\n");
    }
    return lines;
}

double degrees(const std::string& value, const std::string& hemisphere)
{
    const double raw = std::stod(value);
    const double d = std::floor(raw / 100) + std::fmod(raw, 100) / 60;
    return hemisphere == "S" || hemisphere == "W" ? -d : d;
}

// "time lat lon speed course" of a valid fix as the log has it.
std::string expectedPoint(const std::string& line)
{
    const std::vector<std::string> f = split(line.substr(0, line.find('*')), ',');
    const std::string& t = f[1];
    const std::string& d = f[9];
    std::string time = "20" + d.substr(4, 2) + "-" + d.substr(2, 2) + "-" + d.substr(0, 2) + "T" + t.substr(0, 2) +
                       ":" + t.substr(2, 2) + ":" + t.substr(4, 2);
    const int millis = t.size() > 7 ? int(std::lround(std::stod("0" + t.substr(6)) * 1000)) : 0;
    char buf[160];
    if (millis > 0) {
        std::snprintf(buf, sizeof buf, ".%03d", millis);
        time += buf;
    }
    std::snprintf(buf, sizeof buf, " %.7f %.7f %.3f %s", degrees(f[3], f[4]), degrees(f[5], f[6]),
                  std::stod(f[7].empty() ? "0" : f[7]) * 1852.0 / 3600.0,
                  f[8].empty() ? "-" : std::to_string(std::lround(std::stod(f[8]) * 100) % 36000).c_str());
    return time + "Z" + buf;
}

// quenor-read's standard output for one recording, kept beside it.
std::string quenorRead(const std::string& args, const std::string& file)
{
    const std::string out = file + ".out";
    const std::string command = std::string(QUENOR_READ_BINARY) + " " + args + " '" + file + "' > '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text between `open` and `close` in `text`, or "-" when it has none.
std::string between(const std::string& text, const std::string& open, const std::string& close)
{
    const size_t from = text.find(open);
    if (from == std::string::npos)
        return "-";
    const size_t start = from + open.size();
    return text.substr(start, text.find(close, start) - start);
}

// "time lat lon speed course" of each GPX 1.0 point, the course in
// hundredths of a degree.
std::vector<std::string> gpx10Points(const std::string& gpx)
{
    std::vector<std::string> points;
    for (size_t at = gpx.find("<trkpt "); at != std::string::npos; at = gpx.find("<trkpt ", at + 1)) {
        const std::string p = gpx.substr(at, gpx.find("</trkpt>", at) - at);
        const std::string course = between(p, "<course>", "</course>");
        points.push_back(between(p, "<time>", "</time>") + " " + between(p, "lat=\"", "\"") + " " +
                         between(p, "lon=\"", "\"") + " " + between(p, "<speed>", "</speed>") + " " +
                         (course == "-" ? course : std::to_string(std::lround(std::stod(course) * 100))));
    }
    return points;
}

} // namespace

TEST(ReceiverLogs, OnePointPerValidFixThroughQuenorRead)
{
    const std::vector<std::string> lines = rmcLines();
    std::vector<std::string> expected;
    for (const std::string& line : lines)
        if (split(line, ',')[2] == "A")
            expected.push_back(expectedPoint(line));
    ASSERT_GT(expected.size(), 300u);

    const std::string card = newCard();
    writeConfig(smallConfig(60, 15));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto rec = quenor::createRecorder(card, recorderParams());
    auto obs = std::make_shared<Observer>(card);
    const std::vector<uint8_t> h = header(false);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, h.data(), 18), 0);
    ASSERT_TRUE(obs->waitFor("started"));
    sleepSecs(0.5);
    for (const std::string& line : lines)
        ASSERT_EQ(quenor::addRecordingVideoStreamData(rec, line.data(), int(line.size()), 0), 0);
    sleepSecs(0.5);
    ASSERT_EQ(stopAndWait(rec, *obs), 0);
    ASSERT_EQ(obs->files().size(), 1u);
    const std::string file = onDisk(obs->files()[0]);

    // The file keeps every sentence as the receiver sent it.
    const std::string gps = quenorRead("--gps", file);
    std::string sent;
    for (const std::string& line : lines)
        sent += line.substr(0, line.find_last_not_of("\r\n") + 1) + "\n";
    EXPECT_EQ(gps, sent);

    std::vector<std::string> got = gpx10Points(quenorRead("--gpx10", file));
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);

    // GPX 1.1: the same points.
    const std::string gpx11 = quenorRead("--gpx", file);
    size_t points = 0;
    for (size_t at = gpx11.find("<trkpt "); at != std::string::npos; at = gpx11.find("<trkpt ", at + 1))
        ++points;
    EXPECT_EQ(points, expected.size());
}
