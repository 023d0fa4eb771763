// The composed 480 x 320 frame of the video layer in each preview layout:
// a red front camera and a blue rear camera, and what the screen shows.
#include <gtest/gtest.h>

#include <algorithm>

#include "layer.h"
#include "support.h"

using namespace qtest;
using quenor::ui::kPositionCenter;
using quenor::ui::kPositionEnd;
using quenor::ui::kPositionStart;

namespace {

// Gives each camera one solid colour, so a single pixel of the composed frame tells which camera
// is shown there. The fixture puts a preview over the whole screen and sets the picture-in-picture
// defaults; a test creates its LayerSpy, starts the preview, chooses a layout and waits for frames
// before it compares colours. Changes reach the screen some frames late, which is why the waiting
// helpers stand between a call and its check. The last two tests work without the fixture, one
// with no rear camera and one with values that must be refused.
const std::string kColourCameras = "front-source = videotestsrc is-live=true pattern=red\n"
                                   "rear-source = videotestsrc is-live=true pattern=blue\n";

// SetUp leaves the preview stopped, so a test can create its LayerSpy before the first frame is
// composed.
class Composition : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeConfig(smallConfig(1.5, 15, kColourCameras));
        ASSERT_EQ(quenor::configCameras({}), 0);
        fixed = quenor::ui::createFixed();
        preview = quenor::ui::createPreview(0, {{"rotation", "90"}});
        ASSERT_TRUE(fixed && preview);
        ASSERT_EQ(quenor::ui::setSize(preview, 480, 320), 0);
        ASSERT_EQ(quenor::ui::fixedPut(fixed, preview, 0, 0), 0);
        // The picture-in-picture defaults the application sets.
        ASSERT_EQ(quenor::ui::previewSetPIPSize(preview, 240, 160), 0);
        // With 240 x 160 this covers x 0 to 239 and y 160 to 319.
        ASSERT_EQ(quenor::ui::previewAlignPIPSurface(preview, 1, 2), 0);
        // Hidden here, it comes back with the next swap that names a camera for it, as layout(2)
        // does.
        ASSERT_EQ(quenor::ui::previewShowPIPSurface(preview, false), 0);
    }
    // Runs after a failed ASSERT in the test body too, so the tests need not stop the preview on
    // their way out.
    void TearDown() override
    {
        quenor::ui::previewStop(preview);
        quenor::ui::destroyPreview(preview);
    }
    // The application's three layouts.
    void layout(int mode)
    {
        // Each row holds the camera of the main surface and that of the picture-in-picture, with
        // -1 for none. Row 2 puts the front camera (0) around and the rear camera (1) inside.
        const int swap[3][2] = {{0, -1}, {1, -1}, {0, 1}};
        // Columns are front and rear, so row 1 shows the rear camera and not the front one.
        const bool show[3][2] = {{true, false}, {false, true}, {true, true}};
        ASSERT_EQ(quenor::ui::previewSwapSurfaces(preview, swap[mode][0], swap[mode][1]), 0);
        ASSERT_EQ(quenor::ui::previewShowCameraStream(preview, 1, show[mode][1]), 0);
        ASSERT_EQ(quenor::ui::previewShowCameraStream(preview, 0, show[mode][0]), 0);
    }
    // Waits until the new layout reached the screen.
    void settle(LayerSpy& spy) { ASSERT_TRUE(spy.waitFrames(4)) << "composed frames keep coming"; }
    // Until a camera's picture has reached the screen: a slow start (a loaded
    // machine) composes black frames first.
    static bool showsUp(LayerSpy& spy, int x, int y, Colour colour)
    {
        // Gives up after 300 frames, or sooner when no further frame comes, so a missing camera
        // fails the test instead of hanging it.
        for (int i = 0; i < 300; ++i) {
            if (spy.colourAt(x, y) == colour)
                return true;
            if (!spy.waitFrames(1))
                return false;
        }
        return false;
    }

    quenor::ObjectHandle fixed, preview;
};

// A pixel of the 480 x 320 screen and the colour expected there.
struct Spot {
    int x, y;
    Colour colour;
};

// Until a few more frames were composed and every spot shows its colour: a
// change reaches the screen some frames later, and a loaded machine composes
// frames of the old layout, or black, meanwhile. The caller checks the spots.
void settlesOn(LayerSpy& spy, const std::vector<Spot>& spots)
{
    // Lets a few frames pass before the first look, because a spot may already show the right
    // colour in the old layout.
    ASSERT_TRUE(spy.waitFrames(4)) << "composed frames keep coming";
    for (int i = 0; i < 300; ++i) {
        // All spots have to match in the same pass. When they never do, the function returns
        // without a failure, and the caller's own checks name the spot that is wrong.
        if (std::all_of(spots.begin(), spots.end(), [&](const Spot& s) { return spy.colourAt(s.x, s.y) == s.colour; }))
            return;
        if (!spy.waitFrames(1))
            return;
    }
}

