/*
 * Builds small layer trees, renders them with a Compositor and compares chosen pixels with
 * expected ARGB values, mostly over a white root so that an undrawn pixel reads 0xFFFFFFFF. A
 * Compositor keeps its last frame, so a second render with the same one also tests what happens
 * after a change to the tree. Where perspective moves things, convertPoint finds the pixel to
 * read, which ties coordinate conversion to drawing. The transaction test draws nothing and works
 * on static state, so its begins and commits have to balance before it ends.
 */
#include <cmath>
#include <limits>

#include "platform/foundation/Log.h"
#include "platform/layers/GradientLayer.h"
#include "platform/layers/ReplicatorLayer.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"
#include "platform/layers/Transaction.h"
#include "platform/layers/TransformLayer.h"
#include "tests/platform/layers/LayerTestSupport.h"

using namespace platform;
using namespace layertest;

// render returns whether it drew a frame. The order of the steps matters, since each expectation
// depends on what the same Compositor drew last.
TEST(Compositor, RedrawsOnlyWhenTheTreeChanged) {
    auto root = makeRoot(50, 50);
    auto box = makeBox({10, 10, 10, 10}, Color(1, 0, 0));
    auto child = makeBox({0, 0, 5, 5}, Color(0, 0, 1));
    root->addSublayer(box);
    box->addSublayer(child);
    Compositor c;
    EXPECT_TRUE(c.render(*root, {50, 50}));
    EXPECT_FALSE(c.render(*root, {50, 50}));
    // Setting a property to the value it already has must not mark the tree as changed, or an idle
    // scene would be redrawn on every frame.
    box->setPosition(box->position());  // no change
    EXPECT_FALSE(c.render(*root, {50, 50}));
    child->setOpacity(0.5);  // a deep change reaches the root
    EXPECT_TRUE(c.render(*root, {50, 50}));
    EXPECT_FALSE(c.render(*root, {50, 50}));
    // The tree is unchanged here, but a new scale needs a new surface: 50 points × 2 = 100 pixels.
    EXPECT_TRUE(c.render(*root, {50, 50}, 2));
    EXPECT_EQ(c.width(), 100);
    // A mask is not in its owner's list of sublayers, so its changes need a route of their own up
    // to the root.
    auto mask = makeBox({0, 0, 5, 5}, Color::black());
    box->setMask(mask);
    EXPECT_TRUE(c.render(*root, {50, 50}, 2));
    mask->setOpacity(0.5);  // through the mask's owner
    EXPECT_TRUE(c.render(*root, {50, 50}, 2));
}

// Black at half opacity over white gives 255 × 0.5, about 0x80. The two boxes overlap at x =
// 10–20; if each were blended by itself, x = 15 would come out near 0x40.
TEST(Compositor, OpacityAppliesToTheLayerAsAGroup) {
    auto root = makeRoot(40, 20);
    auto group = makeBox({0, 0, 40, 20}, std::nullopt);
    group->setOpacity(0.5);
    group->addSublayer(makeBox({0, 0, 20, 20}, Color(0, 0, 0)));
    group->addSublayer(makeBox({10, 0, 20, 20}, Color(0, 0, 0)));
    // An 8×8 box with radius 4 is a full circle centred at (36, 4), so its corner pixel (32, 0)
    // stays white while (35, 4) is black.
    auto rounded = makeBox({32, 0, 8, 8}, Color(0, 0, 0));
    rounded->setCornerRadius(4);
    root->addSublayer(group);
    root->addSublayer(rounded);
    Compositor c;
    c.render(*root, {40, 20});
    // The overlap is as light as the rest: one group, not two layers at half opacity.
    expectPixels(c, {{5, 10, 0xFF808080}, {15, 10, 0xFF808080}, {25, 10, 0xFF808080}, {35, 15, 0xFFFFFFFF},
                     {32, 0, 0xFFFFFFFF}, {35, 4, 0xFF000000}});
}

