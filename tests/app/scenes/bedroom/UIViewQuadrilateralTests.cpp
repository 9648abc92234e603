// Fitting a view onto a quadrilateral: the transform's corner mapping, its degenerate and trivial cases, and
// the easel's painting in the room.
#include "app/scenes/bedroom/UIViewQuadrilateral.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/layers/Layer.h"
#include "platform/ui/ImageView.h"
#include "tests/app/scenes/RoomPicture.h"
#include "tests/app/scenes/bedroom/BedroomSupport.h"

using platform::Point;
using platform::Rect;
using platform::Transform3D;

namespace {

// Treats the point as a row vector (x, y, 0, 1) and divides by the resulting w. For a plain shift
// m14 and m24 are 0 and m44 is 1, so the divisor is 1 and the result is p plus (m41, m42).
Point apply(const Transform3D& m, Point p) {
    const double d = m.m14 * p.x + m.m24 * p.y + m.m44;
    return {(m.m11 * p.x + m.m21 * p.y + m.m41) / d, (m.m12 * p.x + m.m22 * p.y + m.m42) / d};
}

void expectNear(Point a, Point b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

}  // namespace

// The corners are passed as top left, top right, bottom left, bottom right, not round the outline;
// swapping the last two would cross the shape. The second case has an origin away from zero, so a
// mapping that ignored the rectangle's position would fail.
TEST(UIViewQuadrilateral, MapsTheRectanglesCornersOntoTheQuad) {
    struct Case {
        Rect rect;
        Point tl, tr, bl, br;
    };
    const Case cases[] = {
        {{0, 0, 100, 80}, {18, 438}, {132.5, 437}, {51, 624}, {172, 605.5}},
        {{10, 20, 50, 50}, {0, 0}, {40, 10}, {5, 70}, {60, 50}},
        {{0, 0, 1, 1}, {3, 3}, {4, 3}, {3, 4}, {4, 4}},
    };
    for (const Case& c : cases) {
        const Transform3D m = UIViewQuadrilateral::rectToQuad(c.rect, c.tl, c.tr, c.bl, c.br);
        // The matrix is scaled so that m44 is 1, and depth stays out of it.
        EXPECT_EQ(m.m44, 1);
        EXPECT_EQ(m.m13, 0);
        EXPECT_EQ(m.m34, 0);
        const Rect r = c.rect;
        expectNear(apply(m, {r.minX(), r.minY()}), c.tl, 1e-6);
        expectNear(apply(m, {r.maxX(), r.minY()}), c.tr, 1e-6);
        expectNear(apply(m, {r.minX(), r.maxY()}), c.bl, 1e-6);
        expectNear(apply(m, {r.maxX(), r.maxY()}), c.br, 1e-6);
    }
}

TEST(UIViewQuadrilateral, OwnCornersGiveIdentityAndAShiftGivesATranslation) {
    const Rect r{0, 0, 200, 100};
    const Transform3D own = UIViewQuadrilateral::rectToQuad(r, {0, 0}, {200, 0}, {0, 100}, {200, 100});
    EXPECT_TRUE(own.isIdentity());
    // A shift by (7, -3) must land in m41 and m42 with no perspective terms left over.
    const Transform3D moved = UIViewQuadrilateral::rectToQuad(r, {7, -3}, {207, -3}, {7, 97}, {207, 97});
    EXPECT_NEAR(moved.m41, 7, 1e-9);
    EXPECT_NEAR(moved.m42, -3, 1e-9);
    EXPECT_EQ(moved.m14, 0);
    EXPECT_EQ(moved.m24, 0);
    EXPECT_NEAR(moved.m11, 1, 1e-12);
    EXPECT_NEAR(moved.m22, 1, 1e-12);
}

// The four corners coincide, so the equations have no unique solution; a division by a zero
// determinant would show up here as infinity or NaN.
TEST(UIViewQuadrilateral, ADegenerateQuadStaysFinite) {
    const Transform3D m = UIViewQuadrilateral::rectToQuad({0, 0, 10, 10}, {5, 5}, {5, 5}, {5, 5}, {5, 5});
    for (double v : {m.m11, m.m12, m.m14, m.m21, m.m22, m.m24, m.m41, m.m42}) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(m.m44, 1);
}

// A newly created view has its anchor elsewhere, so the check aborts. The death test runs the call
// in a child process, which keeps the abort from ending the run.
TEST(UIViewQuadrilateralDeathTest, FittingNeedsTheAnchorAtTheOrigin) {
    auto view = platform::View::create({0, 0, 10, 10});
    EXPECT_DEATH(UIViewQuadrilateral::transformToFitQuad(*view, {0, 0}, {1, 0}, {0, 1}, {1, 1}), "Anchor point must be");
}

class BedroomEasel : public BedroomScene {};

TEST_F(BedroomEasel, APaintingsCornersLandOnTheEasel) {
    open();
    const auto& painting = bedroom->lastDrawImgView();
    const Rect b = painting->bounds();
    const Transform3D m = painting->layer()->transform();
    const Point origin = painting->frame().origin;
    // Maps a corner in the painting's own coordinates through the layer's transform, then adds the
    // frame's origin to reach the room's coordinates.
    auto corner = [&](double x, double y) {
        const Point p = apply(m, {x, y});
        return Point{p.x + origin.x, p.y + origin.y};
    };
    // On the easel the room picture draws, filling most of it, in perspective (the top edge narrower).
    const Rect easel = roompicture::shownPart(*bedroom->backgroundImgView(),
                                              roompicture::zoneInPicture("Bedroom_Screen_Zones.png", "easel"));
    const Point tl = corner(0, 0), tr = corner(b.size.width, 0), bl = corner(0, b.size.height),
                br = corner(b.size.width, b.size.height);
    for (Point c : {tl, tr, bl, br}) EXPECT_TRUE(easel.contains(c)) << c.x << "," << c.y;
    // A rough area, taken from the left edge's height and the span from top left to bottom right,
    // must exceed half the easel; this catches a painting that is inside but far too small.
    EXPECT_GT((br.x - tl.x) * (bl.y - tl.y), 0.5 * easel.width() * easel.height());
    EXPECT_LT(tr.x - tl.x, br.x - bl.x);
    EXPECT_EQ(painting->alpha(), 1) << "the first idle clip brings it in";
}
