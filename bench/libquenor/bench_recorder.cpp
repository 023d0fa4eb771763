// Recorder cost: records a fixed number of seconds of the full set (1080p30
// front at 10 Mbit/s, 720p30 rear at 4 Mbit/s, sound, a text line a second)
// and prints CPU seconds per recorded second beside a plain gst-launch-1.0
// pipeline with the same sources and encoder settings. Also prints the time
// from the start call to the first file and the frames lost, and per file
// the front and rear frames, the video and sound lengths and the drops the
// recorder reported, and what the writer spent at each file cut (no packet
// is written meanwhile).
//
//   quenor_bench_recorder [seconds] [file seconds]   (default 20, one file)
//
// BENCH_LOAD_CPU=N runs the recorder on core N only, shared with a busy loop
// that the benchmark starts there and ends by its pid (the slow board);
// BENCH_LOAD_LOOPS=N gives that loop N threads.
#include <atomic>
#include <chrono>
#include <sched.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <quenor/quenor.h>

#include "avireader.h"
#include "recorder.h"

namespace fs = std::filesystem;

namespace {

double cpuSeconds(const rusage& r)
{
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double selfCpu()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return cpuSeconds(r);
}

struct FirstFile : quenor::MediaObserver {
    std::string card;
    std::chrono::steady_clock::time_point started{};
    std::vector<std::string> files;
    std::atomic<long long> dropped{0};
    std::atomic<int> reports{0};
    void onStarted(void*, const std::string&) override { started = std::chrono::steady_clock::now(); }
    void onInfo(void*, quenor::media_report_reason_t reason, int extra) override
    {
        if (reason == quenor::kRecordingInfoFramesDropped) {
            dropped += extra;
            ++reports;
        }
    }
    void queryNewFilePath(void*, quenor::recording_mode_t, bool, bool, std::string& path) override
    {
        path = card + "/DRIVING/REC_" + std::to_string(files.size()) + ".avi";
        files.push_back(path);
    }
};

// CPU seconds a gst-launch-1.0 pipeline uses in `seconds`. Its encoders get
// the settings the recorder gives its own for the parameters below (profile,
// level, CABAC, quantiser bounds, bit rate in kbit/s), so that the two differ
// only in what the recorder does around them.
double gstLaunchCpu(int seconds)
{
    const char* video = "videotestsrc is-live=true pattern=smpte horizontal-speed=4";
    const std::string x264 = "x264enc byte-stream=true bframes=0 b-adapt=false option-string=\"level=4.2\" "
                             "speed-preset=ultrafast tune=zerolatency key-int-max=15 cabac=true ";
    std::string cmd = std::string("exec gst-launch-1.0 -q ") + video +
                      " ! video/x-raw,format=I420,width=1920,height=1080,framerate=30/1 ! "
                      "textoverlay text=\"2024/01/31 23:59:00  12.3V  37C\" font-desc=\"Serif 10\" "
                      "color=0xffff8000 wait-text=false shaded-background=false ! queue ! " + x264 +
                      "qp-min=24 qp-max=34 bitrate=10485 ! video/x-h264,profile=high ! fakesink " + video +
                      " ! video/x-raw,format=I420,width=1280,height=720,framerate=30/1 ! queue ! " + x264 +
                      "qp-min=10 qp-max=45 bitrate=4194 ! video/x-h264,profile=main ! fakesink "
                      "audiotestsrc is-live=true ! audio/x-raw,format=S16LE,rate=22050,channels=1 ! fakesink";
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), nullptr);
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    kill(pid, SIGINT);
    int status = 0;
    rusage r{};
    wait4(pid, &status, 0, &r);
    return cpuSeconds(r);
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    const int fileSecs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3600;
    pid_t busy = -1;
    if (const char* cpu = getenv("BENCH_LOAD_CPU")) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(std::atoi(cpu), &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) {
            std::perror("sched_setaffinity");
            return 1;
        }
        busy = fork(); // inherits the one core
        if (busy == 0) {
            // BENCH_LOAD_LOOPS=N: N busy threads, for a board slower still.
            const int loops = getenv("BENCH_LOAD_LOOPS") ? std::max(1, std::atoi(getenv("BENCH_LOAD_LOOPS"))) : 1;
            std::vector<std::thread> spin;
            for (int i = 1; i < loops; ++i)
                spin.emplace_back([] {
                    for (volatile unsigned long n = 0;; ++n) {
                    }
                });
            for (volatile unsigned long n = 0;; ++n) {
            }
        }
        std::printf("on core %s with a busy loop (pid %d, %s threads)\n", cpu, int(busy),
                    getenv("BENCH_LOAD_LOOPS") ? getenv("BENCH_LOAD_LOOPS") : "1");
    }
    std::string tmpl = (fs::temp_directory_path() / "quenor-bench-XXXXXX").string();
    const std::string root = mkdtemp(tmpl.data());
    setenv("DASHCAM_ROOT", root.c_str(), 1);
    fs::create_directories(root + "/system/app/Ma");
    fs::create_directories(root + "/mnt/extsd");
    std::ofstream(root + "/system/app/Ma/quenor.conf") << "file-duration-secs = " << fileSecs << "\n";

    quenor::ui::initialize({});
    quenor::configCameras({{"front-capture-resolution", "1080p"}, {"front-fps", "30"},
                           {"rear-capture-resolution", "720p"}, {"rear-fps", "30"}});
    quenor::Parameters p = {
        {"front-bitrate", "10485760"}, {"front-h264-profile", "high"}, {"front-h264-keyframe-interval", "15"},
        {"front-h264-min-qp", "24"}, {"front-h264-max-qp", "34"}, {"rear-bitrate", "4194304"},
        {"rear-h264-profile", "main"}, {"rear-h264-keyframe-interval", "15"}, {"rear-h264-min-qp", "10"},
        {"rear-h264-max-qp", "45"}, {"snd-input-sampling-rate", "22050"}, {"snd-input-channels", "1"},
        {"front-osd-font-size", getenv("BENCH_OSD") ? getenv("BENCH_OSD") : "10"}, {"osd-text-color", "255,128,0"}, {"osd-font-face", "Serif"},
    };
    auto rec = quenor::createRecorder("/mnt/extsd", p);
    quenor::enableRearCameraRecording(rec, true);
    quenor::enableSoundRecording(rec, true);
    auto obs = std::make_shared<FirstFile>();
    obs->card = "/mnt/extsd";

    const double cpu0 = selfCpu();
    const auto t0 = std::chrono::steady_clock::now();
    if (quenor::startRecording(rec, obs, nullptr, false, nullptr, 0) != 0) {
        std::fprintf(stderr, "cannot start recording\n");
        return 1;
    }
    for (int i = 0; i < seconds; ++i) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        char line[64];
        std::snprintf(line, sizeof line, "2024/01/31 23:59:%02d  12.3V  37C", i % 60);
        quenor::setRecordingText(rec, quenor::kTextTrackOsd, line, int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    quenor::stopRecording(rec);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = selfCpu() - cpu0;

    if (busy > 0) {
        kill(busy, SIGKILL);
        waitpid(busy, nullptr, 0);
    }
    long long front = 0, rear = 0;
    double worst = 0;
    std::printf("%-28s %7s %7s %8s %8s %8s %8s\n", "file", "front", "rear", "front s", "rear s", "sound s", "skew s");
    for (const auto& f : obs->files) {
        auto r = quenor::reader::read(root + f);
        const auto* v0 = r.video(0);
        const auto* v1 = r.video(1);
        const auto* a = r.audio();
        if (v0)
            front += v0->packets;
        if (v1)
            rear += v1->packets;
        // Lengths as a player takes them from the header, empty slots included.
        const double fs0 = v0 ? v0->headerSecs : 0, fs1 = v1 ? v1->headerSecs : 0, as = a ? a->durationSecs : 0;
        const double skew = std::max(std::abs(fs0 - as), v1 ? std::abs(fs1 - as) : 0.0);
        worst = std::max(worst, skew);
        std::printf("%-28s %7lld %7lld %8.3f %8.3f %8.3f %8.3f\n", fs::path(f).filename().c_str(),
                    (long long)(v0 ? v0->packets : 0), (long long)(v1 ? v1->packets : 0), fs0, fs1, as, skew);
    }
    quenor::recording_drop_counts_t c;
    quenor::getRecordingDropCounts(rec, c);
    std::printf("drops reported: %lld frames in %d info reports; counts: capture %lld/%lld, encoder %lld/%lld, "
                "writer %lld/%lld, empty slots %lld/%lld, silence %lld ms (front/rear)\n",
                obs->dropped.load(), obs->reports.load(), c.capture[0], c.capture[1], c.encoder[0], c.encoder[1],
                c.writer[0], c.writer[1], c.gap_slots[0], c.gap_slots[1], c.silence_ms);
    std::printf("largest video/sound length difference in a file: %.3f s (one frame is %.3f s)\n", worst, 1.0 / 30);
    const double firstFile = std::chrono::duration<double>(obs->started - t0).count();
    std::printf("recorded %.1f s: front %lld frames (%.0f expected), rear %lld frames\n", elapsed, front,
                elapsed * 30, rear);
    std::printf("start to first file: %.3f s\n", firstFile);
    const quenor::detail::CutTimes cuts = quenor::detail::writerCutTimes();
    if (cuts.cuts > 0)
        std::printf("writer at a cut: %lld cuts, %.2f ms on average, %.2f ms at most\n", cuts.cuts,
                    double(cuts.totalNs) / double(cuts.cuts) / 1e6, double(cuts.maxNs) / 1e6);
    std::printf("libquenor recorder: %.2f CPU s per recorded s\n", cpu / elapsed);
    if (busy < 0) {
        const double gst = gstLaunchCpu(seconds);
        std::printf("plain gst-launch-1.0: %.2f CPU s per recorded s; ratio %.3f\n", gst / seconds,
                    (cpu / elapsed) / (gst / seconds));
    }
    quenor::ui::cleanup();
    if (getenv("BENCH_KEEP"))
        std::printf("files kept in %s\n", root.c_str());
    else
        fs::remove_all(root);
    return 0;
}
