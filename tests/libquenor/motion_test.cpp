// Motion detection: the detector on pictures and a clock of the test's own
// (a moving object in and outside the regions, a still noisy picture over a
// minute, the tuning values at work), then the preview calls on a live camera.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "motion.h"
#include "scene.h"
#include "support.h"

using namespace qtest;
using quenor::detail::MotionDetector;
using quenor::detail::MotionTuning;
using quenor::detail::Rect;

namespace {

constexpr int W = 160, H = 90;
// Integer division gives 66666666 ns, so 15 pictures fall 10 ns short of a second, which does not
// matter at these run lengths.
constexpr int64_t kFrameNs = 1000000000LL / 15; // a 15 fps camera

// A grey scene with sensor noise and, when `square` is set, a bright square
// moving left to right along row 20 (x from 5 to about 70).
std::vector<uint8_t> scene(int frame, bool square, uint32_t& noise)
{
    std::vector<uint8_t> p(size_t(W) * H);
    for (auto& v : p) {
        // The unsigned product wraps, which the generator relies on. The state belongs to the
        // caller and runs on from picture to picture, so successive pictures carry different noise
        // while a fixed seed keeps each run repeatable.
        noise = noise * 1664525u + 1013904223u;
        // The shift keeps the top three bits, a value from 0 to 7. In a generator of this kind the
        // low bits repeat after short periods and would draw patterns.
        v = uint8_t(100 + int(noise >> 29) - 4); // 96 to 103
    }
    if (square) {
        // Two pixels a picture: x0 runs from 5 at picture 0 to 63 at picture 29 and jumps back to
        // 5 at picture 30. The square is 12 wide, so it never reaches beyond column 74.
        const int x0 = 5 + (frame * 2) % 60;
        for (int y = 20; y < 32; ++y)
            for (int x = x0; x < x0 + 12; ++x)
                p[size_t(y) * W + x] = 230;
    }
    return p;
}

// Reports over `seconds` of simulated time.
int reports(MotionDetector& d, const MotionTuning& t, const std::vector<Rect>& regions, bool moving,
            double seconds)
{
    // The same seed on each call, so the cases of a table see the same noise and differ only in
    // what they set.
    uint32_t noise = 7;
    int n = 0;
    const int frames = int(seconds * 15);
    for (int f = 0; f < frames; ++f) {
        auto p = scene(f, moving, noise);
        // Only a positive result is a report. AnalysesAtItsOwnRate below counts zero as well, as a
        // picture analysed without motion; a negative result is a picture passed over.
        n += d.feed(p.data(), W, H, f * kFrameNs, t, regions) > 0;
    }
    return n;
}

TEST(MotionDetector, MovingObjectInsideARegionOnly)
{
    const MotionTuning t;
    struct Case {
        const char* name;
        std::vector<Rect> regions;
        bool moving;
        bool expectMotion;
    };
    // Regions are x, y, width, height, and an empty list means the whole picture. The square
    // covers rows 20 to 31 and columns up to 74. The region 0, 10, 90, 30 therefore holds its
    // whole path, the one starting at row 50 lies below it and the one starting at column 100 lies
    // to its right.
    const Case cases[] = {
        {"whole picture", {}, true, true},
        {"region on the path", {{0, 10, 90, 30}}, true, true},
        {"region below the path", {{0, 50, 160, 40}}, true, false},
        {"region right of the path", {{100, 0, 60, 90}}, true, false},
        {"one of two regions on the path", {{100, 0, 60, 90}, {20, 15, 30, 20}}, true, true},
        {"still picture over a minute", {}, false, false},
    };
    for (const Case& c : cases) {
        // The detector compares each picture with what it learned from earlier ones, so a detector
        // shared between cases would carry one case's background into the next.
        MotionDetector d(6);
        // Motion shows within 75 pictures. The still scene gets 900, so that noise has a full
        // minute to raise a false report.
        const int n = reports(d, t, c.regions, c.moving, c.moving ? 5 : 60);
        if (c.expectMotion)
            EXPECT_GT(n, 5) << c.name;
        else
            EXPECT_EQ(n, 0) << c.name;
    }
}

TEST(MotionDetector, AnalysesAtItsOwnRate)
{
    MotionDetector d(6);
    const MotionTuning t;
    uint32_t noise = 1;
    int analysed = 0;
    for (int f = 0; f < 150; ++f) { // 10 s at 15 fps
        auto p = scene(f, true, noise);
        analysed += d.feed(p.data(), W, H, f * kFrameNs, t, {}) >= 0;
    }
    // At 15 fps an analysis falls due every 2.5 pictures. Taking every third picture would give 50
    // and every second 75, both outside the accepted 52 to 68, so the detector has to keep its
    // average rate and not round the interval.
    EXPECT_NEAR(analysed, 60, 8) << "6 pictures a second";
}

TEST(MotionDetector, TuningTakesEffect)
{
    struct Case {
        const char* name;
        void (*tune)(MotionTuning&);
        bool expectMotion;
    };
    // The square stands out from the background by 127 (230 - 103) to 134 (230 - 96), so a
    // threshold of 200 hides it. The last three cases enclose the square's score: with the factors
    // they name, 0.05 at level 0 acts as 0.2 and 0.1 at level 4 as 0.025, so the score has to lie
    // above 0.025 and not above 0.1.
    const Case cases[] = {
        {"defaults", [](MotionTuning&) {}, true},
        {"threshold above the object's contrast", [](MotionTuning& t) { t.threshold = 200; }, false},
        {"windows need all their pixels", [](MotionTuning& t) { t.windowThreshold = 1.f; t.windowScale = 0.5f; }, false},
        {"weight threshold out of reach", [](MotionTuning& t) { t.weightThreshold = 0.9f; }, false},
        {"lowest sensitivity needs four times the score", [](MotionTuning& t) { t.weightThreshold = 0.05f; t.sensitivity = 0; }, false},
        {"a weight threshold above the score", [](MotionTuning& t) { t.weightThreshold = 0.1f; }, false},
        {"the same at the highest sensitivity, a quarter of it", [](MotionTuning& t) { t.weightThreshold = 0.1f; t.sensitivity = 4; }, true},
    };
    for (const Case& c : cases) {
        // Each case starts from the defaults and changes just the values it names; changes do not
        // add up from case to case.
        MotionTuning t;
        c.tune(t);
        MotionDetector d(6);
        const int n = reports(d, t, {}, true, 5);
        if (c.expectMotion)
            EXPECT_GT(n, 0) << c.name;
        else
            EXPECT_EQ(n, 0) << c.name;
    }
}

TEST(MotionDetector, ShadowsAreNoMotion)
{
    // A shadow falls over the left half of the scene: it darkens to 70 %.
    MotionTuning t;
    // The shadow takes the grey from 120 to 84, a difference of 36. The threshold has to be below
    // that, or the picture would count as unchanged whatever the shadow factor is.
    t.threshold = 20;
    // The shadowed part keeps 84 / 120 = 0.7 of its brightness. That is above the factor 0.5, so
    // it passes for a shadow; with the factor 0 the same pictures have to raise reports.
    for (float shadow : {0.5f, 0.f}) {
        t.shadowFactor = shadow;
        MotionDetector d(6);
        int n = 0;
        for (int f = 0; f < 75; ++f) {
            std::vector<uint8_t> p(size_t(W) * H, 120);
            // The first 20 pictures, about 1.3 s, show the plain scene so that the detector knows
            // the background before the shadow falls.
            if (f >= 20)
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W / 2; ++x)
                        p[size_t(y) * W + x] = 84;
            n += d.feed(p.data(), W, H, f * kFrameNs, t, {}) > 0;
        }
        if (shadow > 0)
            EXPECT_EQ(n, 0) << "shadow factor " << shadow;
        else
            EXPECT_GT(n, 0) << "every change counts";
    }
}