TEST_F(Composition, EachLayoutShowsItsCameras)
{
    LayerSpy spy;
    ASSERT_EQ(quenor::ui::previewStart(preview), 0);
    struct Case {
        const char* name;
        int mode;
        // The picture-in-picture spots sit close to its edges at x 240 and y 160: 230,170 is just
        // inside, 250,170 just to the right and 230,150 just above. The last case looks at 60,280
        // again, which was blue in the layout before it.
        std::vector<Spot> spots;
    };
    // Picture-in-picture 240 x 160 aligned (1, 2): the bottom-left quarter.
    const Case cases[] = {
        {"front only", 0, {{240, 160, Colour::Red}, {60, 280, Colour::Red}, {470, 10, Colour::Red}}},
        {"rear only", 1, {{240, 160, Colour::Blue}, {60, 280, Colour::Blue}, {470, 10, Colour::Blue}}},
        {"picture-in-picture",
         2,
         {{240, 80, Colour::Red}, {360, 280, Colour::Red}, {60, 280, Colour::Blue}, {230, 170, Colour::Blue},
          {250, 170, Colour::Red}, {230, 150, Colour::Red}}},
        {"front only again", 0, {{60, 280, Colour::Red}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layout(c.mode);
        settlesOn(spy, c.spots);
        for (const Spot& s : c.spots)
            EXPECT_EQ(name(spy.colourAt(s.x, s.y)), name(s.colour)) << "at " << s.x << "," << s.y;
    }
}

TEST_F(Composition, PictureInPictureFollowsItsSizeAlignmentAndVisibility)
{
    LayerSpy spy;
    ASSERT_EQ(quenor::ui::previewStart(preview), 0);
    // Also brings back the picture-in-picture that SetUp has hidden.
    layout(2);
    // The default picture-in-picture: front around, rear in the bottom-left quarter.
    ASSERT_TRUE(showsUp(spy, 240, 80, Colour::Red)) << "the front camera";
    ASSERT_TRUE(showsUp(spy, 60, 280, Colour::Blue)) << "the rear camera";
    struct Case {
        const char* name;
        int w, h, horz, vert;
        Spot inside, outside;
    };
    // Each pair lies on both sides of one edge. Top right covers x 360 to 479 and y 0 to 79, so y
    // 40 is in and y 100 below it. Centred, 100 x 100 covers x 190 to 289 and y 110 to 209, so y
    // 100 is just above. Top left ends at y 49, between 40 and 60.
    const Case cases[] = {
        {"top right", 120, 80, kPositionEnd, kPositionStart, {420, 40, Colour::Blue}, {420, 100, Colour::Red}},
        {"centre", 100, 100, kPositionCenter, kPositionCenter, {240, 160, Colour::Blue}, {240, 100, Colour::Red}},
        {"top left", 200, 50, kPositionStart, kPositionStart, {190, 40, Colour::Blue}, {190, 60, Colour::Red}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(quenor::ui::previewSetPIPSize(preview, c.w, c.h), 0);
        ASSERT_EQ(quenor::ui::previewAlignPIPSurface(preview, c.horz, c.vert), 0);
        settlesOn(spy, {c.inside, c.outside});
        EXPECT_EQ(name(spy.colourAt(c.inside.x, c.inside.y)), name(c.inside.colour));
        EXPECT_EQ(name(spy.colourAt(c.outside.x, c.outside.y)), name(c.outside.colour));
    }
    // Hidden, the front camera fills the screen; the next swap shows it again.
    ASSERT_EQ(quenor::ui::previewShowPIPSurface(preview, false), 0);
    // The spot lies inside the last case's 200 x 50 surface at the top left, so its colour tells
    // whether that surface is shown.
    settlesOn(spy, {{190, 40, Colour::Red}});
    EXPECT_EQ(name(spy.colourAt(190, 40)), "red");
    ASSERT_EQ(quenor::ui::previewSwapSurfaces(preview, 0, 1), 0);
    settlesOn(spy, {{190, 40, Colour::Blue}});
    EXPECT_EQ(name(spy.colourAt(190, 40)), "blue");
    // A hidden rear camera leaves the picture-in-picture away.
    ASSERT_EQ(quenor::ui::previewShowCameraStream(preview, 1, false), 0);
    settlesOn(spy, {{190, 40, Colour::Red}});
    EXPECT_EQ(name(spy.colourAt(190, 40)), "red");
}

TEST_F(Composition, SurfaceSitsWhereTheFixedContainerPutsIt)
{
    LayerSpy spy;
    ASSERT_EQ(quenor::ui::setSize(preview, 240, 160), 0);
    // The preview is already in the container from SetUp; putting it again moves it. It now covers
    // x 240 to 479 and y 0 to 159, so the three spots below are inside, to the left and
    // underneath.
    ASSERT_EQ(quenor::ui::fixedPut(fixed, preview, 240, 0), 0);
    ASSERT_EQ(quenor::ui::previewStart(preview), 0);
    layout(0);
    settle(spy);
    EXPECT_EQ(name(spy.colourAt(360, 80)), "red");
    EXPECT_EQ(name(spy.colourAt(100, 80)), "black");
    EXPECT_EQ(name(spy.colourAt(360, 240)), "black");
    // Taken off the screen: nothing of the camera shows any more.
    ASSERT_EQ(quenor::ui::fixedRemove(fixed, preview), 0);
    sleepSecs(0.3);
    EXPECT_EQ(name(spy.colourAt(360, 80)), "black");
}

TEST_F(Composition, StoppedPreviewLeavesTheScreenBlack)
{
    LayerSpy spy;
    ASSERT_EQ(quenor::ui::previewStart(preview), 0);
    layout(0);
    settle(spy);
    ASSERT_EQ(name(spy.colourAt(240, 160)), "red");
    ASSERT_EQ(quenor::ui::previewStop(preview), 0);
    const uint64_t after = spy.count();
    // Checked without waiting: the screen has to be black by the time previewStop returns.
    EXPECT_EQ(name(spy.colourAt(240, 160)), "black");
    // Long enough for about six pictures of a 15 fps camera, so frames that went on would change
    // the count.
    sleepSecs(0.4);
    EXPECT_EQ(spy.count(), after) << "no frames while stopped";
    // The layout calls are kept while stopped and take effect at the start.
    layout(1);
    ASSERT_EQ(quenor::ui::previewStart(preview), 0);
    settle(spy);
    EXPECT_EQ(name(spy.colourAt(240, 160)), "blue");
}

// The front camera is red here, so black shows that it does not step in for the rear camera that
// is missing.
TEST(CompositionWithoutRearCamera, RearLayoutShowsBlack)
{
    writeConfig(smallConfig(1.5, 15, "front-source = videotestsrc is-live=true pattern=red\nrear-source = none\n"));
    ASSERT_EQ(quenor::configCameras({}), 0);
    auto preview = quenor::ui::createPreview(0, {});
    LayerSpy spy;
    ASSERT_EQ(quenor::ui::previewStart(preview), 0);
    ASSERT_EQ(quenor::ui::previewSwapSurfaces(preview, 1, -1), 0);
    ASSERT_TRUE(spy.waitFrames(3));
    EXPECT_EQ(name(spy.colourAt(240, 160)), "black");
    quenor::ui::previewStop(preview);
}

TEST(CompositionCalls, BadValuesAreRefused)
{
    auto preview = quenor::ui::createPreview(0, {});
    auto player = quenor::ui::createPlayer(0, {});
    // A handle that refers to no object.
    quenor::ObjectHandle none;
    struct Case {
        const char* name;
        int result;
    };
    // The calls run while the array is built. The width of 481 is one more than the screen's 480,
    // and the player has no file open.
    const Case cases[] = {
        {"pip size negative", quenor::ui::previewSetPIPSize(preview, -240, 160)},
        {"pip size zero", quenor::ui::previewSetPIPSize(preview, 240, 0)},
        {"pip size beyond the screen", quenor::ui::previewSetPIPSize(preview, 481, 160)},
        {"alignment 3", quenor::ui::previewAlignPIPSurface(preview, 3, 0)},
        {"alignment -1", quenor::ui::previewAlignPIPSurface(preview, 0, -1)},
        {"swap camera 2", quenor::ui::previewSwapSurfaces(preview, 2, -1)},
        {"swap main -1", quenor::ui::previewSwapSurfaces(preview, -1, 0)},
        {"swap same camera twice", quenor::ui::previewSwapSurfaces(preview, 0, 0)},
        {"show camera 5", quenor::ui::previewShowCameraStream(preview, 5, true)},
        {"layout of no preview", quenor::ui::previewSwapSurfaces(none, 0, -1)},
        {"layout on a player handle", quenor::ui::previewSetPIPSize(player, 240, 160)},
        {"player swap without a file", quenor::ui::playerSwapVideoSurfaces(player, 0, -1)},
        {"player pip size negative", quenor::ui::playerSetPIPSize(player, -1, 10)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, -1) << c.name;
    // Unlike the swap, these picture-in-picture settings are accepted by a player that has no file
    // yet.
    EXPECT_EQ(quenor::ui::playerSetPIPSize(player, 240, 160), 0);
    EXPECT_EQ(quenor::ui::playerAlignPIPSurface(player, 1, 2), 0);
    EXPECT_EQ(quenor::ui::playerShowPIPSurface(player, false), 0);
}

} // namespace
