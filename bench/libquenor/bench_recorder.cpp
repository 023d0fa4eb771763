// Recorder cost: records a fixed number of seconds of the full set (1080p30
// front at 10 Mbit/s, 720p30 rear at 4 Mbit/s, sound, a text line a second)
// and prints CPU seconds per recorded second beside a plain gst-launch-1.0
// pipeline with the same sources and encoder settings. Also prints the time
// from the start call to the first file and the frames lost.
//
//   quenor_bench_recorder [seconds]   (default 20)
#include <chrono>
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

#include <quenor/quenor.h>

#include "avireader.h"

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
    void onStarted(void*, const std::string&) override { started = std::chrono::steady_clock::now(); }
    void queryNewFilePath(void*, quenor::recording_mode_t, bool, bool, std::string& path) override
    {
        path = card + "/DRIVING/REC_" + std::to_string(files.size()) + ".avi";
        files.push_back(path);
    }
};

// CPU seconds a gst-launch-1.0 pipeline uses in `seconds`.
double gstLaunchCpu(int seconds)
{
    const char* video = "videotestsrc is-live=true pattern=smpte horizontal-speed=4";
    const char* x264 = "x264enc speed-preset=ultrafast tune=zerolatency key-int-max=15 bframes=0";
    std::string cmd = std::string("exec gst-launch-1.0 -q ") + video +
                      " ! video/x-raw,format=I420,width=1920,height=1080,framerate=30/1 ! queue ! " + x264 +
                      " bitrate=10240 ! fakesink " + video +
                      " ! video/x-raw,format=I420,width=1280,height=720,framerate=30/1 ! queue ! " + x264 +
                      " bitrate=4096 ! fakesink audiotestsrc is-live=true ! "
                      "audio/x-raw,format=S16LE,rate=22050,channels=1 ! fakesink";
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
    std::string tmpl = (fs::temp_directory_path() / "quenor-bench-XXXXXX").string();
    const std::string root = mkdtemp(tmpl.data());
    setenv("DASHCAM_ROOT", root.c_str(), 1);
    fs::create_directories(root + "/system/app/Ma");
    fs::create_directories(root + "/mnt/extsd");
    std::ofstream(root + "/system/app/Ma/quenor.conf") << "file-duration-secs = 3600\n";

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

    long long front = 0, rear = 0;
    for (const auto& f : obs->files) {
        auto r = quenor::reader::read(root + f);
        if (r.video(0))
            front += r.video(0)->packets;
        if (r.video(1))
            rear += r.video(1)->packets;
    }
    const double firstFile = std::chrono::duration<double>(obs->started - t0).count();
    std::printf("recorded %.1f s: front %lld frames (%.0f expected), rear %lld frames\n", elapsed, front,
                elapsed * 30, rear);
    std::printf("start to first file: %.3f s\n", firstFile);
    std::printf("libquenor recorder: %.2f CPU s per recorded s\n", cpu / elapsed);
    const double gst = gstLaunchCpu(seconds);
    std::printf("plain gst-launch-1.0: %.2f CPU s per recorded s\n", gst / seconds);
    quenor::ui::cleanup();
    fs::remove_all(root);
    return 0;
}
