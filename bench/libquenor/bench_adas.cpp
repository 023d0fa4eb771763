// Driver-assistance cost: milliseconds of one core per analysed picture over
// the lane video (median, mean and worst, after a first round that warms the
// caches), the share of one core that takes at 16 pictures a second, and the
// recorder's lost frames in a recording with the detector looking at the
// road beside the same recording with driver assistance off.
//
//   quenor_bench_adas [VIDEO] [seconds]   (default: the lane video of the
//                                           tests, 20 s recordings)
//
// BENCH_NO_RECORDING=1 measures the pictures only.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include <opencv2/imgproc.hpp>

#include <quenor/quenor.h>

#include "realadas.h"
#include "roadframes.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kFrameNs = 1000000000LL / 16;

double threadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Lost : quenor::MediaObserver {
    std::string card;
    int files = 0;
    std::mutex mutex;
    std::condition_variable cv;
    bool stopped = false;
    void onStopped(void*, quenor::media_report_reason_t, int) override {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
        cv.notify_all();
    }
    // Until the encoders have drained and the files are closed: the drop
    // counts are final then, and the next recording may start.
    void waitStopped() {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return stopped; });
    }
    void queryNewFilePath(void*, quenor::recording_mode_t, bool, bool, std::string& path) override {
        path = card + "/DRIVING/REC_" + std::to_string(files++) + ".avi";
    }
};

// One recording of `seconds` with the preview running, ADAS on or off.
quenor::recording_drop_counts_t record(const quenor::ObjectHandle& rec, const quenor::ObjectHandle& preview,
                                       bool adas, int seconds, quenor::ui::AdasCounts& counts) {
    auto obs = std::make_shared<Lost>();
    obs->card = "/mnt/extsd";
    quenor::ui::previewSetAdasFrameRate(preview, 16, 1);
    quenor::ui::previewEnableADASWithParameters(preview,
                                                {{"enable-adas", adas ? "1" : "0"}, {"adas-fps", "16"}});
    quenor::ui::AdasCounts before;
    quenor::ui::previewGetAdasCounts(preview, before);
    quenor::startRecording(rec, obs, nullptr, false, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    quenor::stopRecording(rec);
    obs->waitStopped();
    quenor::ui::previewGetAdasCounts(preview, counts);
    counts.analysed -= before.analysed;
    counts.skipped -= before.skipped;
    quenor::recording_drop_counts_t c;
    quenor::getRecordingDropCounts(rec, c);
    return c;
}

} // namespace

int main(int argc, char** argv) {
    const std::string video = argc > 1 ? argv[1] : ROAD_DATA_DIR "/lanes-solid-white-right.mp4";
    const int seconds = argc > 2 ? std::max(4, std::atoi(argv[2])) : 20;

    // The pictures at 16 a second, decoded and scaled beforehand.
    std::vector<std::pair<int64_t, cv::Mat>> pictures;
    int64_t next = 0;
    std::string error;
    if (!quenor::tools::readFrames(
            video,
            [&](int64_t t, const cv::Mat& frame) {
                if (t >= next) {
                    next += kFrameNs;
                    cv::Mat bgr;
                    cv::resize(frame, bgr,
                               cv::Size(quenor::vision::kDetectWidth, quenor::vision::kDetectHeight), 0, 0,
                               cv::INTER_AREA);
                    pictures.emplace_back(t, bgr);
                }
                return true;
            },
            error)) {
        std::fprintf(stderr, "quenor_bench_adas: %s: %s\n", video.c_str(), error.c_str());
        return 1;
    }
    // One core: the thread stays where it is.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    const quenor::ui::AdasSettings settings = quenor::detail::RealAdasDetector::defaultSettings();
    std::vector<double> ms;
    for (int round = 0; round < 2; ++round) {
        quenor::detail::RealAdasDetector detector;
        std::vector<quenor::detail::AdasReport> reports;
        ms.clear();
        for (const auto& [t, bgr] : pictures) {
            reports.clear();
            const double t0 = threadMs();
            detector.analyse(t, bgr, settings, reports);
            ms.push_back(threadMs() - t0);
        }
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    const double median = sorted[sorted.size() / 2], mean = sum / double(ms.size());
    std::printf("%zu pictures of %s at 16 a second, one core: median %.2f ms, mean %.2f ms, worst %.2f ms; "
                "%.1f %% of one core at 16 pictures a second\n",
                ms.size(), fs::path(video).filename().c_str(), median, mean, sorted.back(), mean * 16 / 10);
    if (getenv("BENCH_NO_RECORDING"))
        return 0;

    // The recorder with the preview, the front camera reading the video round
    // and round (as the simulated board feeds it).
    CPU_ZERO(&one);
    for (int i = 0; i < int(std::thread::hardware_concurrency()); ++i)
        CPU_SET(i, &one);
    sched_setaffinity(0, sizeof one, &one);
    std::string tmpl = (fs::temp_directory_path() / "quenor-bench-adas-XXXXXX").string();
    const std::string root = mkdtemp(tmpl.data());
    setenv("DASHCAM_ROOT", root.c_str(), 1);
    fs::create_directories(root + "/system/app/Ma");
    fs::create_directories(root + "/mnt/extsd/DRIVING");
    const std::string stream = root + "/front.h264";
    {
        quenor::tools::H264Writer writer(stream, pictures[0].second.cols, pictures[0].second.rows, 16);
        for (const auto& p : pictures)
            writer.write(p.second);
        if (!writer.finish(error)) {
            std::fprintf(stderr, "quenor_bench_adas: %s\n", error.c_str());
            return 1;
        }
    }
    std::ofstream(root + "/system/app/Ma/quenor.conf")
        << "front-source = multifilesrc location=" << stream
        << " loop=true caps=video/x-h264,stream-format=byte-stream ! h264parse ! avdec_h264 ! videorate ! "
           "clocksync\n"
           "rear-source = videotestsrc is-live=true pattern=ball\n"
           "file-duration-secs = 3600\n";
    quenor::ui::initialize({});
    quenor::configCameras({{"front-capture-resolution", "1080p"},
                           {"front-fps", "30"},
                           {"rear-capture-resolution", "720p"},
                           {"rear-fps", "30"}});
    auto rec =
        quenor::createRecorder("/mnt/extsd", {{"front-bitrate", "10485760"}, {"rear-bitrate", "4194304"}});
    quenor::enableRearCameraRecording(rec, true);
    quenor::enableSoundRecording(rec, true);
    auto preview = quenor::ui::createPreview(0, {});
    quenor::ui::previewStart(preview);
    for (bool adas : {true, false, true}) {
        quenor::ui::AdasCounts counts;
        const auto c = record(rec, preview, adas, seconds, counts);
        std::printf(
            "%d s recording, driver assistance %s: frames lost front %lld (camera %lld, encoder %lld, "
            "writer %lld), rear %lld; pictures analysed %llu, skipped %llu\n",
            seconds, adas ? "on " : "off", c.gap_slots[0], c.capture[0], c.encoder[0], c.writer[0],
            c.gap_slots[1], (unsigned long long)counts.analysed, (unsigned long long)counts.skipped);
    }
    quenor::ui::previewStop(preview);
    quenor::ui::destroyPreview(preview);
    rec.reset();
    quenor::ui::cleanup();
    fs::remove_all(root);
    return 0;
}
