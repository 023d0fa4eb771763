#include "media/observers.h"

#include "app/trace.h"
#include "media/quenorctrl.h"

#include <QDateTime>
#include <QMetaObject>
#include <QTimer>

#include <cstdarg>
#include <cstdio>

// The motion report filter's clock (quenorctrl.cpp).
extern MonoTimer MotionDetectTime;
extern float nTmpCheckTime;
extern float nCheckTime;

namespace {

// Report lines go to standard output whatever the debug switch says.
void writeLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void writeLine(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stdout, fmt, args);
    va_end(args);
    std::fflush(stdout);
}

// Lane lines come in the 640 x 372 detection image; the live view is 480 x 320.
int screenX(int x) { return int(double(x) * 480 / 640); }
int screenY(int y) { return int(double(y) * 320 / 372); }

bool laneWarning(unsigned char value) { return value == 128 || value == 255; }

} // namespace

CRecObserver::CRecObserver(CQuenorCtrl* ctrl) : m_pCtrl(ctrl) {}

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

void CRecObserver::onError(void*, quenor::media_report_reason_t reason, int) {
    writeLine("Recording error, reason: %d(%s)\r\n", int(reason), quenor::mediaReportReasonString(reason));
    m_pCtrl->CallObserverSignal(CB_REC_ERROR, reason, 0, 0);
}

void CRecObserver::onInfo(void*, quenor::media_report_reason_t, int) {}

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

void CPlayerObserver::onFileChanged(void*, const std::string& path) {
    writeLine("File changed, file path \"%s\"\r\n", path.c_str());
}

void CPlayerObserver::onError(void*, quenor::media_report_reason_t reason, int) {
    writeLine("Playing error, reason: %d\r\n", int(reason));
    m_pCtrl->CallObserverSignal(CB_PLAY_ERROR, reason, 0, 0);
}

void CPlayerObserver::onInfo(void*, quenor::media_report_reason_t, int) {}

void CPlayerObserver::onPaused(void*, const quenor::media_info_t& info) {
    writeLine("Paused duration %lld usec, current %lld usec\r\n", info.duration_usec, info.current_usec);
}

void CPlayerObserver::onResumed(void*, const quenor::media_info_t& info) {
    writeLine("Resumed duration %lld usec, current %lld usec\r\n", info.duration_usec, info.current_usec);
}

CPreviewObserver::CPreviewObserver(CQuenorCtrl* ctrl) : m_pCtrl(ctrl) {}

// A report passes only after a second without any report, passed or dropped.
void CPreviewObserver::onMotionDetected(int camera, int value) {
    nTmpCheckTime = float(MotionDetectTime.elapsed());
    if (nTmpCheckTime - nCheckTime < 1000) {
        nCheckTime = nTmpCheckTime;
        return;
    }
    MotionDetectTime.restart();
    nCheckTime = float(MotionDetectTime.elapsed());
    if (m_pCtrl->m_bMotionDetect)
        m_pCtrl->CallObserverSignal(CB_PREVIEW_MOTION, 0, camera, value);
}

void CPreviewObserver::onAdasLane(int camera, quenor::ui::LaneInfo& lane, unsigned char lt_warn,
                                  unsigned char rt_warn) {
    cDebug(32, "onAdasLane = %d     isDisp = %d, lt_warn = %d, rt_warn = %d \r\n", camera, int(lane.isDisp),
           int(lt_warn), int(rt_warn));
    if (laneWarning(lt_warn))
        m_pCtrl->CallObserverSignal(CB_ADAS_LANE_LEFT, 0, 0, 0);
    else if (laneWarning(rt_warn))
        m_pCtrl->CallObserverSignal(CB_ADAS_LANE_RIGHT, 0, 0, 0);
    // The timer belongs to the GUI thread: only that thread may restart it.
    QMetaObject::invokeMethod(m_pCtrl->m_pLanePosTimer, "start", Qt::QueuedConnection, Q_ARG(int, 1000));
    m_pCtrl->m_LaneLine[0] = QLine(screenX(lane.lt_x1), screenY(lane.lt_y1), screenX(lane.lt_x2), screenY(lane.lt_y2));
    m_pCtrl->m_LaneLine[1] = QLine(screenX(lane.rt_x1), screenY(lane.rt_y1), screenX(lane.rt_x2), screenY(lane.rt_y2));
}
