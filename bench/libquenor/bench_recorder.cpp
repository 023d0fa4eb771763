// Recorder cost: records a fixed number of seconds of the full set (1080p30
// front at 10 Mbit/s, 720p30 rear at 4 Mbit/s, sound, a text line a second)
// and prints CPU seconds per recorded second beside a plain gst-launch-1.0
// pipeline with the same sources and encoder settings. The two are measured
// in turn several times (BENCH_ROUNDS, default 3; the one that goes first
// alternates), each pair and the median ratio printed, so that one noisy
// stretch of a shared machine does not decide the result. Also prints the
// time from the start call to the first file and the frames lost, per file
// the front and rear frames, the video and sound lengths and the drops the
// recorder reported, and what the writer spent at each file cut (no packet
// is written meanwhile).
//
//   quenor_bench_recorder [seconds] [file seconds]   (default 20, one file)
//
// BENCH_TOGETHER=1 runs the two side by side in each round instead, so that
// both see the same load; BENCH_THREADS=1 also prints the CPU of each thread
// of the two (in per cent of one core) beside its counterpart.
//
// BENCH_LOAD_CPU=N runs the recorder on core N only, shared with a busy loop
// that the benchmark starts there and ends by its pid (the slow board);
// BENCH_LOAD_LOOPS=N gives that loop N threads. Loaded, the recorder runs
// once and nothing is compared.
//
// BENCH_OVERLOAD=N (a core) runs the loaded case three times, one process
// each, beside 1, 3 and 8 busy threads on core N. Every run prints, per file,
// the front and rear frames, the sound length and the largest difference
// between the streams' ends, the longest call into the library (start,
// text, data record, stop), and the process's peak resident memory.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sched.h>
#include <signal.h>
#include <sstream>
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

double cpuSeconds(const rusage& r) {
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double selfCpu() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return cpuSeconds(r);
}

// The longest a call into the library kept its caller, over a run.
double g_longestCall = 0;
std::string g_longestName;

template <typename F>
int timedCall(const char* name, F&& call) {
    const auto t0 = std::chrono::steady_clock::now();
    const int r = call();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (took > g_longestCall) {
        g_longestCall = took;
        g_longestName = name;
    }
    return r;
}

struct FirstFile : quenor::MediaObserver {
    std::string card;
    std::chrono::steady_clock::time_point started{};
    std::vector<std::string> files;
    std::atomic<long long> dropped{0};
    std::atomic<int> reports{0};
    std::mutex mutex;
    std::condition_variable cv;
    int stops = 0;
    void onStarted(void*, const std::string&) override { started = std::chrono::steady_clock::now(); }
    void onStopped(void*, quenor::media_report_reason_t, int) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++stops;
        cv.notify_all();
    }
    // Until the recording's files are closed.
    void waitStopped(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return stops >= n; });
    }
    void onInfo(void*, quenor::media_report_reason_t reason, int extra) override {
        if (reason == quenor::kRecordingInfoFramesDropped) {
            dropped += extra;
            ++reports;
        }
    }
    void queryNewFilePath(void*, quenor::recording_mode_t, bool, bool, std::string& path) override {
        path = card + "/DRIVING/REC_" + std::to_string(files.size()) + ".avi";
        files.push_back(path);
    }
};

// CPU seconds so far of each thread of a process, by thread name: the
// encoders' worker threads take the name of the thread that started them.
using ThreadCpu = std::map<std::string, double>;

// Element numbers grow with every recording; the even one is the front
// camera's and the odd one the rear's in both pipelines ("queue3:src" is the
// rear encoder of the second recording), so that is what is kept.
std::string threadGroup(const std::string& name) {
    const size_t colon = name.find(':');
    size_t digits = colon == std::string::npos ? name.size() : colon;
    while (digits > 0 && std::isdigit((unsigned char)name[digits - 1]))
        --digits;
    const size_t end = colon == std::string::npos ? name.size() : colon;
    if (digits == end)
        return name;
    const int n = std::atoi(name.substr(digits, end - digits).c_str());
    const bool video = name.compare(0, 5, "queue") == 0 || name.compare(0, 12, "videotestsrc") == 0;
    return name.substr(0, digits) + (video ? (n % 2 ? "(rear)" : "(front)") : "") + name.substr(end);
}

