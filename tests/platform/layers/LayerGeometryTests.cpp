// The written-out matrix products of the layer geometry against the textbook ones they stand for.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/layers/Layer.h"
#include "platform/layers/LayerGeometry.h"

using namespace platform;

namespace {

Transform3D textbookLayerToParent(const Layer& layer) {
    const Point a = anchorInBounds(layer);
    return Transform3D::concat(Transform3D::concat(Transform3D::translation(-a.x, -a.y, 0), layer.transform()),
                               Transform3D::translation(layer.position().x, layer.position().y, layer.zPosition()));
}

}  // namespace

TEST(LayerGeometry, LayerToParentEqualsTheTextbookProduct) {
    Transform3D perspective = Transform3D::perspective(300);
    Transform3D skewed = Transform3D::rotation(0.7, 1, 2, 3);
    skewed.m14 = 0.001;
    struct Case {
        const char* layer;
        Transform3D transform;
        Point anchor;
        double z;
    };
    const Case cases[] = {
        {"moved", Transform3D(), {0.5, 0.5}, 0},
        {"moved in depth", Transform3D(), {0.25, 1}, -12.5},
        {"turned", Transform3D::rotation(0.3, 0, 0, 1), {0.5, 0.5}, 0},
        {"scaled about a corner", Transform3D::scale(1.7, -0.4, 1), {0, 1}, 3},
        {"turned in depth, in perspective", Transform3D::concat(Transform3D::rotation(1.1, 0, 1, 0), perspective),
         {0.3, 0.6}, 7},
        {"any matrix", skewed, {0.9, 0.1}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        auto layer = Layer::create();
        layer->setBounds({-3.25, 4.5, 117.3, 41.9});
        layer->setPosition({212.7, -33.1});
        layer->setAnchorPoint(c.anchor);
        layer->setZPosition(c.z);
        layer->setTransform(c.transform);
        EXPECT_EQ(layer->hasIdentityTransform(), c.transform.isIdentity());
        EXPECT_EQ(layerToParentPlane(*layer), textbookLayerToParent(*layer));
        const Point3 offset{layer->position().x, -7.5, c.z};
        const Transform3D step = Transform3D::translation(offset.x, offset.y, offset.z);
        EXPECT_EQ(translated(offset, c.transform), Transform3D::concat(step, c.transform));
        EXPECT_EQ(movedBy(c.transform, offset), Transform3D::concat(c.transform, step));
    }
}

TEST(LayerGeometry, IsFiniteFindsAnyInfinityOrNaN) {
    EXPECT_TRUE(isFinite(Transform3D()));
    Transform3D huge;
    huge.m11 = huge.m44 = std::numeric_limits<double>::max();
    huge.m43 = -std::numeric_limits<double>::max();
    EXPECT_TRUE(isFinite(huge));
    for (double bad : {INFINITY, -INFINITY, NAN}) {
        for (int k = 0; k < 16; ++k) {
            Transform3D m = Transform3D::rotation(0.4, 0, 0, 1);
            (&m.m11)[k] = bad;
            EXPECT_FALSE(isFinite(m)) << "entry " << k << " = " << bad;
        }
    }
}

namespace {

// The null rectangle, then `count` rectangles whose fields are drawn from `values`, the same ones every run.
std::vector<Rect> rectsFrom(const std::vector<double>& values, int count) {
    std::vector<Rect> rects = {Rect::null()};
    uint64_t seed = 12345;
    auto pick = [&] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return values[(seed >> 33) % values.size()];
    };
    for (int i = 0; i < count; ++i) rects.push_back({pick(), pick(), pick(), pick()});
    return rects;
}

// How many pairs of `rects` (each against every few others) the two functions answer differently.
template <typename Fast, typename Slow>
int differingPairs(const std::vector<Rect>& rects, Fast fast, Slow slow) {
    int differing = 0;
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = 0; j < rects.size(); j += 3) differing += fast(rects[i], rects[j]) != slow(rects[i], rects[j]);
    return differing;
}

}  // namespace

TEST(LayerGeometry, UnionOfBoxesIsUnionWithBitForBit) {
    // Every kind of field: zeros of both signs, negative sizes, infinities, NaNs, the null rectangle's.
    std::vector<Rect> rects = rectsFrom({0, -0.0, 1.5, -2.25, 1e308, -1e308, INFINITY, -INFINITY, NAN, 7, 0.1}, 2000);
    // Boxes as walks give them: no negative sizes.
    for (const Rect& r : rectsFrom({0, -0.0, 1.5, 1e308, INFINITY, 7, 0.1}, 1000))
        rects.push_back({r.origin.x, -r.origin.y, r.size.width, r.size.height});
    auto bits = [](const Rect& r) {
        std::array<uint64_t, 4> b;
        std::memcpy(b.data(), &r, sizeof b);
        return b;
    };
    EXPECT_EQ(differingPairs(
                  rects, [&](const Rect& a, const Rect& b) { return bits(unionOfBoxes(a, b)); },
                  [&](const Rect& a, const Rect& b) { return bits(a.unionWith(b)); }),
              0);
}

TEST(LayerGeometry, BoxesMeetWhereTheirIntersectionIsNotNull) {
    // Edges that touch, flat boxes, negative sizes, infinities, NaNs, the null rectangle.
    std::vector<Rect> rects = rectsFrom({0, -0.0, 1, 2, 3, -1, 2.5, 1e300, -1e300, INFINITY, -INFINITY, NAN}, 2000);
    // Small boxes on a grid, so that many touch or overlap, some of them flat.
    for (int i = 0; i < 180; ++i)
        rects.push_back({0.5 * (i % 5), 0.5 * ((i / 5) % 4), 0.5 * ((i / 20) % 3), 0.5 * ((i / 60) % 3)});
    EXPECT_EQ(differingPairs(rects, boxesMeet, [](const Rect& a, const Rect& b) { return !a.intersection(b).isNull(); }),
              0);
}
