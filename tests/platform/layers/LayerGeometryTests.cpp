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

TEST(LayerGeometry, UnionOfBoxesIsUnionWithBitForBit) {
    // Every kind of field: zeros of both signs, negative sizes, infinities, NaNs, the null rectangle's.
    const double values[] = {0, -0.0, 1.5, -2.25, 1e308, -1e308, INFINITY, -INFINITY, NAN, 7, 0.1};
    std::vector<Rect> rects = {Rect::null()};
    uint64_t seed = 12345;
    auto pick = [&] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return values[(seed >> 33) % std::size(values)];
    };
    for (int i = 0; i < 3000; ++i) rects.push_back({pick(), pick(), pick(), pick()});
    for (int i = 0; i < 300; ++i) rects.push_back({pick(), pick(), std::fabs(pick()), std::fabs(pick())});
    auto bits = [](const Rect& r) {
        std::array<uint64_t, 4> b;
        std::memcpy(b.data(), &r, sizeof b);
        return b;
    };
    int differing = 0;
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = 0; j < rects.size(); j += 7)
            differing += bits(unionOfBoxes(rects[i], rects[j])) != bits(rects[i].unionWith(rects[j]));
    EXPECT_EQ(differing, 0);
}
