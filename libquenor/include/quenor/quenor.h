// libquenor: the dash camera's media library.
//
// It captures the front and rear cameras and the microphone, encodes each
// camera once, and writes AVI recordings (front video, rear video, PCM sound
// and one data stream) through a recorder object; it also holds the preview,
// composition and player objects the application drives.
//
// Threads. Set-up calls are made on one thread; ui::run() blocks another one
// in the library's main loop until ui::stop(). Reports reach the observers on
// the library's own threads, never on the caller's.
//
// Results. Calls return int: 0 for success, -1 for a call the library cannot
// make (null or wrong handle, wrong order, bad argument, not implemented yet),
// or a media_report_reason_t value for a storage fault. `is` queries return
// non-zero for true.
//
// Board root. Every absolute path the library uses, its configuration file and
// the folders and file names it is given, is taken below the board root: the
// environment variable DASHCAM_ROOT, read once; unset or empty means "/".
//
// Configuration file: /system/app/Ma/quenor.conf (below the board root). One
// "key = value" per line, '#' starts a comment. Without the file the library
// captures synthetic sources and encodes with x264enc. Keys:
//   front-source, rear-source, audio-source
//       GStreamer description of the capturing element(s), e.g.
//       "v4l2src device=/dev/video0" or "alsasrc device=hw:0,0"; "none" means
//       there is no such device. The sources must be live. Defaults:
//       "videotestsrc is-live=true pattern=smpte horizontal-speed=4" (both
//       cameras) and "audiotestsrc is-live=true wave=sine freq=440 volume=0.2".
//   video-encoder
//       "x264enc" (default; the recorder parameters are mapped onto its
//       properties) or a full GStreamer description of another H.264 encoder,
//       used as written.
//   x264-speed-preset (default "ultrafast"), x264-tune (default "zerolatency"),
//   x264-threads (each camera's encoder; default the cores the process may
//       run on, at most 4; 0 lets x264 choose by the cores it sees)
//   front-capture-resolution, rear-capture-resolution, front-fps, rear-fps
//       override configCameras(); a resolution is "1080p", "720p", "480p" or
//       "WxH".
//   file-duration-secs, front-media-wait-timeout-secs,
//   rear-media-wait-timeout-secs
//       override the recorder parameters of the same name (decimals allowed).
//       A camera counts as silent when no picture came for its timeout in
//       time the library's threads were given the processor (time they
//       waited for one, the board short of CPU, does not count: that shows
//       as dropped frames). A silent camera's capture is restarted (told as
//       kRecordingInfoCameraSilent) while the other devices record on; it
//       is reported dead (kRecordingErrorMediaDataTimeout) only when that
//       restart fails or brings no picture within another timeout. A dead
//       rear camera is left out of the files opened after the report.
//   front-raw-frame-budget-bytes, rear-raw-frame-budget-bytes
//       how many bytes of raw frames may wait for a camera's encoder (default
//       24 MB for 1080 lines and more, 12 MB below); frames past it are
//       dropped and counted (getRecordingDropCounts, encoder).
//   encoder-lag-ms (default 500)
//       how far behind its camera an encoder short of CPU may run: a frame
//       that would queue longer at the pace the encoder works is dropped and
//       counted, so that a starved encoder drops frames evenly (a lower
//       frame rate while it lasts) rather than seconds in a row.
//   event-pre-secs, event-post-secs (default 10 and 10)
//   motion-pre-secs, motion-post-secs (default 10 and 10)
//       how long event and motion clips reach back before the start call and
//       go on after it.
//   storage-capacity-bytes
//       when set, the recorder folder behaves like a card of that size: free
//       space is the smaller of the file system's and this capacity less the
//       files below the recorder folder.
//   sync-interval-ms (default 1000)
//       how often open recordings are flushed to the card.
//   scene-file, scene-speed (default 40)
//       for a simulated board: a file whose text "moving" makes the synthetic
//       cameras' pictures (videotestsrc) scroll by scene-speed pixels a frame;
//       any other text, or no file, keeps them still (a pattern's own
//       animation aside: "smpte" has a corner of noise, "smpte75" none).
//       Looked at about four times a second.
//
// The file is read by ui::initialize(), configCameras() and createRecorder();
// each object keeps what it read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quenor {

