// The recording program of the power-cut rig (scripts/powercut.sh): it runs
// inside the virtual machine, on the FAT32 card mounted at the board root's
// /mnt/extsd, and tells the rig on its standard output (the machine's serial
// line) what it did, one "PC ..." line each, with the milliseconds since it
// started:
//
//   PC open T PATH            a continuous file got its name on the card
//   PC evt-open T PATH        an event clip began
//   PC closed T PATH SIZE SHA the recorder closed the file: its size and hash
//   PC setup-write T V        setup.cfg and its backup are written with version V
//   PC setup T V              setup.cfg and its backup both hold version V
//   PC tick T                 alive (every 100 ms)
//   PC repair-begin T         the start-up repair begins (mode "repair")
//   PC repaired T             the start-up repair is done
//
//   powercut_guest record SEED   records until the machine is cut; an event
//                                clip now and then, settings written often
//   powercut_guest repair        only the start-up repair, then exits (after
//                                POWERCUT_IDLE seconds)
#include <quenor/quenor.h>

#include "config/cardfile.h"
#include "leftovers.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kCard = "/mnt/extsd";
constexpr int kSetupLines = 40;

std::mutex g_out;
const auto g_began = std::chrono::steady_clock::now();

long long ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_began)
        .count();
}

void say(const std::string& what) {
    std::lock_guard<std::mutex> lock(g_out);
    std::printf("PC %s\n", what.c_str());
    std::fflush(stdout);
}

std::string root() {
    const char* r = std::getenv("DASHCAM_ROOT");
    return r ? r : "";
}

std::string localName(const char* prefix) {
    const time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s_%04d%02d%02d_%02d%02d%02d_2.avi", prefix, t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

class Observer : public quenor::MediaObserver {
public:
    void onStarted(void*, const std::string& path) override { say("open " + std::to_string(ms()) + " " + path); }
    void onFileChanged(void*, const std::string& path) override {
        say("open " + std::to_string(ms()) + " " + path);
    }
    void onEventRecordingStarted(void*, quenor::media_report_reason_t r, const std::string& path) override {
        if (r == quenor::kReasonNone)
            say("evt-open " + std::to_string(ms()) + " " + path);
    }
    void onError(void*, quenor::media_report_reason_t r, int extra) override {
        say("error " + std::to_string(ms()) + " " + std::to_string(int(r)) + " " + std::to_string(extra));
    }
    void onInfoEx(void*, quenor::media_report_reason_t, const std::string& text) override {
        say("info " + std::to_string(ms()) + " " + text);
    }
    void queryNewFilePath(void*, quenor::recording_mode_t, bool, bool, std::string& path) override {
        path = kCard + "/DRIVING/" + localName("REC");
    }
};

// The files this process has open, as board paths.
std::set<std::string> openFiles() {
    std::set<std::string> open;
    const std::string r = root();
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (!ec && target.compare(0, r.size(), r) == 0)
            open.insert(target.substr(r.size()));
    }
    return open;
}

std::string sha256(const std::string& path) {
    const std::string cmd = "sha256sum '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return "?";
    char buf[128] = {};
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    pclose(p);
    return got ? std::string(buf, strnlen(buf, 64)) : "?";
}

