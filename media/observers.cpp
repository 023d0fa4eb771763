/*
 * Passes the callbacks of the recorder and the player on to the controller. Most of them print a
 * line to standard output and then call CallObserverSignal with a code for the event and, where
 * there is one, the reason; informational callbacks end in the debug trace or nowhere. One
 * callback works the other way and gives the recorder a path for its next file. Both observers
 * hold only the controller pointer, which must be valid whenever a signalling callback arrives.
 */
#include "media/observers.h"

#include "base/trace.h"
#include "media/quenorctrl.h"


#include <cstdarg>
#include <cstdio>

namespace {

// Report lines go to standard output whatever the debug switch says.
void writeLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The format attribute on the declaration lets the compiler check the arguments against the
// format. Flushing after each call makes lines appear at once even when output goes to a pipe or a
// file, where it would otherwise be buffered in blocks.
void writeLine(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stdout, fmt, args);
    va_end(args);
    std::fflush(stdout);
}

} // namespace

CRecObserver::CRecObserver(CQuenorCtrl* ctrl) : m_pCtrl(ctrl) {}

// The path is only printed: the signal has no room for it, so the controller learns just that
// recording began.
void CRecObserver::onStarted(void*, const std::string& path) {
    writeLine("onStarted Recording started, file path \"%s\"\r\n", path.c_str());
    m_pCtrl->CallObserverSignal(CB_REC_STARTED, 0, 0, 0);
}

void CRecObserver::onStopped(void*, quenor::media_report_reason_t reason, int) {
    writeLine("onStopped Recording stopped, reason: %d(%s)\r\n", int(reason),
              quenor::mediaReportReasonString(reason));
    m_pCtrl->CallObserverSignal(CB_REC_STOPPED, reason, 0, 0);
}

void CRecObserver::onFileChanged(void*, const std::string& path) {
    writeLine("onFileChanged New file used: \"%s\"\r\n", path.c_str());
    m_pCtrl->CallObserverSignal(CB_REC_FILE_CHANGED, 0, 0, 0);
}

void CRecObserver::onError(void*, quenor::media_report_reason_t reason, int extra) {
    writeLine("Recording error, reason: %d(%s)\r\n", int(reason), quenor::mediaReportReasonString(reason));
    // The extra value names the camera of a media-data timeout.
    m_pCtrl->CallObserverSignal(CB_REC_ERROR, reason, extra, 0);
}

void CRecObserver::onInfo(void*, quenor::media_report_reason_t reason, int extra) {
    // Only here is the extra value printed as a number of frames; reports with other reasons are
    // dropped.
    if (reason == quenor::kRecordingInfoFramesDropped)
        cDebug(32, "Recording info, reason: %d(%s), %d frames", int(reason), quenor::mediaReportReasonString(reason),
               extra);
}

// Unlike onInfo, this traces every reason, as the text explains itself.
void CRecObserver::onInfoEx(void*, quenor::media_report_reason_t reason, const std::string& info) {
    cDebug(32, "Recording info, reason: %d(%s), %s", int(reason), quenor::mediaReportReasonString(reason),
           info.c_str());
}

// The event and motion callbacks share one pattern: the path is printed, the name traced, and the
// reason signalled without the path.
void CRecObserver::onEventRecordingStarted(void*, quenor::media_report_reason_t reason, const std::string& path) {
    writeLine("onEventRecordingStarted Event Recording started @ \"%s\".\r\n", path.c_str());
    cDebug(32, "onEventRecordingStarted");
    m_pCtrl->CallObserverSignal(CB_REC_EVT_STARTED, reason, 0, 0);
}

void CRecObserver::onEventRecordingCompleted(void*, quenor::media_report_reason_t reason,
                                             const std::string& path) {
    writeLine("onEventRecordingCompleted Event Recording completed @ \"%s\".\r\n", path.c_str());
    cDebug(32, "onEventRecordingCompleted");
    m_pCtrl->CallObserverSignal(CB_REC_EVT_COMPLETED, reason, 0, 0);
}

// Motion recordings have codes of their own, so the controller can tell them from event
// recordings.
void CRecObserver::onMotionRecordingStarted(void*, quenor::media_report_reason_t reason, const std::string& path) {
    writeLine("onMotionRecordingStarted Motion Recording started @ \"%s\".\r\n", path.c_str());
    cDebug(32, "onMotionRecordingStarted");
    m_pCtrl->CallObserverSignal(CB_REC_MOT_STARTED, reason, 0, 0);
}

void CRecObserver::onMotionRecordingCompleted(void*, quenor::media_report_reason_t reason,
                                              const std::string& path) {
    writeLine("onMotionRecordingCompleted Motion Recording completed @ \"%s\".\r\n", path.c_str());
    cDebug(32, "onMotionRecordingCompleted");
    m_pCtrl->CallObserverSignal(CB_REC_MOT_COMPLETED, reason, 0, 0);
}

// Only reads the clock: it runs on a library thread while the GUI thread works.
void CRecObserver::queryNewFilePath(void*, quenor::recording_mode_t file_type, bool rear_camera_on, bool sound_on,
                                    std::string& path) {
    // Only the rear camera flag affects the name, passing 2 when it is set and 1 otherwise. The
    // recording mode and the sound flag are just printed, and whatever the path held before is
    // replaced.
    path = CQuenorCtrl::RecFileName(rear_camera_on ? 2 : 1).toStdString();
    writeLine("=====================================\r\n");
    writeLine("file_type = %d\r\n", int(file_type));
    writeLine("rear_camera_on = %d\r\n", int(rear_camera_on));
    writeLine("sound_on = %d\r\n", int(sound_on));
    writeLine("path = %s\r\n", path.c_str());
    writeLine("=====================================\r\n");
}

CPlayerObserver::CPlayerObserver(CQuenorCtrl* ctrl) : m_pCtrl(ctrl) {}

void CPlayerObserver::onStarted(void*, const std::string& path) {
    writeLine("Playing started, file path \"%s\"\r\n", path.c_str());
    m_pCtrl->CallObserverSignal(CB_PLAY_STARTED, 0, 0, 0);
}

void CPlayerObserver::onStopped(void*, quenor::media_report_reason_t reason, int) {
    writeLine("Playing stopped, reason: %d\r\n", int(reason));
    m_pCtrl->CallObserverSignal(CB_PLAY_STOPPED, reason, 0, 0);
}

// Printed only: a change of file while playing sends no signal, unlike one while recording.
void CPlayerObserver::onFileChanged(void*, const std::string& path) {
    writeLine("File changed, file path \"%s\"\r\n", path.c_str());
}

// The extra value is not passed on, whereas the recorder's error signal carries it.
void CPlayerObserver::onError(void*, quenor::media_report_reason_t reason, int) {
    writeLine("Playing error, reason: %d\r\n", int(reason));
    m_pCtrl->CallObserverSignal(CB_PLAY_ERROR, reason, 0, 0);
}

// Informational reports of the player are neither printed nor signalled.
void CPlayerObserver::onInfo(void*, quenor::media_report_reason_t, int) {}

// Pausing and resuming are only printed, with both times in microseconds; the controller gets no
// signal for either from here.
void CPlayerObserver::onPaused(void*, const quenor::media_info_t& info) {
    writeLine("Paused duration %lld usec, current %lld usec\r\n", info.duration_usec, info.current_usec);
}

void CPlayerObserver::onResumed(void*, const quenor::media_info_t& info) {
    writeLine("Resumed duration %lld usec, current %lld usec\r\n", info.duration_usec, info.current_usec);
}
