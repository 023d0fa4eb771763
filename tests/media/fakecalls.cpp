/*
 * Answers the media calls from memory, so that code using them can be tested without cameras or
 * files. A call that passes through add() leaves a line of the form name(arguments) in the log and
 * gets back the code that a test stored in results under that name, or 0. A few flags imitate the
 * state of preview, recorder and player, and parameters too large for the log are kept in last...
 * members for the test to look at. Handles are empty objects known by the name they were made
 * with. Recordings report their end to the observer of the last successful start, either straight
 * from stopRecording() or, when stopDrains is set, once the test calls endRecording(). One mutex
 * guards log and names, another the flag that lets run() return.
 */
#include "fakecalls.h"


namespace {

// Has no content of its own; a handle only needs an address that can be looked up.
struct FakeObject : quenor::Object {};

// Flags appear in the log as 1 and 0.
QString b(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }

} // namespace

CFakeCalls::CFakeCalls() = default;

// Hands over the lines since the last call and leaves the log empty. The swap happens under the
// lock, so a line added from another thread lands in this result or in the next one, but is not
// lost.
QStringList CFakeCalls::takeLog() {
    std::lock_guard<std::mutex> lock(m_lock);
    QStringList out;
    out.swap(m_log);
    return out;
}

// A copy; the log goes on growing, unlike with takeLog().
QStringList CFakeCalls::log() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_log;
}

