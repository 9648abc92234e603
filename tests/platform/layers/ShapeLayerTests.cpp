/*
 * Draws shape layers with a Compositor and checks chosen pixels for fill, stroke, dash, trim and
 * degenerate input. The early tests share Scene, a white root with one shape on it: they change
 * the shape, render, then read pixels from the same compositor. A pixel check sees only the last
 * frame, so a change has to be followed by a render before it can show. The last two tests build
 * their own layer trees and compare whole frames, one drawing route against another and shapes
 * drawn together against shapes drawn alone.
 */
#include <cmath>
#include <limits>
#include <thread>

#include "platform/layers/ShapeLayer.h"
#include "tests/platform/layers/LayerTestSupport.h"

using namespace platform;
using namespace layertest;

namespace {

// Colours are packed as alpha, red, green, blue from the top byte down, so red is 0xFF in the
// second byte.
constexpr uint32_t kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kBlack = 0xFF000000;

// The shape is in the tree from construction on, so later setters act on a layer that already has
// a parent, and several frames can come from one compositor.
struct Scene {
    std::shared_ptr<Layer> root = makeRoot(100, 100);
    std::shared_ptr<ShapeLayer> shape = ShapeLayer::create();
    Compositor compositor;

    Scene() {
        shape->setFrame({0, 0, 100, 100});
        root->addSublayer(shape);
    }
    // With an empty name the frame is only drawn; with a name the compositor is also passed to
    // keep after the render, so that what is kept is the new frame.
    const Compositor& render(const std::string& keepAs = "") {
        compositor.render(*root, {100, 100});
        if (!keepAs.empty()) keep(compositor, keepAs);
        return compositor;
    }
};

Path rect(double x, double y, double w, double h) {
    Path p;
    p.addRect({x, y, w, h});
    return p;
}

// An open line from (10, 50) to (90, 50).
Path line() {
    Path p;
    p.moveTo({10, 50});
    p.lineTo({90, 50});
    return p;
}

}  // namespace

TEST(ShapeLayer, FillsWithItsColourAndRule) {
    Scene s;
    Path twice = rect(10, 10, 80, 80);
    twice.append(rect(30, 30, 40, 40));  // same winding: a hole only under even-odd
    s.shape->setPath(twice);
    s.render();
    expectPixels(s.compositor, {{20, 20, kBlack}, {50, 50, kBlack}, {5, 5, kWhite}});  // black by default
    s.shape->setFillColor(Color(1, 0, 0));
    // At (50, 50) both rectangles wind the same way and give a count of 2: non-zero, hence black
    // above, but even, hence a hole now. At (20, 20) the count is 1, which both rules fill.
    s.shape->setFillRule(FillRule::EvenOdd);
    s.render("fill-rule");
    expectPixels(s.compositor, {{20, 20, kRed}, {50, 50, kWhite}});
    // No colour means no fill at all; it does not bring back the default black.
    s.shape->setFillColor(std::nullopt);
    s.render();
    expectPixels(s.compositor, {{20, 20, kWhite}});
}

