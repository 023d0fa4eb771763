// The order in which the recorder puts its files' names on the card, checked
// on a trace of its calls: this program's own open, rename and sync calls in
// front of the C library's note each call on a recording's path.
//
// On FAT a file's name lives in its folder, which the file's own sync does
// not write, and a renamed file's entry gets its clusters and size only with
// the file's next sync: a new name must be followed by a sync of its folder
// before the file's data counts as on the card, and a renamed file by a sync
// of its folder and then of itself before it is reported under that name. A
// new folder is on the card only with a sync of the folder above it. A clip's
// seconds from before its start call are synced as soon as they are written.
// A recording deleted for room has its folder synced before the thread that
// deleted it goes on, before its clusters can hold another file on the card.
#include <gtest/gtest.h>

#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support.h"

using namespace qtest;
namespace fs = std::filesystem;

namespace {

struct Call {
    std::string what; // "mkdir", "create", "rename", "unlink", "fsync", "fdatasync", "report", "clip"
    std::string path; // on this machine
    long thread = 0;
};

std::mutex g_mutex;
std::vector<Call> g_trace;
std::string g_card; // only calls below this folder are noted
bool g_tracing = false; // read where nothing may be instrumented

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void note(const char* what, const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_card.empty() && path.compare(0, g_card.size(), g_card) == 0)
        g_trace.push_back({what, fs::path(path).lexically_normal().string(), long(::syscall(SYS_gettid))});
}

std::string pathOf(int fd) {
    char buf[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::vector<Call> trace() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_trace;
}

// Where in the trace, from `from` on, the first call `what` on `path` is; -1 if none.
long find(const std::vector<Call>& t, size_t from, const char* what, const std::string& path) {
    for (size_t i = from; i < t.size(); ++i)
        if (t[i].what == what && t[i].path == path)
            return long(i);
    return -1;
}

class TracingObserver : public Observer {
public:
    using Observer::Observer;
    void onStarted(void* o, const std::string& path) override {
        note("report", onDisk(path));
        Observer::onStarted(o, path);
    }
    void onFileChanged(void* o, const std::string& path) override {
        note("report", onDisk(path));
        Observer::onFileChanged(o, path);
    }
    void onEventRecordingStarted(void* o, quenor::media_report_reason_t r, const std::string& path) override {
        note("clip", onDisk(path));
        Observer::onEventRecordingStarted(o, r, path);
    }
};

} // namespace

extern "C" {
// These two are reached from the sanitizers' run-times before they are set
// up (they make their report folder): not instrumented, straight to the kernel.
__attribute__((no_sanitize("address", "thread", "undefined"))) int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list ap;
        va_start(ap, flags);
        mode = mode_t(va_arg(ap, int));
        va_end(ap);
    }
    const int fd = int(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    if (fd < 0)
        return -1; // errno set
    if ((flags & O_CREAT) && __atomic_load_n(&g_tracing, __ATOMIC_ACQUIRE))
        note("create", path);
    return fd;
}
// Also called from the C++ library's create_directories, so seen from outside this program.
__attribute__((visibility("default"), no_sanitize("address", "thread", "undefined"))) int mkdir(const char* path, mode_t mode) {
    const int r = int(::syscall(SYS_mkdir, path, mode));
    if (r == 0 && __atomic_load_n(&g_tracing, __ATOMIC_ACQUIRE))
        note("mkdir", path);
    return r;
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static const auto next = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    const int r = next(fromDir, from, toDir, to, flags);
    if (r == 0)
        note("rename", to);
    return r;
}
int rename(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    const int r = next(from, to);
    if (r == 0)
        note("rename", to);
    return r;
}
int unlink(const char* path) {
    static const auto next = real<int (*)(const char*)>("unlink");
    const int r = next(path);
    if (r == 0)
        note("unlink", path);
    return r;
}
int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    const std::string path = pathOf(fd);
    const int r = next(fd);
    note("fsync", path);
    return r;
}
int fdatasync(int fd) {
    static const auto next = real<int (*)(int)>("fdatasync");
    const std::string path = pathOf(fd);
    const int r = next(fd);
    note("fdatasync", path);
    return r;
}
}

