// Lists what a recording holds: its streams with frame counts and keyframes,
// and its data-stream records; or takes the GPS track or the G-sensor trace
// out of one recording or several, as GPX or CSV for other tools.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "avireader.h"
#include "recordingexport.h"

namespace {

// Printed on standard output when --help asks for it and on standard error after a wrong command
// line, so a redirected export does not get the help text mixed in.
const char kHelp[] =
    "usage: quenor-read [--gps | --gsensor | --records | --gpx | --csv] FILE...\n"
    "\n"
    "Reads dash camera recordings (AVI) and prints to standard output:\n"
    "  (no option)  the streams (frames, keyframes, durations, starts) and every data record, as text\n"
    "  --records    only the data records, as text: time in the file and the record\n"
    "  --gps        the GPS sentences, one NMEA 0183 line each\n"
    "  --gsensor    the 16-byte G-sensor records in hexadecimal, with their time in the file\n"
    "  --gpx        the GPS track as a GPX 1.1 document (UTF-8 XML): one track, one segment\n"
    "               per recording, points with UTC time, position, speed (m/s) and course\n"
    "               in the TrackPointExtension v2 namespace; recordings in time order\n"
    "  --csv        the G-sensor trace as CSV (comma-separated, header line first): file,\n"
    "               offset in the file (s), board time, the three ranges and raw values;\n"
    "               recordings in time order\n"
    "  --help       this text\n"
    "Records that cannot be read are skipped and counted on standard error.\n";

void usage() {
    std::fprintf(stderr, "%s", kHelp);
}

// Builds the whole document in memory before any of it is printed. A file that cannot be read
// gives its error line and exit status 1, while the other files are still exported; skipped
// records and records without a fix are reported but leave the status at 0.
int exportFiles(const std::vector<std::string>& files, bool gpx) {
    using namespace quenor::reader;
    ExportStats stats;
    const std::string out = gpx ? gpxOfFiles(files, stats) : csvOfFiles(files, stats);
    for (const std::string& e : stats.errors)
        std::fprintf(stderr, "%s\n", e.c_str());
    // The text goes out as it is, not as a printf format: CSV rows carry file names, and a percent
    // sign in one would be taken for a conversion.
    std::fputs(out.c_str(), stdout);
    if (stats.skipped)
        std::fprintf(stderr, "quenor-read: %ld %s records could not be read and were skipped\n",
                     stats.skipped, gpx ? "GPS" : "G-sensor");
    if (stats.noFix)
        std::fprintf(stderr, "quenor-read: %ld GPS records without a fix were left out\n", stats.noFix);
    return stats.errors.empty() ? 0 : 1;
}

// Decides between text and hexadecimal in the listing. Spaces to tildes (0x20 to 0x7e) and line
// ends count as text, so a single tab or zero byte turns the record to hexadecimal. An empty
// record counts as text and gives a line with only its time.
bool printable(const std::vector<uint8_t>& b) {
    for (uint8_t c : b)
        if ((c < 0x20 || c > 0x7e) && c != '\r' && c != '\n')
            return false;
    return true;
}

std::string hex(const std::vector<uint8_t>& b) {
    std::string s;
    // Two digits and the terminating zero take three of the four bytes.
    char buf[4];
    for (uint8_t c : b) {
        // The leading zero keeps two digits for each byte: 0x0a gives "0a", and a 16-byte record
        // gives 32 digits.
        std::snprintf(buf, sizeof buf, "%02x", c);
        s += buf;
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    // When several mode options are given the last one wins: "--gps --csv" ends as Csv.
    enum { All, Gps, GSensor, Records, Gpx, Csv } mode = All;
    int first = 1;
    // Options count only before the first file name; a "--gps" after it is opened as a file. A
    // file whose own name starts with a dash has to be given with a path, such as "./-a.avi".
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (!std::strcmp(argv[first], "--help") || !std::strcmp(argv[first], "-h")) {
            std::printf("%s", kHelp);
            return 0;
        }
        if (!std::strcmp(argv[first], "--gpx"))
            mode = Gpx;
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
    // Exit status 2 stands for a wrong command line, 1 for a file that could not be read.
    if (first >= argc) {
        usage();
        return 2;
    }
    // The exports need all files at once, because the recordings are put in time order; the other
    // modes print file by file in the order given.
    if (mode == Gpx || mode == Csv) {
        const std::vector<std::string> files(argv + first, argv + argc);
        return exportFiles(files, mode == Gpx);
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        quenor::reader::Recording rec = quenor::reader::read(argv[i]);
        if (!rec.ok()) {
            std::fprintf(stderr, "%s\n", rec.error.c_str());
            // The remaining files are still listed; the status remembers the failure until the
            // end.
            status = 1;
            continue;
        }
        if (mode == Gps) {
            // Takes each record that starts with "$G", whatever sentence follows. The size test
            // comes first so that the second byte exists before it is looked at.
            for (const auto& r : rec.records)
                if (r.bytes.size() > 1 && r.bytes[0] == '$' && r.bytes[1] == 'G') {
                    std::string line = r.text();
                    // A record may bring its own line end; removing it leaves exactly the one that
                    // printf adds.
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
        // Only the full listing and --records come this far: the other modes have returned or gone
        // on to the next file.
        for (const auto& r : rec.records) {
            if (printable(r.bytes)) {
                std::string line = r.text();
                while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                    line.pop_back();
                std::printf("  %8.2f  %s\n", r.timeSecs, line.c_str());
            } else {
                // Binary records show their length before the digits: a 16-byte record starting
                // with "$M" prints as "[16] 244d" and 28 more digits.
                std::printf("  %8.2f  [%zu] %s\n", r.timeSecs, r.bytes.size(), hex(r.bytes).c_str());
            }
        }
    }
    return status;
}
