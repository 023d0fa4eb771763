/*
 * Declares the calls as pure virtual methods, with handles that the create calls return and the
 * later calls take back. The set-up order is initialize(), configCameras(), the windows and the
 * preview, the recorder, then the player; run() follows on the worker's thread, and stop() and
 * cleanup() end it. Results are plain int: the controller takes 0 from a start or stop as success,
 * and a value above 0 from an "is" query as yes. Starting or stopping a recording is only a
 * request, whose outcome arrives later through the observer.
 */
#pragma once

#include <quenor/quenor.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

// Everything the media controller asks of the media library and of the board
// while it drives recording, preview and playback, as one small interface.
// The controller makes each call through it, so the order of the calls (which
// is the controller's behaviour) can be recorded by a stand-in; the real one
// forwards to the library and to g_SystemFn one to one.
class CQuenorCalls {
public:
    using Handle = quenor::ObjectHandle;
    using Params = quenor::Parameters;

    // The controller keeps a plain pointer and deletes nothing, so an object given to SetCalls()
    // must live as long as the controller may call it.
    virtual ~CQuenorCalls() = default;

    // Lifecycle
    virtual int initialize(const Params& params) = 0;
    // Blocks until the library's loop ends, which is why it has a thread of its own; its result
    // goes out with the ThreadStop signal.
    virtual int run() = 0;
    // Called from the GUI thread while run() is still blocked on the worker's. An implementation
    // must allow the two at once.
    virtual int stop() = 0;
    virtual int cleanup() = 0;
    virtual int configCameras(const Params& params) = 0;

    // Composition
    virtual Handle getDefaultScreen() = 0;
    virtual Handle createWindow(const std::string& name) = 0;
    virtual Handle createFixed() = 0;
    // The controller adds the same fixed container to both the live and the player window.
    virtual int containerAdd(const Handle& container, const Handle& child) = 0;
    virtual int screenAdd(const Handle& screen, const Handle& window) = 0;
    virtual int fixedPut(const Handle& fixed, const Handle& object, int x, int y) = 0;
    // Comes before previewStop() in the controller, and each later previewStart() is preceded by a
    // new fixedPut().
    virtual int fixedRemove(const Handle& fixed, const Handle& object) = 0;
    virtual int setSize(const Handle& object, int width, int height) = 0;

    // Preview
    virtual Handle createPreview(int id, const Params& params) = 0;
    // Set before the preview is first started, so that even the first report finds its observer.
    // The reports come on the library's threads.
    virtual int setPreviewObserver(const Handle& preview,
                                   std::shared_ptr<quenor::ui::PreviewObserver> observer) = 0;
    virtual int previewStart(const Handle& preview) = 0;
    virtual int previewStop(const Handle& preview) = 0;
    virtual int previewIsRunning(const Handle& preview) = 0;
    // A pipCamera of -1 means no inset picture. The controller passes (0, -1) for front only, (1,
    // -1) for rear only and (0, 1) for both.
    virtual int previewSwapSurfaces(const Handle& preview, int mainCamera, int pipCamera) = 0;
    // Goes with each swap: in rear-only mode, camera 1 is shown and camera 0 is hidden.
    virtual int previewShowCameraStream(const Handle& preview, int camera, bool show) = 0;
    virtual int previewSetPIPSize(const Handle& preview, int width, int height) = 0;
    virtual int previewAlignPIPSurface(const Handle& preview, int horz, int vert) = 0;
    virtual int previewShowPIPSurface(const Handle& preview, bool show) = 0;
    virtual int previewGetCameraFD(const Handle& preview, int camera) = 0;

    // Motion detection
    virtual int previewEnableMotionDetect(const Handle& preview, bool enable) = 0;
    virtual int previewEnableMotionDetect(const Handle& preview, int camera, bool enable) = 0;
    virtual int previewAddMotionDetectROIRegion(const Handle& preview, int camera, int x, int y, int width,
                                                int height, bool enable) = 0;
    virtual int previewRemoveMotionDetectROIRegion(const Handle& preview, int region) = 0;
    // The setters from here on name no camera, while the getters further down ask for one.
    virtual int previewSetMotionDetectSensitivityLevel(const Handle& preview, int level) = 0;
    virtual int previewSetMotionDetectThreshold(const Handle& preview, int value) = 0;
    virtual int previewSetMotionDetectStateSize(const Handle& preview, int value) = 0;
    virtual int previewSetMotionDetectWindowScale(const Handle& preview, float value) = 0;
    virtual int previewSetMotionDetectWindowThreshold(const Handle& preview, float value) = 0;
    virtual int previewSetMotionDetectShadowFactor(const Handle& preview, float value) = 0;
    virtual int previewSetMotionDetectWeightFactor(const Handle& preview, float value) = 0;
    virtual int previewSetMotionDetectWeightThreshold(const Handle& preview, float value) = 0;
    virtual int previewGetMotionDetectSensitivityLevel(const Handle& preview, int camera, int& value) = 0;
    virtual int previewGetMotionDetectThreshold(const Handle& preview, int camera, int& value) = 0;
    virtual int previewGetMotionDetectStateSize(const Handle& preview, int camera, int& value) = 0;
    virtual int previewGetMotionDetectWindowScale(const Handle& preview, int camera, float& value) = 0;
    virtual int previewGetMotionDetectWindowThreshold(const Handle& preview, int camera, float& value) = 0;
    virtual int previewGetMotionDetectShadowFactor(const Handle& preview, int camera, float& value) = 0;
    virtual int previewGetMotionDetectWeightFactor(const Handle& preview, int camera, float& value) = 0;
    virtual int previewGetMotionDetectWeightThreshold(const Handle& preview, int camera, float& value) = 0;

