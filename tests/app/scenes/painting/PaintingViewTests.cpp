/*
 * Drives the painting canvas with touches, or straight through its line drawing, and judges the
 * result mostly by pixels read from a snapshot. The fixture sets the device profile, clock and a
 * scratch bundle first; makeCanvas then creates the view, puts it in a window and runs the loop
 * once so that layout sets up GL. Bundle files that a test changes must therefore be written
 * before makeCanvas. Touch points count from the top left, while points given to
 * renderLineFromPoint count from the bottom. The program record and vertex capacity are static, so
 * they can carry over from one canvas to the next.
 */
#include "app/scenes/painting/PaintingView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLLayer.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Touch.h"
#include "platform/ui/ViewSnapshot.h"
#include "platform/ui/Window.h"
#include "tests/platform/foundation/ScratchFolder.h"

using platform::Point;
using platform::Rect;

namespace {

// A canvas of 40 × 30 points (80 × 60 pixels on the iPad profile) over a bundle of our shaders and brush
// images of chosen sizes and colours.
class PaintingViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MediaClock::useManual(100.0);
        platform::DeviceProfile::setCurrent("ipad");
        platform::AppContainer::setBundlePath(folder.path());
        fillBundle();
    }
    // Puts back a good copy of each bundle file. It has to overwrite, because the bad-input test
    // calls it again for every case after spoiling one of them.
    void fillBundle() {
        for (const char* shader : {"point.vsh", "point.fsh"})
            std::filesystem::copy_file(std::string(PURRWICK_SOURCE_DIR) + "/bundle/shaders/" + shader, folder / shader,
                                       std::filesystem::copy_options::overwrite_existing);
        writeBrush("Particle.png", 16, 0xFFFFFFFF);  // 8 points → point size 4 pixels
        writeBrush("paw_stencil_A_1136.png", 16, 0xFFFF0000);
        writeBrush("paw_stencil_C_1136.png", 16, 0xFF0000FF);
    }
    // Drops the window and the canvas before the current context is cleared. The bundle path,
    // random source and clock are process-wide, so they are put back here or the next test would
    // inherit them.
    void TearDown() override {
        window.reset();
        canvas.reset();
        platform::RunLoop::main().reset();
        platform::GLContext::clearCurrent();
        platform::AppContainer::setBundlePath("");
        platform::Random::shared().setSource({});
        platform::MediaClock::useMonotonic();
    }

    // Writes a square, single-colour image; a second call with the same name replaces the first.
    // ASSERT_TRUE needs a void function, and on failure it leaves only this helper, not the test
    // that called it.
    void writeBrush(const std::string& name, int side, uint32_t argb) {
        auto image = platform::Image::fromPixels(side, side, std::vector<uint32_t>(size_t(side) * side, argb));
        ASSERT_TRUE(image->writePNG(folder / name));
    }
    // Makes the canvas, in a window, and lays it out (GL set-up and erase).
    void makeCanvas(Rect frame = {0, 0, 40, 30}) {
        // Assigning here replaces the canvas of an earlier call, which lets one test go through
        // several set-ups. The window keeps its 40 × 30 size whatever frame the canvas gets.
        canvas = PaintingView::create(frame);
        ASSERT_TRUE(canvas) << "an ES 2 context on EGL surfaceless";
        window = platform::Window::create(Rect(0, 0, 40, 30));
        window->setHidden(false);
        window->addSubview(canvas);
        platform::RunLoop::main().runFor(0);
    }
    // Sends one whole stroke, in points. The list must not be empty. A single point gives Began
    // and Ended at the same place, and in a longer list the last point is sent twice, first as
    // Moved and then as Ended.
    void stroke(const std::vector<Point>& points) {
        window->sendTouches(platform::TouchPhase::Began, {points.front()});
        for (size_t i = 1; i < points.size(); ++i) window->sendTouches(platform::TouchPhase::Moved, {points[i]});
        window->sendTouches(platform::TouchPhase::Ended, {points.back()});
    }
    // Scale 2 matches the canvas's 80 × 60 pixel backing, so a snapshot pixel corresponds to a
    // drawn pixel.
    std::shared_ptr<platform::Image> picture() { return platform::ViewSnapshot::image(*canvas, 2); }
    // Counts pixels whose alpha is not zero, whatever their colour, so opaque black counts as
    // painted.
    static size_t countPainted(const platform::Image& image) {
        size_t n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += (image.pixelARGB(x, y) >> 24) != 0;
        return n;
    }

    // A new fixture is built for each test, so each gets its own folder. Declared first, it is
    // destroyed after the canvas and window.
    ScratchFolder folder;
    std::shared_ptr<PaintingView> canvas;
    std::shared_ptr<platform::Window> window;
};

}  // namespace