// The mask is a circle of radius 10 about (20, 20) plus a half-transparent strip over x < 10. The
// strip lets half the red through, giving 0xFFFF8080 at (5, 20). The pixel (12, 12) lies about
// 10.6 from the centre and right of the strip, so neither part shows it.
TEST(Compositor, MaskUsesTheAlphaOfItsLayer) {
    auto root = makeRoot(40, 40);
    auto red = makeBox({0, 0, 40, 40}, Color(1, 0, 0));
    auto mask = ShapeLayer::create();
    mask->setFrame({0, 0, 40, 40});
    Path circle;
    circle.addEllipseInRect({10, 10, 20, 20});
    mask->setPath(circle);
    auto half = makeBox({0, 0, 10, 40}, Color(0, 0, 0, 0.5));
    mask->addSublayer(half);  // sublayers of a mask mask too
    red->setMask(mask);
    root->addSublayer(red);
    Compositor c;
    c.render(*root, {40, 40});
    keep(c, "mask");
    expectPixels(c, {{20, 20, 0xFFFF0000}, {35, 35, 0xFFFFFFFF}, {5, 20, 0xFFFF8080}, {12, 12, 0xFFFFFFFF}});
}

TEST(Compositor, MasksToBoundsClipsSublayersAndContents) {
    auto root = makeRoot(40, 40);
    auto clip = makeBox({10, 10, 20, 20}, std::nullopt);
    clip->setMasksToBounds(true);
    // In root coordinates this box covers 0–40 both ways, the whole frame, so the white pixels at
    // (5, 5) and (35, 35) come from the clip alone.
    clip->addSublayer(makeBox({-10, -10, 40, 40}, Color(0, 0, 1)));
    root->addSublayer(clip);
    Compositor c;
    c.render(*root, {40, 40});
    expectPixels(c, {{15, 15, 0xFF0000FF}, {5, 5, 0xFFFFFFFF}, {35, 35, 0xFFFFFFFF}});
    // The position stays at (20, 20), which moves the blue sublayer to 10–50 in the root. It would
    // still cover the pixel (20, 20) if an empty clip were taken for no clip.
    clip->setBounds({0, 0, 0, 0});  // nothing inside empty bounds
    c.render(*root, {40, 40});
    expectPixels(c, {{20, 20, 0xFFFFFFFF}});
}

TEST(Compositor, ContentsGravityPlacesTheImage) {
    // A 10×10 image: left half red, right half blue; drawn into 40×20 bounds.
    std::vector<uint32_t> pixels(100);
    // Pixels are stored row by row, so (x, y) is at index y × 10 + x.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) pixels[y * 10 + x] = x < 5 ? 0xFFFF0000 : 0xFF0000FF;
    auto image = Image::fromPixels(10, 10, pixels);
    struct Case {
        const char* gravity;
        // The lists refer to arrays that live as long as `cases`. A Case copied out of this test
        // would be left pointing at dead ones.
        std::initializer_list<PixelCase> pixels;
    } cases[] = {
        {"resize", {{2, 10, 0xFFFF0000}, {37, 10, 0xFF0000FF}}},
        {"resizeAspect", {{5, 10, 0xFFFFFFFF}, {12, 10, 0xFFFF0000}, {27, 10, 0xFF0000FF}, {35, 10, 0xFFFFFFFF}}},
        {"resizeAspectFill", {{2, 2, 0xFFFF0000}, {37, 17, 0xFF0000FF}}},
        {"center", {{16, 10, 0xFFFF0000}, {23, 10, 0xFF0000FF}, {10, 10, 0xFFFFFFFF}, {20, 2, 0xFFFFFFFF}}},
        {"topLeft", {{2, 2, 0xFFFF0000}, {8, 8, 0xFF0000FF}, {2, 12, 0xFFFFFFFF}}},
        {"bottomRight", {{32, 12, 0xFFFF0000}, {38, 18, 0xFF0000FF}, {32, 8, 0xFFFFFFFF}}},
        {"top", {{16, 2, 0xFFFF0000}, {16, 12, 0xFFFFFFFF}}},
        {"Center", {{2, 10, 0xFFFF0000}}},  // unknown: resize
    };
    // The scales follow from 40 / 10 = 4 and 20 / 10 = 2. "resize" uses both, "resizeAspect" the
    // smaller (20×20 at x = 10–30, white beside it) and "resizeAspectFill" the larger (40×40, cut
    // above and below). The other known names keep 10×10, so "center" covers x = 15–25, y = 5–15.
    // The wide tolerance of 40 still tells red, blue and white apart, as they differ by 255 in
    // some channel.
    for (const Case& k : cases) {
        auto root = makeRoot(40, 20);
        auto layer = makeBox({0, 0, 40, 20}, std::nullopt);
        layer->setContents(image);
        layer->setContentsGravity(k.gravity);
        root->addSublayer(layer);
        Compositor c;
        c.render(*root, {40, 20});
        SCOPED_TRACE(k.gravity);
        expectPixels(c, k.pixels, 40);
    }
}