// Every configuration handed to the library: text keys and text values.
using Parameters = std::unordered_map<std::string, std::string>;

// Screen, window, fixed container, preview, recorder and player are classes
// behind this base; a null handle means that creation failed.
class Object {
public:
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

protected:
    Object() = default;
};
using ObjectHandle = std::shared_ptr<Object>;

// Reasons carried by the reports. 200, 403, 409, 411, 516 and 518 are the ones
// the application acts on.
enum media_report_reason_t : int {
    kReasonNone = 0,
    kRecordingStoppedByRequest = 1,     // stopRecording() or the clip's stop call
    kRecordingCompleted = 2,            // a clip reached its end by itself
    kRecordingStoppedAfterError = 3,    // the recorder stopped after an onError report
    kPlayerEndOfFile = 200,             // the player reached the end of the file
    kRecordingErrorStorageAccess = 403, // a file cannot be created or written
    kRecordingErrorStorageFull = 409,   // no room and nothing may be deleted
    kRecordingErrorMediaDataTimeout = 411, // a camera stopped delivering; extra = camera id
    kRecordingErrorNoSource = 412,      // the front camera cannot be captured
    kRecordingErrorEncoder = 413,       // an encoder failed
    kPlayerErrorSoundOutput = 516,      // no sound output; playing goes on silent
    kPlayerErrorOpen = 517,             // the file cannot be opened
    kPlayerErrorMediaBroken = 518,      // the file broke while playing
    kRecordingInfoFramesDropped = 601,  // info: frames were lost; extra = frames lost since the last report
    kRecordingInfoStopDrain = 602,      // info text at a stop: how long the encoders took to drain
    kRecordingInfoCameraSilent = 603,   // info text: a camera gave no picture for its timeout (its capture
                                        // is restarted; its slots stay empty), or its pictures came back
    kRecordingInfoRepair = 620,         // info text: a file left unfinished on the card was repaired, or left as it is
};

// The kind of file a recorder asks a name for.
enum recording_mode_t : int {
    kRecordingModeContinuous = 0,
    kRecordingModeParking = 1,  // continuous recording started with the parking flag
    kRecordingModeEvent = 2,
    kRecordingModeMotion = 3,
};

// Text tracks of a recorder. Tracks 0 and 1 take the "text-" and "text2-"
// parameters and are kept only; track 2 takes the "osd-" parameters and is
// burned into the front video (and the rear video when "rear-osd-font-size"
// is above 0).
enum text_track_id_t : int {
    kTextTrack0 = 0,
    kTextTrack1 = 1,
    kTextTrackOsd = 2,
};

// Position and length of what a player plays, in microseconds.
struct media_info_t {
    long long duration_usec = 0;
    long long current_usec = 0;
};

// Recorder and player reports. `object` is the reporting object
// (ObjectHandle::get()). Every method has a default that does nothing.
class MediaObserver {
public:
    virtual ~MediaObserver() = default;

    // The first file of a recording (or playing) is open.
    virtual void onStarted(void* object, const std::string& path);
    virtual void onStopped(void* object, media_report_reason_t reason, int extra);
    // A continuous recording began its next file, named as it is on the card.
    virtual void onFileChanged(void* object, const std::string& path);
    virtual void onError(void* object, media_report_reason_t reason, int extra);
    virtual void onInfo(void* object, media_report_reason_t reason, int extra);
    virtual void onInfoEx(void* object, media_report_reason_t reason, const std::string& info);
    virtual void onPaused(void* object, const media_info_t& info);
    virtual void onResumed(void* object, const media_info_t& info);
    virtual void onEventRecordingStarted(void* object, media_report_reason_t reason,
                                         const std::string& path);
    virtual void onEventRecordingCompleted(void* object, media_report_reason_t reason,
                                           const std::string& path);
    virtual void onMotionRecordingStarted(void* object, media_report_reason_t reason,
                                          const std::string& path);
    virtual void onMotionRecordingCompleted(void* object, media_report_reason_t reason,
                                            const std::string& path);
    // Asked on a library thread for the name of each new continuous file. Left
    // empty, the recorder names the file itself in its folder from
    // "file-prefix", the local time and "file-extension". A name that exists
    // already is never overwritten: a name with its date and time in it
    // (..._YYYYMMDD_HHMMSS...) moves on to the next free second, any other gets
    // "-1", "-2", ... before its extension. Asked at each cut, where it should
    // only read the clock: the file itself was made some seconds before under
    // a hidden name (".NAME.next") and only gets its name then.
    virtual void queryNewFilePath(void* object, recording_mode_t file_type, bool rear_camera_on,
                                  bool sound_on, std::string& path);
};

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The text of a reason, e.g. "media data timeout"; "unknown" for other values.
const char* mediaReportReasonString(int reason);