TEST(ShapeLayer, StrokesWithWidthCapJoinAndMiterLimit) {
    Scene s;
    s.shape->setFillColor(std::nullopt);
    s.shape->setStrokeColor(Color(0, 0, 1));
    s.shape->setPath(line());
    s.shape->setLineWidth(10);
    s.render();
    // Butt caps end at the ends; width 10 covers y 45…55.
    expectPixels(s.compositor, {{50, 46, kBlue}, {50, 54, kBlue}, {50, 57, kWhite}, {8, 50, kWhite}, {92, 50, kWhite}});
    s.shape->setLineCap(LineCap::Square);
    s.render();
    // A square cap adds half the width, 5, at both ends: the line now covers x 5…95, so 93 is
    // painted and 96 is not.
    expectPixels(s.compositor, {{8, 50, kBlue}, {93, 50, kBlue}, {96, 50, kWhite}});
    s.shape->setLineCap(LineCap::Round);
    s.render();
    // A round cap is a disc of radius 5 about (10, 50). Pixel (7, 50) is inside it; (5, 45) lies
    // about 6.4 from the centre, outside the disc but inside the square cap of the step before.
    expectPixels(s.compositor, {{7, 50, kBlue}, {5, 45, kWhite}});

    // A sharp corner: the miter reaches far out under a high limit and is cut to a bevel under a low one.
    Path corner;
    // Half the angle at (50, 20) has a sine of 40 / 80.6, about 0.496, so the miter ratio is about
    // 2.02: under the limit of 20, over the limit of 1.5. The miter's tip is 5 / 0.496, about 10,
    // above the corner, near y 10, and so covers (50, 12).
    corner.moveTo({10, 90});
    corner.lineTo({50, 20});
    corner.lineTo({90, 90});
    s.shape->setPath(corner);
    s.shape->setLineCap(LineCap::Butt);
    s.shape->setLineJoin(LineJoin::Miter);
    s.shape->setMiterLimit(20);
    s.render("miter");
    expectPixels(s.compositor, {{50, 12, kBlue}});
    s.shape->setMiterLimit(1.5);
    s.render();
    expectPixels(s.compositor, {{50, 12, kWhite}});
    s.shape->setLineJoin(LineJoin::Round);
    s.render();
    // The width is still 10, so the round join reaches up to y 15. A bevel would stop near y 17.5
    // and leave (50, 16) white, which tells the two joins apart.
    expectPixels(s.compositor, {{50, 16, kBlue}, {50, 12, kWhite}});
    s.shape->setLineWidth(0);
    s.render();
    expectPixels(s.compositor, {{50, 22, kWhite}});
}

TEST(ShapeLayer, DashesFollowPatternAndPhase) {
    Scene s;
    s.shape->setFillColor(std::nullopt);
    s.shape->setStrokeColor(Color(0, 0, 1));
    s.shape->setLineWidth(4);
    s.shape->setPath(line());
    s.shape->setLineDashPattern({10, 10});
    s.render("dashes");
    // Dashes on 10…20, 30…40, …; gaps on 20…30, …
    expectPixels(s.compositor, {{15, 50, kBlue}, {25, 50, kWhite}, {35, 50, kBlue}, {85, 50, kWhite}});
    // A phase of 10 starts the pattern 10 units in, at its first gap, so dashes and gaps change
    // places.
    s.shape->setLineDashPhase(10);
    s.render();
    expectPixels(s.compositor, {{15, 50, kWhite}, {25, 50, kBlue}});
    // A pattern that sums to zero never advances along the line, and a negative or NaN length has
    // no usable extent. The phase of 10 is still set, so both a former dash and a former gap are
    // checked to be painted.
    for (const std::vector<double>& bad : {std::vector<double>{0, 0}, {-5, 5}, {std::nan(""), 4}}) {
        s.shape->setLineDashPattern(bad);  // unusable: solid
        s.render();
        expectPixels(s.compositor, {{15, 50, kBlue}, {25, 50, kBlue}});
    }
}

