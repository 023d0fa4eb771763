// Repair cost: writes one unfinished recording of the full set (front at
// 10 Mbit/s and rear at 4 Mbit/s, 30 fps each, 22050 Hz sound, a data record
// a second) as a writer killed mid-file leaves it, then times the repair that
// the next start runs. Prints seconds of repair per minute of recording, cold
// (page cache dropped for the file) and warm.
//
//   quenor_bench_repair [folder] [minutes]   (default: a folder under /tmp, 1)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "avifile.h"
#include "repair.h"

namespace fs = std::filesystem;
using namespace quenor::detail;

namespace {

// Writes `minutes` of recording in a child that exits without closing the file.
bool writeUnfinished(const std::string& path, double minutes) {
    pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        FileLayout l;
        l.frontWidth = 1920;
        l.frontHeight = 1080;
        l.rear = true;
        l.rearWidth = 1280;
        l.rearHeight = 720;
        l.sound = true;
        std::string error;
        int err = 0;
        auto f = AviFile::create(path, l, error, err);
        if (!f)
            _exit(2);
        const int frames = int(minutes * 60 * 30);
        std::vector<uint8_t> front(10 * 1024 * 1024 / 8 / 30), rear(4 * 1024 * 1024 / 8 / 30);
        std::vector<uint8_t> sound(22050 * 2 / 30), data(80, 'g');
        const uint8_t idr[] = {0, 0, 0, 1, 0x65};
        const uint8_t p[] = {0, 0, 0, 1, 0x41};
        for (int i = 0; i < frames; ++i) {
            const bool key = i % 15 == 0;
            std::copy(key ? idr : p, (key ? idr : p) + 5, front.begin());
            std::copy(key ? idr : p, (key ? idr : p) + 5, rear.begin());
            const int64_t t = int64_t(i) * 1000000000LL / 30;
            f->writeVideo(StreamKind::Front, front.data(), front.size(), key, t);
            f->writeVideo(StreamKind::Rear, rear.data(), rear.size(), key, t);
            f->writeSound(sound.data(), sound.size(), t);
            if (i % 30 == 0)
                f->writeData(data.data(), data.size(), int64_t(i) * 1000000000LL / 30);
            if (i % 30 == 29)
                f->sync();
        }
        f->sync();
        _exit(0); // the trailer is never written, as after a power cut
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void dropCache(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : "";
    const double minutes = argc > 2 ? std::atof(argv[2]) : 1.0;
    bool own = folder.empty();
    if (own) {
        std::string tmpl = (fs::temp_directory_path() / "quenor-bench-repair-XXXXXX").string();
        folder = mkdtemp(tmpl.data());
    }
    const std::string path = folder + "/REC_unfinished.avi";
    for (const char* pass : {"cold", "warm"}) {
        fs::remove(path);
        if (!writeUnfinished(path, minutes)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        if (std::string(pass) == "cold")
            dropCache(path);
        const auto size = fs::file_size(path);
        const auto t0 = std::chrono::steady_clock::now();
        std::string error;
        RepairStats stats;
        const bool ok = repairFile(path, error, &stats);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!ok) {
            std::fprintf(stderr, "repair failed: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s: %.1f MB, %lld chunks, %lld frames: repair %.3f s = %.3f s per minute of recording\n",
                    pass, double(size) / 1e6, (long long)stats.chunks, (long long)stats.videoFrames, secs,
                    secs / minutes);
    }
    if (own)
        fs::remove_all(folder);
    return 0;
}
