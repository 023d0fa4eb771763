#pragma once

// A board root of the test's own, the library's configuration file in it, and
// an observer that records every report.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <quenor/quenor.h>

#include "avireader.h"

namespace qtest {

// The board root of this test program (set before the library reads it).
const std::string& root();
// A fresh card folder below the root: returns its board path ("/mnt/card3").
std::string newCard();
// `path` (a board path) on this machine.
std::string onDisk(const std::string& boardPath);

// Writes the library's configuration file.
void writeConfig(const std::string& text);
// Small synthetic cameras: 320x180 at `fps`, and a short file duration.
std::string smallConfig(double fileSecs = 1.5, int fps = 15, const std::string& extra = {});

// Recorder parameters as the application gives them, with small bit rates.
quenor::Parameters recorderParams();

struct Report {
    std::string kind; // "started", "stopped", "file", "error", "info", "info-text", "evt-start", "evt-done",
                      // "mot-start", "mot-done"
    int reason = 0;
    int extra = 0;
    std::string path;
    std::chrono::steady_clock::time_point when;
};

class Observer : public quenor::MediaObserver {
public:
    // Names continuous files <card>/DRIVING/REC_<n>_<cameras>.avi.
    explicit Observer(std::string card) : m_card(std::move(card)) {}

    void onStarted(void*, const std::string& path) override { add("started", 0, 0, path); }
    void onStopped(void*, quenor::media_report_reason_t r, int extra) override {
        add("stopped", r, extra, {});
    }
    void onFileChanged(void*, const std::string& path) override { add("file", 0, 0, path); }
    void onError(void*, quenor::media_report_reason_t r, int extra) override { add("error", r, extra, {}); }
    void onInfo(void*, quenor::media_report_reason_t r, int extra) override { add("info", r, extra, {}); }
    // The text in `path`.
    void onInfoEx(void*, quenor::media_report_reason_t r, const std::string& text) override {
        add("info-text", r, 0, text);
    }
    void onEventRecordingStarted(void*, quenor::media_report_reason_t r, const std::string& p) override {
        add("evt-start", r, 0, p);
    }
    void onEventRecordingCompleted(void*, quenor::media_report_reason_t r, const std::string& p) override {
        add("evt-done", r, 0, p);
    }
    void onMotionRecordingStarted(void*, quenor::media_report_reason_t r, const std::string& p) override {
        add("mot-start", r, 0, p);
    }
    void onMotionRecordingCompleted(void*, quenor::media_report_reason_t r, const std::string& p) override {
        add("mot-done", r, 0, p);
    }
    void queryNewFilePath(void*, quenor::recording_mode_t mode, bool rear, bool sound,
                          std::string& path) override;

    // Waits until `count` reports of `kind` came; false on timeout.
    bool waitFor(const std::string& kind, int count = 1, double seconds = 15);
    std::vector<Report> reports() const;
    std::vector<Report> of(const std::string& kind) const;
    // Every continuous file named so far, in order.
    std::vector<std::string> files() const;
    int lastMode() const;
    bool lastRearOn() const;

    // Replaces the naming (for tests of bad names).
    std::function<std::string(int n)> naming;

private:
    void add(const char* kind, int reason, int extra, const std::string& path);
    std::string m_card;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Report> m_reports;
    std::vector<std::string> m_files;
    int m_count = 0;
    int m_mode = -1;
    bool m_rear = false;
};

// Stops the recording and waits for its end report (the files are complete
// then); stopRecording's result, or -2 when the report did not come.
int stopAndWait(const quenor::ObjectHandle& recorder, Observer& observer, double seconds = 30);

// The 18-byte recording header as the system builds it.
std::vector<uint8_t> header(bool twoCameras);

// A recording of both cameras and sound on a card, started with the header.
struct StartedRecording {
    quenor::ObjectHandle handle;
    std::shared_ptr<Observer> obs;
    std::vector<uint8_t> header;
};
// Starts one on `card` and waits for its start report (fatal failures
// otherwise: call it inside ASSERT_NO_FATAL_FAILURE).
void startWithRearAndSound(const std::string& card, StartedRecording& rec);

// Where each stream of a file of both cameras and sound ends, in seconds from
// the file's start: where it begins and the length its header gives (empty
// slots at its end included).
struct Ends {
    double front, rear, sound;
};
Ends endsOf(const quenor::reader::Recording& r);
// Reads such a file into `r` and checks that its rear camera and its sound
// end within one frame of its front camera.
void expectEndsTogether(const std::string& file, double frame, quenor::reader::Recording& r);

// Exit status of a shell command, its output discarded.
int run(const std::string& command);
// Whether ffprobe and a GStreamer playbin both open and play the file.
bool ffprobeOpens(const std::string& file);
bool gstreamerPlays(const std::string& file);
// The file's duration as ffprobe reports it, in seconds; negative when it cannot tell.
double ffprobeDuration(const std::string& file);

// What common players say of the file beyond playing it: every line of
// warning, error or critical remark of ffprobe, ffmpeg, gst-discoverer,
// a GStreamer playbin (and its AVI reader's own warnings), and mpv and VLC
// where they are installed (VLC's reader is also to hand on every picture of
// each camera), each after the tool's name; empty when they say nothing.
std::string playerRemarks(const std::string& file);

void sleepSecs(double s);

// Real H.264 access units of a 160x96 test picture at 15 fps, one a frame,
// an IDR picture every 15 frames, so that players decode the files made of them.
const std::vector<std::vector<uint8_t>>& pictureUnits();
bool isIdr(const std::vector<uint8_t>& unit);

} // namespace qtest
