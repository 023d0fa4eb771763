/*
 * Gives tests of the recording library a board root of their own, ready-made settings, an observer
 * of its reports, and checks of the recorded files. Static objects install the crash handler and
 * create the root during start-up, exporting it as DASHCAM_ROOT; board paths are then mapped below
 * it by onDisk. The observer's callbacks append reports under one mutex and wake waitFor, which is
 * how a test follows a recording's start and stop. Finished files are judged either by the
 * project's own AVI reader or by outside players run through the shell, whose exit status or
 * printed text is the verdict.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qtest {

namespace {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A test program that crashes says where, on standard error, before it
// ends as it would have (a crash that comes once in many runs leaves no core
// on a CI machine). The sanitizer builds print their own reports instead.
void printCrash(int sig) {
    void* frames[64];
    const int n = backtrace(frames, 64);
    static const char head[] = "test program crashed, its stack (addr2line -e PROGRAM OFFSET):\n";
    // Plain write and backtrace_symbols_fd are used because stdio and malloc may be unusable
    // inside a handler for a crash. The - 1 leaves out the string's closing zero byte.
    if (write(STDERR_FILENO, head, sizeof head - 1) > 0)
        backtrace_symbols_fd(frames, n, STDERR_FILENO);
    // With the default action back in place, raising the same signal ends the process by that
    // signal, so whoever started it still sees a crash and not a normal exit.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The constructor of the one static instance does all the work, so the handlers are in place
// before main.
struct CrashTrace {
    CrashTrace() {
        void* first[1];
        backtrace(first, 1); // loads what backtrace needs now, not in the handler
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
            std::signal(sig, printCrash);
    }
} g_crashTrace;
#endif

struct RootHolder {
    std::string path;
    // False in a helper process: the destructor then leaves the folder alone, which the parent
    // still uses.
    bool owned = true;
    RootHolder() {
        // A helper process started by a test works in its parent's root.
        if (std::getenv("QUENOR_TEST_CHILD") && std::getenv("DASHCAM_ROOT")) {
            path = std::getenv("DASHCAM_ROOT");
            owned = false;
            return;
        }
        // Under TMPDIR, like every other temporary file of the tests.
        std::string tmpl = (fs::temp_directory_path() / "quenor-test-XXXXXX").string();
        // mkdtemp writes the final name over the X's, so it needs the string's own writable
        // buffer. If it fails, a fixed name in the same folder is used instead.
        char* d = mkdtemp(tmpl.data());
        path = d ? d : (fs::temp_directory_path() / "quenor-test").string();
        // The 1 overwrites a DASHCAM_ROOT inherited from the shell. Processes started later
        // inherit the new value, but they adopt this root only if QUENOR_TEST_CHILD is set as
        // well.
        setenv("DASHCAM_ROOT", path.c_str(), 1);
        // writeConfig opens a file in this folder, and an ofstream does not create missing
        // folders.
        fs::create_directories(path + "/system/app/Ma");
    }
    // Runs at normal exit, when static objects are destroyed. The error_code form of remove_all
    // reports failures without throwing, as an exception leaving a destructor would end the
    // program.
    ~RootHolder() {
        if (owned && !std::getenv("QUENOR_KEEP_TEST_ROOT")) {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    }
};

// A static inside the function is built on first use, so root() also works when called from
// another file's static initializer, whatever the order.
RootHolder& holder() {
    static RootHolder h;
    return h;
}

// Sets the root before any test runs, so the library reads this one.
const bool g_rootSet = !holder().path.empty();

} // namespace

const std::string& root() {
    return holder().path;
}

std::string newCard() {
    // Counts per process: paths are /mnt/card1, /mnt/card2 and so on, and a helper process sharing
    // the root starts again at 1.
    static int n = 0;
    std::string card = "/mnt/card" + std::to_string(++n);
    fs::create_directories(onDisk(card));
    return card;
}

std::string onDisk(const std::string& boardPath) {
    // Plain joining, so the board path must begin with a slash. The / operator of fs::path would
    // drop the root before an absolute path.
    return root() + boardPath;
}

// Replaces the whole file; the stream closes on return, so the text is written out before the
// caller goes on.
void writeConfig(const std::string& text) {
    std::ofstream out(root() + "/system/app/Ma/quenor.conf", std::ios::trunc);
    out << text;
}

// Only builds the text; writeConfig puts it on disk. `extra` comes last, after a line end, so it
// must hold complete "key = value" lines. A duration of 1.5 is written as 1.500000.
std::string smallConfig(double fileSecs, int fps, const std::string& extra) {
    std::string f = std::to_string(fps);
    return "front-capture-resolution = 320x180\n"
           "rear-capture-resolution = 320x180\n"
           "front-fps = " +
           f + "\nrear-fps = " + f +
           "\n"
           "file-duration-secs = " +
           std::to_string(fileSecs) +
           "\n"
           "front-media-wait-timeout-secs = 0.6\n"
           "rear-media-wait-timeout-secs = 0.6\n"
           "event-pre-secs = 1.5\nevent-post-secs = 1\n"
           "motion-pre-secs = 1\nmotion-post-secs = 1\n"
           "adas-detector = script\n" +
           extra;
}

quenor::Parameters recorderParams() {
    return {
        {"front-camera-id", "0"},
        {"front-fps", "30"},
        {"rear-camera-id", "1"},
        {"rear-fps", "30"},
        {"file-prefix", "REC-"},
        {"file-duration-secs", "60"},
        {"max-files", "0"},
        {"delete-oldest-file-on-max-files", "1"},
        {"file-extension", "avi"},
        {"front-resolution", "1080p"},
        {"front-bitrate", "400000"},
        {"front-h264-profile", "high"},
        {"front-h264-level", "level42"},
        {"front-h264-keyframe-interval", "15"},
        {"front-h264-enable-cabac", "1"},
        {"front-h264-min-qp", "24"},
        {"front-h264-max-qp", "34"},
        {"rear-resolution", "720p"},
        {"rear-bitrate", "300000"},
        {"rear-h264-profile", "main"},
        {"rear-h264-keyframe-interval", "15"},
        {"snd-input-channels", "1"},
        {"snd-input-sampling-rate", "22050"},
        {"front-osd-font-size", "10"},
        {"rear-osd-font-size", "0"},
        {"osd-font-face", "Serif"},
        {"osd-text-color", "255,128,0"},
        {"osd-horz-align", "left"},
        {"osd-vert-align", "bottom"},
        {"osd-font-path", "/system/app/Ma/lib/fonts/c0419bt_.pfb"},
        {"rear-media-wait-timeout-secs", "3"},
        {"rear-media-wait-timeout-notify-oneshot", "1"},
        {"front-media-wait-timeout-secs", "3"},
        {"front-media-wait-timeout-notify-oneshot", "1"},
    };
}

// Runs `naming` with the mutex held, so such a function must not call files(), reports() or the
// other locking methods of this observer: the mutex is not recursive. It adds no report, so
// waitFor does not notice a question for a name.
void Observer::queryNewFilePath(void*, quenor::recording_mode_t mode, bool rear, bool, std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_count;
    m_mode = mode;
    m_rear = rear;
    // The count was raised just before, so the first name on /mnt/card1 with the rear camera is
    // /mnt/card1/DRIVING/REC_1001_2.avi.
    path = naming ? naming(m_count)
                  : m_card + "/DRIVING/REC_" + std::to_string(1000 + m_count) + "_" + (rear ? "2" : "1") +
                        ".avi";
    m_files.push_back(path);
}

void Observer::add(const char* kind, int reason, int extra, const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back({kind, reason, extra, path, std::chrono::steady_clock::now()});
    }
    // Notified after the lock is released, so that a woken waiter can take the mutex at once.
    m_cv.notify_all();
}

// Counts all reports of the kind since the observer was made, not just new ones: it returns at
// once if enough are already there, and to await a second "started" the caller passes 2.
bool Observer::waitFor(const std::string& kind, int count, double seconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(int(seconds * 1000)), [&] {
        int n = 0;
        for (const auto& r : m_reports)
            n += r.kind == kind;
        return n >= count;
    });
}

int stopAndWait(const quenor::ObjectHandle& recorder, Observer& observer, double seconds) {
    // Taken before the stop, as the report may arrive before stopRecording returns. With one
    // earlier "stopped", the wait is for a total of 2.
    const int before = int(observer.of("stopped").size());
    const int r = quenor::stopRecording(recorder);
    if (r == 0 && !observer.waitFor("stopped", before + 1, seconds))
        return -2;
    return r;
}

std::vector<Report> Observer::reports() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports;
}

// Filters the copy that reports() makes, and must not hold the mutex itself, since reports() locks
// it.
std::vector<Report> Observer::of(const std::string& kind) const {
    std::vector<Report> out;
    for (const auto& r : reports())
        if (r.kind == kind)
            out.push_back(r);
    return out;
}

std::vector<std::string> Observer::files() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files;
}

// -1 until the first file name has been asked for.
int Observer::lastMode() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mode;
}

bool Observer::lastRearOn() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rear;
}

std::vector<uint8_t> header(bool twoCameras) {
    std::string h = "$IDC2CAMV1.0.3";
    // The text is already 14 characters long; the resize holds the channel mark at offset 14
    // should the text change, giving 14 + 4 = 18 bytes.
    h.resize(14, '\0');
    h += twoCameras ? "CH:2" : "CH:1";
    return std::vector<uint8_t>(h.begin(), h.end());
}

// Returns void because the ASSERT macros need it. A failed one leaves only this function, with
// `rec` partly filled.
void startWithRearAndSound(const std::string& card, StartedRecording& rec) {
    rec.handle = quenor::createRecorder(card, recorderParams());
    quenor::enableRearCameraRecording(rec.handle, true);
    quenor::enableSoundRecording(rec.handle, true);
    rec.obs = std::make_shared<Observer>(card);
    rec.header = header(true);
    // 18 is the length header() builds; the two must change together.
    ASSERT_EQ(quenor::startRecording(rec.handle, rec.obs, nullptr, false, rec.header.data(), 18), 0);
    ASSERT_TRUE(rec.obs->waitFor("started", 1, 20));
}

// Takes video 0 as front and video 1 as rear, and dereferences both and the audio, so the caller
// must first check that all three exist.
Ends endsOf(const quenor::reader::Recording& r) {
    return {r.video(0)->startSecs + r.video(0)->headerSecs, r.video(1)->startSecs + r.video(1)->headerSecs,
            r.audio()->startSecs + r.audio()->durationSecs};
}

// The ASSERTs come before endsOf because it dereferences all three streams. `r` is filled even
// when a check fails, so the caller can still inspect it.
void expectEndsTogether(const std::string& file, double frame, quenor::reader::Recording& r) {
    r = quenor::reader::read(onDisk(file));
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.videoCount(), 2);
    ASSERT_TRUE(r.audio());
    const Ends e = endsOf(r);
    // The extra millisecond absorbs rounding: at 15 fps the limit is about 0.0667 + 0.001 = 0.0677
    // s.
    EXPECT_NEAR(e.rear, e.front, frame + 1e-3) << "rear against front";
    EXPECT_NEAR(e.sound, e.front, frame + 1e-3) << "sound against front";
}

int run(const std::string& command) {
    int r = std::system((command + " >/dev/null 2>&1").c_str());
    // A shell that could not be started or was ended by a signal gives -1, which no exit status
    // can equal.
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

bool ffprobeOpens(const std::string& file) {
    return run("ffprobe -v error -show_streams -count_frames '" + file + "'") == 0;
}

bool gstreamerPlays(const std::string& file) {
    // `file` must be an absolute path on this machine, without a single quote. With sync=false the
    // sinks do not wait for the clock, and a player that hangs is ended by timeout, whose non-zero
    // status counts as failure.
    return run("timeout 60 gst-launch-1.0 -q playbin uri='file://" + file +
               "' video-sink='fakesink sync=false' audio-sink='fakesink sync=false'") == 0;
}

double ffprobeDuration(const std::string& file) {
    const std::string command =
        "ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 '" + file +
        "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buf[64] = {};
    const bool got = fgets(buf, sizeof buf, p) != nullptr;
    pclose(p);
    char* end = nullptr;
    const double d = got ? std::strtod(buf, &end) : -1;
    // end equals buf when no number could be read, as with "N/A", and that also gives -1.
    return got && end != buf ? d : -1;
}

namespace {

// The output of a shell command and its exit status.
int capture(const std::string& command, std::string& out) {
    out.clear();
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    // Reads to the end of the output before pclose, so the command is never stopped by a full or
    // closed pipe.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int r = pclose(p);
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// VLC's AVI reader, where VLC is installed: what it says of the file beyond
// the line that ends its reading of every AVI file (a GStreamer avimux one
// too), and whether it hands on every picture of each camera, copied out as
// it reads them. VLC refuses to run as root: it then runs as nobody, on a
// copy that user may read.
std::string vlcRemarks(const std::string& file) {
    if (run("command -v cvlc") != 0)
        return {};
    const quenor::reader::Recording r = quenor::reader::read(file);
    char dirName[] = "/tmp/quenor-vlc-XXXXXX";
    // A file that cannot be read gives a remark, not silence, so it is not mistaken for a good
    // one. r.ok() is tested first, so no folder is left behind in that case.
    if (!r.ok() || !mkdtemp(dirName))
        return "vlc: cannot be tried on " + file + "\n";
    const std::string dir = dirName;
    // mkdtemp makes the folder for its owner alone, while nobody must enter it and write the
    // copied streams there.
    fs::permissions(dir, fs::perms::all);
    fs::copy_file(file, dir + "/in.avi");
    fs::permissions(dir + "/in.avi", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Builds one branch per camera, each sending elementary stream i to its own raw file: 0.264,
    // 1.264.
    std::string out = "#duplicate{";
    for (int i = 0; i < r.videoCount(); ++i)
        out += std::string(i ? "," : "") + "dst=\"std{access=file,mux=raw,dst=" + dir + "/" + std::to_string(i) +
               ".264}\",select=\"es=" + std::to_string(i) + "\"";
    out += "}";
    const std::string as = geteuid() == 0 ? "runuser -u nobody -- " : "";
    std::string log;
    capture(as + "env HOME=" + dir + " timeout 60 cvlc -I dummy --play-and-exit -vv --sout-all --sout '" + out +
                "' " + dir + "/in.avi 2>&1",
            log);
    std::string remarks;
    size_t at = 0;
    for (size_t nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string line = log.substr(at, nl - at);
        const bool reader = line.find("avi demux warning") != std::string::npos ||
                            line.find("avi demux error") != std::string::npos;
        if (reader && line.find("cannot get packet header, track disabled") == std::string::npos)
            remarks += "vlc: " + line + "\n";
    }
    for (int i = 0; i < r.videoCount(); ++i) {
        std::string count;
        capture("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " + dir + "/" +
                    std::to_string(i) + ".264 2>/dev/null",
                count);
        const size_t pictures = r.video(i)->pictureSecs.size();
        // If VLC wrote no file, the count is empty and atol gives 0, so 45 expected pictures read
        // as "0 of 45 pictures".
        if (std::atol(count.c_str()) != long(pictures))
            remarks += "vlc: video " + std::to_string(i) + ": " + std::to_string(std::atol(count.c_str())) +
                       " of " + std::to_string(pictures) + " pictures\n";
    }
    fs::remove_all(dir);
    return remarks;
}

} // namespace

std::string playerRemarks(const std::string& file) {
    const std::string f = "'" + file + "'";
    struct Tool {
        const char* name;
        std::string command;
        bool everyLine; // every line is a remark; else only those that say so
    };
    // In the ffprobe command 2>&1 stands before >/dev/null, so warnings go to the pipe and the
    // stream listing is dropped; the reverse order would lose both.
    const std::vector<Tool> tools = {
        {"ffprobe", "ffprobe -v warning -show_streams -show_format -count_frames " + f + " 2>&1 >/dev/null",
         true},
        {"ffmpeg", "ffmpeg -nostdin -v warning -i " + f + " -f null - 2>&1", true},
        {"gst-discoverer", "timeout 60 gst-discoverer-1.0 " + f + " 2>&1", false},
        {"playbin",
         "GST_DEBUG=avidemux:2 GST_DEBUG_NO_COLOR=1 timeout 60 gst-launch-1.0 playbin uri='file://" + file +
             "' video-sink='fakesink sync=false' audio-sink='fakesink sync=false' 2>&1",
         false},
        {"mpv",
         "if command -v mpv >/dev/null; then timeout 60 mpv --no-config --vo=null --ao=null --untimed "
         "--msg-level=all=warn " +
             f + " 2>&1; fi",
         true},
    };
    std::string remarks;
    for (const Tool& t : tools) {
        std::string out;
        capture(t.command, out);
        size_t at = 0;
        // The second condition catches a last line without a line end. For "a\nb" the second pass
        // finds no line end, takes "b" up to the size 3, and `at` becomes 4, which ends the loop.
        for (size_t nl; (nl = out.find('\n', at)) != std::string::npos || at < out.size(); at = nl + 1) {
            if (nl == std::string::npos)
                nl = out.size();
            const std::string line = out.substr(at, nl - at);
            // mpv's null sound device keeps real time: on a loaded machine it
            // says it was fed late, which says nothing about the file.
            const bool deviceLate = line.find("Audio device underrun") != std::string::npos;
            const bool remark = deviceLate    ? false
                                : t.everyLine ? !line.empty()
                                              : line.find("WARN") != std::string::npos ||
                                                    line.find("ERROR") != std::string::npos ||
                                                    line.find("CRITICAL") != std::string::npos ||
                                                    line.find("avidemux") != std::string::npos;
            if (remark)
                remarks += std::string(t.name) + ": " + line + "\n";
        }
    }
    return remarks + vlcRemarks(file);
}

const std::vector<std::vector<uint8_t>>& pictureUnits() {
    // Encoded once per process, on the first call, and kept in memory for later callers.
    static const std::vector<std::vector<uint8_t>> units = [] {
        constexpr int kFrames = 45;
        const std::string dir = root() + "/pictures";
        fs::create_directories(dir);
        run("gst-launch-1.0 -q videotestsrc num-buffers=" + std::to_string(kFrames) +
            " ! video/x-raw,width=160,height=96,framerate=15/1 ! x264enc key-int-max=15 bframes=0 "
            "speed-preset=ultrafast byte-stream=true ! video/x-h264,stream-format=byte-stream,alignment=au ! "
            "multifilesink location=" +
            dir + "/au%03d.h264");
        std::vector<std::vector<uint8_t>> u;
        for (int i = 0; i < kFrames; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/au%03d.h264", i);
            std::ifstream in(dir + name, std::ios::binary);
            // Each file holds one access unit, as the encoder's output is aligned by unit and
            // multifilesink writes one file per buffer. A missing file gives an empty unit, so the
            // list has 45 entries even if the encoding failed.
            u.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return u;
    }();
    return units;
}

bool isIdr(const std::vector<uint8_t>& au) {
    // Looks for the start code 00 00 01, which also matches the end of the four-byte form, then
    // for NAL type 5 in the low five bits: 0x65 & 0x1f = 5. Writing i + 3 < size keeps the
    // unsigned arithmetic from wrapping on short or empty units.
    for (size_t i = 0; i + 3 < au.size(); ++i)
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1 && (au[i + 3] & 0x1f) == 5)
            return true;
    return false;
}

void sleepSecs(double s) {
    // Cut to whole milliseconds, so anything below 0.001 s becomes zero.
    std::this_thread::sleep_for(std::chrono::milliseconds(int(s * 1000)));
}

} // namespace qtest