// Matches by prefix, over the lines since the last takeLog(). "previewEnableADAS" also counts
// previewEnableADASWithParameters; with the bracket, "previewEnableADAS(", it counts the one call
// alone.
int CFakeCalls::count(const QString& prefix) {
    std::lock_guard<std::mutex> lock(m_lock);
    int n = 0;
    for (const QString& line : m_log)
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

// The line is written whatever the result, so calls set up to fail show in the log as well. One
// entry in results covers all calls of that name, overloads included, until the test changes it.
int CFakeCalls::add(const QString& name, const QString& args) {
    // The mutex is not recursive. Callers may use nameOf() in the arguments because those are
    // finished, and the lock released, before this line; calling nameOf() from in here would
    // deadlock.
    std::lock_guard<std::mutex> lock(m_lock);
    m_log << name + QLatin1Char('(') + args + QLatin1Char(')');
    return results.value(name, 0);
}

// Names are kept by address and do not keep the object alive. If a new object gets the address of
// a freed one, this assignment replaces the old name.
CQuenorCalls::Handle CFakeCalls::make(const QString& name) {
    Handle h = std::make_shared<FakeObject>();
    std::lock_guard<std::mutex> lock(m_lock);
    m_names[h.get()] = name;
    return h;
}

// "null" stands for an empty handle and "?" for one that make() did not produce, so a wrong handle
// can be seen in the log line of the call that got it.
QString CFakeCalls::nameOf(const Handle& h) {
    if (!h)
        return QStringLiteral("null");
    std::lock_guard<std::mutex> lock(m_lock);
    return m_names.value(h.get(), QStringLiteral("?"));
}

int CFakeCalls::initialize(const Params&) { return add("initialize"); }

// Blocks like the library's loop until stop().
int CFakeCalls::run() {
    // Logged before the wait, so a test can tell from the log that the loop was entered. The
    // result is fetched here too: changing results while run() blocks has no effect on this run,
    // and an error code does not cut the wait short.
    const int ret = add("run");
    std::unique_lock<std::mutex> lock(m_runLock);
    // The flag is checked before sleeping, so a stop() that came before run() is not lost: run()
    // then returns at once.
    m_runCond.wait(lock, [this] { return m_stopped; });
    // Uses up the stop, so that the next run() blocks again.
    m_stopped = false;
    return ret;
}

int CFakeCalls::stop() {
    {
        // Set under the mutex that run() waits with; otherwise the change could fall between its
        // check of the flag and its going to sleep, and the wake-up would be missed.
        std::lock_guard<std::mutex> lock(m_runLock);
        m_stopped = true;
    }
    m_runCond.notify_all();
    // Logged after the loop was released, so run() may already have returned when this line
    // appears.
    return add("stop");
}

int CFakeCalls::cleanup() { return add("cleanup"); }
int CFakeCalls::configCameras(const Params&) { return add("configCameras"); }

// A new handle on each call, always named "screen". What add() returns is dropped here and in the
// other create calls, so an entry in results cannot make them fail.
CQuenorCalls::Handle CFakeCalls::getDefaultScreen() {
    add("getDefaultScreen");
    return make("screen");
}
// The handle takes the window's own name, so later lines tell windows apart: after
// createWindow("main"), adding it to the screen logs screenAdd(screen,main).
CQuenorCalls::Handle CFakeCalls::createWindow(const std::string& name) {
    add("createWindow", QString::fromStdString(name));
    return make(QString::fromStdString(name));
}
CQuenorCalls::Handle CFakeCalls::createFixed() {
    add("createFixed");
    return make("fixed");
}
int CFakeCalls::containerAdd(const Handle& c, const Handle& child) {
    return add("containerAdd", nameOf(c) + "," + nameOf(child));
}
int CFakeCalls::screenAdd(const Handle& s, const Handle& w) { return add("screenAdd", nameOf(s) + "," + nameOf(w)); }
int CFakeCalls::fixedPut(const Handle& f, const Handle& o, int x, int y) {
    return add("fixedPut", QStringLiteral("%1,%2,%3,%4").arg(nameOf(f), nameOf(o)).arg(x).arg(y));
}
int CFakeCalls::fixedRemove(const Handle& f, const Handle& o) {
    return add("fixedRemove", nameOf(f) + "," + nameOf(o));
}
int CFakeCalls::setSize(const Handle& o, int w, int h) {
    return add("setSize", QStringLiteral("%1,%2,%3").arg(nameOf(o)).arg(w).arg(h));
}

CQuenorCalls::Handle CFakeCalls::createPreview(int id, const Params&) {
    add("createPreview", QString::number(id));
    return make("preview");
}
// Only whether an observer was given is noted. It is not kept, so no preview callback ever comes
// from here.
int CFakeCalls::setPreviewObserver(const Handle& pv, std::shared_ptr<quenor::ui::PreviewObserver> o) {
    return add("setPreviewObserver", nameOf(pv) + "," + (o ? "observer" : "null"));
}
// Only a result of 0 marks the preview as running; a start set up to fail leaves the flag as it
// was.
int CFakeCalls::previewStart(const Handle&) {
    const int r = add("previewStart");
    if (r == 0)
        previewRunning = true;
    return r;
}
// Clears the flag even when results holds an error for this call.
int CFakeCalls::previewStop(const Handle&) {
    previewRunning = false;
    return add("previewStop");
}
// The answer comes from the flag; an entry in results under this name is ignored.
int CFakeCalls::previewIsRunning(const Handle&) {
    add("previewIsRunning");
    return previewRunning ? 1 : 0;
}
int CFakeCalls::previewSwapSurfaces(const Handle&, int m, int pip) {
    return add("previewSwapSurfaces", QStringLiteral("%1,%2").arg(m).arg(pip));
}
int CFakeCalls::previewShowCameraStream(const Handle&, int c, bool show) {
    return add("previewShowCameraStream", QStringLiteral("%1,%2").arg(c).arg(b(show)));
}
int CFakeCalls::previewSetPIPSize(const Handle&, int w, int h) {
    return add("previewSetPIPSize", QStringLiteral("%1,%2").arg(w).arg(h));
}
int CFakeCalls::previewAlignPIPSurface(const Handle&, int h, int v) {
    return add("previewAlignPIPSurface", QStringLiteral("%1,%2").arg(h).arg(v));
}
int CFakeCalls::previewShowPIPSurface(const Handle&, bool show) { return add("previewShowPIPSurface", b(show)); }
// The same descriptor for every camera, whatever results holds. Code that passes it on to SetISP()
// shows up there as a 7.
int CFakeCalls::previewGetCameraFD(const Handle&, int c) {
    add("previewGetCameraFD", QString::number(c));
    return 7;
}

// Shares its name with the overload below, and so its entry in results. The log tells them apart
// by their arguments: (1) here, (0,1) for camera 0 there.
int CFakeCalls::previewEnableMotionDetect(const Handle&, bool e) { return add("previewEnableMotionDetect", b(e)); }
int CFakeCalls::previewEnableMotionDetect(const Handle&, int c, bool e) {
    return add("previewEnableMotionDetect", QStringLiteral("%1,%2").arg(c).arg(b(e)));
}
int CFakeCalls::previewAddMotionDetectROIRegion(const Handle&, int c, int x, int y, int w, int h, bool e) {
    return add("previewAddMotionDetectROIRegion",
               QStringLiteral("%1,%2,%3,%4,%5,%6").arg(c).arg(x).arg(y).arg(w).arg(h).arg(b(e)));
}
int CFakeCalls::previewRemoveMotionDetectROIRegion(const Handle&, int r) {
    return add("previewRemoveMotionDetectROIRegion", QString::number(r));
}
// Like the other motion setters, it stores the value before the result is looked up, so the
// matching getter returns it even after a call that reported an error.
int CFakeCalls::previewSetMotionDetectSensitivityLevel(const Handle&, int l) {
    motionSensitivity = l;
    return add("previewSetMotionDetectSensitivityLevel", QString::number(l));
}

int CFakeCalls::previewSetMotionDetectThreshold(const Handle&, int v) {
    motionThreshold = v;
    return add("previewSetMotionDetectThreshold", QString::number(v));
}
int CFakeCalls::previewSetMotionDetectStateSize(const Handle&, int v) {
    motionStateSize = v;
    return add("previewSetMotionDetectStateSize", QString::number(v));
}
// Converted to double for the log and printed with six significant digits, so 0.1f reads "0.1" and
// not its longer binary value.
int CFakeCalls::previewSetMotionDetectWindowScale(const Handle&, float v) {
    motionWindowScale = v;
    return add("previewSetMotionDetectWindowScale", QString::number(double(v)));
}
int CFakeCalls::previewSetMotionDetectWindowThreshold(const Handle&, float v) {
    motionWindowThreshold = v;
    return add("previewSetMotionDetectWindowThreshold", QString::number(double(v)));
}
int CFakeCalls::previewSetMotionDetectShadowFactor(const Handle&, float v) {
    motionShadowFactor = v;
    return add("previewSetMotionDetectShadowFactor", QString::number(double(v)));
}
int CFakeCalls::previewSetMotionDetectWeightFactor(const Handle&, float v) {
    motionWeightFactor = v;
    return add("previewSetMotionDetectWeightFactor", QString::number(double(v)));
}
int CFakeCalls::previewSetMotionDetectWeightThreshold(const Handle&, float v) {
    motionWeightThreshold = v;
    return add("previewSetMotionDetectWeightThreshold", QString::number(double(v)));
}
// There is one stored value for all cameras; the camera number only goes into the log. The output
// is filled in even when the returned code is an error.
int CFakeCalls::previewGetMotionDetectSensitivityLevel(const Handle&, int c, int& v) {
    v = motionSensitivity;
    return add("previewGetMotionDetectSensitivityLevel", QString::number(c));
}
int CFakeCalls::previewGetMotionDetectThreshold(const Handle&, int c, int& v) {
    v = motionThreshold;
    return add("previewGetMotionDetectThreshold", QString::number(c));
}
int CFakeCalls::previewGetMotionDetectStateSize(const Handle&, int c, int& v) {
    v = motionStateSize;
    return add("previewGetMotionDetectStateSize", QString::number(c));
}
int CFakeCalls::previewGetMotionDetectWindowScale(const Handle&, int c, float& v) {
    v = motionWindowScale;
    return add("previewGetMotionDetectWindowScale", QString::number(c));
}
int CFakeCalls::previewGetMotionDetectWindowThreshold(const Handle&, int c, float& v) {
    v = motionWindowThreshold;
    return add("previewGetMotionDetectWindowThreshold", QString::number(c));
}
int CFakeCalls::previewGetMotionDetectShadowFactor(const Handle&, int c, float& v) {
    v = motionShadowFactor;
    return add("previewGetMotionDetectShadowFactor", QString::number(c));
}
int CFakeCalls::previewGetMotionDetectWeightFactor(const Handle&, int c, float& v) {
    v = motionWeightFactor;
    return add("previewGetMotionDetectWeightFactor", QString::number(c));
}
int CFakeCalls::previewGetMotionDetectWeightThreshold(const Handle&, int c, float& v) {
    v = motionWeightThreshold;
    return add("previewGetMotionDetectWeightThreshold", QString::number(c));
}

// The flag is logged as a number, since a plain char would be put in as a character.
int CFakeCalls::previewSetAdasVanishLine(const Handle&, short vl, char ok, int w, int h, const short* t) {
    // Keeps the pointer, not the numbers behind it: a test may compare it at any time but may read
    // through it only while the caller's table exists.
    lastVanishTable = t;
    return add("previewSetAdasVanishLine", QStringLiteral("%1,%2,%3,%4").arg(vl).arg(int(ok)).arg(w).arg(h));
}
int CFakeCalls::previewSetAdasFrameRate(const Handle&, int fps, int i) {
    return add("previewSetAdasFrameRate", QStringLiteral("%1,%2").arg(fps).arg(i));
}
int CFakeCalls::previewSetAdasCarCount(const Handle&, int n) { return add("previewSetAdasCarCount", QString::number(n)); }
int CFakeCalls::previewSetAdasPlateCount(const Handle&, int n) {
    return add("previewSetAdasPlateCount", QString::number(n));
}
int CFakeCalls::previewSetAdasFrameCpuCostLevel(const Handle&, int l) {
    return add("previewSetAdasFrameCpuCostLevel", QString::number(l));
}
int CFakeCalls::previewSetAdasFrameMode(const Handle&, int m) {
    return add("previewSetAdasFrameMode", QString::number(m));
}
int CFakeCalls::previewEnableADAS(const Handle&, bool e) { return add("previewEnableADAS", b(e)); }
int CFakeCalls::previewEnableADASWithParameters(const Handle&, const Params& p) {
    // A copy of the parameters, which the log line leaves out.
    lastAdas = p;
    return add("previewEnableADASWithParameters");
}

int CFakeCalls::previewAdasSetGpsSpeed(const Handle&, float speed) {
    return add("previewAdasSetGpsSpeed", QString::number(double(speed)));
}
int CFakeCalls::previewAdasSetGsensorSpeed(const Handle&, int stopped, float extra, float speed) {
    return add("previewAdasSetGsensorSpeed",
               QStringLiteral("%1,%2,%3").arg(stopped).arg(double(extra)).arg(double(speed)));
}

// The parameters are kept and the call is logged even when createNullRecorder makes it return an
// empty handle, the one way to have a create call fail.
CQuenorCalls::Handle CFakeCalls::createRecorder(const std::string& folder, const Params& p) {
    createdRecorderParams = p;
    add("createRecorder", QString::fromStdString(folder));
    return createNullRecorder ? Handle() : make("recorder");
}
int CFakeCalls::changeRecorderParameters(const Handle&, const Params& p) {
    lastRecorderChange = p;
    return add("changeRecorderParameters");
}
int CFakeCalls::enableRearCameraRecording(const Handle&, bool e) { return add("enableRearCameraRecording", b(e)); }
int CFakeCalls::enableSoundRecording(const Handle&, bool e) { return add("enableSoundRecording", b(e)); }
int CFakeCalls::startRecording(const Handle& r, std::shared_ptr<quenor::MediaObserver> o, void*, bool parking,
                               const void* header, int size) {
    // Copies the bytes, so the caller's buffer may go away afterwards. A null header with size 0
    // gives an empty array.
    lastHeader = QByteArray(static_cast<const char*>(header), size);
    int ret = add("startRecording", nameOf(r) + "," + (o ? "observer" : "null") + ",parking=" + b(parking));
    // While an earlier stop is still draining, a new start is refused whatever results says,
    // though it is logged.
    if (stopping)
        ret = -1;
    // A refused start must leave recObserver alone: the observer of the recording that is still
    // draining has yet to hear of its end.
    if (ret == 0) {
        recording = true;
        recObserver = o;
    }
    return ret;
}
int CFakeCalls::stopRecording(const Handle&) {
    // Remembered before the flags are cleared, because only a stop that ends a running recording
    // is reported to the observer.
    const bool was = recording;
    // Event and motion clips end together with the recording, even if the stop itself returns an
    // error.
    recording = eventRec = motionRec = false;
    const int ret = add("stopRecording");
    // The stop succeeds but nothing is reported yet. From here on isRecorderRecording() says 0 and
    // startRecording() returns -1, until the test calls endRecording().
    if (was && ret == 0 && stopDrains) {
        stopping = true;
        return ret;
    }
    // As the library does once the files are closed.
    if (was && ret == 0 && recObserver && reportStops)
        recObserver->onStopped(nullptr, quenor::kRecordingStoppedByRequest, 0);
    return ret;
}

// Called by a test to finish a draining stop, or to break off a running recording with an error.
// It adds no line to the log.
void CFakeCalls::endRecording(quenor::media_report_reason_t error) {
    // State is settled before the observer is called, so a new recording started from within
    // onStopped() is neither refused nor wiped out afterwards.
    stopping = false;
    recording = eventRec = motionRec = false;
    if (!recObserver)
        return;
    // With no error this is the end of a requested stop, the same report that stopRecording()
    // gives when it does not drain.
    if (error == quenor::kReasonNone) {
        recObserver->onStopped(nullptr, quenor::kRecordingStoppedByRequest, 0);
        return;
    }
    // The error comes first, then the stop that carries the same reason.
    recObserver->onError(nullptr, error, 0);
    recObserver->onStopped(nullptr, quenor::kRecordingStoppedAfterError, error);
}
int CFakeCalls::isRecorderRecording(const Handle&) {
    add("isRecorderRecording");
    return recording ? 1 : 0;
}
// Returns 0 even if results holds something else for this name.
int CFakeCalls::recorderCardInserted(const Handle&) {
    add("recorderCardInserted");
    return 0;
}
// Does not ask whether a recording is running. The path is absent from the log line; it is kept in
// lastClipPath, which motion clips share, so a test has to read it before the next clip starts.
int CFakeCalls::startEventRecording(const Handle&, const std::string& path, const void* h, int size) {
    lastHeader = QByteArray(static_cast<const char*>(h), size);
    lastClipPath = QString::fromStdString(path);
    const int ret = add("startEventRecording");
    if (ret == 0)
        eventRec = true;
    return ret;
}
// Clears the flag whatever the result, and tells no observer.
int CFakeCalls::stopEventRecording(const Handle&) {
    eventRec = false;
    return add("stopEventRecording");
}
int CFakeCalls::isEventRecording(const Handle&) {
    add("isEventRecording");
    return eventRec ? 1 : 0;
}
// Same steps as for an event clip but with a flag of its own, so both kinds can be running at
// once.
int CFakeCalls::startMotionRecording(const Handle&, const std::string& path, const void* h, int size) {
    lastHeader = QByteArray(static_cast<const char*>(h), size);
    lastClipPath = QString::fromStdString(path);
    const int ret = add("startMotionRecording");
    if (ret == 0)
        motionRec = true;
    return ret;
}
int CFakeCalls::stopMotionRecording(const Handle&) {
    motionRec = false;
    return add("stopMotionRecording");
}
int CFakeCalls::isMotionRecording(const Handle&) {
    add("isMotionRecording");
    return motionRec ? 1 : 0;
}
// The time is reduced to "ts" or "0", so the line does not change with the clock and a test can
// still see whether a time was given.
int CFakeCalls::setRecordingText(const Handle&, quenor::text_track_id_t t, const std::string& text, int64_t ts) {
    return add("setRecordingText", QStringLiteral("%1,%2,%3").arg(int(t)).arg(QString::fromStdString(text))
                                       .arg(ts > 0 ? "ts" : "0"));
}
// One character per byte, so a text record such as a GPS sentence can be read in the log. Here the
// time is logged in full.
int CFakeCalls::addRecordingVideoStreamData(const Handle&, const void* d, int size, int64_t ts) {
    return add("addRecordingVideoStreamData",
               QStringLiteral("%1,%2,%3").arg(QString::fromLatin1(static_cast<const char*>(d), size)).arg(size).arg(ts));
}

CQuenorCalls::Handle CFakeCalls::createPlayer(int id, const Params&) {
    add("createPlayer", QString::number(id));
    return make("player");
}
// As with the preview, the observer is noted but not kept: nothing here ever reports the end of a
// file.
int CFakeCalls::playerStart(const Handle&, const char* path, std::shared_ptr<quenor::MediaObserver> o, void*) {
    const int ret = add("playerStart", QString::fromLocal8Bit(path) + "," + (o ? "observer" : "null"));
    if (ret == 0)
        playing = true;
    return ret;
}
int CFakeCalls::playerStop(const Handle&) {
    playing = paused = false;
    return add("playerStop");
}
// Playing and paused exclude each other here, so a paused player answers 0 to playerIsPlaying().
// The flags change even if the returned code is an error.
int CFakeCalls::playerPause(const Handle&) {
    playing = false;
    paused = true;
    return add("playerPause");
}
int CFakeCalls::playerResume(const Handle&) {
    playing = true;
    paused = false;
    return add("playerResume");
}
// This query and the next leave no line in the log, unlike those of preview and recorder, so
// polling the player does not fill it.
int CFakeCalls::playerIsPlaying(const Handle&) { return playing ? 1 : 0; }
int CFakeCalls::playerIsPaused(const Handle&) { return paused ? 1 : 0; }
int CFakeCalls::playerSetPIPSize(const Handle&, int w, int h) {
    return add("playerSetPIPSize", QStringLiteral("%1,%2").arg(w).arg(h));
}
int CFakeCalls::playerAlignPIPSurface(const Handle&, int h, int v) {
    return add("playerAlignPIPSurface", QStringLiteral("%1,%2").arg(h).arg(v));
}
int CFakeCalls::playerShowPIPSurface(const Handle&, bool show) { return add("playerShowPIPSurface", b(show)); }
int CFakeCalls::playerSwapVideoSurfaces(const Handle&, int m, int pip) {
    return add("playerSwapVideoSurfaces", QStringLiteral("%1,%2").arg(m).arg(pip));
}
// Replaces whatever the caller's list held with videoTracks entries of default values; a test can
// rely on their number, not on their content.
int CFakeCalls::playerGetVideoTracks(const Handle&, std::vector<quenor::ui::video_track_t>& tracks) {
    tracks.assign(size_t(videoTracks), quenor::ui::video_track_t{});
    return add("playerGetVideoTracks");
}

// This call and those below return nothing, so the log line is their whole effect and an entry in
// results changes nothing.
void CFakeCalls::SetGSensorPower(bool on, int input) {
    add("SetGSensorPower", QStringLiteral("%1,%2").arg(b(on)).arg(input));
}
// Logged in parameter order: a recording light blinking with period 500 and the second one off
// gives SetBlinkLED(1,1,500,0,0,0).
void CFakeCalls::SetBlinkLED(bool bRec, bool bRecBlink, int nRecPeriod, bool bSec, bool bSecBlink, int nSecPeriod) {
    add("SetBlinkLED", QStringLiteral("%1,%2,%3,%4,%5,%6")
                           .arg(b(bRec), b(bRecBlink))
                           .arg(nRecPeriod)
                           .arg(b(bSec), b(bSecBlink))
                           .arg(nSecPeriod));
}
void CFakeCalls::SetSendMessage(const QString& text) { add("SetSendMessage", text); }
void CFakeCalls::PlaySound(int sound) { add("PlaySound", QString::number(sound)); }
void CFakeCalls::SetSoundInActive() { add("SetSoundInActive"); }
void CFakeCalls::SetISP(int fd, bool on) { add("SetISP", QStringLiteral("%1,%2").arg(fd).arg(b(on))); }