TEST_F(PaintingViewTest, ATapDrawsOneSpriteAtTheTouchPoint) {
    makeCanvas();
    EXPECT_EQ(canvas->backingWidth(), 80);
    EXPECT_EQ(canvas->backingHeight(), 60);
    EXPECT_TRUE(canvas->isPaw());
    // Paw mode is the default and would draw a stencil. With it off the white particle is used, so
    // the brush colour shows unchanged as pure green.
    canvas->setIsPaw(false);
    canvas->setBrushColorWithRed(0, 1, 0, 1);
    stroke({{10, 5}});
    auto image = picture();
    ASSERT_TRUE(image);
    // A 4-pixel sprite centred on pixel corner (20, 10) of the picture: y measured from the top again.
    EXPECT_EQ(countPainted(*image), 16u);
    // The sprite covers columns 18 to 21 and rows 8 to 11. These are its four corners, and the
    // next line takes one pixel just outside each side.
    for (auto [x, y] : {std::pair{18, 8}, {21, 8}, {18, 11}, {21, 11}}) EXPECT_EQ(image->pixelARGB(x, y), 0xFF00FF00u);
    for (auto [x, y] : {std::pair{17, 9}, {22, 9}, {19, 7}, {19, 12}}) EXPECT_EQ(image->pixelARGB(x, y) >> 24, 0u);
}

TEST_F(PaintingViewTest, ASegmentPlacesASpriteEveryThreePixelsFromAToBeforeB) {
    writeBrush("Particle.png", 4, 0xFFFFFFFF);  // point size 1: one pixel per sprite
    makeCanvas();
    canvas->setBrushColorWithRed(1, 1, 1, 1);
    // The sprite count is the pixel length divided by 3, rounded up, and at least 1: 100 / 3 gives
    // 34 and 60 / 3 gives 20. Points are doubled to get pixels, so (2, 3) to (20, 27) spans 36 by
    // 48 pixels, a length of 60.
    struct Case {
        Point a, b;
        size_t sprites;
    };
    // Pixels: a 100-pixel diagonal (80, 60) gives 34 sprites, a 60-pixel one (36, 48) 20, a zero-length one 1.
    const Case cases[] = {{{0.25, 0.25}, {40.25, 30.25}, 34}, {{2, 3}, {20, 27}, 20}, {{5, 5}, {5, 5}, 1}};
    for (const auto& c : cases) {
        // Without this the sprites of the previous case would be counted too.
        canvas->erase();
        canvas->renderLineFromPoint(c.a, c.b);
        EXPECT_EQ(countPainted(*picture()), c.sprites) << c.a.x << "," << c.a.y;
    }
    // (2, 3) → (20, 27) points is (4, 6) → (40, 54) pixels from the bottom: rows 54 and 6 from the top.
    canvas->erase();
    canvas->renderLineFromPoint({2, 3}, {20, 27});
    auto image = picture();
    // A one-pixel sprite centred on a pixel corner may land in any of the four pixels that meet
    // there, so all four are tried.
    auto paintedAround = [&](int x, int y) {
        for (int py = y - 1; py <= y; ++py)
            for (int px = x - 1; px <= x; ++px)
                if (image->pixelARGB(px, py) >> 24) return true;
        return false;
    };
    EXPECT_TRUE(paintedAround(4, 54)) << "the first sprite sits on A";
    EXPECT_FALSE(paintedAround(40, 6)) << "no sprite on B";
}