ThreadCpu threadCpu(pid_t pid) {
    ThreadCpu out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(dir, ec)) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string skip;
        for (int i = 3; i < 14; ++i)
            fields >> skip;
        unsigned long long utime = 0, stime = 0;
        fields >> utime >> stime;
        out[threadGroup(stat.substr(open + 1, close - open - 1))] +=
            double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    return out;
}

// `after` less `before`, name by name.
ThreadCpu threadCpuSince(const ThreadCpu& before, const ThreadCpu& after) {
    ThreadCpu d = after;
    for (const auto& kv : before)
        d[kv.first] -= kv.second;
    return d;
}

// CPU use of one run: over the whole run, start and stop included, and over
// its steady part, from kWarmSecs after the start to the stop call, which
// leaves out what loading plugins and fonts costs the first time.
struct Cost {
    double cpu = 0, wall = 0;             // the whole run
    double steadyCpu = 0, steadyWall = 0; // its steady part
    ThreadCpu threads;                    // its steady part, by thread
    long long drops = 0;                  // frames the recorder reported lost
    double perSecond() const { return wall > 0 ? cpu / wall : 0; }
    double steadyPerSecond() const { return steadyWall > 0 ? steadyCpu / steadyWall : 0; }
};

constexpr int kWarmSecs = 2;

double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// CPU seconds of every thread of a child process so far.
double processCpu(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')'); // the name may hold spaces
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) // state .. cmajflt
        fields >> skip;
    unsigned long long utime = 0, stime = 0;
    fields >> utime >> stime;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// What a gst-launch-1.0 pipeline uses when it runs for `seconds`. Its
// encoders get the settings the recorder gives its own for the parameters
// below (profile, level, CABAC, quantiser bounds, bit rate in kbit/s), so
// that the two differ only in what the recorder does around them.
Cost gstLaunch(int seconds) {
    const char* video = "videotestsrc is-live=true pattern=smpte horizontal-speed=4";
    // As many encoder threads as the recorder's encoders run: the cores this
    // process may use, at most 4.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int threads =
        std::clamp(sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1, 1, 4);
    const std::string x264 = "x264enc byte-stream=true bframes=0 b-adapt=false option-string=\"level=4.2\" "
                             "speed-preset=ultrafast tune=zerolatency key-int-max=15 cabac=true threads=" +
                             std::to_string(threads) + " ";
    std::string cmd = std::string("exec gst-launch-1.0 -q ") + video +
                      " ! video/x-raw,format=I420,width=1920,height=1080,framerate=30/1 ! "
                      "textoverlay text=\"2024/01/31 23:59:00  12.3V  37C\" font-desc=\"Serif 10\" "
                      "color=0xffff8000 wait-text=false shaded-background=false ! queue ! " +
                      x264 + "qp-min=24 qp-max=34 bitrate=10485 ! video/x-h264,profile=high ! fakesink " +
                      video + " ! video/x-raw,format=I420,width=1280,height=720,framerate=30/1 ! queue ! " +
                      x264 +
                      "qp-min=10 qp-max=45 bitrate=4194 ! video/x-h264,profile=main ! fakesink "
                      "audiotestsrc is-live=true ! audio/x-raw,format=S16LE,rate=22050,channels=1 ! fakesink";
    Cost c;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), nullptr);
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(kWarmSecs));
    const auto t1 = std::chrono::steady_clock::now();
    const double cpu1 = processCpu(pid);
    const ThreadCpu threads1 = threadCpu(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds - kWarmSecs));
    c.steadyCpu = processCpu(pid) - cpu1;
    c.threads = threadCpuSince(threads1, threadCpu(pid));
    c.steadyWall = since(t1);
    kill(pid, SIGINT);
    int status = 0;
    rusage r{};
    wait4(pid, &status, 0, &r);
    c.cpu = cpuSeconds(r);
    c.wall = since(t0);
    return c;
}