// Cameras: "front-camera-id", "front-capture-buffers",
// "front-capture-resolution" ("1080p", "720p"), "front-fps", and the same for
// "rear-". Only while no camera captures; -1 otherwise.
int configCameras(const Parameters& params);

// ---------------------------------------------------------------------------
// Recorder. One encode per camera; continuous files of "file-duration-secs",
// and event and motion clips reaching back into the last seconds.

// `folder` is the card's mount point ("/mnt/extsd"); recordings are written
// below it. It need not exist yet: startRecording() checks it.
ObjectHandle createRecorder(const std::string& folder, const Parameters& params);
int destroyRecorder(const ObjectHandle& recorder);
// Merged into the recorder parameters; takes effect at the next recording start.
int changeRecorderParameters(const ObjectHandle& recorder, const Parameters& params);
int enableRearCameraRecording(const ObjectHandle& recorder, bool enable);
int enableSoundRecording(const ObjectHandle& recorder, bool enable);

// Starts continuous recording; onStarted follows when the first file is open.
// `parking` is kept and reported (file type kRecordingModeParking). `header`
// (`header_size` bytes, 18 for the system) is the first packet of every file's
// data stream. The cameras capture from here on even without a running
// preview. Returns -1 when already recording or on a bad argument,
// kRecordingErrorStorageAccess when the folder is missing or read-only,
// kRecordingErrorNoSource without a front camera.
// A recording stopped by a full card (onError and onStopped with
// kRecordingErrorStorageFull) records again by itself once the card has room
// for a file: onStarted then reports its new first file. Until then the
// recorder is not recording; startRecording or stopRecording end the wait.
int startRecording(const ObjectHandle& recorder, std::shared_ptr<MediaObserver> observer,
                   void* user_data, bool parking, const void* header, int header_size);
// The card at the recorder's folder was put back, or another one put in:
// the next startRecording looks for what a power cut left on it again (a
// card is otherwise looked through once in the process).
int recorderCardInserted(const ObjectHandle& recorder);
// Ends every clip and the recording. Returns at once: a camera that runs
// behind delivers what it captured before the call (1 s at most), the
// encoders put out what they held (the configuration's "stop-drain-ms" and
// 2 s at most, reported through onInfoEx(kRecordingInfoStopDrain); what
// they still hold then is left out as empty slots and counted) and the files
// are closed and synced on the library's threads, then onStopped reports the
// end. Until that report startRecording returns -1; after it the files are
// complete.
int stopRecording(const ObjectHandle& recorder);
int isRecorderRecording(const ObjectHandle& recorder);

// Clips: a file of their own at `path` that begins the pre-event seconds
// before the call and ends by itself the post-event seconds after it; its data
// stream holds the records of that whole span. Only while recording, one clip
// of each kind at a time.
// The start returns at once: 0 when the clip is taken on (it counts as running
// from then on), -1 while not recording, while a clip of that kind runs, or on
// a bad argument. Room and the file are made on a library thread; the start
// report says how that went: onEventRecordingStarted / onMotionRecordingStarted
// with kReasonNone when the clip runs, or with kRecordingErrorStorageFull /
// kRecordingErrorStorageAccess when it did not start (no room, the file cannot
// be created). After such a report the clip no longer counts as running and
// no completion report follows. A clip stopped before its file was made still
// gets both reports, its completion with kRecordingStoppedByRequest.
int startEventRecording(const ObjectHandle& recorder, const std::string& path, const void* header,
                        int header_size);