TEST_F(PaintingViewTest, TheLastPointOfAMovedStrokeIsNotDrawn) {
    writeBrush("Particle.png", 4, 0xFFFFFFFF);
    makeCanvas();
    canvas->setIsPaw(false);
    canvas->setBrushColorWithRed(1, 1, 1, 1);
    // Down at (5, 5), moves to (10, 5) and (30, 5): a dot at the down point, then (10, 5) → (30, 5).
    stroke({{5, 5}, {10, 5}, {30, 5}});
    auto image = picture();
    // Looks at three columns around px. The segment runs from pixel 20 to 60 in 14 sprites, about
    // 2.86 pixels apart, so three columns inside it cannot fall between two sprites. The last
    // sprite is near 57, outside the columns 59 to 61 tried for the end point.
    auto paintedNear = [&](int px) {
        for (int x = px - 1; x <= px + 1; ++x)
            for (int y = 8; y <= 11; ++y)
                if (image->pixelARGB(x, y) >> 24) return true;
        return false;
    };
    EXPECT_TRUE(paintedNear(10)) << "the dot at the touch-down point";
    EXPECT_TRUE(paintedNear(20)) << "the segment's start";
    EXPECT_TRUE(paintedNear(40)) << "inside the segment";
    EXPECT_FALSE(paintedNear(15)) << "down point to first move is not joined";
    EXPECT_FALSE(paintedNear(60)) << "the stroke's last point";
}

TEST_F(PaintingViewTest, AClearBrushColourLeavesTheCanvasTransparent) {
    makeCanvas();
    // The canvas is still in paw mode and both stencils are opaque, so an empty picture shows that
    // the brush colour's alpha reaches the stencils as well.
    canvas->setBrushColorWithRed(0, 0, 0, 0);
    stroke({{10, 5}, {12, 8}, {30, 20}});
    EXPECT_EQ(countPainted(*picture()), 0u);
}

TEST_F(PaintingViewTest, TouchDownPicksTheStencilAndRebuildsTheProgram) {
    makeCanvas();
    // White leaves the stencil's own colour unchanged, so the pixel tells which image was picked.
    canvas->setBrushColorWithRed(1, 1, 1, 1);
    struct Case {
        uint32_t draw;  // the random source's word: randomNumberBetween(1, 3) = 1 + draw % 3
        uint32_t colour;
    };
    // Draw 0 becomes 1 and picks the red stencil A; draws 1 and 2 become 2 and 3, and both pick
    // the blue stencil C.
    const Case cases[] = {{0, 0xFFFF0000}, {1, 0xFF0000FF}, {2, 0xFF0000FF}};
    for (const auto& c : cases) {
        platform::Random::shared().setSource([draw = c.draw] { return draw; });
        const GLuint before = PaintingView::programRecord().program;
        canvas->erase();
        stroke({{10, 5}});
        EXPECT_EQ(picture()->pixelARGB(20, 10), c.colour) << "draw " << c.draw + 1;
        const GLuint after = PaintingView::programRecord().program;
        ASSERT_NE(after, 0u);
        // glIsProgram answers for the current context only, so the canvas's context is made
        // current before asking.
        ASSERT_TRUE(canvas->context()->makeCurrent());
        EXPECT_TRUE(glIsProgram(after));
        // GL may hand a deleted program's name to the new one. The old name can be tested for
        // deletion only when the two differ.
        if (after != before) {
            EXPECT_FALSE(glIsProgram(before)) << "the replaced program is deleted";
        }
    }
}

TEST_F(PaintingViewTest, PointSizeFollowsTheBrushWidthInPoints) {
    // 64 pixels are 32 points at scale 2, and the point size is half of that, 16.
    writeBrush("Particle.png", 64, 0xFFFFFFFF);
    makeCanvas();
    EXPECT_EQ(canvas->brushTexture().width, 32);
    const auto& record = PaintingView::programRecord();
    GLfloat size = 0;
    // Reads the value back from the linked program, which relies on makeCanvas having left the
    // canvas's context current.
    glGetUniformfv(record.program, record.uniforms[PaintingView::kUniformPointSize], &size);
    EXPECT_EQ(size, 16.0f);
}