// One recording of `seconds` with a new text line every second.
Cost record(const quenor::ObjectHandle& rec, const std::shared_ptr<FirstFile>& obs, int seconds,
            double& firstFile) {
    Cost c;
    const long long drops0 = obs->dropped.load();
    const double cpu0 = selfCpu();
    const auto t0 = std::chrono::steady_clock::now();
    if (timedCall("startRecording",
                  [&] { return quenor::startRecording(rec, obs, nullptr, false, nullptr, 0); }) != 0) {
        std::fprintf(stderr, "cannot start recording\n");
        std::exit(1);
    }
    double cpu1 = 0;
    ThreadCpu threads1;
    std::chrono::steady_clock::time_point t1;
    for (int i = 0; i < seconds; ++i) {
        if (i == kWarmSecs) {
            t1 = std::chrono::steady_clock::now();
            cpu1 = selfCpu();
            threads1 = threadCpu(getpid());
        }
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        char line[64];
        std::snprintf(line, sizeof line, "2024/01/31 23:59:%02d  12.3V  37C", i % 60);
        const int64_t usec = int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
        timedCall("setRecordingText",
                  [&] { return quenor::setRecordingText(rec, quenor::kTextTrackOsd, line, usec); });
        // A record a second, as the GPS receiver hands them over.
        const char gps[] = "$GPRMC,235900.00,A,4807.038,N,01131.000,E,022.4,084.4,310124,,,A*6A";
        timedCall("addRecordingData",
                  [&] { return quenor::addRecordingVideoStreamData(rec, gps, sizeof gps - 1, usec); });
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    c.steadyCpu = selfCpu() - cpu1;
    c.steadyWall = since(t1);
    c.threads = threadCpuSince(threads1, threadCpu(getpid()));
    int stopsBefore;
    {
        std::lock_guard<std::mutex> lock(obs->mutex);
        stopsBefore = obs->stops;
    }
    timedCall("stopRecording", [&] { return quenor::stopRecording(rec); });
    obs->waitStopped(stopsBefore + 1);
    c.wall = since(t0);
    c.cpu = selfCpu() - cpu0;
    c.drops = obs->dropped.load() - drops0;
    firstFile = std::chrono::duration<double>(obs->started - t0).count();
    return c;
}

} // namespace