// The perspective is set on the stage, two levels above the card. It can act on the card's depth
// only if the holder passes its turned sublayers on in 3D instead of flattening them into its own
// plane.
TEST(Compositor, TransformLayerTurnsIn3DUnderPerspective) {
    auto root = makeRoot(200, 200);
    auto stage = Layer::create();
    stage->setFrame({0, 0, 200, 200});
    stage->setSublayerTransform(Transform3D::perspective(300));
    auto holder = TransformLayer::create();
    holder->setFrame({50, 50, 100, 100});
    holder->setTransform(Transform3D::rotation(M_PI / 4, 0, 1, 0));
    auto card = makeBox({0, 0, 100, 100}, Color(0, 0.5, 0));
    auto back = makeBox({0, 0, 100, 100}, Color(1, 0, 0));
    back->setZPosition(-30);  // further away: behind the card although added later
    holder->addSublayer(card);
    holder->addSublayer(back);
    stage->addSublayer(holder);
    root->addSublayer(stage);
    Compositor c;
    c.render(*root, {200, 200});
    keep(c, "transform-layer");
    // Turned about y: one side comes nearer and grows, the other recedes and shrinks.
    auto columnHeight = [&](int x) {
        int n = 0;
        // Counts the card's green only. Were the red box drawn over the card, the count would
        // fall.
        for (int y = 0; y < 200; ++y) n += pixelNear(c.pixel(x, y), 0xFF008000, 8) ? 1 : 0;
        return n;
    };
    int left = columnHeight(70), right = columnHeight(125);
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
    EXPECT_NE(left, right);
    // With the eye 300 above the stage's centre, a column s pixels off centre is 100 × (1 ± s /
    // 300) tall. At s = 30 that is 110 on the near side or 90 on the far one, at s = 25 about 108
    // or 92. The limits 105 and 95 therefore hold whichever side comes nearer, and a flat card of
    // 100 fails both.
    EXPECT_GT(std::max(left, right), 105);  // taller than flat near side
    EXPECT_LT(std::min(left, right), 95);
    expectPixels(c, {{100, 100, 0xFF008000}, {5, 5, 0xFFFFFFFF}}, 8);
    // A point converted into the card lands on the pixel the card covers there.
    Point onScreen = card->convertPoint({90, 50}, root.get());
    EXPECT_TRUE(pixelNear(c.pixel(static_cast<int>(onScreen.x), static_cast<int>(onScreen.y)), 0xFF008000, 8));
}

TEST(Compositor, BadInputDrawsNothingAndNeverCrashes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto root = makeRoot(20, 20);
    auto nanPosition = makeBox({0, 0, 10, 10}, Color(1, 0, 0));
    nanPosition->setPosition({nan, 5});
    auto nanTransform = makeBox({0, 0, 10, 10}, Color(1, 0, 0));
    Transform3D t;
    t.m11 = nan;
    nanTransform->setTransform(t);
    auto singular = makeBox({0, 0, 10, 10}, Color(1, 0, 0));
    singular->setTransform(Transform3D::scale(0, 1, 1));
    auto negative = makeBox({0, 0, 10, 10}, Color(0, 0, 1));
    negative->setBounds({0, 0, -10, -10});  // the same area, standardized
    auto eye = makeBox({0, 0, 20, 20}, std::nullopt);
    eye->setSublayerTransform(Transform3D::perspective(10));
    auto behindEye = makeBox({0, 0, 10, 10}, Color(1, 0, 0));
    // Here w = 1 − 20 / 10 = −1. Dividing by it would mirror the box through the centre (10, 10)
    // onto 10–20, right over the pixel (15, 15) that is expected to be white.
    behindEye->setZPosition(20);  // past the eye: w < 0
    eye->addSublayer(behindEye);
    auto text = TextLayer::create();
    text->setFontName("No Such Font");
    text->setFontSize(-3);
    text->setString("x");
    for (auto& layer : {nanPosition, nanTransform, singular, negative, eye}) root->addSublayer(layer);
    root->addSublayer(text);
    Compositor c;
    EXPECT_TRUE(c.render(*root, {20, 20}));
    expectPixels(c, {{15, 15, 0xFFFFFFFF}, {1, 1, 0xFF0000FF}});
    // Sizes without a usable area leave no surface: snapshot gives null, and pixel gives 0, which
    // an opaque white or black pixel cannot be mistaken for.
    for (Size size : {Size(0, 0), Size(-5, 10), Size(nan, 10)}) {
        Compositor empty;
        empty.render(*root, size, 1);
        EXPECT_EQ(empty.width() * empty.height(), 0);
        EXPECT_FALSE(empty.snapshot());
        EXPECT_EQ(empty.pixel(0, 0), 0u);
    }
    EXPECT_FALSE(Compositor::writePNG(*root, {0, 0}, 1, "/tmp/layers-empty.png"));
    // The capture has to exist before decodeFile runs, so that the one line logged for the missing
    // file is counted.
    LogCapture log;
    root->setContents(Image::decodeFile("/nonexistent/picture.png"));  // missing image: null contents
    EXPECT_EQ(log.lines().size(), 1u);
    c.render(*root, {20, 20});
    expectPixels(c, {{15, 15, 0xFFFFFFFF}});
}