// The preview calls: values kept per camera, regions checked.
TEST(MotionCalls, TuningIsKeptAndCheckedForEveryCamera)
{
    auto p = quenor::ui::createPreview(0, {});
    using namespace quenor::ui;
    EXPECT_EQ(previewSetMotionDetectThreshold(p, 100), 0);
    EXPECT_EQ(previewSetMotionDetectStateSize(p, 12), 0);
    EXPECT_EQ(previewSetMotionDetectWindowScale(p, 0.25f), 0);
    EXPECT_EQ(previewSetMotionDetectWindowThreshold(p, 0.3f), 0);
    EXPECT_EQ(previewSetMotionDetectShadowFactor(p, 0.6f), 0);
    EXPECT_EQ(previewSetMotionDetectWeightFactor(p, 0.4f), 0);
    EXPECT_EQ(previewSetMotionDetectWeightThreshold(p, 0.05f), 0);
    EXPECT_EQ(previewSetMotionDetectSensitivityLevel(p, 3), 0);
    // Out of range: refused, the value stays.
    const int refused[] = {
        previewSetMotionDetectThreshold(p, 0),          previewSetMotionDetectThreshold(p, 256),
        previewSetMotionDetectStateSize(p, -3),         previewSetMotionDetectWindowScale(p, 0.f),
        previewSetMotionDetectWindowScale(p, NAN),      previewSetMotionDetectWindowThreshold(p, 1.5f),
        previewSetMotionDetectShadowFactor(p, -0.1f),   previewSetMotionDetectWeightFactor(p, 2.f),
        previewSetMotionDetectWeightThreshold(p, INFINITY), previewSetMotionDetectSensitivityLevel(p, 5),
    };
    // The calls were made while the array was filled; the getters below then prove that none of
    // them changed a value. NaN is among them because every ordered comparison with it is false: a
    // check that only asks whether a value is too small or too large would let it in.
    for (int r : refused)
        EXPECT_EQ(r, -1);
    // The setters take no camera number while the getters do, so one call has to reach both
    // cameras.
    for (int camera : {0, 1}) {
        SCOPED_TRACE(camera);
        int i = 0;
        float f = 0;
        EXPECT_EQ(previewGetMotionDetectThreshold(p, camera, i), 0);
        EXPECT_EQ(i, 100);
        EXPECT_EQ(previewGetMotionDetectStateSize(p, camera, i), 0);
        EXPECT_EQ(i, 12);
        EXPECT_EQ(previewGetMotionDetectSensitivityLevel(p, camera, i), 0);
        EXPECT_EQ(i, 3);
        EXPECT_EQ(previewGetMotionDetectWindowScale(p, camera, f), 0);
        EXPECT_FLOAT_EQ(f, 0.25f);
        EXPECT_EQ(previewGetMotionDetectWindowThreshold(p, camera, f), 0);
        EXPECT_FLOAT_EQ(f, 0.3f);
        EXPECT_EQ(previewGetMotionDetectShadowFactor(p, camera, f), 0);
        EXPECT_FLOAT_EQ(f, 0.6f);
        EXPECT_EQ(previewGetMotionDetectWeightFactor(p, camera, f), 0);
        EXPECT_FLOAT_EQ(f, 0.4f);
        EXPECT_EQ(previewGetMotionDetectWeightThreshold(p, camera, f), 0);
        EXPECT_FLOAT_EQ(f, 0.05f);
    }
    int i = 0;
    EXPECT_EQ(previewGetMotionDetectThreshold(p, 2, i), -1);
    EXPECT_EQ(previewGetMotionDetectThreshold(nullptr, 0, i), -1);
    EXPECT_EQ(previewEnableMotionDetect(p, 2, true), -1);
}