TEST_F(PaintingViewTest, VertexMemoryDoublesWhenASegmentNeedsMore) {
    makeCanvas();
    // The capacity is static and may already have grown in an earlier test of the same process.
    // The exact first size of 64 is therefore checked only when it starts at 0.
    const size_t start = PaintingView::vertexCapacity();
    canvas->renderLineFromPoint({0, 0}, {1, 0});
    if (start == 0) {
        EXPECT_EQ(PaintingView::vertexCapacity(), 64u);
    }
    // 200 pixels: 67 sprites.
    canvas->renderLineFromPoint({0, 10}, {100, 10});
    // 67 sprites do not fit in 64, so the capacity doubles to 128. It may be larger if it had
    // grown before.
    EXPECT_GE(PaintingView::vertexCapacity(), 128u);
}

TEST_F(PaintingViewTest, PresentsAreReadBackOnlyWhenAFrameNeedsThem) {
    makeCanvas();
    auto layer = canvas->glLayer();
    // Takes a first snapshot so that what set-up presented is already read back before the base
    // count is taken.
    picture();
    const auto base = layer->readBackCount();
    for (int i = 0; i < 100; ++i) canvas->renderLineFromPoint(Point(i % 40, 5), Point(i % 40 + 5, 20));
    EXPECT_EQ(layer->readBackCount(), base);
    picture();
    picture();
    // The first snapshot after the 100 lines reads back once. Nothing is drawn before the second,
    // so that one adds no read-back.
    EXPECT_EQ(layer->readBackCount(), base + 1);
}

TEST_F(PaintingViewTest, BadInputDrawsNothingAndDoesNotCrash) {
    struct Case {
        const char* name;
        // Damages the freshly filled bundle; it runs before makeCanvas so that set-up meets the
        // damage.
        std::function<void(const ScratchFolder&)> spoil;
        // Text that the log must contain, or null when the case makes no demand on the log.
        const char* logged;
    };
    const Case cases[] = {
        {"missing brush", [](const ScratchFolder& f) { std::filesystem::remove(f / "Particle.png"); }, nullptr},
        {"missing shader", [](const ScratchFolder& f) { std::filesystem::remove(f / "point.fsh"); }, "point.fsh"},
        {"corrupt shader",
         [](const ScratchFolder& f) { std::ofstream(f / "point.vsh") << "attribute vec4 inVertex; void main( {"; },
         "Failed to compile shader:"},
    };
    for (const auto& c : cases) {
        fillBundle();
        c.spoil(folder);
        // Starts before makeCanvas to catch messages from set-up, and ends with each pass so that
        // one case cannot satisfy the next.
        platform::LogCapture log;
        makeCanvas();
        // Selects the particle brush, the image that the missing-brush case removes; paw mode
        // would draw with the stencils instead.
        canvas->setIsPaw(false);
        canvas->setBrushColorWithRed(1, 1, 1, 1);
        stroke({{10, 5}, {12, 6}, {30, 20}});
        EXPECT_EQ(countPainted(*picture()), 0u) << c.name;
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.name;
        }
    }
}

TEST_F(PaintingViewTest, AnEmptyCanvasLogsTheIncompleteFramebuffer) {
    // The capture must be running before makeCanvas, whose layout pass logs the failure.
    platform::LogCapture log;
    makeCanvas({0, 0, 0, 0});
    EXPECT_FALSE(canvas->initialized());
    EXPECT_TRUE(log.contains("failed to make complete framebuffer object"));
    stroke({{0, 0}});
    // A size arrives later: the next layout sets up again.
    canvas->setFrame({0, 0, 40, 30});
    platform::RunLoop::main().runFor(0);
    EXPECT_TRUE(canvas->initialized());
}

TEST_F(PaintingViewTest, TheDelegateHearsEachTouchDownWithTheMode) {
    struct Listener : PaintingViewDelegate {
        std::vector<bool> sounds;
        void playTheSound(bool paw) override { sounds.push_back(paw); }
    };
    auto listener = std::make_shared<Listener>();
    makeCanvas();
    canvas->setDelegate(listener);
    stroke({{10, 5}});
    canvas->setIsPaw(false);
    stroke({{10, 5}, {20, 5}});
    // One entry per stroke: the second stroke also moves, yet adds a single false.
    EXPECT_EQ(listener->sounds, (std::vector<bool>{true, false}));
    std::weak_ptr<Listener> weak = listener;
    listener.reset();
    EXPECT_TRUE(weak.expired()) << "the canvas does not own its delegate";
    // The delegate is gone by now. There is no value to check; the touch only has to get through
    // without calling it.
    stroke({{10, 5}});
}
