/*
 * Hands the controller's calls on to the quenor library or to the board and returns the library's
 * result as it came. Recorder and camera set-up calls go to the quenor namespace, while screen,
 * preview and player calls go to quenor::ui. Nothing is checked, logged, locked or remembered on
 * the way, so the order of calls and the meaning of a result are settled between the controller
 * and the library. The controller gets the one instance through QuenorLibCalls(), in its
 * constructor and again when SetCalls() is given null.
 */
#include "media/quenorcalls.h"

#include "base/trace.h"
#include "board/system.h"
#include "platform/isp.h"

namespace {

namespace q = quenor;
namespace qui = quenor::ui;

// Has no data members, so calls from several threads share nothing here. Do not add a lock around
// the forwards: run() stays inside the library on the worker's thread while the GUI thread calls
// stop(), which would then wait for a lock that run() gives up only after stop(). The namespace
// prefix in each body matters too, since a bare name would find the member itself and recurse.
class CQuenorLibCalls final : public CQuenorCalls {
public:
    // A negative result leaves m_bInitialized false in the controller, and RunQuenor() then
    // returns -1 without reaching run().
    int initialize(const Params& p) override { return qui::initialize(p); }
    int run() override { return qui::run(); }
    int stop() override { return qui::stop(); }
    // Reached from thrdStop() after the worker's thread has been waited for, so run() is no longer
    // inside the library by then.
    int cleanup() override { return qui::cleanup(); }
    // Lives in quenor, not in quenor::ui like the lifecycle calls above it.
    int configCameras(const Params& p) override { return q::configCameras(p); }

    Handle getDefaultScreen() override { return qui::getDefaultScreen(); }
    Handle createWindow(const std::string& name) override { return qui::createWindow(name); }
    Handle createFixed() override { return qui::createFixed(); }
    int containerAdd(const Handle& c, const Handle& child) override { return qui::containerAdd(c, child); }
    int screenAdd(const Handle& s, const Handle& w) override { return qui::screenAdd(s, w); }
    int fixedPut(const Handle& f, const Handle& o, int x, int y) override { return qui::fixedPut(f, o, x, y); }
    int fixedRemove(const Handle& f, const Handle& o) override { return qui::fixedRemove(f, o); }
    int setSize(const Handle& o, int w, int h) override { return qui::setSize(o, w, h); }

    Handle createPreview(int id, const Params& p) override { return qui::createPreview(id, p); }
    // The pointer is this call's own copy and is not used again, so it can be moved on; the
    // controller's m_PreviewObserver stays set.
    int setPreviewObserver(const Handle& pv, std::shared_ptr<qui::PreviewObserver> o) override {
        return qui::setPreviewObserver(pv, std::move(o));
    }
    int previewStart(const Handle& pv) override { return qui::previewStart(pv); }
    int previewStop(const Handle& pv) override { return qui::previewStop(pv); }
    // Passed on as int on purpose: the controller takes only a value above 0 as yes. Turned into a
    // bool, an error such as -1 would read as a running preview.
    int previewIsRunning(const Handle& pv) override { return qui::previewIsRunning(pv); }
    int previewSwapSurfaces(const Handle& pv, int m, int pip) override {
        return qui::previewSwapSurfaces(pv, m, pip);
    }
    int previewShowCameraStream(const Handle& pv, int c, bool show) override {
        return qui::previewShowCameraStream(pv, c, show);
    }
    int previewSetPIPSize(const Handle& pv, int w, int h) override { return qui::previewSetPIPSize(pv, w, h); }
    int previewAlignPIPSurface(const Handle& pv, int h, int v) override {
        return qui::previewAlignPIPSurface(pv, h, v);
    }
    int previewShowPIPSurface(const Handle& pv, bool show) override { return qui::previewShowPIPSurface(pv, show); }
    int previewGetCameraFD(const Handle& pv, int c) override { return qui::previewGetCameraFD(pv, c); }

    int previewEnableMotionDetect(const Handle& pv, bool e) override { return qui::previewEnableMotionDetect(pv, e); }
    // Told apart from the overload above by the number of arguments alone, so leaving out the
    // camera still compiles and calls the other one.
    int previewEnableMotionDetect(const Handle& pv, int c, bool e) override {
        return qui::previewEnableMotionDetect(pv, c, e);
    }
    // Five ints stand in a row here: camera, x, y, width, height. The compiler does not notice two
    // of them swapped, so keep the order the same in the interface, here and at the caller.
    int previewAddMotionDetectROIRegion(const Handle& pv, int c, int x, int y, int w, int h, bool e) override {
        return qui::previewAddMotionDetectROIRegion(pv, c, x, y, w, h, e);
    }
    int previewRemoveMotionDetectROIRegion(const Handle& pv, int r) override {
        return qui::previewRemoveMotionDetectROIRegion(pv, r);
    }
    int previewSetMotionDetectSensitivityLevel(const Handle& pv, int l) override {
        return qui::previewSetMotionDetectSensitivityLevel(pv, l);
    }

