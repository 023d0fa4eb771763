#pragma once

#include <quenor/quenor.h>

#include <QObject>

class CQuenorCtrl;

// The recorder's reports. Runs on the library's threads: each report writes
// its line to standard output and puts one record into the controller's
// callback queue; it also names the next continuous file.
class CRecObserver : public QObject, public quenor::MediaObserver {
public:
    explicit CRecObserver(CQuenorCtrl* ctrl);

    void onStarted(void* object, const std::string& path) override;
    void onStopped(void* object, quenor::media_report_reason_t reason, int extra) override;
    void onFileChanged(void* object, const std::string& path) override;
    void onError(void* object, quenor::media_report_reason_t reason, int extra) override;
    void onInfo(void* object, quenor::media_report_reason_t reason, int extra) override;
    void onInfoEx(void* object, quenor::media_report_reason_t reason, const std::string& info) override;
    void onEventRecordingStarted(void* object, quenor::media_report_reason_t reason,
                                 const std::string& path) override;
    void onEventRecordingCompleted(void* object, quenor::media_report_reason_t reason,
                                   const std::string& path) override;
    void onMotionRecordingStarted(void* object, quenor::media_report_reason_t reason,
                                  const std::string& path) override;
    void onMotionRecordingCompleted(void* object, quenor::media_report_reason_t reason,
                                    const std::string& path) override;
    void queryNewFilePath(void* object, quenor::recording_mode_t file_type, bool rear_camera_on, bool sound_on,
                          std::string& path) override;

private:
    CQuenorCtrl* m_pCtrl;
};

// The player's reports, on the library's threads.
class CPlayerObserver : public QObject, public quenor::MediaObserver {
public:
    explicit CPlayerObserver(CQuenorCtrl* ctrl);

    void onStarted(void* object, const std::string& path) override;
    void onStopped(void* object, quenor::media_report_reason_t reason, int extra) override;
    void onFileChanged(void* object, const std::string& path) override;
    void onError(void* object, quenor::media_report_reason_t reason, int extra) override;
    void onInfo(void* object, quenor::media_report_reason_t reason, int extra) override;
    void onPaused(void* object, const quenor::media_info_t& info) override;
    void onResumed(void* object, const quenor::media_info_t& info) override;

private:
    CQuenorCtrl* m_pCtrl;
};

// The preview's motion and driver-assistance reports, on the library's
// threads (adas/previewobserver.cpp). Each copies what the GUI thread needs
// and hands it over: lane warnings and motion through the callback queue,
// the rest through the controller's hand-over box (m_AdasHandOver). Nothing
// of the controller is written here.
class CPreviewObserver : public quenor::ui::PreviewObserver {
public:
    explicit CPreviewObserver(CQuenorCtrl* ctrl);

    void onMotionDetected(int camera, int value) override;
    void onAdasCarCrashWarning(int camera, quenor::ui::CarInfo& car) override;
    void onAdasLane(int camera, quenor::ui::LaneInfo& lane, unsigned char lt_warn,
                    unsigned char rt_warn) override;
    void onAdasCars(int camera, int num_cars, quenor::ui::CarInfo* cars) override;
    void onAdasPlates(int camera, int num_plates, quenor::ui::PlateInfo* plates) override;
    void onAdasSaveData(int camera, unsigned short vanishline, unsigned char vanishline_ok, int width, int height,
                        unsigned short* data) override;

private:
    CQuenorCtrl* m_pCtrl;
};
