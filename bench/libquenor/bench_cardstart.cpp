// Start-up on a card that holds many files: the time from the start call to
// the first file of the recording, on an empty card and on a card with
// 20,000 files in its recording folders (finished recordings, and some a
// power cut left that the repair cannot read), each looked through anew
// (as at a start, or a card put back). Prints the median of a few rounds of
// each and their ratio.
//
//   quenor_bench_cardstart [files] [rounds]   (default 20000, 5)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <quenor/quenor.h>

#include "leftovers.h"

namespace fs = std::filesystem;

namespace {

struct FirstFile : quenor::MediaObserver {
    std::mutex mutex;
    std::condition_variable cv;
    bool started = false;
    std::string card;
    int n = 0;
    void onStarted(void*, const std::string&) override {
        std::lock_guard<std::mutex> lock(mutex);
        started = true;
        cv.notify_all();
    }
    void queryNewFilePath(void*, quenor::recording_mode_t, bool, bool, std::string& path) override {
        char name[64];
        std::snprintf(name, sizeof name, "/DRIVING/REC_20250101_%06d_1.avi", ++n);
        path = card + name;
    }
};

// `files` files in DRIVING and PARKING: one in twenty one that a power cut
// left and nothing can read, the rest finished recordings (a few kilobytes
// here: only their number counts).
void layCard(const std::string& disk, int files) {
    fs::create_directories(disk + "/DRIVING");
    fs::create_directories(disk + "/PARKING");
    fs::create_directories(disk + "/EVENT");
    std::string finished = "RIFF";
    finished += std::string("\x10\x00\x00\x00", 4) + "AVI " + std::string(4096, 'r');
    std::string left = "RIFF";
    left += std::string("\xff\xff\xff\xff", 4) + "AVI " + std::string(500, 'j');
    for (int i = 0; i < files; ++i) {
        char name[80];
        std::snprintf(name, sizeof name, "/%s/%s_20240101_%06d_1.avi", i % 4 ? "DRIVING" : "PARKING",
                      i % 4 ? "REC" : "MDI", i);
        std::ofstream(disk + name, std::ios::binary) << (i % 20 == 0 ? left : finished);
    }
}

double secondsToFirstFile(const quenor::ObjectHandle& rec, const std::string& card) {
    auto obs = std::make_shared<FirstFile>();
    obs->card = card;
    quenor::recorderCardInserted(rec);
    const auto t0 = std::chrono::steady_clock::now();
    if (quenor::startRecording(rec, obs, nullptr, false, nullptr, 0) != 0)
        return -1;
    std::unique_lock<std::mutex> lock(obs->mutex);
    if (!obs->cv.wait_for(lock, std::chrono::seconds(60), [&] { return obs->started; }))
        return -1;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    lock.unlock();
    quenor::detail::waitForRepairs(120000);
    quenor::stopRecording(rec);
    for (int i = 0; i < 200 && quenor::isRecorderRecording(rec); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return secs;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::string tmpl = (fs::temp_directory_path() / "quenor-bench-cardstart-XXXXXX").string();
    const std::string root = mkdtemp(tmpl.data());
    setenv("DASHCAM_ROOT", root.c_str(), 1);
    fs::create_directories(root + "/system/app/Ma");
    // The board's cameras: what the first file waits for on an empty card.
    std::ofstream(root + "/system/app/Ma/quenor.conf") << "file-duration-secs = 60\n";
    quenor::configCameras({{"front-capture-resolution", "1080p"},
                           {"front-fps", "30"},
                           {"rear-capture-resolution", "720p"},
                           {"rear-fps", "30"}});
    const std::string empty = "/mnt/empty", full = "/mnt/full";
    layCard(root + empty, 0);
    layCard(root + full, files);
    std::printf("%d files laid\n", files);

    std::vector<double> onEmpty, onFull;
    for (int i = 0; i < rounds; ++i) {
        // Both cards in each round, the first of the pair alternating.
        for (int k = 0; k < 2; ++k) {
            const bool fullFirst = (i + k) % 2 == 0;
            auto rec = quenor::createRecorder(fullFirst ? full : empty, {});
            quenor::enableRearCameraRecording(rec, true);
            quenor::enableSoundRecording(rec, true);
            const double s = secondsToFirstFile(rec, fullFirst ? full : empty);
            quenor::destroyRecorder(rec);
            if (s < 0) {
                std::fprintf(stderr, "no first file\n");
                return 1;
            }
            (fullFirst ? onFull : onEmpty).push_back(s);
        }
    }
    const double e = median(onEmpty), f = median(onFull);
    std::printf("first file: empty card %.3f s, %d files %.3f s (median of %d), ratio %.2f\n", e, files, f, rounds,
                e > 0 ? f / e : 0);
    fs::remove_all(root);
    return 0;
}