int stopEventRecording(const ObjectHandle& recorder);
int isEventRecording(const ObjectHandle& recorder);
int startMotionRecording(const ObjectHandle& recorder, const std::string& path,
                         const void* header, int header_size);
int stopMotionRecording(const ObjectHandle& recorder);
int isMotionRecording(const ObjectHandle& recorder);

// The continuous file being written; -1 and an empty path when none.
int getCurrentRecordingFilePath(const ObjectHandle& recorder, std::string& path);

// Frames a recording lost, counted where they were lost (front, rear). A lost
// frame leaves an empty slot of its length in the file, so files keep their
// length; these say how much of it is missing.
struct recording_drop_counts_t {
    long long capture[2] = {0, 0}; // the camera did not deliver them (gaps in its timestamps)
    long long encoder[2] = {0, 0}; // the encoder had no room for them
    long long writer[2] = {0, 0};  // left out of a file, which begins with a keyframe
    long long gap_slots[2] = {0, 0};// empty frame slots written into files, whatever the cause
    long long silence_ms = 0;      // silence written where sound never came
};
// The counts of the recording in progress or the last one; -1 before the first.
int getRecordingDropCounts(const ObjectHandle& recorder, recording_drop_counts_t& counts);

// Text from `timestamp_usec` on (monotonic clock, microseconds; 0 = now).
int setRecordingText(const ObjectHandle& recorder, text_track_id_t track, const std::string& text,
                     int64_t timestamp_usec);
// One packet in the data stream of every file being written; `timestamp_usec`
// 0 means now on the recording clock. -1 when nothing is being written.
int addRecordingVideoStreamData(const ObjectHandle& recorder, const void* data, int size,
                                int64_t timestamp_usec);

