// The library's lifecycle and objects as the application drives them, and
// what calls in the wrong order or on wrong handles get.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support.h"

using namespace qtest;

namespace {

// run() has to be called from a second thread, as it holds its caller until stop() comes from
// elsewhere.
TEST(Lifecycle, RunBlocksUntilStop)
{
    EXPECT_EQ(quenor::ui::run(), -1) << "not initialised";
    ASSERT_GE(quenor::ui::initialize({{"isp-camera-id", "0"}, {"system-font-size", "9"}}), 0);
    std::atomic<bool> returned{false};
    // Neither -1 nor 0, the two results run() gives in this test, so a result that was never
    // stored would show.
    std::atomic<int> result{-2};
    std::thread loop([&] {
        result = quenor::ui::run();
        returned = true;
    });
    // Gives the new thread time to get into run(); without the pause the next check could pass
    // before the thread had even begun.
    sleepSecs(0.3);
    EXPECT_FALSE(returned) << "run() blocks";
    EXPECT_EQ(quenor::ui::stop(), 0);
    // Only after the join is the result certain to be stored.
    loop.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(quenor::ui::cleanup(), 0);
    EXPECT_EQ(quenor::ui::stop(), -1) << "after cleanup";
    // initialize may follow cleanup, and a stop before run() ends it at once.
    ASSERT_GE(quenor::ui::initialize({}), 0);
    EXPECT_EQ(quenor::ui::stop(), 0);
    EXPECT_EQ(quenor::ui::run(), 0);
    EXPECT_EQ(quenor::ui::cleanup(), 0);
}

TEST(Lifecycle, CompositionObjectsAsTheApplicationBuildsThem)
{
    writeConfig(smallConfig());
    ASSERT_GE(quenor::ui::initialize({}), 0);
    ASSERT_EQ(quenor::configCameras({{"front-capture-resolution", "1080p"}, {"rear-capture-resolution", "720p"}}), 0);
    auto fixed = quenor::ui::createFixed();
    auto live = quenor::ui::createWindow("Live1");
    auto screen = quenor::ui::getDefaultScreen();
    auto preview = quenor::ui::createPreview(0, {{"rotation", "90"}});
    auto player = quenor::ui::createPlayer(0, {{"rotation", "90"}});
    ASSERT_TRUE(fixed && live && screen && preview && player);
    EXPECT_EQ(quenor::ui::containerAdd(live, fixed), 0);
    EXPECT_EQ(quenor::ui::setSize(preview, 480, 320), 0);
    // The observer base class can be used as it is: an observer that overrides nothing is
    // accepted.
    EXPECT_EQ(quenor::ui::setPreviewObserver(preview, std::make_shared<quenor::ui::PreviewObserver>()), 0);
    EXPECT_EQ(quenor::ui::fixedPut(fixed, preview, 0, 0), 0);
    EXPECT_EQ(quenor::ui::screenAdd(screen, live), 0);
    EXPECT_EQ(quenor::ui::fixedRemove(fixed, preview), 0);
    EXPECT_EQ(quenor::ui::fixedRemove(fixed, preview), -1) << "no longer placed";

    // Wrong kinds of handle.
    EXPECT_EQ(quenor::ui::screenAdd(live, screen), -1);
    EXPECT_EQ(quenor::ui::previewStart(fixed), -1);
    // The handle is valid but belongs to a preview, so this shows that the kind of object is
    // checked and not just whether the handle is empty.
    EXPECT_EQ(quenor::startRecording(preview, nullptr, nullptr, false, nullptr, 0), -1);
    EXPECT_EQ(quenor::ui::setSize(preview, 0, 320), -1);

    // The preview running means the cameras capture; while they do the cameras
    // cannot be reconfigured.
    EXPECT_FALSE(quenor::ui::previewIsRunning(preview));
    ASSERT_EQ(quenor::ui::previewStart(preview), 0);
    EXPECT_TRUE(quenor::ui::previewIsRunning(preview));
    EXPECT_EQ(quenor::ui::previewStart(preview), 0) << "already running";
    EXPECT_EQ(quenor::configCameras({}), -1);
    EXPECT_EQ(quenor::ui::previewStop(preview), 0);
    EXPECT_FALSE(quenor::ui::previewIsRunning(preview));
    // The same call that failed a moment ago passes after the stop, though the preview still
    // exists: what blocks it is the capture, not the object.
    EXPECT_EQ(quenor::configCameras({}), 0);

    // The layout is kept while stopped; a file that is not there does not play.
    EXPECT_EQ(quenor::ui::previewSwapSurfaces(preview, 0, -1), 0) << "kept for the next start";
    EXPECT_EQ(quenor::ui::playerStart(player, "/mnt/extsd/DRIVING/x.avi", nullptr, nullptr), -1);
    EXPECT_FALSE(quenor::ui::playerIsPlaying(player));
    EXPECT_EQ(quenor::ui::cleanup(), 0);
}

// No initialize() here: cameras, previews and recorders are used without it.
TEST(Lifecycle, PreviewWithoutFrontCameraDoesNotStart)
{
    writeConfig(smallConfig(1.5, 15, "front-source = none\n"));
    // Leaving out the front camera is a valid configuration. The lack of a picture source comes
    // out only when the preview or a recording starts.
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto preview = quenor::ui::createPreview(0, {});
    EXPECT_NE(quenor::ui::previewStart(preview), 0);
    EXPECT_FALSE(quenor::ui::previewIsRunning(preview));
    auto rec = quenor::createRecorder(newCard(), recorderParams());
    // A missing source has its own code, so a caller can tell it from the -1 that wrong handles
    // and wrong order get.
    EXPECT_EQ(quenor::startRecording(rec, nullptr, nullptr, false, nullptr, 0), quenor::kRecordingErrorNoSource);
    EXPECT_FALSE(quenor::isRecorderRecording(rec));
    // A bad camera description is refused at the start as well.
    writeConfig(smallConfig(1.5, 15, "front-source = nosuchelement\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    EXPECT_NE(quenor::ui::previewStart(preview), 0);
    // Unlike a bad source description, which passes here and fails at the start, an unknown
    // resolution name is refused at once.
    EXPECT_EQ(quenor::configCameras({{"front-capture-resolution", "huge"}}), -1);
}

TEST(Lifecycle, NullHandlesAndWrongOrder)
{
    const quenor::ObjectHandle none;
    // The array is seven bytes long with its terminator; the calls below pass 6, the text alone.
    const char data[] = "$GPRMC";
    // Filled beforehand, so that the check for an empty path proves the failing call clears its
    // output.
    std::string path = "x";
    EXPECT_EQ(quenor::startRecording(none, nullptr, nullptr, false, nullptr, 0), -1);
    EXPECT_EQ(quenor::stopRecording(none), -1);
    // State queries answer 0 for an empty handle where commands answer -1, so a caller may use
    // them directly as a condition.
    EXPECT_EQ(quenor::isRecorderRecording(none), 0);
    EXPECT_EQ(quenor::startEventRecording(none, "/e.avi", nullptr, 0), -1);
    EXPECT_EQ(quenor::isEventRecording(none), 0);
    EXPECT_EQ(quenor::setRecordingText(none, quenor::kTextTrackOsd, "x", 0), -1);
    EXPECT_EQ(quenor::addRecordingVideoStreamData(none, data, 6, 0), -1);
    EXPECT_EQ(quenor::getCurrentRecordingFilePath(none, path), -1);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(quenor::ui::previewStart(none), -1);
    EXPECT_EQ(quenor::ui::previewIsRunning(none), 0);
    EXPECT_EQ(quenor::ui::fixedPut(none, none, 0, 0), -1);
    EXPECT_FALSE(quenor::createRecorder("", {}));

    writeConfig(smallConfig(1.5, 15));
    ASSERT_EQ(quenor::configCameras({}), 0);
    const std::string card = newCard();
    auto rec = quenor::createRecorder(card, recorderParams());
    auto obs = std::make_shared<Observer>(card);
    EXPECT_EQ(quenor::stopRecording(rec), -1) << "stop before start";
    EXPECT_EQ(quenor::stopEventRecording(rec), -1);
    EXPECT_EQ(quenor::addRecordingVideoStreamData(rec, data, 6, 0), -1) << "nothing being written";
    // A negative header size is refused, and the refusal must leave the recorder idle, as the next
    // start is expected to succeed.
    EXPECT_EQ(quenor::startRecording(rec, obs, nullptr, false, data, -1), -1);
    ASSERT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), 0);
    EXPECT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), -1) << "start twice";
    // The current file is asked for only after this report, which also puts its path into the
    // observer's list for the comparison.
    ASSERT_TRUE(obs->waitFor("started"));
    EXPECT_EQ(quenor::getCurrentRecordingFilePath(rec, path), 0);
    EXPECT_EQ(path, obs->files().back());
    // A file is being written now, so the null data alone is the reason for the refusal, unlike
    // the earlier call on an idle recorder.
    EXPECT_EQ(quenor::addRecordingVideoStreamData(rec, nullptr, 6, 0), -1);
    EXPECT_EQ(quenor::setRecordingText(rec, quenor::text_track_id_t(7), "x", 0), -1);
    EXPECT_EQ(stopAndWait(rec, *obs), 0);
    EXPECT_EQ(quenor::stopRecording(rec), -1) << "stop twice";
    EXPECT_EQ(quenor::destroyRecorder(rec), 0);
    // The test still holds the handle after the destruction. It must be answered with an error,
    // just as an empty one is.
    EXPECT_EQ(quenor::startRecording(rec, obs, nullptr, false, nullptr, 0), -1) << "destroyed";
    // A recording with no header reads, without data records.
    auto r = quenor::reader::read(onDisk(obs->files()[0]));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.video(0));
    // No header was given at the start and each attempt to add data was refused, so nothing may
    // have reached the file.
    EXPECT_TRUE(r.records.empty());
}

TEST(Lifecycle, ReasonTexts)
{
    EXPECT_STREQ(quenor::mediaReportReasonString(quenor::kRecordingErrorMediaDataTimeout), "media data timeout");
    // A number without a text yields a fixed string and not null, so the result can go straight
    // into a log line.
    EXPECT_STREQ(quenor::mediaReportReasonString(12345), "unknown");
    EXPECT_EQ(quenor::format("%s/REC_%04d.%s", "/mnt/extsd/DRIVING", 7, "avi"), "/mnt/extsd/DRIVING/REC_0007.avi");
}

} // namespace