// Overload mode: this program once per load, each run in a process of its
// own so that each has its own peak memory.
int overload(char** argv, const char* cpu) {
    for (const char* loops : {"1", "3", "8"}) {
        std::printf("=== %s busy thread(s) on core %s ===\n", loops, cpu);
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            unsetenv("BENCH_OVERLOAD");
            setenv("BENCH_LOAD_CPU", cpu, 1);
            setenv("BENCH_LOAD_LOOPS", loops, 1);
            execv("/proc/self/exe", argv);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (const char* cpu = getenv("BENCH_OVERLOAD"))
        return overload(argv, cpu);
    const int seconds = argc > 1 ? std::max(kWarmSecs + 2, std::atoi(argv[1])) : 20;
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
            const int loops =
                getenv("BENCH_LOAD_LOOPS") ? std::max(1, std::atoi(getenv("BENCH_LOAD_LOOPS"))) : 1;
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
    quenor::configCameras({{"front-capture-resolution", "1080p"},
                           {"front-fps", "30"},
                           {"rear-capture-resolution", "720p"},
                           {"rear-fps", "30"}});
    quenor::Parameters p = {
        {"front-bitrate", "10485760"},
        {"front-h264-profile", "high"},
        {"front-h264-keyframe-interval", "15"},
        {"front-h264-min-qp", "24"},
        {"front-h264-max-qp", "34"},
        {"rear-bitrate", "4194304"},
        {"rear-h264-profile", "main"},
        {"rear-h264-keyframe-interval", "15"},
        {"rear-h264-min-qp", "10"},
        {"rear-h264-max-qp", "45"},
        {"snd-input-sampling-rate", "22050"},
        {"snd-input-channels", "1"},
        {"front-osd-font-size", getenv("BENCH_OSD") ? getenv("BENCH_OSD") : "10"},
        {"osd-text-color", "255,128,0"},
        {"osd-font-face", "Serif"},
    };
    auto rec = quenor::createRecorder("/mnt/extsd", p);
    quenor::enableRearCameraRecording(rec, true);
    quenor::enableSoundRecording(rec, true);
    auto obs = std::make_shared<FirstFile>();
    obs->card = "/mnt/extsd";

    // Loaded, only the recorder runs. Quiet, the recorder and the plain
    // pipeline take turns, the first of a pair alternating, so that a busy
    // stretch of the machine falls on both about equally.
    const int rounds =
        busy > 0 ? 1 : std::max(1, getenv("BENCH_ROUNDS") ? std::atoi(getenv("BENCH_ROUNDS")) : 3);
    std::vector<Cost> ours, plain;
    double firstFile = 0, elapsed = 0;
    const bool together = busy < 0 && getenv("BENCH_TOGETHER");
    for (int i = 0; i < rounds; ++i) {
        std::thread side;
        Cost sideCost;
        if (together)
            side = std::thread([&] { sideCost = gstLaunch(seconds); });
        else if (busy < 0 && i % 2 == 1)
            plain.push_back(gstLaunch(seconds));
        double first = 0;
        ours.push_back(record(rec, obs, seconds, first));
        elapsed += ours.back().wall;
        if (i == 0)
            firstFile = first;
        if (together) {
            side.join();
            plain.push_back(sideCost);
        } else if (busy < 0 && i % 2 == 0)
            plain.push_back(gstLaunch(seconds));
    }

    if (busy > 0) {
        kill(busy, SIGKILL);
        waitpid(busy, nullptr, 0);
    }
    long long front = 0, rear = 0;
    double worst = 0;
    std::printf("%-28s %7s %7s %8s %8s %8s %17s %8s\n", "file", "front", "rear", "front s", "rear s", "sound s",
                "starts f/r/s", "ends s");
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
        const double fs0 = v0 ? v0->headerSecs : 0, fs1 = v1 ? v1->headerSecs : 0,
                     as = a ? a->durationSecs : 0;
        // Where each stream ends in the file (its start offset and its
        // length), and the largest difference between those ends.
        std::vector<double> ends = {(v0 ? v0->startSecs : 0) + fs0};
        if (v1)
            ends.push_back(v1->startSecs + fs1);
        if (a)
            ends.push_back(a->startSecs + as);
        const double skew = *std::max_element(ends.begin(), ends.end()) - *std::min_element(ends.begin(), ends.end());
        worst = std::max(worst, skew);
        std::printf("%-28s %7lld %7lld %8.3f %8.3f %8.3f %5.3f/%5.3f/%5.3f %8.3f\n", fs::path(f).filename().c_str(),
                    (long long)(v0 ? v0->packets : 0), (long long)(v1 ? v1->packets : 0), fs0, fs1, as,
                    v0 ? v0->startSecs : 0, v1 ? v1->startSecs : 0, a ? a->startSecs : 0, skew);
    }
    quenor::recording_drop_counts_t c;
    quenor::getRecordingDropCounts(rec, c);
    std::printf(
        "drops reported: %lld frames in %d info reports; counts: capture %lld/%lld, encoder %lld/%lld, "
        "writer %lld/%lld, empty slots %lld/%lld, silence %lld ms (front/rear)\n",
        obs->dropped.load(), obs->reports.load(), c.capture[0], c.capture[1], c.encoder[0], c.encoder[1],
        c.writer[0], c.writer[1], c.gap_slots[0], c.gap_slots[1], c.silence_ms);
    std::printf("largest difference between the ends of a file's streams: %.3f s (one frame is %.3f s)\n", worst,
                1.0 / 30);
    std::printf("longest call: %.1f ms (%s)\n", g_longestCall * 1e3, g_longestName.c_str());
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    std::printf("peak resident memory: %.0f MB\n", double(self.ru_maxrss) / 1024);
    std::printf("recorded %.1f s: front %lld frames (%.0f expected), rear %lld frames\n", elapsed, front,
                elapsed * 30, rear);
    std::printf("start to first file: %.3f s\n", firstFile);
    const quenor::detail::CutTimes cuts = quenor::detail::writerCutTimes();
    if (cuts.cuts > 0)
        std::printf("writer at a cut: %lld cuts, %.2f ms on average, %.2f ms at most\n", cuts.cuts,
                    double(cuts.totalNs) / double(cuts.cuts) / 1e6, double(cuts.maxNs) / 1e6);
    if (busy > 0) {
        std::printf("libquenor recorder: %.2f CPU s per recorded s\n", ours[0].perSecond());
    } else {
        // The steady parts decide: a recorder runs for hours, and the plain
        // pipeline would otherwise pay its start (plugins, fonts) in every
        // round and the recorder only in the first.
        std::vector<double> ratios;
        for (int i = 0; i < rounds; ++i) {
            const double ratio = ours[i].steadyPerSecond() / plain[i].steadyPerSecond();
            ratios.push_back(ratio);
            std::printf("round %d (%s): libquenor recorder %.3f CPU s per recorded s, plain gst-launch-1.0 "
                        "%.3f; ratio %.3f (start to stop: %.3f against %.3f); %lld frames lost\n",
                        i + 1,
                        together ? "side by side"
                        : i % 2  ? "plain first"
                                 : "recorder first",
                        ours[i].steadyPerSecond(), plain[i].steadyPerSecond(), ratio, ours[i].perSecond(),
                        plain[i].perSecond(), ours[i].drops);
        }
        if (getenv("BENCH_THREADS")) {
            // Per cent of one core, over all rounds, thread name by name.
            ThreadCpu a, b;
            double wa = 0, wb = 0;
            for (int i = 0; i < rounds; ++i) {
                for (const auto& kv : ours[i].threads)
                    a[kv.first] += kv.second;
                for (const auto& kv : plain[i].threads)
                    b[kv.first] += kv.second;
                wa += ours[i].steadyWall;
                wb += plain[i].steadyWall;
            }
            std::map<std::string, int> names;
            for (const auto& kv : a)
                names[kv.first];
            for (const auto& kv : b)
                names[kv.first];
            std::printf("%-18s %9s %9s %9s   (per cent of one core)\n", "thread", "recorder", "plain",
                        "more");
            for (const auto& kv : names) {
                const double x = 100 * a[kv.first] / wa, y = 100 * b[kv.first] / wb;
                if (x >= 0.05 || y >= 0.05)
                    std::printf("%-18s %9.2f %9.2f %9.2f\n", kv.first.c_str(), x, y, x - y);
            }
        }
        std::sort(ratios.begin(), ratios.end());
        const size_t n = ratios.size();
        const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
        std::printf(
            "median ratio of %zu rounds: %.3f (lowest %.3f, highest %.3f), each over %d s after %d s\n", n,
            median, ratios.front(), ratios.back(), seconds - kWarmSecs, kWarmSecs);
    }
    quenor::ui::cleanup();
    if (getenv("BENCH_KEEP"))
        std::printf("files kept in %s\n", root.c_str());
    else
        fs::remove_all(root);
    return 0;
}