// 4×4 points at scale 2 make an 8×8 image. Reading its last pixel (7, 7) shows that the drawing
// was scaled along with the surface.
TEST(Compositor, SnapshotWritesAPNG) {
    auto root = makeRoot(8, 8, Color(0, 0, 1));
    std::string path = ::testing::TempDir() + "layers-snapshot.png";
    Error error;
    ASSERT_TRUE(Compositor::writePNG(*root, {4, 4}, 2, path, &error)) << error.message;
    auto image = Image::decodeFile(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 8);
    EXPECT_EQ(image->pixelARGB(7, 7), 0xFF0000FFu);
}

// Copies turn about the replicator's centre (50, 50), so the bar at x 45–55, y 5–35 lands at x
// 65–95, y 45–55 after one quarter turn. The instance colour multiplies the white bar to red, and
// copy k has alpha 1 − 0.25k: over white, 0.75 leaves 0x40 in green and blue, 0.5 leaves 0x80. A
// fourth copy would cover (20, 50), which must stay white.
TEST(ReplicatorLayer, DrawsRotatedCopiesWithFallingAlpha) {
    auto root = makeRoot(100, 100);
    auto replicator = ReplicatorLayer::create();
    replicator->setFrame({0, 0, 100, 100});
    replicator->setInstanceCount(3);
    replicator->setInstanceTransform(Transform3D::rotation(M_PI / 2, 0, 0, 1));
    replicator->setInstanceColor(Color(1, 0, 0));
    replicator->setInstanceAlphaOffset(-0.25);
    auto bar = makeBox({45, 5, 10, 30}, Color::white());  // above the centre
    replicator->addSublayer(bar);
    root->addSublayer(replicator);
    Compositor c;
    c.render(*root, {100, 100});
    keep(c, "replicator");
    // Copy 0 on top (red), copy 1 turned a quarter clockwise (right, red at 0.75), copy 2 below (0.5).
    expectPixels(c, {{50, 20, 0xFFFF0000}, {80, 50, 0xFFFF4040}, {50, 80, 0xFFFF8080}, {20, 50, 0xFFFFFFFF}});
    // A count of zero hides the original bar too, not just its copies.
    replicator->setInstanceCount(0);
    c.render(*root, {100, 100});
    expectPixels(c, {{50, 20, 0xFFFFFFFF}});
}

