// Lists what a recording holds: its streams with frame counts and keyframes,
// and its data-stream records; or takes the GPS track or the G-sensor trace
// out of one recording or several, as GPX or CSV for other tools.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "avireader.h"
#include "nmea.h"
#include "trackexport.h"

namespace {

const char kHelp[] =
    "usage: quenor-read [--gps | --gsensor | --records | --gpx | --gpx10 | --csv] FILE...\n"
    "\n"
    "Reads dash camera recordings (AVI) and prints to standard output:\n"
    "  (no option)  the streams (frames, keyframes, durations, starts) and every data record, as text\n"
    "  --records    only the data records, as text: time in the file and the record\n"
    "  --gps        the GPS sentences, one NMEA 0183 line each\n"
    "  --gsensor    the 16-byte G-sensor records in hexadecimal, with their time in the file\n"
    "  --gpx        the GPS track as a GPX 1.1 document (UTF-8 XML): one track, one segment\n"
    "               per recording, points with UTC time, position, speed (m/s) and course\n"
    "               in the TrackPointExtension v2 namespace; recordings in time order\n"
    "  --gpx10      the same track as a GPX 1.0 document, speed (m/s) and course in each\n"
    "               point's own <speed> and <course>\n"
    "  --csv        the G-sensor trace as CSV (comma-separated, header line first): file,\n"
    "               offset in the file (s), board time, the three ranges and raw values;\n"
    "               recordings in time order\n"
    "  --help       this text\n"
    "GPS sentences of every satellite system's talker are read; a sentence whose checksum is\n"
    "missing or wrong is dropped. Records that cannot be read are skipped and counted on\n"
    "standard error.\n";

void usage()
{
    std::fprintf(stderr, "%s", kHelp);
}

// Several recordings are exported in the order of their first timed record;
// recordings without one keep their order after the others.
template <class Key>
void sortByTime(std::vector<std::pair<Key, size_t>>& order)
{
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

int exportGpx(const std::vector<std::string>& files, bool gpx10)
{
    using namespace quenor::reader;
    int status = 0;
    long skipped = 0, noFix = 0, unchecked = 0;
    std::vector<std::vector<TrackPoint>> segments;
    std::vector<std::pair<double, size_t>> order;
    for (const std::string& file : files) {
        Recording rec = read(file);
        if (!rec.ok()) {
            std::fprintf(stderr, "%s\n", rec.error.c_str());
            status = 1;
            continue;
        }
        std::vector<TrackPoint> points;
        for (const auto& r : rec.records) {
            const std::string text = r.text();
            if (!quenor::nmea::isRmc(text))
                continue;
            TrackPoint p;
            switch (parseRmc(text, p)) {
            case RmcResult::Point: points.push_back(p); break;
            case RmcResult::NoFix: ++noFix; break;
            case RmcResult::Bad: ++skipped; break;
            case RmcResult::Unchecked: ++unchecked; break;
            }
        }
        if (points.empty())
            continue;
        std::stable_sort(points.begin(), points.end(),
                         [](const TrackPoint& a, const TrackPoint& b) { return a.utcSecs < b.utcSecs; });
        order.emplace_back(points.front().utcSecs, segments.size());
        segments.push_back(std::move(points));
    }
    sortByTime(order);
    std::vector<std::vector<TrackPoint>> sorted;
    for (const auto& o : order)
        sorted.push_back(std::move(segments[o.second]));
    std::fputs((gpx10 ? gpx10Document(sorted) : gpxDocument(sorted)).c_str(), stdout);
    if (unchecked)
        std::fprintf(stderr, "quenor-read: %ld GPS records with a missing or wrong checksum were dropped\n",
                     unchecked);
    if (skipped)
        std::fprintf(stderr, "quenor-read: %ld GPS records could not be read and were skipped\n", skipped);
    if (noFix)
        std::fprintf(stderr, "quenor-read: %ld GPS records without a fix were left out\n", noFix);
    return status;
}

int exportCsv(const std::vector<std::string>& files)
{
    using namespace quenor::reader;
    int status = 0;
    long skipped = 0;
    std::vector<std::string> bodies;
    std::vector<std::pair<std::string, size_t>> order;
    for (const std::string& file : files) {
        Recording rec = read(file);
        if (!rec.ok()) {
            std::fprintf(stderr, "%s\n", rec.error.c_str());
            status = 1;
            continue;
        }
        std::string body;
        std::string firstTime;
        for (const auto& r : rec.records) {
            if (r.bytes.size() < 2 || r.bytes[0] != '$' || r.bytes[1] != 'M')
                continue;
            MotionRow row;
            if (!parseMotionRecord(r.bytes, row)) {
                ++skipped;
                continue;
            }
            if (firstTime.empty())
                firstTime = boardTime(row);
            body += csvRow(file, r.timeSecs, row);
        }
        // "~" sorts after every date: recordings without a record go last.
        order.emplace_back(firstTime.empty() ? std::string("~") : firstTime, bodies.size());
        bodies.push_back(std::move(body));
    }
    sortByTime(order);
    std::fputs(csvHeader().c_str(), stdout);
    for (const auto& o : order)
        std::fputs(bodies[o.second].c_str(), stdout);
    if (skipped)
        std::fprintf(stderr, "quenor-read: %ld G-sensor records could not be read and were skipped\n", skipped);
    return status;
}

bool printable(const std::vector<uint8_t>& b)
{
    for (uint8_t c : b)
        if ((c < 0x20 || c > 0x7e) && c != '\r' && c != '\n')
            return false;
    return true;
}

std::string hex(const std::vector<uint8_t>& b)
{
    std::string s;
    char buf[4];
    for (uint8_t c : b) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        s += buf;
    }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    enum { All, Gps, GSensor, Records, Gpx, Gpx10, Csv } mode = All;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (!std::strcmp(argv[first], "--help") || !std::strcmp(argv[first], "-h")) {
            std::printf("%s", kHelp);
            return 0;
        }
        if (!std::strcmp(argv[first], "--gpx"))
            mode = Gpx;
        else if (!std::strcmp(argv[first], "--gpx10"))
            mode = Gpx10;
        else if (!std::strcmp(argv[first], "--csv"))
            mode = Csv;
        else if (!std::strcmp(argv[first], "--gps"))
            mode = Gps;
        else if (!std::strcmp(argv[first], "--gsensor"))
            mode = GSensor;
        else if (!std::strcmp(argv[first], "--records"))
            mode = Records;
        else {
            usage();
            return 2;
        }
    }
    if (first >= argc) {
        usage();
        return 2;
    }
    if (mode == Gpx || mode == Gpx10 || mode == Csv) {
        const std::vector<std::string> files(argv + first, argv + argc);
        return mode == Csv ? exportCsv(files) : exportGpx(files, mode == Gpx10);
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        quenor::reader::Recording rec = quenor::reader::read(argv[i]);
        if (!rec.ok()) {
            std::fprintf(stderr, "%s\n", rec.error.c_str());
            status = 1;
            continue;
        }
        if (mode == Gps) {
            for (const auto& r : rec.records)
                if (quenor::nmea::isSentence(r.text())) {
                    std::string line = r.text();
                    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                        line.pop_back();
                    std::printf("%s\n", line.c_str());
                }
            continue;
        }
        if (mode == GSensor) {
            for (const auto& r : rec.records)
                if (r.bytes.size() == 16)
                    std::printf("%.2f %s\n", r.timeSecs, hex(r.bytes).c_str());
            continue;
        }
        std::printf("%s\n", argv[i]);
        if (mode == All) {
            for (const auto& s : rec.streams) {
                if (s.type == "video")
                    std::printf("  stream %d video %s %dx%d %.3g fps: %lld frames, %lld keyframes, "
                                "first %s, %.2f s from %.2f s\n",
                                s.index, s.codec.c_str(), s.width, s.height, s.fps, (long long)s.packets,
                                (long long)s.keyframes, s.firstIsKeyframe ? "keyframe" : "NOT keyframe",
                                s.durationSecs, s.startSecs);
                else if (s.type == "audio")
                    std::printf("  stream %d audio %s %d Hz %d ch: %lld samples, %.2f s from %.2f s\n",
                                s.index, s.codec.c_str(), s.sampleRate, s.channels, (long long)s.samples,
                                s.durationSecs, s.startSecs);
                else
                    std::printf("  stream %d data: %lld records\n", s.index, (long long)s.packets);
            }
        }
        for (const auto& r : rec.records) {
            if (printable(r.bytes)) {
                std::string line = r.text();
                while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                    line.pop_back();
                std::printf("  %8.2f  %s\n", r.timeSecs, line.c_str());
            } else {
                std::printf("  %8.2f  [%zu] %s\n", r.timeSecs, r.bytes.size(), hex(r.bytes).c_str());
            }
        }
    }
    return status;
}
