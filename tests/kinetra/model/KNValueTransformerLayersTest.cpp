/*
 * Checks the transforms computed for text glyphs and for nested layers, the copying of an
 * animation group's timing and the printed layer tree. Real platform layers are built and passed
 * in, directly or through LayerProtocol; the resulting matrix is judged mostly by where it sends a
 * point, which keeps the expected numbers easy to work out by hand. Within a chain of layers the
 * innermost transform applies first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/render/LayerProtocol.h"
#include "platform/foundation/Log.h"
#include "platform/layers/AnimationGroup.h"
#include "platform/layers/BasicAnimation.h"
#include "platform/layers/Layer.h"

namespace {

using platform::Layer;
using platform::Transform3D;

// Uses EXPECT rather than ASSERT, so a failing case reports all three axes and the loop goes on to
// the next case.
void expectPoint(const Vec3& p, float x, float y, float z, const char* name = "") {
    EXPECT_NEAR(p.x, x, 1e-4) << name;
    EXPECT_NEAR(p.y, y, 1e-4) << name;
    EXPECT_NEAR(p.z, z, 1e-4) << name;
}

Vec3 map(const Transform3D& m, Vec3 p) { return KNValueTransformer::applyTransformToPoint(m, p); }

// The parent keeps the new sublayer alive, so a caller may drop the returned pointer.
std::shared_ptr<Layer> layerWith(const Transform3D& transform, const std::shared_ptr<Layer>& parent = nullptr) {
    auto layer = Layer::create();
    layer->setTransform(transform);
    if (parent) parent->addSublayer(layer);
    return layer;
}

TEST(KNValueTransformer, TextAnimatorGlyphTransform) {
    // Writes each value straight through getValue instead of calling setValue, as the transform
    // code needs nothing but stored values under their names.
    const auto properties = [](std::initializer_list<std::pair<const char*, BKValue>> entries) {
        KNPropertyGroup::PropertiesByName byName;
        for (const auto& [name, value] : entries) {
            auto p = KNProperty::createKNProperty();
            *p->getValue() = value;
            byName[name] = p;
        }
        return byName;
    };
    struct Case {
        const char* name;
        KNPropertyGroup::PropertiesByName properties;
        Transform3D layerTransform;
        double amount, offset;
        Vec3 in, out;
    };
    // Half of everything, traced for (10, 20): minus half the anchor (5, 10) leaves (5, 10);
    // scales halfway from 100 to 200 and 50, 1.5 and 0.75, give (7.5, 7.5); turning by 45 degrees
    // gives (0, 7.5√2); half the position (2.5, 3) plus the offset 3 along x gives (5.5, 3 +
    // 7.5√2). With a layer scale of 2, amount 0 gives 1 × 2 × 2 = 4, and amount 0.5 gives 1 × 2 ×
    // 1.5 = 3.
    const Case cases[] = {
        {"nothing animated: only the offset", properties({}), {}, 1, 3, {1, 2, 0}, {4, 2, 0}},
        {"half of everything",
         properties({{"TextAnchorPoint", BKValue{10, 20}}, {"TextScale3D", BKValue{200, 50}},
                     {"TextRotation", BKValue(90.0f)}, {"TextPosition", BKValue{5, 6}}}),
         {}, 0.5, 3, {10, 20, 0}, {5.5f, 3 + 7.5f * std::sqrt(2.0f), 0}},
        {"zero rotation is skipped", properties({{"TextRotation", BKValue(0.0f)}}), {}, 1, 0, {1, 2, 0}, {1, 2, 0}},
        // The scale starts from the layer's own uniform scale and is applied after the layer's transform.
        {"layer scale at amount 0", properties({}), Transform3D::scale(2, 2, 2), 0, 0, {1, 0, 0}, {4, 0, 0}},
        {"layer scale halfway to 100", properties({}), Transform3D::scale(2, 2, 2), 0.5, 0, {1, 0, 0}, {3, 0, 0}},
    };
    for (const Case& c : cases) {
        auto glyph = layerWith(c.layerTransform);
        const Transform3D m = KNValueTransformer::transformForTextProperties(c.properties, *glyph, c.amount, c.offset);
        expectPoint(map(m, c.in), c.out.x, c.out.y, c.out.z, c.name);
    }
}

TEST(KNValueTransformer, LayerToAncestorTransform) {
    // Layers of the framework's tree: position and anchor at 0, the model's transform on the layer.
    auto root = layerWith(Transform3D::translation(1, 1, 0));
    auto group = layerWith(Transform3D::translation(100, 50, 0), root);
    auto leaf = layerWith(Transform3D::scale(2, 2, 1), group);
    auto sibling = layerWith({}, root);
    for (const auto& layer : {root, group, leaf, sibling}) layer->setAnchorPoint({0, 0});
    const auto as = [](const std::shared_ptr<Layer>& layer) { return LayerProtocol::forLayer(layer); };

    struct Case { const char* name; std::shared_ptr<Layer> ancestor; Vec3 out; };
    // The ancestor's own transform is left out. From (10, 10), the leaf's scale gives (20, 20),
    // the group's shift (120, 70) and the root's (121, 71), so stopping at the root means the
    // second step. A leaf that is its own ancestor still applies its scale of 1 and moves nothing
    // further.
    const Case cases[] = {
        {"up to the root", root, {120, 70, 0}},
        {"up to the parent", group, {20, 20, 0}},
        {"its own ancestor", leaf, {10, 10, 0}},
        {"no ancestor: to the top", nullptr, {121, 71, 0}},
        {"not an ancestor: to the top", sibling, {121, 71, 0}},
    };
    for (const Case& c : cases) {
        // The temporaries behind both get() calls live until the end of this statement, long
        // enough for the call.
        const Transform3D m = KNValueTransformer::transformOfLayerToParentLayer(as(leaf).get(), as(c.ancestor).get());
        expectPoint(map(m, {10, 10, 0}), c.out.x, c.out.y, c.out.z, c.name);
    }
    EXPECT_EQ(KNValueTransformer::transformOfLayerToParentLayer(nullptr, as(root).get()), Transform3D::identity());

    // Position and anchor enter as T(−position) · transform · T(anchor × bounds size); the origin is unused.
    auto placed = layerWith({});
    placed->setBounds({5, 5, 100, 50});
    placed->setPosition({10, 20});
    // The anchor was left at its middle, 0.5 each way: −10 + 0.5 × 100 = 40 and −20 + 0.5 × 50 =
    // 5. The bounds origin (5, 5) would show up in these numbers if it were used.
    EXPECT_EQ(KNValueTransformer::transformToParent(*as(placed)), Transform3D::translation(40, 5, 0));
}

TEST(KNValueTransformer, DuplicateGroupCopiesTimingOnly) {
    auto group = platform::AnimationGroup::create();
    group->setDuration(2);
    group->setFillMode(platform::FillMode::Both);
    group->setBeginTime(0.5);
    group->setRemovedOnCompletion(false);
    group->setRepeatCount(3);
    // Gives the source something to leave behind: the copy must come out empty and the source must
    // keep its own.
    group->setAnimations({platform::BasicAnimation::create("opacity")});

    auto copy = KNValueTransformer::duplicateGroup(*group);
    EXPECT_NE(copy, group);
    EXPECT_EQ(copy->duration(), 2);
    EXPECT_EQ(copy->fillMode(), platform::FillMode::Both);
    EXPECT_EQ(copy->beginTime(), 0.5);
    EXPECT_FALSE(copy->isRemovedOnCompletion());
    EXPECT_EQ(copy->repeatCount(), 3);
    EXPECT_TRUE(copy->animations().empty());
    EXPECT_EQ(group->animations().size(), 1u);
}

TEST(KNValueTransformer, PrintsTheLayerHierarchy) {
    auto root = Layer::create();
    root->setBounds({0, 0, 10, 20});
    root->setPosition({5, 10});
    auto child = layerWith({}, root);
    // Kept alive by its parent; it provides the second level of indentation.
    layerWith({}, child);
    platform::LogCapture log;
    KNValueTransformer::printHierarchyOfLayer(*root, 0);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(layer <platform::Layer: 0x[0-9a-f]+>$)"))) << lines[0];
    EXPECT_NE(lines[1].find(" position 5.000000 10.000000"), std::string::npos) << lines[1];
    // The frame's origin is the position less half the size: 5 − 10 / 2 = 0 and 10 − 20 / 2 = 0.
    EXPECT_NE(lines[2].find(" frame 0.000000 0.000000 10.000000 20.000000"), std::string::npos) << lines[2];
    // Each level below the starting depth of 0 adds one tab.
    EXPECT_NE(lines[3].find("layer \t<platform::Layer"), std::string::npos) << lines[3];
    EXPECT_NE(lines[6].find("layer \t\t<platform::Layer"), std::string::npos) << lines[6];
    EXPECT_NE(lines[7].find("\t\t position"), std::string::npos) << lines[7];
}

}  // namespace