// The axial stops lie at x = 25 and x = 75, so x = 10 and x = 90 show the plain end colours and x
// = 50 the even mix. The radial ramp is an ellipse with radii 50 and 25 about (50, 75): x = 75 is
// halfway out, hence 0x80.
TEST(GradientLayer, AxialAndRadialRampsArePadded) {
    auto root = makeRoot(100, 100);
    auto axial = GradientLayer::create();
    axial->setFrame({0, 0, 100, 50});
    axial->setColors({Color(1, 0, 0), Color(0, 0, 1)});
    axial->setLocations({0.25, 0.75});
    axial->setStartPoint({0, 0.5});
    axial->setEndPoint({1, 0.5});
    auto radial = GradientLayer::create();
    radial->setFrame({0, 50, 100, 50});
    radial->setType("radial");
    radial->setColors({Color::black(), Color::white()});
    radial->setStartPoint({0.5, 0.5});
    radial->setEndPoint({1, 1});
    root->addSublayer(axial);
    root->addSublayer(radial);
    Compositor c;
    c.render(*root, {100, 100});
    keep(c, "gradient");
    expectPixels(c, {{10, 25, 0xFFFF0000}, {50, 25, 0xFF800080}, {90, 25, 0xFF0000FF}, {50, 75, 0xFF000000},
                     {99, 75, 0xFFFFFFFF}, {75, 75, 0xFF808080}},
                 6);
    // Without colours there is no ramp to draw, and the white root shows again.
    axial->setColors({});
    c.render(*root, {100, 100});
    expectPixels(c, {{10, 25, 0xFFFFFFFF}});
}

TEST(TextLayer, DrawsInTheFallbackFontWithKerning) {
    auto root = makeRoot(200, 60);
    auto text = TextLayer::create();
    text->setFrame({0, 0, 200, 60});
    text->setFontName("Unknown-Face");  // falls back to the system font
    text->setFontSize(40);
    text->setForegroundColor(Color::black());
    text->setString("AV");
    root->addSublayer(text);
    auto font = Font::systemFont(40);
    double unkerned = font->advance(font->glyphForCharacter('A')) + font->advance(font->glyphForCharacter('V'));
    // The plain sum of advances has no kerning in it, so a text width more than a pixel smaller
    // shows that the pair was pulled together.
    EXPECT_LT(text->preferredSize().width, unkerned - 1);
    Compositor c;
    c.render(*root, {200, 60});
    keep(c, "text");
    const TextLayout& layout = text->layout();
    // Copies of the ink boxes, needed again after the alignment changes. The layer starts at (0,
    // 0) and the scale is 1, so they serve directly as pixel positions: the gap between the feet
    // of the A is white, its left foot black.
    Rect a = layout.glyphInkBounds(0), v = layout.glyphInkBounds(1);
    EXPECT_LT(v.minX(), a.maxX());  // the pair overlaps: kerned
    expectPixels(c, {{static_cast<int>(a.midX()), static_cast<int>(a.maxY()) - 3, 0xFFFFFFFF},
                     {static_cast<int>(a.minX()) + 2, static_cast<int>(a.maxY()) - 2, 0xFF000000},
                     {150, 30, 0xFFFFFFFF}},
                 40);
    // Right alignment moves the text away, so the pixel where the A's left foot stood turns white.
    text->setAlignmentMode("right");
    c.render(*root, {200, 60});
    expectPixels(c, {{static_cast<int>(a.minX()) + 2, static_cast<int>(a.maxY()) - 2, 0xFFFFFFFF}}, 40);
}

// The inner transaction sees the outer one's setting, and its completion block waits for the outer
// commit. The extra commit must leave the depth at 0 rather than −1, or the next begin would not
// open an outermost transaction.
TEST(Transaction, NestsAndCompletesAtTheOutermostCommit) {
    int done = 0;
    Transaction::begin();
    Transaction::setDisableActions(true);
    Transaction::begin();
    EXPECT_TRUE(Transaction::disableActions());
    Transaction::setCompletionBlock([&] { ++done; });
    Transaction::commit();
    EXPECT_EQ(done, 0);
    Transaction::commit();
    EXPECT_EQ(done, 1);
    Transaction::commit();  // unbalanced: ignored
    EXPECT_EQ(Transaction::depth(), 0);
    EXPECT_FALSE(Transaction::disableActions());
    auto layer = Layer::create();
    Transaction::begin();
    layer->setOpacity(0.25);
    EXPECT_EQ(layer->opacity(), 0.25);  // no implicit animation: the value holds at once
    Transaction::commit();
}