    // Driver assistance
    virtual int previewSetAdasVanishLine(const Handle& preview, short vanishline, char vanishlineOk, int width,
                                         int height, const short* table) = 0;
    virtual int previewSetAdasFrameRate(const Handle& preview, int fps, int interval) = 0;
    virtual int previewSetAdasCarCount(const Handle& preview, int count) = 0;
    virtual int previewSetAdasPlateCount(const Handle& preview, int count) = 0;
    virtual int previewSetAdasFrameCpuCostLevel(const Handle& preview, int level) = 0;
    virtual int previewSetAdasFrameMode(const Handle& preview, int mode) = 0;
    virtual int previewEnableADAS(const Handle& preview, bool enable) = 0;
    virtual int previewEnableADASWithParameters(const Handle& preview, const Params& params) = 0;
    virtual int previewAdasSetGpsSpeed(const Handle& preview, float speed) = 0;
    virtual int previewAdasSetGsensorSpeed(const Handle& preview, int stopped, float extra, float speed) = 0;

    // Recorder
    virtual Handle createRecorder(const std::string& folder, const Params& params) = 0;
    // Called before each startRecording() with three keys only: the front bitrate, the rear
    // resolution and the rear bitrate. The front bitrate depends on whether the rear camera is
    // recorded, which can change between starts.
    virtual int changeRecorderParameters(const Handle& recorder, const Params& params) = 0;
    virtual int enableRearCameraRecording(const Handle& recorder, bool enable) = 0;
    virtual int enableSoundRecording(const Handle& recorder, bool enable) = 0;
    // The controller passes parking as true when ACC is off. Its header is 18 bytes: 2 for the
    // mark, 6 for the product version, 6 for the software version and 4 for the channel text, 2 +
    // 6 + 6 + 4.
    virtual int startRecording(const Handle& recorder, std::shared_ptr<quenor::MediaObserver> observer,
                               void* userData, bool parking, const void* header, int headerSize) = 0;
    // A result of 0 means the stop was taken on, not that the files are closed. Until the stopped
    // report has been handled, the controller puts off a new start.
    virtual int stopRecording(const Handle& recorder) = 0;
    virtual int isRecorderRecording(const Handle& recorder) = 0;
    virtual int recorderCardInserted(const Handle& recorder) = 0;
    // A result of 0 is not final either: the file is made later, and a start report with a reason
    // other than kReasonNone makes the controller take back its event mode and count.
    virtual int startEventRecording(const Handle& recorder, const std::string& path, const void* header,
                                    int headerSize) = 0;
    virtual int stopEventRecording(const Handle& recorder) = 0;
    virtual int isEventRecording(const Handle& recorder) = 0;
    virtual int startMotionRecording(const Handle& recorder, const std::string& path, const void* header,
                                     int headerSize) = 0;
    virtual int stopMotionRecording(const Handle& recorder) = 0;
    virtual int isMotionRecording(const Handle& recorder) = 0;
    // The time is in microseconds of the monotonic clock: 12 s and 345678000 ns give 12 * 1000000
    // + 345678 = 12345678.
    virtual int setRecordingText(const Handle& recorder, quenor::text_track_id_t track, const std::string& text,
                                 int64_t timestampUsec) = 0;
    // Unlike the text call, the controller passes 0 as the time here.
    virtual int addRecordingVideoStreamData(const Handle& recorder, const void* data, int size,
                                            int64_t timestampUsec) = 0;

    // Player
    virtual Handle createPlayer(int id, const Params& params) = 0;
    virtual int playerStart(const Handle& player, const char* path,
                            std::shared_ptr<quenor::MediaObserver> observer, void* userData) = 0;
    virtual int playerStop(const Handle& player) = 0;
    virtual int playerPause(const Handle& player) = 0;
    virtual int playerResume(const Handle& player) = 0;
    virtual int playerIsPlaying(const Handle& player) = 0;
    // Asked beside playerIsPlaying() before a stop, so that a paused file is stopped too; resuming
    // depends on this one alone.
    virtual int playerIsPaused(const Handle& player) = 0;
    virtual int playerSetPIPSize(const Handle& player, int width, int height) = 0;
    virtual int playerAlignPIPSurface(const Handle& player, int horz, int vert) = 0;
    virtual int playerShowPIPSurface(const Handle& player, bool show) = 0;
    // The controller calls this from ChangePlayerScreen() only when playerGetVideoTracks() gave at
    // least two tracks; with one, the picture stays as it is.
    virtual int playerSwapVideoSurfaces(const Handle& player, int mainTrack, int pipTrack) = 0;
    virtual int playerGetVideoTracks(const Handle& player, std::vector<quenor::ui::video_track_t>& tracks) = 0;

    // Board: G-sensor power, LEDs, launcher messages and sounds, and the
    // image sensor's night mode.
    virtual void SetGSensorPower(bool on, int input) = 0;
    // Two sets of on, blink and period, one for each LED. A started recording sends (1, 1, 1000,
    // 1, 1, 1000) with ACC on and (1, 0, 1000, 1, 1, 1000) when parked, while a clip shortens the
    // last period to 300.
    virtual void SetBlinkLED(bool bRec, bool bRecBlink, int nRecPeriod, bool bSec, bool bSecBlink,
                             int nSecPeriod) = 0;
    virtual void SetSendMessage(const QString& text) = 0;
    virtual void PlaySound(int sound) = 0;
    virtual void SetSoundInActive() = 0;
    virtual void SetISP(int fd, bool on) = 0;
};

// The calls as the running system makes them.
CQuenorCalls& QuenorLibCalls();