TEST(ShapeLayer, StrokeStartAndEndCutTheWholeOutline) {
    // Start and end are fractions of the length of the whole path, with its subpaths taken in
    // order, not of each subpath by itself.
    struct Case {
        const char* name;
        Path path;
        double start, end;
        std::initializer_list<PixelCase> pixels;
    };
    // The square's outline starts at (20, 20) and runs right, down, left and up: 240 long in all.
    Path square = rect(20, 20, 60, 60);
    Path two = line();
    two.append(rect(20, 70, 60, 20));  // 80 of line, then 160 of rectangle
    // The window times the total length gives the stretch that is kept. For across-subpaths,
    // 0.25…0.5 of 240 is 60…120: the line from x 70 to 90, then the first 40 of the rectangle's
    // top edge, x 20…60. For closed-middle, 72…168 runs from y 32 on the right edge, round the
    // corner, to x 32 on the bottom edge.
    Case cases[] = {
        {"open-half", line(), 0, 0.5, {{20, 50, kBlue}, {48, 50, kBlue}, {60, 50, kWhite}}},
        {"open-middle", line(), 0.25, 0.75, {{20, 50, kWhite}, {50, 50, kBlue}, {80, 50, kWhite}}},
        {"closed-first-quarter", square, 0, 0.25, {{50, 20, kBlue}, {80, 50, kWhite}, {20, 50, kWhite}}},
        {"closed-last-quarter", square, 0.75, 1, {{20, 50, kBlue}, {50, 20, kWhite}, {50, 80, kWhite}}},
        {"closed-middle", square, 0.3, 0.7, {{80, 50, kBlue}, {50, 80, kBlue}, {50, 20, kWhite}, {20, 50, kWhite}}},
        {"across-subpaths", two, 0.25, 0.5, {{50, 50, kWhite}, {85, 50, kBlue}, {50, 70, kBlue}, {80, 80, kWhite}}},
        {"empty-window", square, 0.6, 0.4, {{50, 20, kWhite}, {80, 50, kWhite}}},
        {"clamped", square, -1, 2, {{50, 20, kBlue}, {20, 50, kBlue}}},
    };
    // A new scene for each case, so no trim or path is left over from the case before.
    for (const Case& c : cases) {
        Scene s;
        s.shape->setFillColor(std::nullopt);
        s.shape->setStrokeColor(Color(0, 0, 1));
        s.shape->setLineWidth(4);
        s.shape->setPath(c.path);
        s.shape->setStrokeStart(c.start);
        s.shape->setStrokeEnd(c.end);
        s.render(std::string("trim-") + c.name);
        SCOPED_TRACE(c.name);
        expectPixels(s.compositor, c.pixels, 8);
    }
}

TEST(ShapeLayer, DegeneratePathsDrawNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Path single;
    single.moveTo({50, 50});
    Path zeroLength;
    zeroLength.moveTo({50, 50});
    zeroLength.lineTo({50, 50});
    Path withNaN;
    withNaN.moveTo({nan, 10});
    withNaN.lineTo({50, nan});
    withNaN.addRect({nan, 0, 10, 10});
    Path flat = rect(10, 50, 80, 0);
    // Both fill and stroke have a colour here, so a path that wrongly produced an area or an
    // outline would show. The flat rectangle has no area but does have an outline 160 long through
    // (50, 50).
    for (const Path& p : {Path(), single, zeroLength, withNaN, flat}) {
        Scene s;
        s.shape->setFillColor(Color(1, 0, 0));
        s.shape->setStrokeColor(Color(0, 0, 1));
        s.shape->setLineWidth(std::nan(""));
        s.shape->setPath(p);
        s.shape->setStrokeStart(0.1);
        s.shape->setStrokeEnd(nan);
        s.render();
        expectPixels(s.compositor, {{50, 50, kWhite}, {10, 50, kWhite}});
        // With a usable width, only the NaN end still keeps the flat rectangle's stroke from being
        // drawn: from 0.1 × 160 = 16 on, its outline would cross (50, 50).
        s.shape->setLineWidth(6);
        s.render();
        expectPixels(s.compositor, {{50, 50, kWhite}});
    }
}

TEST(ShapeLayer, PathsOutsideTheBoundsSurviveGroupsAndPerspective) {
    Scene s;
    s.shape->setBounds({0, 0, 0, 0});  // a shape layer draws its path whatever its bounds
    // With empty bounds the layer's origin lands on the root's corner, so path coordinates equal
    // canvas coordinates.
    s.shape->setPosition({0, 0});
    s.shape->setPath(rect(20, 20, 60, 60));
    s.shape->setFillColor(Color(1, 0, 0));
    s.shape->setStrokeColor(Color(0, 0, 1));
    s.shape->setLineWidth(10);
    s.shape->setOpacity(0.5);
    s.render();
    // The left stroke covers x 15…25, half of it outside the path. At half opacity over white, red
    // becomes FF8080 and blue 8080FF; x 17 is outside the fill, so there the blue mixes with white
    // alone.
    expectPixels(s.compositor, {{50, 50, 0xFFFF8080}, {17, 50, 0xFF8080FF}, {12, 50, kWhite}});
    s.shape->setOpacity(1);
    s.root->setSublayerTransform(Transform3D::perspective(500));
    s.shape->setTransform(Transform3D::rotation(0.3, 0, 1, 0));
    s.render("shape-perspective");
    expectPixels(s.compositor, {{50, 50, kRed}, {5, 5, kWhite}}, 8);
    int blue = 0;
    // Counts the blue pixels along one row instead of naming their places, which move under the
    // perspective. The floor of 14 out of about 20 leaves room for blended edge pixels.
    for (int x = 0; x < 100; ++x) blue += pixelNear(s.compositor.pixel(x, 50), kBlue, 16) ? 1 : 0;
    EXPECT_GE(blue, 14);  // both side strokes, near 10 px each
}

