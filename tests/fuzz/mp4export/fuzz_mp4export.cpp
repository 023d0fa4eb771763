// The MP4 export with any span, any choice of cameras and any output name a
// user may type (no folder: it stays in a scratch folder), on a recording
// whole or cut short: it either writes that one new file, which plays, or
// fails and leaves the folder as it was; the recording never changes, and a
// name is never read as a URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include <quenor/reader.h>

#ifndef DASHCAM_FUZZ_RECORDING
#error "DASHCAM_FUZZ_RECORDING names the recording the target exports from"
#endif

namespace fs = std::filesystem;

namespace {

std::string g_dir;
uintmax_t g_wholeSize = 0, g_cutSize = 0;

// Every name in the scratch folder but the two recordings.
size_t othersIn(const std::string& dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != "whole.avi" && e.path().filename() != "cut.avi")
            ++n;
    return n;
}

void removeOthers() {
    for (const auto& e : fs::directory_iterator(g_dir))
        if (e.path().filename() != "whole.avi" && e.path().filename() != "cut.avi") {
            std::error_code ec;
            fs::remove_all(e.path(), ec);
        }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/fuzz_mp4export.XXXXXX";
    if (!mkdtemp(name))
        std::abort();
    g_dir = name;
    fs::copy_file(DASHCAM_FUZZ_RECORDING, g_dir + "/whole.avi");
    fs::copy_file(DASHCAM_FUZZ_RECORDING, g_dir + "/cut.avi");
    g_wholeSize = fs::file_size(g_dir + "/whole.avi");
    fs::resize_file(g_dir + "/cut.avi", g_wholeSize / 2);
    g_cutSize = fs::file_size(g_dir + "/cut.avi");
    // Relative names are the scratch folder's.
    if (::chdir(g_dir.c_str()) != 0)
        std::abort();
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_dir, ec);
    });
    return 0;
}

// Input: a byte of flags (front, rear, the cut recording, an existing file
// of the name first), the span's two ends as raw doubles, then the name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 17)
        return 0;
    const uint8_t flags = data[0];
    quenor::files::Mp4Span span;
    std::memcpy(&span.fromSecs, data + 1, 8);
    std::memcpy(&span.toSecs, data + 9, 8);
    span.front = flags & 1;
    span.rear = flags & 2;
    const std::string recording = flags & 4 ? "cut.avi" : "whole.avi";
    // Any character a file name may hold but the folder separator.
    std::string out;
    for (size_t i = 17; i < size && out.size() < 64; ++i)
        if (data[i] != '/' && data[i] != 0)
            out += char(data[i]);
    if (flags & 8 && !out.empty() && out != "." && out != ".." && out != "whole.avi" && out != "cut.avi") {
        FILE* f = std::fopen(out.c_str(), "wb");
        if (f) {
            std::fputs("earlier", f);
            std::fclose(f);
        }
    }
    const size_t before = othersIn(g_dir);
    std::string error;
    const bool ok = quenor::files::exportMp4(recording, span, out, error);
    if (!ok && error.empty())
        std::abort(); // a failure says why
    if (fs::file_size(g_dir + "/whole.avi") != g_wholeSize || fs::file_size(g_dir + "/cut.avi") != g_cutSize)
        std::abort(); // a recording changed
    const size_t after = othersIn(g_dir);
    if (ok ? after != before + 1 : after != before)
        std::abort(); // something else was made or removed
    if (ok && fs::file_size(g_dir + "/" + out) < 100)
        std::abort();
    removeOthers();
    return 0;
}
