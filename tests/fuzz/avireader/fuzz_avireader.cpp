// quenor-read's reader on any file: the streams, the keyframe search in the
// video packets and the data-stream records (G-sensor rows for the table)
// of a damaged or foreign recording are read without fault.
#include "avireader.h"
#include "trackexport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string g_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/fuzz_avireader.XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        std::abort();
    close(fd);
    g_path = name;
    std::atexit([] { unlink(g_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20)
        return 0;
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        std::abort();
    const quenor::reader::Recording rec = quenor::reader::read(g_path);
    for (const auto& s : rec.streams)
        if (s.keyframes > s.packets || s.packets < 0 || s.bytes < 0)
            std::abort();
    for (const auto& record : rec.records) {
        quenor::reader::MotionRow row;
        if (quenor::reader::parseMotionRecord(record.bytes, row))
            quenor::reader::csvRow(g_path, record.timeSecs, row);
    }
    return 0;
}
