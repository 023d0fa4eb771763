/*
 * Answers the controller's media and board calls without any hardware, so a test can steer the
 * outcomes and then check which calls were made and in what order. A test sets the public fields,
 * installs the object with SetCalls(), lets the controller or preview worker run, and reads the
 * log back as text. Calls may arrive on the worker's thread while the test's own thread polls the
 * log, which is why the private part carries locks. The run loop has its own lock, condition and
 * flag, so that run() and stop() can meet across threads.
 */
#pragma once

#include "media/quenorcalls.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>

// A stand-in for the media library and the board that records every call as
// one line ("previewStart(preview)") and keeps the little state the controller
// asks back (preview running, recording, clips, playing). A result set in
// results[name] replaces the call's usual 0.
class CFakeCalls : public CQuenorCalls {
public:
    CFakeCalls();

    // Lines are matched as exact text by the tests, so their format is part of the contract.
    // createRecorder(/mnt/extsd) shows the folder but not the parameters, and
    // playerShowPIPSurface(0) shows a false flag as 0 and leaves out the player handle.
    QStringList takeLog();
    // Returns a list by value, so the caller holds a snapshot that later calls do not change. A
    // test waiting for a line has to call this again on each try, as the preview test does for
    // "run()".
    QStringList log();
    // A bare name can fit more than one call: previewEnableADAS is also the beginning of
    // previewEnableADASWithParameters. Ending the prefix with the opening bracket keeps them
    // apart.
    int count(const QString& prefix);

    // Keys are bare call names without brackets, unlike the log lines. Fill it before creating the
    // worker, because the CPreviewThread constructor already issues initialize(): with
    // results["initialize"] = -1 the worker reports start 0, then stop -1, and never reaches
    // run().
    QMap<QString, int> results;
    // This and the flags below are plain fields without a lock of their own, so set them before a
    // second thread starts making calls.
    bool previewRunning = false;
    bool recording = false;
    std::shared_ptr<quenor::MediaObserver> recObserver; // of the last start, told of each stop
    bool reportStops = true; // false: the test makes the stop reports itself
    // As the library: a stop's end is reported later (endRecording()), and a
    // start before that report is refused with -1.
    bool stopDrains = false;
    bool stopping = false;
    // The end of the recording being stopped (or of the running one): with
    // `error` 0 the stop's own report, otherwise a fault's (onError, then
    // onStopped with kRecordingStoppedAfterError).
    void endRecording(quenor::media_report_reason_t error);
    bool eventRec = false;
    bool motionRec = false;
    bool playing = false;
    bool paused = false;
    int videoTracks = 1;
    // The create calls return a Handle and not an int, so a failed creation cannot be expressed
    // through results and needs its own switch.
    bool createNullRecorder = false;
    // What the last calls of these kinds were given.
    Params lastRecorderChange;
    Params lastAdas;
    Params createdRecorderParams;
    // The start calls pass the header as a pointer and a size; the byte array keeps the length
    // with the bytes, so no terminating zero is needed.
    QByteArray lastHeader;
    QString lastClipPath;
    // Only the address is held and the table is not owned. Comparing the pointer is always
    // possible, but reading through it needs the caller's table to be still alive.
    const short* lastVanishTable = nullptr;
    // What the motion getters hand back: the last value set, per camera the same.
    int motionSensitivity = 2;
    int motionThreshold = 24;
    int motionStateSize = 8;
    // Compare these with float literals: 0.1f and the double 0.1 are different values.
    float motionWindowScale = 0.1f;
    float motionWindowThreshold = 0.2f;
    float motionShadowFactor = 0.5f;
    float motionWeightFactor = 0.5f;
    float motionWeightThreshold = 0.02f;

    int initialize(const Params&) override;
    // Entered on the worker's thread. The preview test expects "run()" in the log while no stop
    // has been reported yet, so this call has to last until stop().
    int run() override;
    int stop() override;
    int cleanup() override;
    int configCameras(const Params&) override;

    Handle getDefaultScreen() override;
    Handle createWindow(const std::string& name) override;
    Handle createFixed() override;
    int containerAdd(const Handle& c, const Handle& child) override;
    int screenAdd(const Handle& s, const Handle& w) override;
    int fixedPut(const Handle& f, const Handle& o, int x, int y) override;
    int fixedRemove(const Handle& f, const Handle& o) override;
    int setSize(const Handle& o, int w, int h) override;

    Handle createPreview(int id, const Params& p) override;
    int setPreviewObserver(const Handle& pv, std::shared_ptr<quenor::ui::PreviewObserver> o) override;
    int previewStart(const Handle& pv) override;
    int previewStop(const Handle& pv) override;
    int previewIsRunning(const Handle& pv) override;
    int previewSwapSurfaces(const Handle& pv, int m, int pip) override;
    int previewShowCameraStream(const Handle& pv, int c, bool show) override;
    int previewSetPIPSize(const Handle& pv, int w, int h) override;
    int previewAlignPIPSurface(const Handle& pv, int h, int v) override;
    int previewShowPIPSurface(const Handle& pv, bool show) override;
    int previewGetCameraFD(const Handle& pv, int c) override;

