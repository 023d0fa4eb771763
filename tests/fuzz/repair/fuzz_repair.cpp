// The start-up repair on any file a card may hold under one of our names:
// it is either repaired into a file that reads back, or left byte for byte;
// nothing it meets overflows, loops or grows without bound. An input whose
// first byte has its two high bits set builds a shape that random bytes
// rarely reach: lists nested up to 200,000 deep ('rec ' or 'strl') at a
// place the next bytes give, in the file that follows them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "avireader.h"
#include "repair.h"

namespace {

std::string g_dir, g_path;

using Bytes = std::vector<uint8_t>;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Lists nested `depth` deep, each holding only the next, inserted at `at`;
// the lists around that place grow with them when `grow` says so.
Bytes withNest(const uint8_t* data, size_t size, size_t at, int depth, const char* type, bool grow) {
    Bytes b(data, data + size);
    Bytes n(size_t(depth) * 12);
    for (int i = 0; i < depth; ++i) {
        uint8_t* p = n.data() + size_t(i) * 12;
        std::memcpy(p, "LIST", 4);
        put32(p + 4, uint32_t(4 + 12 * (depth - 1 - i)));
        std::memcpy(p + 8, type, 4);
    }
    at = std::min(at & ~size_t(1), b.size());
    if (grow)
        for (size_t i = 0; i + 12 <= at; ++i)
            if (std::memcmp(b.data() + i, "LIST", 4) == 0 && i + 8 + le32(b.data() + i + 4) >= at)
                put32(b.data() + i + 4, le32(b.data() + i + 4) + uint32_t(n.size()));
    b.insert(b.begin() + long(at), n.begin(), n.end());
    return b;
}

Bytes readAll(const std::string& path) {
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return b;
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/fuzz_repair.XXXXXX";
    if (!mkdtemp(name))
        std::abort();
    g_dir = name;
    std::filesystem::create_directories(g_dir + "/DRIVING");
    g_path = g_dir + "/DRIVING/REC_20240101_000000_1.avi";
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20))
        return 0;
    Bytes input;
    const uint8_t mode = data[0];
    if ((mode & 0xc0) == 0xc0 && size >= 7) {
        // A nest: its depth up to 200,000, its place, its type and whether
        // the lists around it say they hold it.
        const int depth = 1 + int((uint32_t(data[1]) << 8 | data[2]) * 3);
        const size_t at = le32(data + 3);
        input = withNest(data + 7, size - 7, at % (size - 6), depth, (mode & 1) ? "rec " : "strl", mode & 2);
    } else {
        input.assign(data, data + size);
    }
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f || std::fwrite(input.data(), 1, input.size(), f) != input.size() || std::fclose(f) != 0)
        std::abort();
    std::string error;
    quenor::detail::RepairStats stats;
    if (quenor::detail::repairFile(g_path, error, &stats)) {
        if (quenor::detail::isUnfinished(g_path) || stats.chunks < 0 || stats.droppedBytes < 0)
            std::abort();
        const quenor::reader::Recording rec = quenor::reader::read(g_path);
        for (const auto& s : rec.streams)
            if (s.keyframes > s.packets)
                std::abort();
    } else if (readAll(g_path) != input) {
        std::abort(); // a file the repair does not take stays as it was
    }
    if (std::filesystem::exists(g_path + quenor::detail::kRepairSuffix))
        std::abort();
    return 0;
}