    // This value and the state size are int, while the five setters after them take float. A
    // fraction passed to an int one is cut without an error: 0.5 arrives as 0.
    int previewSetMotionDetectThreshold(const Handle& pv, int v) override { return qui::previewSetMotionDetectThreshold(pv, v); }
    int previewSetMotionDetectStateSize(const Handle& pv, int v) override { return qui::previewSetMotionDetectStateSize(pv, v); }
    int previewSetMotionDetectWindowScale(const Handle& pv, float v) override { return qui::previewSetMotionDetectWindowScale(pv, v); }
    int previewSetMotionDetectWindowThreshold(const Handle& pv, float v) override { return qui::previewSetMotionDetectWindowThreshold(pv, v); }
    int previewSetMotionDetectShadowFactor(const Handle& pv, float v) override { return qui::previewSetMotionDetectShadowFactor(pv, v); }
    int previewSetMotionDetectWeightFactor(const Handle& pv, float v) override { return qui::previewSetMotionDetectWeightFactor(pv, v); }
    int previewSetMotionDetectWeightThreshold(const Handle& pv, float v) override { return qui::previewSetMotionDetectWeightThreshold(pv, v); }
    // The level comes back through v, and the returned int is the call's own result. Nothing here
    // gives v a value, so a caller should set it beforehand or look at the result before reading
    // it. The seven getters below work the same way.
    int previewGetMotionDetectSensitivityLevel(const Handle& pv, int c, int& v) override {
        return qui::previewGetMotionDetectSensitivityLevel(pv, c, v);
    }
    int previewGetMotionDetectThreshold(const Handle& pv, int c, int& v) override {
        return qui::previewGetMotionDetectThreshold(pv, c, v);
    }
    int previewGetMotionDetectStateSize(const Handle& pv, int c, int& v) override {
        return qui::previewGetMotionDetectStateSize(pv, c, v);
    }
    int previewGetMotionDetectWindowScale(const Handle& pv, int c, float& v) override {
        return qui::previewGetMotionDetectWindowScale(pv, c, v);
    }
    int previewGetMotionDetectWindowThreshold(const Handle& pv, int c, float& v) override {
        return qui::previewGetMotionDetectWindowThreshold(pv, c, v);
    }
    int previewGetMotionDetectShadowFactor(const Handle& pv, int c, float& v) override {
        return qui::previewGetMotionDetectShadowFactor(pv, c, v);
    }
    int previewGetMotionDetectWeightFactor(const Handle& pv, int c, float& v) override {
        return qui::previewGetMotionDetectWeightFactor(pv, c, v);
    }
    int previewGetMotionDetectWeightThreshold(const Handle& pv, int c, float& v) override {
        return qui::previewGetMotionDetectWeightThreshold(pv, c, v);
    }
    // The table goes on as a bare pointer with no length of its own beside w and h. It is signed
    // short here, whereas the observer's onAdasSaveData() reports its data as unsigned short, so
    // data from there needs a conversion before it fits this call.
    int previewSetAdasVanishLine(const Handle& pv, short vl, char ok, int w, int h, const short* t) override {
        return qui::previewSetAdasVanishLine(pv, vl, ok, w, h, t);
    }
    int previewSetAdasFrameRate(const Handle& pv, int fps, int i) override {
        return qui::previewSetAdasFrameRate(pv, fps, i);
    }
    int previewSetAdasCarCount(const Handle& pv, int n) override { return qui::previewSetAdasCarCount(pv, n); }
    int previewSetAdasPlateCount(const Handle& pv, int n) override { return qui::previewSetAdasPlateCount(pv, n); }
    int previewSetAdasFrameCpuCostLevel(const Handle& pv, int l) override {
        return qui::previewSetAdasFrameCpuCostLevel(pv, l);
    }
    int previewSetAdasFrameMode(const Handle& pv, int m) override { return qui::previewSetAdasFrameMode(pv, m); }
    int previewEnableADAS(const Handle& pv, bool e) override { return qui::previewEnableADAS(pv, e); }
    int previewEnableADASWithParameters(const Handle& pv, const Params& p) override {
        return qui::previewEnableADASWithParameters(pv, p);
    }

    int previewAdasSetGpsSpeed(const Handle& pv, float speed) override { return qui::previewAdasSetGpsSpeed(pv, speed); }
    int previewAdasSetGsensorSpeed(const Handle& pv, int stopped, float extra, float speed) override {
        return qui::previewAdasSetGsensorSpeed(pv, stopped, extra, speed);
    }