// Continuous files made ahead and renamed at their cut, and an event clip.
TEST(CardSync, NamesReachTheCardBeforeTheirFiles)
{
    const std::string card = newCard();
    writeConfig(smallConfig(1.5, 15));
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_card = onDisk(card);
        g_trace.clear();
    }
    __atomic_store_n(&g_tracing, true, __ATOMIC_RELEASE);
    auto rec = quenor::createRecorder(card, recorderParams());
    ASSERT_TRUE(rec);
    quenor::enableRearCameraRecording(rec, true);
    quenor::enableSoundRecording(rec, true);
    auto obs = std::make_shared<TracingObserver>(card);
    const auto h = header(true);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, h.data(), 18), 0);
    ASSERT_TRUE(obs->waitFor("started"));
    sleepSecs(1);
    ASSERT_EQ(quenor::startEventRecording(rec, card + "/EVENT/EVT_1.avi", h.data(), 18), 0);
    ASSERT_TRUE(obs->waitFor("file", 2, 20));
    ASSERT_TRUE(obs->waitFor("evt-done", 1, 20));
    ASSERT_EQ(stopAndWait(rec, *obs), 0);
    quenor::destroyRecorder(rec);
    const std::vector<Call> t = trace();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_card.clear();
    }
    __atomic_store_n(&g_tracing, false, __ATOMIC_RELEASE);

    // Every new folder is on the card before a file in it is synced.
    int folders = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].what != "mkdir")
            continue;
        ++folders;
        const std::string& dir = t[i].path;
        long firstSync = -1;
        for (size_t j = i; j < t.size() && firstSync < 0; ++j)
            if (t[j].what == "fdatasync" && fs::path(t[j].path).parent_path() == dir)
                firstSync = long(j);
        const long above = find(t, i, "fsync", fs::path(dir).parent_path().string());
        EXPECT_TRUE(above >= 0 && (firstSync < 0 || above < firstSync))
            << dir << ": the folder above it is not synced before a file in it";
    }
    EXPECT_EQ(folders, 2) << "the recorder makes DRIVING and EVENT";

    // Every new file's name is on the card by the file's first sync.
    int created = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].what != "create")
            continue;
        const std::string& f = t[i].path;
        const std::string dir = fs::path(f).parent_path().string();
        const long firstSync = find(t, i, "fdatasync", f);
        if (firstSync < 0)
            continue; // removed unsynced (a copy aside, a prepared file not used)
        ++created;
        const long folderSync = find(t, i, "fsync", dir);
        EXPECT_TRUE(folderSync >= 0 && folderSync < firstSync) << f << ": its folder is not synced before it";
    }
    EXPECT_GE(created, 2) << "the first file and the clip are made new";

    // A file renamed into place has its folder and then itself synced before
    // it is reported under its name.
    int renamed = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].what != "rename" || fs::path(t[i].path).extension() != ".avi")
            continue;
        const std::string& f = t[i].path;
        const long report = find(t, i, "report", f);
        if (report < 0)
            continue; // a repair's copy
        ++renamed;
        const long folderSync = find(t, i, "fsync", fs::path(f).parent_path().string());
        const long fileSync = folderSync < 0 ? -1 : find(t, size_t(folderSync), "fdatasync", f);
        EXPECT_TRUE(folderSync >= 0 && folderSync < report) << f << ": its folder is not synced before it is reported";
        EXPECT_TRUE(fileSync >= 0 && fileSync < report)
            << f << ": it is not synced after its folder before it is reported";
    }
    EXPECT_GE(renamed, 1) << "a file made ahead took its name at a cut";

    // The clip is synced with what it holds from before its start, ahead of
    // the next periodic sync (which syncs the file being recorded first).
    long clip = -1;
    for (size_t i = 0; i < t.size() && clip < 0; ++i)
        if (t[i].what == "clip")
            clip = long(i);
    ASSERT_GE(clip, 0);
    const long clipSync = find(t, size_t(clip), "fdatasync", t[size_t(clip)].path);
    long periodic = -1;
    for (size_t i = size_t(clip); i < t.size() && periodic < 0; ++i)
        if (t[i].what == "fdatasync" && find(t, 0, "report", t[i].path) < clip &&
            find(t, 0, "report", t[i].path) >= 0)
            periodic = long(i);
    EXPECT_TRUE(clipSync >= 0 && (periodic < 0 || clipSync < periodic))
        << "the clip's first sync waits for the periodic one";
}

// Old recordings deleted to make room on a small card.
TEST(CardSync, DeletionReachesTheCardBeforeItsRoomIsUsed)
{
    const std::string card = newCard();
    for (int i = 0; i < 3; ++i) {
        const std::string f = onDisk(card + "/DRIVING/REC_old" + std::to_string(i) + ".avi");
        fs::create_directories(fs::path(f).parent_path());
        std::ofstream(f) << std::string(200000, 'o');
        fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
    }
    writeConfig(smallConfig(1.0, 15, "storage-capacity-bytes = 1100000\n"));
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_card = onDisk(card);
        g_trace.clear();
    }
    auto rec = quenor::createRecorder(card, recorderParams());
    ASSERT_TRUE(rec);
    quenor::enableRearCameraRecording(rec, true);
    quenor::enableSoundRecording(rec, true);
    auto obs = std::make_shared<Observer>(card);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    ASSERT_TRUE(obs->waitFor("file", 3, 20));
    ASSERT_EQ(stopAndWait(rec, *obs), 0);
    quenor::destroyRecorder(rec);
    const std::vector<Call> t = trace();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_card.clear();
    }

    int deleted = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].what != "unlink" || t[i].path.find("/REC_old") == std::string::npos)
            continue;
        ++deleted;
        // The deleting thread's next call on the card: the folder's sync.
        const Call* next = nullptr;
        for (size_t j = i + 1; j < t.size() && !next; ++j)
            if (t[j].thread == t[i].thread)
                next = &t[j];
        EXPECT_TRUE(next && next->what == "fsync" && next->path == fs::path(t[i].path).parent_path().string())
            << t[i].path << " is followed by " << (next ? next->what + " " + next->path : std::string("nothing"));
    }
    EXPECT_GE(deleted, 1) << "the card is too small to keep the old recordings";
}
