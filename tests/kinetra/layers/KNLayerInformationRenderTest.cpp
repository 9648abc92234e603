/*
 * Draws small layer trees to pixels and compares chosen pixels with the expected colours. Layers
 * and properties are put together by hand, given to a Player and built; a frame then writes values
 * into the drawing layers inside a transaction, and the compositor draws the root's layer after
 * the commit. One test covers movement, fading, parenting and in points, the other the hole of an
 * inverted mask.
 */
#include <gtest/gtest.h>

#include "kinetra/model/KNProperty.h"
#include "platform/layers/Compositor.h"
#include "platform/layers/Transaction.h"
#include "tests/kinetra/layers/KTLayerTestSupport.h"

namespace {

using namespace kltest;

// A 64 × 64 composition: a white background, a red square that slides right and fades in, and a blue
// square parented to it that shows only from 0.5 s.
TEST(KNLayerInformation, RendersFramesThroughTheCompositor) {
    Player player;
    auto root = makeLayer(1, nullptr, 64, 64);
    addStatic(*root, "Color", 0, BKValue({255, 255, 255, 255}));
    auto red = makeLayer(2, root.get(), 16, 16);
    addStatic(*red, "Color", 0, BKValue({255, 0, 0, 255}));
    // Red covers x 8 to 24 at 0 s and 40 to 56 at 1 s, so x = 12 is inside it at first and outside
    // at the end.
    add(*red, red.get(), "Position", kPosition, {{0, BKValue({8, 8, 0})}, {1, BKValue({40, 8, 0})}});
    add(*red, red.get(), "Opacity", kOpacity, {{0, BKValue(0.0)}, {1, BKValue(100.0)}});
    auto blue = makeLayer(3, root.get(), 8, 8);
    addStatic(*blue, "Color", 0, BKValue({0, 0, 255, 255}));
    addStatic(*blue, "Position", kPosition, BKValue({0, 32, 0}));
    // The parent is named by layer ID, 2 being red. Blue's offset (0, 32) adds to red's (8, 8),
    // which puts its corner at (8, 40) and makes (12, 44) the pixel to probe.
    addStatic(*blue, "Parent", kParent, 2.0);
    addStatic(*blue, "inPoint", kInPoint, 0.5);
    player.layers = {root, red, blue};
    player.build();

    platform::Compositor compositor;
    auto renderAt = [&](double t) {
        platform::Transaction::begin();
        platform::Transaction::setDisableActions(true);
        player.frame(t);
        platform::Transaction::commit();
        compositor.render(*root->getLayer(), {64, 64});
    };
    renderAt(0.0);
    EXPECT_EQ(compositor.pixel(12, 12), 0xFFFFFFFFu);  // transparent red over white
    EXPECT_EQ(compositor.pixel(12, 44), 0xFFFFFFFFu);  // blue not in yet

    renderAt(1.0);
    EXPECT_EQ(compositor.pixel(48, 12), 0xFFFF0000u);
    EXPECT_EQ(compositor.pixel(12, 12), 0xFFFFFFFFu);
    EXPECT_EQ(compositor.pixel(44, 44), 0xFF0000FFu);  // follows its parent to (40, 8) + (0, 32)
    EXPECT_EQ(compositor.pixel(12, 44), 0xFFFFFFFFu);

    const std::string path = ::testing::TempDir() + "klayers-frame.png";
    ASSERT_TRUE(compositor.snapshot()->writePNG(path));
    std::printf("frame at 1.0 s: %s\n", path.c_str());
}

// An inverted mask on a layer that is not a shape layer cuts its hole whichever way the outline winds.
TEST(KNLayerInformation, InvertedMaskOfAPlainLayerCutsItsHoleInEitherWinding) {
    // A start point, then three points for each of the four edges: 13 points, 26 numbers. The
    // doubled corners keep the edges straight.
    const BKValue clockwise({8, 8, 8, 8, 24, 8, 24, 8, 24, 8, 24, 24, 24, 24, 24, 24, 8, 24, 8, 24, 8, 24, 8, 8, 8, 8});
    const BKValue counter({8, 8, 8, 8, 8, 24, 8, 24, 8, 24, 24, 24, 24, 24, 24, 24, 24, 8, 24, 8, 24, 8, 8, 8, 8, 8});
    for (const BKValue* outline : {&clockwise, &counter}) {
        SCOPED_TRACE(outline == &clockwise ? "clockwise" : "counter-clockwise");
        Player player;
        auto root = makeLayer(1, nullptr, 64, 64);
        addStatic(*root, "Color", 0, BKValue({255, 255, 255, 255}));
        auto red = makeLayer(2, root.get(), 32, 32);
        addStatic(*red, "Color", 0, BKValue({255, 0, 0, 255}));
        addStatic(*red, "Position", kPosition, BKValue({16, 16, 0}));
        auto parade = add(*red, red.get(), "MaskParade", 0);
        auto atom = add(*parade, red.get(), "MaskAtom", 0);
        add(*atom, red.get(), "MaskMode", 83, {}, BKValue(3.0));
        player.layers = {root, red};
        player.build();
        // The outline is added after the build, so it is the frame below that has to pick it up.
        add(*atom, red.get(), "MaskShape", 0)->setValue(*outline);

        platform::Compositor compositor;
        platform::Transaction::begin();
        platform::Transaction::setDisableActions(true);
        player.frame(0);
        platform::Transaction::commit();
        compositor.render(*root->getLayer(), {64, 64});
        // The hole spans 8 to 24 in red's own coordinates and red sits at (16, 16), so it lies at
        // 24 to 40 here; the other two pixels are on red but outside it.
        EXPECT_EQ(compositor.pixel(32, 32), 0xFFFFFFFFu) << "the hole shows the background";
        EXPECT_EQ(compositor.pixel(20, 20), 0xFFFF0000u);
        EXPECT_EQ(compositor.pixel(44, 44), 0xFFFF0000u);
    }
}

}  // namespace