    Handle createRecorder(const std::string& folder, const Params& p) override {
        return q::createRecorder(folder, p);
    }
    int changeRecorderParameters(const Handle& r, const Params& p) override {
        return q::changeRecorderParameters(r, p);
    }
    int enableRearCameraRecording(const Handle& r, bool e) override { return q::enableRearCameraRecording(r, e); }
    int enableSoundRecording(const Handle& r, bool e) override { return q::enableSoundRecording(r, e); }
    // The observer is moved as in setPreviewObserver(). The header is not copied here: the library
    // gets the caller's own pointer, which for the controller is its member m_UserData.
    int startRecording(const Handle& r, std::shared_ptr<q::MediaObserver> o, void* u, bool parking,
                       const void* header, int size) override {
        return q::startRecording(r, std::move(o), u, parking, header, size);
    }
    int stopRecording(const Handle& r) override { return q::stopRecording(r); }
    int isRecorderRecording(const Handle& r) override { return q::isRecorderRecording(r); }
    int recorderCardInserted(const Handle& r) override { return q::recorderCardInserted(r); }
    int startEventRecording(const Handle& r, const std::string& path, const void* h, int size) override {
        return q::startEventRecording(r, path, h, size);
    }
    int stopEventRecording(const Handle& r) override { return q::stopEventRecording(r); }
    int isEventRecording(const Handle& r) override { return q::isEventRecording(r); }
    int startMotionRecording(const Handle& r, const std::string& path, const void* h, int size) override {
        return q::startMotionRecording(r, path, h, size);
    }
    int stopMotionRecording(const Handle& r) override { return q::stopMotionRecording(r); }
    int isMotionRecording(const Handle& r) override { return q::isMotionRecording(r); }
    // The text track id is the library's own type, so a new track needs no change here.
    int setRecordingText(const Handle& r, q::text_track_id_t t, const std::string& text, int64_t ts) override {
        return q::setRecordingText(r, t, text, ts);
    }
    int addRecordingVideoStreamData(const Handle& r, const void* d, int size, int64_t ts) override {
        return q::addRecordingVideoStreamData(r, d, size, ts);
    }

    Handle createPlayer(int id, const Params& p) override { return qui::createPlayer(id, p); }
    // The path is a raw pointer into the caller's buffer. StartPlayer() passes the data of a local
    // QByteArray, which is gone once that method returns.
    int playerStart(const Handle& pl, const char* path, std::shared_ptr<q::MediaObserver> o, void* u) override {
        return qui::playerStart(pl, path, std::move(o), u);
    }
    int playerStop(const Handle& pl) override { return qui::playerStop(pl); }
    int playerPause(const Handle& pl) override { return qui::playerPause(pl); }
    int playerResume(const Handle& pl) override { return qui::playerResume(pl); }
    int playerIsPlaying(const Handle& pl) override { return qui::playerIsPlaying(pl); }
    int playerIsPaused(const Handle& pl) override { return qui::playerIsPaused(pl); }
    int playerSetPIPSize(const Handle& pl, int w, int h) override { return qui::playerSetPIPSize(pl, w, h); }
    int playerAlignPIPSurface(const Handle& pl, int h, int v) override {
        return qui::playerAlignPIPSurface(pl, h, v);
    }
    int playerShowPIPSurface(const Handle& pl, bool show) override { return qui::playerShowPIPSurface(pl, show); }
    int playerSwapVideoSurfaces(const Handle& pl, int m, int pip) override {
        return qui::playerSwapVideoSurfaces(pl, m, pip);
    }
    // The list is filled in place through the reference; the controller hands in an empty vector
    // and looks only at its size.
    int playerGetVideoTracks(const Handle& pl, std::vector<qui::video_track_t>& tracks) override {
        return qui::playerGetVideoTracks(pl, tracks);
    }

    // From here on the calls go to the board and return nothing, so the controller cannot tell
    // whether one of them worked.
    void SetGSensorPower(bool on, int input) override { g_SystemFn.SetGSensorPower(on, input); }
    void SetBlinkLED(bool bRec, bool bRecBlink, int nRecPeriod, bool bSec, bool bSecBlink,
                     int nSecPeriod) override {
        g_SystemFn.SetBlinkLED(bRec, bRecBlink, nRecPeriod, bSec, bSecBlink, nSecPeriod);
    }
    void SetSendMessage(const QString& text) override { g_SystemFn.SetSendMessage(text); }
    // The second argument is fixed to true here and is not part of the interface, so the
    // controller cannot choose it.
    void PlaySound(int sound) override { g_SystemFn.PlaySound(sound, true); }
    void SetSoundInActive() override { g_SystemFn.SetSoundInActive(); }
    // The leading :: picks the free function from platform/isp.h. Without it the name would find
    // this member, which would call itself without end.
    void SetISP(int fd, bool on) override { ::SetISP(fd, on); }
};

} // namespace

// A local static is built on first use, which matters because the global controller is built
// before main and takes this address in its constructor. The order in which source files set up
// their globals therefore plays no part. Being complete before that constructor ends, the object
// is also destroyed after the controller.
CQuenorCalls& QuenorLibCalls() {
    static CQuenorLibCalls calls;
    return calls;
}