// Reports each recording once the recorder has closed it: named as a
// recording, no longer open in this process, and whole (the RIFF size set).
void watchClosed(std::atomic<bool>& stop) {
    std::set<std::string> done;
    while (!stop) {
        const std::set<std::string> open = openFiles();
        for (const char* folder : {"DRIVING", "EVENT"}) {
            const std::string dir = root() + kCard + "/" + folder;
            std::error_code ec;
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string name = it->path().filename().string();
                const std::string board = kCard + "/" + folder + "/" + name;
                if (name[0] == '.' || name.size() < 4 || name.compare(name.size() - 4, 4, ".avi") != 0 ||
                    done.count(board) || open.count(board))
                    continue;
                char head[8] = {};
                std::ifstream(it->path(), std::ios::binary).read(head, 8);
                if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 4, "\xff\xff\xff\xff", 4) == 0)
                    continue;
                // Closed before it was looked at and still closed after the hash.
                const std::string hash = sha256(it->path().string());
                if (openFiles().count(board))
                    continue;
                done.insert(board);
                say("closed " + std::to_string(ms()) + " " + board + " " +
                    std::to_string(fs::file_size(it->path(), ec)) + " " + hash);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

QByteArray setupText(int version) {
    QByteArray text;
    for (int i = 0; i < kSetupLines; ++i)
        text += "Setting" + QByteArray::number(i) + ": " + QByteArray::number(version) + "\n";
    return text;
}

// Writes setup.cfg and its backup as the application saves its settings,
// with a new version each time.
void writeSettings(std::atomic<bool>& stop, std::mt19937& rng) {
    std::uniform_int_distribution<int> pause(100, 700);
    int version = 0;
    {
        std::ifstream in(root() + kCard + "/setup.cfg");
        std::string key;
        in >> key >> version;
    }
    while (!stop) {
        ++version;
        const QByteArray text = setupText(version);
        say("setup-write " + std::to_string(ms()) + " " + std::to_string(version));
        if (cardfile::writeWhole(QString::fromStdString(kCard + "/setup.cfg"), text) &&
            cardfile::writeWhole(QString::fromStdString(kCard + "/setup_bak.cfg"), text))
            say("setup " + std::to_string(ms()) + " " + std::to_string(version));
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
    }
}

void writeConfig() {
    const std::string dir = root() + "/system/app/Ma";
    fs::create_directories(dir);
    std::ofstream out(dir + "/quenor.conf", std::ios::trunc);
    out << "front-capture-resolution = 320x180\n"
           "rear-capture-resolution = 320x180\n"
           "front-fps = 15\nrear-fps = 15\n"
           "file-duration-secs = 4\n"
           "event-pre-secs = 1\nevent-post-secs = 2\n"
           "sync-interval-ms = 1000\n";
}

quenor::Parameters params() {
    return {
        {"front-camera-id", "0"},        {"rear-camera-id", "1"},
        {"file-prefix", "REC_"},         {"file-extension", "avi"},
        {"max-files", "0"},              {"delete-oldest-file-on-max-files", "1"},
        {"front-bitrate", "200000"},     {"front-h264-keyframe-interval", "15"},
        {"rear-bitrate", "150000"},      {"rear-h264-keyframe-interval", "15"},
        {"snd-input-channels", "1"},     {"snd-input-sampling-rate", "8000"},
        {"front-osd-font-size", "0"},    {"rear-osd-font-size", "0"},
        {"front-media-wait-timeout-secs", "5"}, {"rear-media-wait-timeout-secs", "5"},
    };
}

int record(unsigned seed) {
    writeConfig();
    std::mt19937 rng(seed);
    auto rec = quenor::createRecorder(kCard, params());
    if (!rec) {
        say("error 0 no recorder");
        return 1;
    }
    quenor::enableRearCameraRecording(rec, true);
    quenor::enableSoundRecording(rec, true);
    auto obs = std::make_shared<Observer>();
    std::string header = "$IDC2CAMV1.0.3";
    header.resize(14, '\0');
    header += "CH:2";
    if (quenor::startRecording(rec, obs, nullptr, false, header.data(), int(header.size())) != 0) {
        say("error 0 no start");
        return 1;
    }
    std::atomic<bool> stop{false};
    std::thread closed([&] { watchClosed(stop); });
    std::mt19937 setupRng(seed + 1);
    std::thread settings([&] { writeSettings(stop, setupRng); });
    std::uniform_int_distribution<int> clipAfter(20, 60); // tenths of a second
    long long nextClip = 1000 + 100 * clipAfter(rng);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        say("tick " + std::to_string(ms()));
        if (ms() >= nextClip) {
            nextClip = ms() + 100 * clipAfter(rng);
            if (!quenor::isEventRecording(rec))
                quenor::startEventRecording(rec, kCard + "/EVENT/" + localName("EVT"), header.data(),
                                            int(header.size()));
        }
    }
}

int repair() {
    say("repair-begin " + std::to_string(ms()));
    quenor::detail::repairFolderInBackground(root() + kCard, ".avi", std::make_shared<Observer>());
    quenor::detail::waitForRepairs(600000);
    say("repaired " + std::to_string(ms()));
    // The camera records on after its repair, nothing synced for it: a cut
    // in these seconds (POWERCUT_IDLE) finds what the repair left to the
    // kernel's write-back.
    const char* idle = std::getenv("POWERCUT_IDLE");
    std::this_thread::sleep_for(std::chrono::seconds(idle ? std::atoi(idle) : 0));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "record")
        return record(argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 1u);
    if (mode == "repair")
        return repair();
    std::fprintf(stderr, "usage: %s record SEED | repair\n", argv[0]);
    return 2;
}
