// Lists what a recording holds: its streams with frame counts and keyframes,
// and its data-stream records. With --gps only the GPS sentences are printed
// (one a line, ready for a track converter); with --gsensor only the 16-byte
// G-sensor records, in hexadecimal with their time.
#include <cstdio>
#include <cstring>
#include <string>

#include "avireader.h"

namespace {

void usage()
{
    std::fprintf(stderr, "usage: quenor-read [--gps | --gsensor | --records] FILE...\n");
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
    enum { All, Gps, GSensor, Records } mode = All;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (!std::strcmp(argv[first], "--gps"))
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
                if (r.bytes.size() > 1 && r.bytes[0] == '$' && r.bytes[1] == 'G') {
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
                                "first %s, %.2f s\n",
                                s.index, s.codec.c_str(), s.width, s.height, s.fps, (long long)s.packets,
                                (long long)s.keyframes, s.firstIsKeyframe ? "keyframe" : "NOT keyframe",
                                s.durationSecs);
                else if (s.type == "audio")
                    std::printf("  stream %d audio %s %d Hz %d ch: %lld samples, %.2f s\n", s.index,
                                s.codec.c_str(), s.sampleRate, s.channels, (long long)s.samples,
                                s.durationSecs);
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