namespace ui {

// ---------------------------------------------------------------------------
// Lifecycle

// "isp-camera-id", "lcd-dpi-x", "lcd-dpi-y", "fb0-hlayer", "system-font-size",
// "system-font-path". Below 0 on failure.
int initialize(const Parameters& params);
// Runs the library's main loop on the calling thread until stop(); -1 when
// not initialised.
int run();
int stop();
// Stops what still runs and releases the library; initialize() may follow.
int cleanup();

// ---------------------------------------------------------------------------
// Composition

enum PositionType : int {
    kPositionCenter = 0,
    kPositionStart = 1, // left or top
    kPositionEnd = 2,   // right or bottom
};

ObjectHandle getDefaultScreen();
ObjectHandle createWindow(const std::string& name);
ObjectHandle createFixed();
int containerAdd(const ObjectHandle& container, const ObjectHandle& child);
int screenAdd(const ObjectHandle& screen, const ObjectHandle& window);
int fixedPut(const ObjectHandle& fixed, const ObjectHandle& object, int x, int y);
int fixedRemove(const ObjectHandle& fixed, const ObjectHandle& object);
int setSize(const ObjectHandle& object, int width, int height);

// ---------------------------------------------------------------------------
// Preview and its reports

struct CarInfo {
    int x = 0, y = 0, width = 0, height = 0; // in the 640 x 372 detection image
    int type = 0;                            // 0 green, 1 yellow, 2 red
    float distance = 0.f;
    float time = 0.f;
};
static_assert(sizeof(CarInfo) == 28, "CarInfo is 28 bytes a vehicle");

struct LaneInfo {
    int lt_x1 = 0, lt_y1 = 0, lt_x2 = 0, lt_y2 = 0; // left line
    int rt_x1 = 0, rt_y1 = 0, rt_x2 = 0, rt_y2 = 0; // right line
    unsigned char isDisp = 0;
};

struct PlateInfo {
    int x = 0, y = 0, width = 0, height = 0;
    char text[16] = {};
};

class PreviewObserver {
public:
    virtual ~PreviewObserver() = default;
    virtual void onMotionDetected(int camera, int value);
    virtual void onAdasCarCrashWarning(int camera, CarInfo& car);
    virtual void onAdasLane(int camera, LaneInfo& lane, unsigned char lt_warn,
                            unsigned char rt_warn);
    virtual void onAdasCars(int camera, int num_cars, CarInfo* cars);
    virtual void onAdasPlates(int camera, int num_plates, PlateInfo* plates);
    virtual void onAdasSaveData(int camera, unsigned short vanishline, unsigned char vanishline_ok,
                                int width, int height, unsigned short* data);
};

ObjectHandle createPreview(int id, const Parameters& params);
int destroyPreview(const ObjectHandle& preview);
int setPreviewObserver(const ObjectHandle& preview, std::shared_ptr<PreviewObserver> observer);
// The preview running means the cameras capture.
int previewStart(const ObjectHandle& preview);
int previewStop(const ObjectHandle& preview);
int previewIsRunning(const ObjectHandle& preview);

// Layout of the preview surface. The surface fills the rectangle that
// fixedPut() and setSize() give the preview (the whole 480 x 320 screen until
// then; fixedRemove() takes it off the screen). Camera 0 is the front camera,
// camera 1 the rear one; a camera's picture is stretched to fill its surface.
//
// previewSwapSurfaces: `main_camera` (0 or 1) fills the surface; `pip_camera`
// (0, 1, or -1 for none) goes into the picture-in-picture surface. A swap with
// a picture-in-picture camera also shows that surface again.
// previewShowCameraStream: a hidden camera leaves its surface black (main) or
// away (picture-in-picture).
// previewSetPIPSize: 1 to 480 by 1 to 320; clipped to the preview surface.
// previewAlignPIPSurface: PositionType values per axis: kPositionStart is the
// left or top edge, kPositionEnd the right or bottom edge, kPositionCenter the
// middle. (1, 2) puts it in the bottom-left corner.
// previewShowPIPSurface(false) hides the picture-in-picture until it is shown
// again or the next swap names a picture-in-picture camera.
// Defaults: front camera alone, picture-in-picture 240 x 160 bottom right.
// Bad values return -1 and change nothing. The layout may be set whether or
// not the preview runs; it is kept for the next start.
int previewSwapSurfaces(const ObjectHandle& preview, int main_camera, int pip_camera);
int previewShowCameraStream(const ObjectHandle& preview, int camera, bool show);
int previewSetPIPSize(const ObjectHandle& preview, int width, int height);
int previewAlignPIPSurface(const ObjectHandle& preview, int horz, int vert);
int previewShowPIPSurface(const ObjectHandle& preview, bool show);
// The device descriptor of a camera while the preview runs: the capturing
// element's own descriptor (a v4l2src's "device-fd"), else the file named by
// the configuration keys "front-device" / "rear-device" (below the board root,
// opened read-only while the preview runs). -1 without a device, for a
// synthetic source, or while the preview is stopped.
int previewGetCameraFD(const ObjectHandle& preview, int camera);

// ---------------------------------------------------------------------------
// The video layer: the composed 480 x 320 picture the display shows under the
// user interface. While the player plays (or is paused) it shows the player's
// surface, otherwise the running preview's. Nothing is composed while no sink
// is registered, so capture and recording cost no more for the preview.

struct VideoLayerFrame {
    int width = 0, height = 0;           // 480 x 320
    int stride = 0;                      // bytes per row
    const unsigned char* rgb = nullptr;  // 8-bit R, G, B per pixel, rows top down
    int rotation = 0;                    // the object's "rotation" parameter (0, 90, 180, 270)
    long long timestamp_usec = 0;        // monotonic clock
};
using VideoLayerSink = std::function<void(const VideoLayerFrame& frame)>;

// Registers the one function that receives composed frames; an empty function
// removes it. The sink is called on library threads; `frame.rgb` is valid only
// during the call, so the sink copies what it keeps and returns quickly. It
// must not call setVideoLayerSink(). The picture is composed upright in the
// user interface's orientation; "rotation" tells a sink that scans out to a
// turned panel how far to turn it. When the preview stops or the player ends,
// one black frame follows. setVideoLayerSink() returns only when no call of the
// previous sink is in progress. Returns 0.
int setVideoLayerSink(VideoLayerSink sink);

// Motion detection. Every running camera whose detection is enabled is watched
// at "motion-detect-fps" (preview parameter, 1 to 30, default 6) on a grey
// picture 160 pixels wide. The preview parameter "enable-motion-detect" "1"
// enables both cameras from the start. Each analysed picture is compared with
// a background that follows the scene slowly; a pixel has changed when it
// differs from the background by more than the threshold and is no shadow.
// Each region is split into square windows; a window moves when enough of its
// pixels changed. The share of moving windows in the busiest region feeds a
// smoothed score; onMotionDetected(camera, value) reports, on every analysed
// picture while the score is above the weight threshold, value = score x 1000
// (1 to 1000). A still picture reports nothing.
//
// Tuning (setters apply to every camera; getters take the camera, 0 or 1):
//   sensitivity level  0 to 4 (default 2): the weight threshold in force is
//                      multiplied by 4, 2, 1, 0.5 or 0.25.
//   threshold          1 to 255 grey levels (default 24).
//   state size         1 to 100 analysed pictures (default 8): how many
//                      pictures the background needs to take up a change.
//   window scale       above 0 to 1 (default 0.1): a window's side as a share
//                      of the analysed picture's height.
//   window threshold   0 to 1 (default 0.2): share of a window's pixels that
//                      must change for it to move.
//   shadow factor      0 to 1 (default 0.5): a pixel that only got darker, to
//                      no less than this share of the background, is a shadow;
//                      0 counts every change.
//   weight factor      above 0 to 1 (default 0.5): how much the newest picture
//                      weighs in the smoothed score.
//   weight threshold   0 to 1 (default 0.02): the score above which motion is
//                      reported.
// Values out of range return -1 and change nothing.
//
// Regions are in camera pixels and are clipped to the picture. Add returns the
// region's number (0 or above) or -1 (no such camera, width or height not
// above 0, or nothing of it inside the picture); a disabled region is kept but
// not watched. Remove takes a number, or -1 for every region. A camera without
// a region is watched over its whole picture.
int previewEnableMotionDetect(const ObjectHandle& preview, bool enable);
int previewEnableMotionDetect(const ObjectHandle& preview, int camera, bool enable);
int previewAddMotionDetectROIRegion(const ObjectHandle& preview, int camera, int x, int y,
                                    int width, int height, bool enable);
int previewRemoveMotionDetectROIRegion(const ObjectHandle& preview, int region);
int previewSetMotionDetectSensitivityLevel(const ObjectHandle& preview, int level);
int previewSetMotionDetectThreshold(const ObjectHandle& preview, int value);
int previewSetMotionDetectStateSize(const ObjectHandle& preview, int value);
int previewSetMotionDetectWindowScale(const ObjectHandle& preview, float value);
int previewSetMotionDetectWindowThreshold(const ObjectHandle& preview, float value);
int previewSetMotionDetectShadowFactor(const ObjectHandle& preview, float value);
int previewSetMotionDetectWeightFactor(const ObjectHandle& preview, float value);
int previewSetMotionDetectWeightThreshold(const ObjectHandle& preview, float value);
int previewGetMotionDetectSensitivityLevel(const ObjectHandle& preview, int camera, int& value);
int previewGetMotionDetectThreshold(const ObjectHandle& preview, int camera, int& value);
int previewGetMotionDetectStateSize(const ObjectHandle& preview, int camera, int& value);
int previewGetMotionDetectWindowScale(const ObjectHandle& preview, int camera, float& value);
int previewGetMotionDetectWindowThreshold(const ObjectHandle& preview, int camera, float& value);
int previewGetMotionDetectShadowFactor(const ObjectHandle& preview, int camera, float& value);
int previewGetMotionDetectWeightFactor(const ObjectHandle& preview, int camera, float& value);
int previewGetMotionDetectWeightThreshold(const ObjectHandle& preview, int camera, float& value);

// Driver assistance on the front camera. Every call is checked and its value
// kept (previewGetAdasSettings() returns them); bad values return -1 and
// change nothing. The calls may be made whether or not the preview runs;
// detection runs while the preview runs and ADAS is enabled.
//
// previewSetAdasVanishLine: the table is `width` x `height` signed 16-bit
// values, row after row, and exactly that many are read: a longer array is
// allowed and its rest ignored. width and height 1 to 1024 each; a null table
// returns -1.
// previewSetAdasFrameRate: fps (pictures analysed a second) 1 to 60, interval
// (cars reported every n-th analysed picture) 1 to 60. Car count 0 to 16,
// plate count 0 to 16, CPU cost level 0 to 4, frame mode 0 or 1.
// previewEnableADASWithParameters: enables ADAS with the map. Known keys must
// hold numbers in range: "enable-adas" 0 or 1 ("0" disables), "adas-fps" 1 to
// 60, the "adas-...-enabled" flags 0 or 1, sensitivities 0 to 10, view angles
// 1 to 180, "adas-save-data-notification-seconds" 0 or above; other keys are
// kept as given. "adas-fps" is the most pictures a second the detector is
// fed: the detector runs at the frame rate set, or at "adas-fps" when that is
// lower (the map does not change the kept `fps`).
// previewAdasSetGpsSpeed: speed in units of 100 km/h, 0 to 4.
// previewAdasSetGsensorSpeed: stopped 0 or 1, speed as above.
//
// Detections come from the detector the configuration key "adas-detector"
// chooses. By default it looks at the front camera's pictures at the ADAS
// frame rate, scaled to the 640 x 372 detection image, on a thread of its
// own (a picture that comes while it is busy is skipped and counted, see
// previewGetAdasCounts): the own lane's lines (a line not found is all
// zeros; isDisp 1 when either is shown) with lt_warn / rt_warn 255 on the
// picture a departure to that side is judged, vehicles ahead nearest first
// with their distance in metres from the box's bottom row, the vanish line
// and the view angles ("adas-default-horz-view-angle", "-vert-", default
// 100 and 52 degrees) and their time to collision (99 when not coming
// closer; type 2 under the collision threshold, 1 under twice it), a crash
// report when the own lane's vehicle comes under the threshold (1.6 s plus
// 0.2 s a step of "adas-collision-avoidance-sensitivity"), and, while the
// frame mode is 0 and again every "adas-save-data-notification-seconds",
// the vanish line where the lines met over some seconds, with the kept
// table. "adas-lane-departure-sensitivity" (default 1) moves the departure
// distance: a fifth of the lane's width plus a twenty-fifth a step. Cars
// reports come every `interval`-th analysed picture.
//
// With "adas-detector = script" the detector replays a script of timed
// reports from the file named by the configuration key "adas-script"
// (default /system/app/Ma/adas-script.txt, below the board root). The script is read
// each time ADAS is enabled, and again when the file changes while ADAS runs
// (looked at about four times a second); its times count from the first
// front-camera picture after that. One report per line, '#' starts a comment, numbers
// separated by blanks; a line that does not parse is skipped:
//   <secs> cars <n> then n times: x y width height type distance time
//   <secs> crash x y width height type distance time
//   <secs> lane lt_x1 lt_y1 lt_x2 lt_y2 rt_x1 rt_y1 rt_x2 rt_y2 isDisp lt_warn rt_warn
//   <secs> plates <n> then n times: x y width height text (no blanks, at most 15 characters)
//   <secs> calib vanishline ok [width height then width x height values]
//          (without a table, the vanish-line table last set is handed back)
//   repeat <secs>     replay the whole script every <secs> seconds
// Coordinates are in the 640 x 372 detection image. At most 64 cars or plates
// in one report.
int previewSetAdasVanishLine(const ObjectHandle& preview, short vanishline, char vanishline_ok,
                             int width, int height, const short* table);
int previewSetAdasFrameRate(const ObjectHandle& preview, int fps, int interval);
int previewSetAdasCarCount(const ObjectHandle& preview, int count);
int previewSetAdasPlateCount(const ObjectHandle& preview, int count);
int previewSetAdasFrameCpuCostLevel(const ObjectHandle& preview, int level);
int previewSetAdasFrameMode(const ObjectHandle& preview, int mode);
int previewEnableADAS(const ObjectHandle& preview, bool enable);
int previewEnableADASWithParameters(const ObjectHandle& preview, const Parameters& params);
int previewAdasSetGpsSpeed(const ObjectHandle& preview, float speed);
int previewAdasSetGsensorSpeed(const ObjectHandle& preview, int stopped, float extra, float speed);

// What the driver-assistance calls left in force.
struct AdasSettings {
    bool enabled = false;
    short vanishline = 0;
    char vanishline_ok = 0;
    int table_width = 0, table_height = 0;
    std::vector<short> table;
    int fps = 16, interval = 1;
    int car_count = 5, plate_count = 0, cpu_cost_level = 0, frame_mode = 1;
    Parameters params;
    bool use_gps = false;       // the last speed came from the GPS receiver
    float speed = 0.f;          // 100 km/h units
    int stopped = 0;
    float extra = 0.f;
};
int previewGetAdasSettings(const ObjectHandle& preview, AdasSettings& settings);

// Front-camera pictures the detector analysed, and those it skipped because
// it was still busy with the one before (since the preview was made).
struct AdasCounts {
    uint64_t analysed = 0;
    uint64_t skipped = 0;
};
int previewGetAdasCounts(const ObjectHandle& preview, AdasCounts& counts);

// ---------------------------------------------------------------------------
// Player. Plays an AVI file with H.264 video (our recordings and others) into
// the player surface of the video layer, placed like the preview's, with the
// sound to the audio output: the configuration key "audio-output" (GStreamer
// description, default "autoaudiosink"; "none" plays silent), at the volume
// of the board's speaker level 0 to 5 held in the file the key
// "speaker-volume-file" names (read at each start; without it, as recorded). When that
// output cannot be opened, onError(kPlayerErrorSoundOutput) is reported and
// playing goes on silent.
//
// playerStart returns -1 when the file cannot be opened or holds no H.264
// video (not a video, not AVI, broken); a file already playing is stopped
// first (its onStopped comes with kRecordingStoppedByRequest). Reports:
// onStarted(path); onPaused / onResumed with duration and position;
// onStopped(kPlayerEndOfFile) at the end of the file; onStopped(
// kRecordingStoppedByRequest) after playerStop; onError(
// kPlayerErrorMediaBroken) when the file breaks while playing, including a
// file whose data ends more than a second before the length its header gives.
// After the end, the error or the stop nothing plays. Pause, resume and stop
// without a playing file return -1.
//
// Tracks are the file's video streams in order (the first is the front
// camera). playerSwapVideoSurfaces(main_track, pip_track): track indexes into
// that list (pip -1 for none); -1 when no file is open or a track does not
// exist. The picture-in-picture calls behave as the preview's.

struct video_track_t {
    int index = 0; // stream index in the file
    int width = 0;
    int height = 0;
};

ObjectHandle createPlayer(int id, const Parameters& params);
int destroyPlayer(const ObjectHandle& player);
int playerStart(const ObjectHandle& player, const char* path,
                std::shared_ptr<MediaObserver> observer, void* user_data);
int playerStop(const ObjectHandle& player);
int playerPause(const ObjectHandle& player);
int playerResume(const ObjectHandle& player);
int playerIsPlaying(const ObjectHandle& player);
int playerIsPaused(const ObjectHandle& player);
int playerSetPIPSize(const ObjectHandle& player, int width, int height);
int playerAlignPIPSurface(const ObjectHandle& player, int horz, int vert);
int playerShowPIPSurface(const ObjectHandle& player, bool show);
int playerSwapVideoSurfaces(const ObjectHandle& player, int main_track, int pip_track);
int playerGetVideoTracks(const ObjectHandle& player, std::vector<video_track_t>& tracks);

} // namespace ui
} // namespace quenor