    // Both overloads share one name, so a search by name finds either; only the arguments tell the
    // form with a camera number from the one without.
    int previewEnableMotionDetect(const Handle& pv, bool e) override;
    int previewEnableMotionDetect(const Handle& pv, int c, bool e) override;
    int previewAddMotionDetectROIRegion(const Handle& pv, int c, int x, int y, int w, int h, bool e) override;
    int previewRemoveMotionDetectROIRegion(const Handle& pv, int r) override;
    int previewSetMotionDetectSensitivityLevel(const Handle& pv, int l) override;
    int previewSetMotionDetectThreshold(const Handle& pv, int v) override;
    int previewSetMotionDetectStateSize(const Handle& pv, int v) override;
    int previewSetMotionDetectWindowScale(const Handle& pv, float v) override;
    int previewSetMotionDetectWindowThreshold(const Handle& pv, float v) override;
    int previewSetMotionDetectShadowFactor(const Handle& pv, float v) override;
    int previewSetMotionDetectWeightFactor(const Handle& pv, float v) override;
    int previewSetMotionDetectWeightThreshold(const Handle& pv, float v) override;
    // The getters deliver the value through the reference and return a status, so the two have to
    // be checked separately.
    int previewGetMotionDetectSensitivityLevel(const Handle& pv, int c, int& v) override;
    int previewGetMotionDetectThreshold(const Handle& pv, int c, int& v) override;
    int previewGetMotionDetectStateSize(const Handle& pv, int c, int& v) override;
    int previewGetMotionDetectWindowScale(const Handle& pv, int c, float& v) override;
    int previewGetMotionDetectWindowThreshold(const Handle& pv, int c, float& v) override;
    int previewGetMotionDetectShadowFactor(const Handle& pv, int c, float& v) override;
    int previewGetMotionDetectWeightFactor(const Handle& pv, int c, float& v) override;
    int previewGetMotionDetectWeightThreshold(const Handle& pv, int c, float& v) override;

    int previewSetAdasVanishLine(const Handle& pv, short vl, char ok, int w, int h, const short* t) override;
    int previewSetAdasFrameRate(const Handle& pv, int fps, int i) override;
    int previewSetAdasCarCount(const Handle& pv, int n) override;
    int previewSetAdasPlateCount(const Handle& pv, int n) override;
    int previewSetAdasFrameCpuCostLevel(const Handle& pv, int l) override;
    int previewSetAdasFrameMode(const Handle& pv, int m) override;
    int previewEnableADAS(const Handle& pv, bool e) override;
    int previewEnableADASWithParameters(const Handle& pv, const Params& p) override;
    int previewAdasSetGpsSpeed(const Handle& pv, float speed) override;
    int previewAdasSetGsensorSpeed(const Handle& pv, int stopped, float extra, float speed) override;

    Handle createRecorder(const std::string& folder, const Params& p) override;
    int changeRecorderParameters(const Handle& r, const Params& p) override;
    int enableRearCameraRecording(const Handle& r, bool e) override;
    int enableSoundRecording(const Handle& r, bool e) override;
    int startRecording(const Handle& r, std::shared_ptr<quenor::MediaObserver> o, void* u, bool parking,
                       const void* header, int size) override;
    int stopRecording(const Handle& r) override;
    int isRecorderRecording(const Handle& r) override;
    int recorderCardInserted(const Handle& r) override;
    int startEventRecording(const Handle& r, const std::string& path, const void* h, int size) override;
    int stopEventRecording(const Handle& r) override;
    int isEventRecording(const Handle& r) override;
    int startMotionRecording(const Handle& r, const std::string& path, const void* h, int size) override;
    int stopMotionRecording(const Handle& r) override;
    int isMotionRecording(const Handle& r) override;
    int setRecordingText(const Handle& r, quenor::text_track_id_t t, const std::string& text, int64_t ts) override;
    int addRecordingVideoStreamData(const Handle& r, const void* d, int size, int64_t ts) override;

    Handle createPlayer(int id, const Params& p) override;
    int playerStart(const Handle& pl, const char* path, std::shared_ptr<quenor::MediaObserver> o,
                    void* u) override;
    int playerStop(const Handle& pl) override;
    int playerPause(const Handle& pl) override;
    int playerResume(const Handle& pl) override;
    int playerIsPlaying(const Handle& pl) override;
    int playerIsPaused(const Handle& pl) override;
    int playerSetPIPSize(const Handle& pl, int w, int h) override;
    int playerAlignPIPSurface(const Handle& pl, int h, int v) override;
    int playerShowPIPSurface(const Handle& pl, bool show) override;
    int playerSwapVideoSurfaces(const Handle& pl, int m, int pip) override;
    int playerGetVideoTracks(const Handle& pl, std::vector<quenor::ui::video_track_t>& tracks) override;

    // The board calls return nothing, so an entry in results has no outcome to replace here.
    void SetGSensorPower(bool on, int input) override;
    void SetBlinkLED(bool bRec, bool bRecBlink, int nRecPeriod, bool bSec, bool bSecBlink, int nSecPeriod) override;
    void SetSendMessage(const QString& text) override;
    void PlaySound(int sound) override;
    void SetSoundInActive() override;
    void SetISP(int fd, bool on) override;

private:
    // Returns the int that the logged call hands back, so an override can record and answer in one
    // step. A call without arguments still gets its brackets, as in "initialize()".
    int add(const QString& name, const QString& args = QString());
    Handle make(const QString& name);
    QString nameOf(const Handle& h);

    // Guards the log between the thread making the calls and the test reading it.
    std::mutex m_lock;
    QStringList m_log;
    // Keyed by raw address and not by Handle, so that naming an object does not keep it alive: the
    // preview test requires preview, recorder and player to be gone after thrdStop(). A freed
    // address may be used again, so a new object must get its name entered afresh.
    QMap<const void*, QString> m_names;
    std::mutex m_runLock;
    std::condition_variable m_runCond;
    // A condition variable does not remember a notification sent before anyone waits, so this
    // flag, read and written under m_runLock, is what carries a stop() that comes early. It also
    // tells a real stop from a spurious wake-up.
    bool m_stopped = false;
};