// The panel, its sublayer and its mask must go through the same projection as one group. At (25,
// 25) red lies over blue: the group at half opacity gives 0xFFFF8080, while blending each layer at
// half would give about 0xFFC04080. The point (50, 75) is in the half that the mask hides.
TEST(Compositor, ProjectiveLayersCarryTheirSublayersMaskAndOpacity) {
    auto root = makeRoot(200, 200);
    root->setSublayerTransform(Transform3D::perspective(400));
    auto panel = makeBox({50, 50, 100, 100}, Color(0, 0, 1));
    panel->setTransform(Transform3D::rotation(0.5, 1, 0, 0));
    panel->addSublayer(makeBox({0, 0, 50, 100}, Color(1, 0, 0)));  // left half red
    auto mask = makeBox({0, 0, 100, 50}, Color::black());         // top half shows
    panel->setMask(mask);
    panel->setOpacity(0.5);
    root->addSublayer(panel);
    Compositor c;
    c.render(*root, {200, 200});
    keep(c, "projective-mask");
    auto at = [&](Point p) { return c.pixel(static_cast<int>(p.x), static_cast<int>(p.y)); };
    EXPECT_TRUE(pixelNear(at(panel->convertPoint({25, 25}, root.get())), 0xFFFF8080, 6));
    EXPECT_TRUE(pixelNear(at(panel->convertPoint({75, 25}, root.get())), 0xFF8080FF, 6));
    EXPECT_TRUE(pixelNear(at(panel->convertPoint({50, 75}, root.get())), 0xFFFFFFFF, 6));
}

// Only the overlap of both masks, the top left quarter, may show. Were the inner mask ignored,
// (10, 30) would be red.
TEST(Compositor, AMaskCanHaveAMaskOfItsOwn) {
    auto root = makeRoot(40, 40);
    auto red = makeBox({0, 0, 40, 40}, Color(1, 0, 0));
    auto left = makeBox({0, 0, 20, 40}, Color::black());
    auto top = makeBox({0, 0, 40, 20}, Color::black());
    left->setMask(top);
    red->setMask(left);
    root->addSublayer(red);
    Compositor c;
    c.render(*root, {40, 40});
    expectPixels(c, {{10, 10, 0xFFFF0000}, {30, 10, 0xFFFFFFFF}, {10, 30, 0xFFFFFFFF}, {30, 30, 0xFFFFFFFF}});
}

// A plane reaching behind the eye is drawn where it lies in front of it, and nowhere else.
TEST(Compositor, PlanesReachingBehindTheEyeDrawTheirPartInFront) {
    struct Case {
        const char* name;
        double side, turn;
        std::vector<std::pair<Point, bool>> painted;  // composition points, and whether the plane covers them
    };
    const Point everywhere[] = {{100, 100}, {2, 2}, {197, 2}, {2, 197}, {197, 197}};
    std::vector<std::pair<Point, bool>> all;
    for (Point p : everywhere) all.push_back({p, true});
    // A side lies side / 2 × sin(turn) nearer than the centre, and the eye is at 500. For side
    // 2000 at 20 degrees that is about 342, still in front; for 5000 it is about 855, behind the
    // eye. A negative turn brings the opposite side near.
    const Case cases[] = {
        {"wholly in front", 2000, 20, all},
        {"one side behind the eye", 5000, 20, all},
        {"one side behind the eye the other way", 5000, -20, all},
        // Turned nearly edge on (the eye above the top left corner): the far side ends at x = 90, the near side,
        // behind the eye, reaches past the right side; left of the far side nothing is drawn.
        {"nearly edge on", 5000, 80, {{{100, 100}, true}, {{120, 20}, true}, {{197, 197}, true}, {{80, 100}, false},
                                      {{2, 2}, false}, {{2, 197}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = makeRoot(200, 200);
        root->setSublayerTransform(Transform3D::perspective(500));
        auto plane = makeBox({100 - c.side / 2, 100 - c.side / 2, c.side, c.side}, Color(0, 0, 1));
        plane->setTransform(Transform3D::rotation(c.turn * M_PI / 180, 0, 1, 0));
        root->addSublayer(plane);
        Compositor compositor;
        compositor.render(*root, {200, 200});
        // The white points matter as much as the blue ones. In the nearly edge-on case the part
        // behind the eye has w < 0, down to about −3.9 at its side; projected all the same, it
        // would land mirrored on everything left of x = 85, painting (80, 100).
        for (auto [p, covered] : c.painted)
            EXPECT_TRUE(pixelNear(compositor.pixel(static_cast<int>(p.x), static_cast<int>(p.y)),
                                  covered ? 0xFF0000FF : 0xFFFFFFFF, 8))
                << p.x << ", " << p.y;
    }
}