TEST(MotionCalls, RegionsAreClippedToThePicture)
{
    writeConfig(smallConfig());
    ASSERT_EQ(quenor::configCameras({}), 0); // 320 x 180
    auto p = quenor::ui::createPreview(0, {});
    using quenor::ui::previewAddMotionDetectROIRegion;
    struct Case {
        const char* name;
        int camera, x, y, w, h;
        bool accepted;
    };
    // Clipped to 320 x 180, the second region keeps 20 x 10 pixels and the third 50 x 100. The one
    // at x 400 keeps nothing and is refused. In the last case x + w is 4294966000, more than a
    // 32-bit int holds, so the right edge must not be computed in that type.
    const Case cases[] = {
        {"inside", 0, 10, 10, 100, 50, true},
        {"reaching out of the picture", 0, 300, 170, 1280, 530, true},
        {"partly left of the picture", 1, -50, 0, 100, 100, true},
        {"entirely outside", 0, 400, 0, 50, 50, false},
        {"negative width", 0, 10, 10, -100, 50, false},
        {"zero height", 1, 10, 10, 100, 0, false},
        {"camera 3", 3, 0, 0, 10, 10, false},
        {"overflowing", 0, 2147483000, 0, 2147483000, 10, false},
    };
    std::vector<int> ids;
    for (const Case& c : cases) {
        const int id = previewAddMotionDetectROIRegion(p, c.camera, c.x, c.y, c.w, c.h, true);
        if (c.accepted) {
            EXPECT_GE(id, 0) << c.name;
            ids.push_back(id);
        } else {
            EXPECT_EQ(id, -1) << c.name;
        }
    }
    EXPECT_EQ(quenor::ui::previewRemoveMotionDetectROIRegion(p, ids.at(0)), 0);
    EXPECT_EQ(quenor::ui::previewRemoveMotionDetectROIRegion(p, ids.at(0)), -1) << "gone already";
    EXPECT_EQ(quenor::ui::previewRemoveMotionDetectROIRegion(p, 999), -1);
    // Unlike the unknown id 999, -1 is accepted. Adding a region returns -1 for a refusal, so it
    // is never the id of a region.
    EXPECT_EQ(quenor::ui::previewRemoveMotionDetectROIRegion(p, -1), 0);
}

