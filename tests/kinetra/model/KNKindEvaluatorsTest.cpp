/*
 * Checks the evaluators that build one result, such as a path, a colour or a transform, from
 * several properties of one group. A test fills a group with static members and calls the
 * evaluator on one of them; that member finds its siblings through the group, so which member is
 * asked should not matter. A missing required sibling gives no result, while unusable numbers give
 * an empty or limited one. The last tests cover the cached sibling look-up and the sharing of one
 * build per frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kinetra/model/KNPropertyKinds.h"
#include "kinetra/model/KNValueTransformer.h"
#include "KNPropertyTestSupport.h"

namespace {

using kntest::staticProperty;
using platform::Point;

// The name is what the tests look a member up by afterwards, so it must be unique within a group.
struct Member {
    std::string name;
    KNPropertyIdentifier id;
    BKValue value;
};

// A group property holding static members; returns the group.
std::shared_ptr<KNProperty> group(const std::string& name, KNPropertyIdentifier id, const std::vector<Member>& members) {
    auto g = kntest::property(name);
    g->setIdentifier(id);
    for (const Member& m : members) g->addProperty(staticProperty(m.name, m.id, m.value));
    return g;
}

// Returns a reference that does not own the member, so the group must stay alive. It uses the
// writable getProperties(), which also drops the group's cached look-ups.
KNProperty& get(const std::shared_ptr<KNProperty>& g, const std::string& name) { return *g->getProperties().at(name); }

// Members of a star centred on (10, 20) with inner radius 20 and outer radius 40. Type 1
// alternates between both radii; type 2 is a polygon on the outer radius.
std::vector<Member> star(float type, float points, float rotation = 0, float innerRound = 0, float outerRound = 0) {
    return {{"VectorStarType", 126, BKValue(type)},           {"VectorStarPoints", 127, BKValue(points)},
            {"VectorStarPosition", 128, BKValue({10, 20})},   {"VectorStarRotation", 129, BKValue(rotation)},
            {"VectorStarInnerRadius", 130, BKValue(20)},      {"VectorStarOuterRadius", 131, BKValue(40)},
            {"VectorStarInnerRoundess", 132, BKValue(innerRound)}, {"VectorStarOuterRoundess", 133, BKValue(outerRound)}};
}

// The index counts numbers, not vertices. A path is two numbers for the starting point, then six
// per curve: two control points and the end. Curve k thus ends at index 2 + 6k + 4, so the first
// curve's end is at 6.
Point pointAt(const BKValue& path, int index) { return {path.get(index), path.get(index + 1)}; }

TEST(KNKindEvaluators, FivePointStarClosesOnItsFirstVertex) {
    auto g = group("VectorShape-Star", 126, star(1, 5));
    brisk::optional<BKValue> path = get(g, "VectorStarPoints").computePolystarShapeAtTime(0);
    ASSERT_TRUE(path.has_value());
    ASSERT_EQ(path->size(), 2 + 10 * 6);  // eleven vertices: a move and ten curves
    const Point first = pointAt(*path, 0);
    EXPECT_NEAR(first.x, 10, 1e-4);  // straight above the centre, at the outer radius
    EXPECT_NEAR(first.y, 20 - 40, 1e-4);
    // The closing curve is written out in full, so the path's last two numbers repeat the starting
    // point.
    const Point last = pointAt(*path, path->size() - 2);
    EXPECT_NEAR(last.x, first.x, 1e-4);
    EXPECT_NEAR(last.y, first.y, 1e-4);
    // Without roundness every control point sits on its vertex.
    for (int segment = 0; segment < 10; ++segment) {
        const int base = 2 + segment * 6;
        // A curve does not store its own start: it is the end of the curve before, or the starting
        // point for the first, and in both cases lies two numbers back.
        const Point start = pointAt(*path, base - 2);
        const Point c1 = pointAt(*path, base), c2 = pointAt(*path, base + 2), end = pointAt(*path, base + 4);
        EXPECT_NEAR(c1.x, start.x, 1e-4);
        EXPECT_NEAR(c1.y, start.y, 1e-4);
        EXPECT_NEAR(c2.x, end.x, 1e-4);
        EXPECT_NEAR(c2.y, end.y, 1e-4);
    }
    // Odd vertices lie on the inner radius.
    const Point second = pointAt(*path, 6);
    EXPECT_NEAR(std::hypot(second.x - 10, second.y - 20), 20, 1e-3);
}

// The count is rounded up, so 4.5 points still give ten curves, and the leftover half shows in the
// first vertex: its radius is 20 + 0.5 × (40 − 20) = 30.
TEST(KNKindEvaluators, FractionalStarShrinksItsFirstVertex) {
    auto g = group("VectorShape-Star", 126, star(1, 4.5f));
    BKValue path = get(g, "VectorStarType").computePolystarShapeAtTime(0).value();
    ASSERT_EQ(path.size(), 2 + 10 * 6);  // F = 5
    const Point first = pointAt(path, 0);
    EXPECT_NEAR(std::hypot(first.x - 10, first.y - 20), 30, 1e-3);  // halfway between inner and outer
    // One step between neighbouring vertices is π / 4.5, and the partial point turns the first
    // vertex by half of it, about 0.349 radians or 20 degrees.
    const double halfStep = 0.5 * M_PI / 4.5;
    // Swapping the arguments and negating y measures the angle clockwise from straight up, because
    // y grows downwards.
    EXPECT_NEAR(std::atan2(first.x - 10, -(first.y - 20)), halfStep, 1e-5);
}

// A polygon has one curve per point, not two as a star has, so three points give three curves. The
// first vertex is at (10, 20 − 40).
TEST(KNKindEvaluators, PolygonStartsAboveTheCentre) {
    auto g = group("VectorShape-Star", 126, star(2, 3, 0, 0, 50));
    BKValue path = get(g, "VectorStarRotation").computePolystarShapeAtTime(0).value();
    ASSERT_EQ(path.size(), 2 + 3 * 6);
    EXPECT_NEAR(path.get(0), 10, 1e-4);
    EXPECT_NEAR(path.get(1), -20, 1e-4);
    // Rounded: the first control point leaves the vertex sideways (tangent to the circle).
    EXPECT_NEAR(path.get(3), -20, 1e-4);
    EXPECT_GT(std::fabs(path.get(2) - 10), 1);
}

// A count of zero, below zero or NaN gives a path with no numbers, which is still a result. Huge
// and infinite counts stop at 2000 curves, or 1000 points of two curves each, so the size stays
// bounded.
TEST(KNKindEvaluators, StarPointCountsThatCannotBeBuilt) {
    const struct {
        float points;
        int size;
    } cases[] = {
        {0, 0}, {-3, 0}, {NAN, 0},
        {1e9f, 2 + 2000 * 6},              // capped at maxStarPoints
        {INFINITY, 2 + 2000 * 6},
    };
    for (const auto& c : cases) {
        auto g = group("VectorShape-Star", 126, star(1, c.points));
        brisk::optional<BKValue> path = get(g, "VectorStarPoints").computePolystarShapeAtTime(0);
        ASSERT_TRUE(path.has_value()) << c.points;
        EXPECT_EQ(path->size(), c.size) << c.points;
    }
    auto incomplete = group("VectorShape-Star", 126, star(1, 5));
    incomplete->getProperties().erase("VectorStarOuterRadius");
    // A missing member is a different outcome from an unusable count: there is no result at all.
    EXPECT_FALSE(get(incomplete, "VectorStarPoints").computePolystarShapeAtTime(0).has_value());
}

// The radius is held between 0 and half the shorter side: for a 60 by 30 rectangle, 80 becomes 15
// and −4 becomes 0.
TEST(KNKindEvaluators, RectangleCornerRadiusIsLimited) {
    const struct {
        float roundness;
        double radius;
    } cases[] = {{5, 5}, {80, 15}, {-4, 0}};
    for (const auto& c : cases) {
        auto g = group("VectorShape-Rect", 94,
                       {{"VectorRectPosition", 57, BKValue({100, 50})}, {"VectorRectRoundness", 56, BKValue(c.roundness)},
                        {"VectorRectSize", 58, BKValue({60, 30})}});
        platform::Path expected;
        // The position is the rectangle's centre, so its corner is at 100 − 60 / 2 = 70 and 50 −
        // 30 / 2 = 35.
        expected.addRoundedRect({70, 35, 60, 30}, c.radius, c.radius);
        // This conversion must come before the counter is read below, or it would be counted
        // against the evaluator.
        const BKValue expectedValue = KNValueTransformer::pathToValue(expected);
        // Written from the numbers: an animated rectangle is built every frame.
        const std::uint64_t converted = KNValueTransformer::pathsConverted();
        BKValue value = get(g, "VectorRectSize").computeRectangleShapeAtTime(0).value();
        EXPECT_EQ(KNValueTransformer::pathsConverted(), converted) << c.roundness;
        EXPECT_EQ(value, expectedValue) << c.roundness;
    }
}

TEST(KNKindEvaluators, EllipseAroundItsPosition) {
    auto g = group("VectorShape-Ellipse", 93,
                   {{"VectorEllipseSize", 59, BKValue({80, 40})}, {"VectorEllipsePosition", 60, BKValue({5, 7})}});
    BKValue value = get(g, "VectorEllipsePosition").computeEllipseShapeAtTime(0).value();
    // Half the size lies on each side of the position: 5 − 40 = −35 and 7 − 20 = −13.
    const platform::Rect box = KNValueTransformer::bezierPathFromValue(value).boundingBox();
    EXPECT_NEAR(box.minX(), -35, 1e-3);
    EXPECT_NEAR(box.minY(), -13, 1e-3);
    EXPECT_NEAR(box.width(), 80, 1e-3);
    EXPECT_NEAR(box.height(), 40, 1e-3);
    g->getProperties().erase("VectorEllipseSize");
    EXPECT_FALSE(get(g, "VectorEllipsePosition").computeEllipseShapeAtTime(0).has_value());
}

// A dash without its gap adds nothing, so a lone first dash leaves the pattern empty. The second
// pair carries identifier 0 for both members, so the identifier cannot be what tells them apart.
TEST(KNKindEvaluators, DashPatternPairsDashesWithGaps) {
    const struct {
        std::vector<Member> members;
        std::vector<double> pattern;
    } cases[] = {
        {{{"VectorStrokeDash1", 43, BKValue(4)}, {"VectorStrokeGap1", 44, BKValue(2)}}, {4, 2}},
        {{{"VectorStrokeDash1", 43, BKValue(4)}}, {}},
        {{{"VectorStrokeDash1", 43, BKValue(4)}, {"VectorStrokeGap1", 44, BKValue(2)},
          {"VectorStrokeDash2", 0, BKValue(8)}, {"VectorStrokeGap2", 0, BKValue(1)}},
         {4, 2, 8, 1}},
    };
    for (const auto& c : cases) {
        auto g = group("Dashes", 92, c.members);
        EXPECT_EQ(get(g, "VectorStrokeDash1").computeDashPatternAtTime(0), c.pattern);
    }
}

// A mask without a mode member acts like mode 1. Mode 0 gives an empty path even though the mask
// has a shape; 2 and 3 both invert.
TEST(KNKindEvaluators, MaskModes) {
    const BKValue square({0, 0, 0, 0, 10, 0, 10, 0, 0, 0, 0, 0, 0, 0});
    const struct {
        brisk::optional<float> mode;
        KNMaskShape::Mode expected;
    } cases[] = {{{}, KNMaskShape::Mode::Path}, {1.0f, KNMaskShape::Mode::Path}, {0.0f, KNMaskShape::Mode::Clear},
                 {2.0f, KNMaskShape::Mode::Inverted}, {3.0f, KNMaskShape::Mode::Inverted}};
    for (const auto& c : cases) {
        auto atom = group("MaskAtom", 82, {{"MaskShape", 80, square}});
        if (c.mode) atom->addProperty(staticProperty("MaskMode", 83, BKValue(*c.mode)));
        const KNMaskShape shape = get(atom, "MaskShape").computeMaskShape();
        EXPECT_EQ(shape.mode, c.expected);
        EXPECT_EQ(shape.path.isEmpty(), c.expected == KNMaskShape::Mode::Clear);
    }
}

// The step spreads the opacity change over the whole copies: (0 − 100) / 100 / 4 = −0.25. A count
// of 2.7 is cut to 2 before dividing, giving −0.5, and a count of 0 or NaN gives a step of 0
// instead of a division by zero.
TEST(KNKindEvaluators, RepeaterCopiesAndOpacityStep) {
    const struct {
        float copies;
        long long expectedCopies;
        float step;
    } cases[] = {{4, 4, -0.25f}, {0, 0, 0.0f}, {2.7f, 2, -0.5f}, {NAN, 0, 0.0f}};
    for (const auto& c : cases) {
        auto repeater = group("VectorRepeater", 97, {{"VectorRepeaterCopies", 98, BKValue(c.copies)}});
        auto transform = group("VectorRepeaterTransform", 99,
                               {{"VectorRepeaterOpacity1", 104, BKValue(100)}, {"VectorRepeaterOpacity2", 105, BKValue(0)}});
        repeater->addProperty(transform);
        // From the copies property the container is the caller; from an opacity, the transform group.
        KNProperty& copies = get(repeater, "VectorRepeaterCopies");
        for (KNProperty* caller : {&copies, &get(transform, "VectorRepeaterOpacity2")}) {
            brisk::optional<KNRepeaterMisc> misc = caller->computeRepeaterMiscAtTime(0);
            ASSERT_TRUE(misc.has_value());
            EXPECT_EQ(misc->copies, c.expectedCopies);
            EXPECT_EQ(misc->alphaStep, c.step) << c.copies;
            EXPECT_EQ(misc->instanceColor, platform::Color(1, 1, 1, 1));
            EXPECT_EQ(misc->container, caller == &copies ? static_cast<KNPropertyGroup*>(&copies) : transform.get());
        }
    }
    // Without a group around it the property has no siblings to read, so there is no result.
    auto lone = staticProperty("VectorRepeaterCopies", 98, BKValue(3));
    EXPECT_FALSE(lone->computeRepeaterMiscAtTime(0).has_value());
}

TEST(KNKindEvaluators, FillColourTakesItsOpacity) {
    auto fill = group("VectorGraphic-Fill", 89,
                      {{"VectorFillColor", 47, BKValue({255, 0, 51, 255})}, {"VectorFillOpacity", 48, BKValue(50)}});
    const platform::Color c = get(fill, "VectorFillOpacity").computeFillColorAtTime(0).value();
    // Colour components are stored from 0 to 255 and opacity in percent: 51 / 255 = 0.2 and 50 /
    // 100 = 0.5.
    EXPECT_TRUE(c.isEqual({1, 0, 0.2, 0.5}, 1e-6));
    auto noColour = group("VectorGraphic-Fill", 89, {{"VectorFillOpacity", 48, BKValue(50)}});
    EXPECT_FALSE(get(noColour, "VectorFillOpacity").computeFillColorAtTime(0).has_value());
}

// The second frame reads the siblings from the group's cached look-up: a member the group lacks is still
// missing there, not stood in for by a present one.
TEST(KNKindEvaluators, AMissingMemberStaysMissingOnTheCachedLookUp) {
    auto rect = group("VectorShape-Rect", 94,
                      {{"VectorRectPosition", 57, BKValue({100, 50})}, {"VectorRectSize", 58, BKValue({60, 30})}});
    auto fill = group("VectorGraphic-Fill", 89, {{"VectorFillOpacity", 48, BKValue(50)}});
    // Found once: a writable look-up drops the cached ones.
    KNProperty& size = get(rect, "VectorRectSize");
    KNProperty& opacity = get(fill, "VectorFillOpacity");
    // The first pass fills the cached look-up and the later two read it; all must agree that the
    // member is missing.
    for (double t : {0.0, 0.5, 1.0}) {
        EXPECT_FALSE(size.computeRectangleShapeAtTime(t).has_value()) << t;
        EXPECT_FALSE(opacity.computeFillColorAtTime(t).has_value()) << t;
    }
}

// Each of the four members has an applier that builds the whole transform, yet one change of time
// must run just one of them.
TEST(KNKindEvaluators, GroupIsBuiltOncePerFrameFromRefreshedSiblings) {
    KNPropertyGroup layer;
    auto transform = group("TransformGroup", 106,
                           {{"AnchorPoint", 70, BKValue({0, 0, 0})}, {"Scale", 55, BKValue({100, 100, 100})},
                            {"RotateZ", 76, BKValue(0)}});
    auto position = kntest::property("Position", {{0, BKValue({0, 0, 0})}, {1, BKValue({100, 40, 0})}});
    position->setIdentifier(54);
    transform->addProperty(position);
    layer.addProperty(transform);
    int builds = 0;
    platform::Transform3D last;
    for (const auto& member : transform->getPropertyList()) {
        KNProperty* raw = member.get();
        // The member is captured as a raw pointer, because a shared one stored in the member's own
        // applier would keep the member alive for ever.
        member->setValueApplier([&builds, &last, raw](BKValue, double t, KNLayerInformation*) {
            ++builds;
            last = raw->computeTransformAtTime(t);
        });
    }
    transform->setTime(0);
    EXPECT_EQ(builds, 1);
    transform->setTime(0.5);
    EXPECT_EQ(builds, 2);  // only the position changed
    // Half way between the position's keys is (50, 20). Seeing it here shows that the build came
    // after the position was refreshed, not with its old value.
    EXPECT_DOUBLE_EQ(last.m41, 50);
    EXPECT_DOUBLE_EQ(last.m42, 20);
    // A lock left over from the shared build would outlast the frame, so all must be released.
    for (const auto& member : transform->getPropertyList()) EXPECT_FALSE(member->isLocked());
    EXPECT_FALSE(position->isInVectorTransformGroup());
    auto shapeTransform = group("VectorTransformGroup", 87, {{"VectorPosition", 50, BKValue({1, 2})}});
    EXPECT_TRUE(get(shapeTransform, "VectorPosition").isInVectorTransformGroup());
    // The group holds nothing but a position, so the remaining parts of the transform must fall
    // back to having no effect.
    EXPECT_DOUBLE_EQ(get(shapeTransform, "VectorPosition").computeTransformAtTime(0).m42, 2);
}

TEST(KNKindEvaluators, ListsOfTheKinds) {
    // Compares just the lengths: an identifier list and a name list that differ in size could not
    // be matched entry by entry.
    EXPECT_EQ(KNPropertyKinds::transformIdentifiers().size(), KNPropertyKinds::transformNames().size());
    EXPECT_EQ(KNPropertyKinds::textAnimatorNames().size(), 29u);
    EXPECT_EQ(KNPropertyKinds::starNames().size(), 8u);
}

}  // namespace