// Solid strokes are drawn from our own outline; a rounded clip sends the same layer through Cairo's stroker.
TEST(ShapeLayer, SolidStrokesMatchCairosStroke) {
    // One stroke setup, drawn by both routes. The angle turns the shape in the plane, so its edges
    // do not just follow the pixel grid; the alpha belongs to the stroke colour.
    struct Case {
        const char* name;
        Path path;
        LineCap cap;
        LineJoin join;
        double width, start, end, angle, alpha;
    };
    // Two closed curved subpaths, about 189 and 57 long. The trimmed case keeps 0.7 × 246, about
    // 172, so its cut falls in the rounded rectangle and the ellipse is not drawn.
    Path rounded;
    rounded.addRoundedRect({20, 25, 60, 45}, 12, 12);
    rounded.addEllipseInRect({41, 41, 18, 18});
    Path zigzag;
    zigzag.moveTo({15, 80});
    zigzag.lineTo({35, 20});
    zigzag.lineTo({55, 80});
    zigzag.lineTo({75, 20});
    zigzag.quadTo({95, 50}, {85, 85});
    Case cases[] = {
        {"trimmed-rounded-turned", rounded, LineCap::Round, LineJoin::Round, 3, 0, 0.7, 0.6, 1},
        {"whole-rounded-translucent", rounded, LineCap::Butt, LineJoin::Miter, 5, 0, 1, 0, 0.5},
        {"zigzag-miter", zigzag, LineCap::Square, LineJoin::Miter, 4, 0, 1, 0.2, 1},
        {"zigzag-bevel-middle", zigzag, LineCap::Butt, LineJoin::Bevel, 7, 0.2, 0.9, -1.1, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds a new tree and compositor for each call, so the two frames share nothing but the
        // case. The holder is as large as the canvas, and a radius of 2 clips only its extreme
        // corners, well away from the shapes; what differs is therefore the stroking.
        auto render = [&](bool cairo) {
            std::shared_ptr<Layer> root = makeRoot(100, 100);
            std::shared_ptr<Layer> holder = Layer::create();
            holder->setFrame({0, 0, 100, 100});
            holder->setMasksToBounds(cairo);
            holder->setCornerRadius(cairo ? 2 : 0);
            auto shape = ShapeLayer::create();
            shape->setFrame({0, 0, 100, 100});
            shape->setTransform(Transform3D::rotation(c.angle, 0, 0, 1));
            shape->setFillColor(std::nullopt);
            shape->setStrokeColor(Color(0.1, 0.2, 0.9, c.alpha));
            shape->setPath(c.path);
            shape->setLineCap(c.cap);
            shape->setLineJoin(c.join);
            shape->setLineWidth(c.width);
            shape->setStrokeStart(c.start);
            shape->setStrokeEnd(c.end);
            holder->addSublayer(shape);
            root->addSublayer(holder);
            std::vector<uint32_t> pixels;
            Compositor compositor;
            compositor.render(*root, {100, 100});
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x) pixels.push_back(compositor.pixel(x, y));
            return pixels;
        };
        std::vector<uint32_t> ours = render(false), cairos = render(true);
        int painted = 0, off = 0, worst = 0;
        // Compares the four bytes of each pixel separately and keeps the largest gap, since
        // subtracting the packed values would let one channel swamp the others.
        for (size_t i = 0; i < ours.size(); ++i) {
            painted += cairos[i] != 0xFFFFFFFF;
            int d = 0;
            for (int shift = 0; shift < 32; shift += 8)
                d = std::max(d, std::abs(int((ours[i] >> shift) & 0xFF) - int((cairos[i] >> shift) & 0xFF)));
            worst = std::max(worst, d);
            off += d > 8;
        }
        // The first check keeps two blank frames from passing as equal. Then no channel may be off
        // by more than 40, and at most one painted pixel in fifty by more than 8: of 500 painted
        // pixels, 10.
        EXPECT_GT(painted, 300);
        EXPECT_LE(worst, 40);
        EXPECT_LE(off, painted / 50) << "of " << painted << " painted pixels";
    }
}