// Collects reports as pairs of camera and value. The lock lets the test read while the camera is
// running.
class MotionSpy : public quenor::ui::PreviewObserver {
public:
    void onMotionDetected(int camera, int value) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back({camera, value});
    }
    std::vector<std::pair<int, int>> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A copy made under the lock, so callers can go through it while further reports arrive.
        return reports;
    }
    std::mutex mutex;
    std::vector<std::pair<int, int>> reports;
};

// The bouncing ball of the test camera stays right of x 140 and below y 70
// in a 320 x 180 picture.
TEST(MotionOnACamera, BallRaisesReportsInItsRegionOnly)
{
    // The rear camera shows the moving ball too. That it raises no report is then due to its
    // detection being switched off, not to a still picture.
    writeConfig(smallConfig(1.5, 15, "front-source = videotestsrc is-live=true pattern=ball\n"
                                     "rear-source = videotestsrc is-live=true pattern=ball\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    struct Case {
        const char* name;
        Rect region;
        bool expectMotion;
    };
    // The first region covers x 150 to 309 and y 80 to 169, where the ball moves. The second ends
    // at x 119 and y 59, clear of the ball's range in both directions.
    const Case cases[] = {
        {"region on the ball's path", {150, 80, 160, 90}, true},
        {"region the ball never reaches", {0, 0, 120, 60}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = quenor::ui::createPreview(0, {{"motion-detect-fps", "6"}});
        auto spy = std::make_shared<MotionSpy>();
        ASSERT_EQ(quenor::ui::setPreviewObserver(p, spy), 0);
        ASSERT_EQ(quenor::ui::previewEnableMotionDetect(p, 0, true), 0);
        ASSERT_EQ(quenor::ui::previewEnableMotionDetect(p, 1, false), 0);
        ASSERT_GE(quenor::ui::previewAddMotionDetectROIRegion(p, 0, c.region.x, c.region.y, c.region.w,
                                                              c.region.h, true),
                  0);
        ASSERT_EQ(quenor::ui::previewStart(p), 0);
        // At 6 analyses a second this leaves room for about 15, less what the camera needs to
        // start.
        sleepSecs(2.5);
        quenor::ui::previewStop(p);
        const auto got = spy->get();
        if (c.expectMotion) {
            ASSERT_FALSE(got.empty());
            for (auto& r : got) {
                EXPECT_EQ(r.first, 0) << "the rear camera is not watched";
                EXPECT_GT(r.second, 0);
            }
        } else {
            EXPECT_TRUE(got.empty()) << got.size() << " reports";
        }
    }
}

TEST(SceneFile, OnlyMovingMeansMoving)
{
    using quenor::detail::SceneFollower;
    const struct {
        const char* text;
        bool moving;
    } cases[] = {{"moving", true}, {" moving\r\n", true}, {"still\n", false}, {"", false},
                 {"movingly", false}, {"Moving", false}};
    // White space around the word is ignored, but the word has to match whole and in lower case.
    // Anything else, an empty file included, means still.
    for (const auto& c : cases)
        EXPECT_EQ(SceneFollower::movingText(c.text), c.moving) << '"' << c.text << '"';
}

// The synthetic camera follows the scene file: a still picture raises no
// report, a moving one does, and still again lets the reports end.
TEST(SceneFile, CameraPictureMovesOnlyWhenTold)
{
    const std::string scene = "/run/motion-scene";
    std::filesystem::create_directories(onDisk("/run"));
    // The text goes into a second file that is renamed over the first. The stream is a temporary
    // and closes at the end of its statement, so the text is written out before the rename, and a
    // reader finds either the old text or the new one, never a half-written file.
    auto setScene = [&](const char* text) {
        std::ofstream(onDisk(scene) + ".new") << text;
        std::filesystem::rename(onDisk(scene) + ".new", onDisk(scene));
    };
    // The file exists before the camera starts, so the first pictures already have a scene to
    // follow.
    setScene("still\n");
    // smpte75: the default smpte pattern has a corner of noise, which moves.
    writeConfig(smallConfig(1.5, 15, "front-source = videotestsrc is-live=true pattern=smpte75\nscene-file = " + scene + "\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto p = quenor::ui::createPreview(0, {{"motion-detect-fps", "6"}});
    auto spy = std::make_shared<MotionSpy>();
    ASSERT_EQ(quenor::ui::setPreviewObserver(p, spy), 0);
    ASSERT_EQ(quenor::ui::previewEnableMotionDetect(p, 0, true), 0);
    ASSERT_EQ(quenor::ui::previewEnableMotionDetect(p, 1, false), 0);
    ASSERT_EQ(quenor::ui::previewStart(p), 0);
    sleepSecs(2.5);
    EXPECT_TRUE(spy->get().empty()) << spy->get().size() << " reports of a still picture";

    setScene("moving\n");
    // Waits up to about 10 s but goes on at the first report, so a slow machine gets time and a
    // fast one loses none.
    for (int i = 0; i < 100 && spy->get().empty(); ++i)
        sleepSecs(0.1);
    EXPECT_FALSE(spy->get().empty()) << "no report of a moving picture";

    // Once the background has taken up the last change the reports end: no
    // new one for 1.5 s, within 10 s of the picture standing still.
    setScene("still\n");
    const auto stood = std::chrono::steady_clock::now();
    // Counting from the moment the scene was set still, the earliest possible end is 1.5 s later,
    // even if no further report comes.
    auto lastReport = stood;
    size_t reports = spy->get().size();
    bool quiet = false;
    while (!quiet && std::chrono::steady_clock::now() - stood < std::chrono::seconds(10)) {
        sleepSecs(0.1);
        const size_t n = spy->get().size();
        // The list only grows, so a changed size means a new report, which starts the 1.5 s again:
        // a last report seen at 2.0 s makes it quiet at about 3.5 s.
        if (n != reports) {
            reports = n;
            lastReport = std::chrono::steady_clock::now();
        }
        quiet = std::chrono::steady_clock::now() - lastReport >= std::chrono::milliseconds(1500);
    }
    quenor::ui::previewStop(p);
    EXPECT_TRUE(quiet) << "reports go on after the picture stood still: " << reports;
}

} // namespace