// The trimmed outline of each shape is written over the one before it on the same thread: shapes with more or
// fewer pieces, closed or open, drawn one after another in a frame, each as it draws alone.
TEST(ShapeLayer, TrimmedOutlinesDrawnInTurnDrawAsEachAlone) {
    Path square = rect(5, 5, 30, 30);
    Path two = line();
    two.append(rect(20, 70, 60, 20));
    // Outlines of 40, 40 and 70, 150 in all. The window 0.1…0.95 is 15…142.5: it cuts the first
    // and last rectangles open and keeps the middle one closed.
    Path three = rect(5, 5, 10, 10);
    three.append(rect(20, 5, 10, 10));
    three.append(rect(5, 20, 25, 10));
    struct Piece {
        Path path;
        double start, end;
        Point at;
    };
    // A closed square kept whole, open stretches of fewer and more pieces, then closed ones again; apart.
    const Piece pieces[] = {
        {square, 0, 1, {0, 0}},      {line(), 0.2, 0.6, {40, -40}},  {three, 0.1, 0.95, {0, 50}},
        {two, 0.25, 0.5, {100, 0}},  {square, 0, 1, {50, 100}},      {three, 0, 1, {100, 100}},
    };
    // Makes a new layer on each call, because the same piece goes once into the common tree and
    // once into a tree of its own.
    auto shapeOf = [](const Piece& p) {
        auto shape = ShapeLayer::create();
        shape->setFrame({p.at.x, p.at.y, 100, 100});
        shape->setFillColor(std::nullopt);
        shape->setStrokeColor(Color(0, 0, 1));
        shape->setLineWidth(3);
        shape->setLineCap(LineCap::Round);
        shape->setLineJoin(LineJoin::Miter);
        shape->setPath(p.path);
        shape->setStrokeStart(p.start);
        shape->setStrokeEnd(p.end);
        return shape;
    };
    std::shared_ptr<Layer> all = makeRoot(200, 200);
    for (const Piece& p : pieces) all->addSublayer(shapeOf(p));
    Compositor together;
    // A single band keeps the six shapes in one sequence, which is what lets one outline follow
    // another.
    together.setBandCount(1);
    together.render(*all, {200, 200});
    // Each alone, drawn over the same white.
    std::vector<uint32_t> expected(200 * 200, kWhite);
    for (const Piece& p : pieces) {
        std::shared_ptr<Layer> one = makeRoot(200, 200);
        one->addSublayer(shapeOf(p));
        // Lives outside the thread so that its pixels can be read after it; join returns before
        // the reading starts.
        Compositor alone;
        alone.setBandCount(1);
        // On a thread of its own, which has drawn nothing before.
        std::thread([&] { alone.render(*one, {200, 200}); }).join();
        // The pieces do not overlap, so copying the pixels that are not white puts the single
        // drawings together. White ones are skipped, or each piece would wipe out those before it.
        // Blended edges are already mixed with the same white.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                if (alone.pixel(x, y) != kWhite) expected[static_cast<size_t>(y) * 200 + x] = alone.pixel(x, y);
    }
    // No tolerance: the same drawing code ran on the same input, so even one differing pixel means
    // that something carried over.
    int differ = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) differ += together.pixel(x, y) != expected[static_cast<size_t>(y) * 200 + x];
    EXPECT_EQ(differ, 0);
}
