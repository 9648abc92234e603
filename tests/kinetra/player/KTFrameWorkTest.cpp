// What a frame costs in model work: layers that nothing shows or reads are not evaluated, and a frame that
// changes nothing changes no drawing layer.
#include <gtest/gtest.h>

#include <string>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/render/KTPlayerLoading.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/layers/DamageTracker.h"
#include "tests/kinetra/player/PlayerTestSupport.h"

namespace {

using kptest::document;
using kptest::layer;
using kptest::number;

using KTFrameWorkTest = kptest::ManualClockTest;

std::shared_ptr<KTKinetraAnimation> play(const std::string& json) {
    platform::Error error;
    auto animation = KTPlayerLoading::playerFor<KTKinetraAnimation>(kptest::parse(json), &error);
    EXPECT_TRUE(animation) << error.message;
    return animation;
}

KNLayerInformation* modelNamed(KTKinetraAnimation& animation, const std::string& name) {
    for (const auto& model : animation.animationInformation()->layers())
        if (model->getName() == name) return model.get();
    return nullptr;
}

// Opacity 100 → 0 over two seconds.
const std::string kFading = R"({"n":"o","t":5,"k":[{"t":0,"v":100},{"t":2,"v":0}]})";

TEST_F(KTFrameWorkTest, LayerOutsideItsInAndOutPointsIsNotEvaluated) {
    struct Case {
        const char* name;
        std::string more;     // further layers or properties of the fading layer
        bool restsWhileHidden;
    };
    const std::string shown = number("iP", 0.5) + "," + number("oP", 1.0);
    const Case cases[] = {
        {"nothing reads it", "", true},
        {"a layer is parented to it", "", false},
        {"the animation runs an expression", "", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string fading = shown + "," + kFading;
        std::string others = layer(2, "Other", kptest::transform(10, 10));
        if (i == 1) others = layer(2, "Other", kptest::transform(10, 10) + "," + kptest::parent(1));
        if (i == 2) others = layer(2, "Other", R"({"n":"o","t":5,"v":100,"pEx":"value","cEx":"value"})");
        auto animation = play(document(2, 100, 100, layer(1, "Fading", fading) + "," + others));
        ASSERT_TRUE(animation);
        KNLayerInformation* model = modelNamed(*animation, "Fading");
        ASSERT_TRUE(model);
        animation->setTime(0.75);
        EXPECT_DOUBLE_EQ(model->getTime(), 0.75);
        const double opacityShown = model->getLayer()->opacity();
        for (double t : {0.25, 1.5, 1.75}) {
            animation->setTime(t);
            EXPECT_TRUE(model->getLayer()->isHidden()) << t;
            EXPECT_DOUBLE_EQ(model->getTime(), c.restsWhileHidden ? 0.75 : t) << t;
        }
        if (c.restsWhileHidden) {
            EXPECT_DOUBLE_EQ(model->getLayer()->opacity(), opacityShown);
        }
        // Shown again, it catches up at once.
        animation->setTime(0.9);
        EXPECT_FALSE(model->getLayer()->isHidden());
        EXPECT_DOUBLE_EQ(model->getTime(), 0.9);
        EXPECT_NEAR(model->getLayer()->opacity(), 1.0 - 0.9 / 2, 1e-5);
    }
}

// Frames that change no value: the same frame again, a frame inside keys that hold one value, and frames
// after the last key. No drawing layer changes, so the compositor's walk finds nothing to redraw.
TEST_F(KTFrameWorkTest, FrameThatChangesNothingDamagesNothing) {
    struct Case {
        const char* name;
        double first, second;
    };
    const Case cases[] = {{"the same frame", 0.5, 0.5}, {"inside a hold", 0.1, 0.4}, {"after the last key", 1.6, 1.9}};
    // A shape layer whose rotation holds 0 to 0.5 s and turns to 1.5 s, and whose rectangle grows over the
    // same second.
    const std::string shape =
        kptest::type("shape") + "," + kptest::size(100, 100) +
        R"(,{"n":"atg","p":[{"n":"a","t":1,"v":[0,0,0]},{"n":"p","t":1,"v":[50,50,0]},)"
        R"({"n":"rZ","t":5,"k":[{"t":0,"v":0},{"t":0.5,"v":0},{"t":1.5,"v":90}]}]},)"
        R"({"n":"arvg","p":[{"n":"avg","t":15,"v":"G","p":[{"n":"avsg","p":[{"n":"avsr","t":15,"v":"R","p":[)"
        R"({"n":"rS","t":3,"k":[{"t":0,"v":[20,20]},{"t":0.5,"v":[20,20]},{"t":1.5,"v":[40,30]}]},)"
        R"({"n":"rP","t":3,"v":[0,0]},{"n":"rR","t":5,"v":4}]}]},)"
        R"({"n":"avgf","p":[{"n":"fC","t":6,"v":[255,0,0,255]},{"n":"fO","t":5,"v":100}]}]}]})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto animation = play(document(2, 100, 100, layer(1, "Shape", shape)));
        ASSERT_TRUE(animation);
        animation->setFrame(platform::Rect(0, 0, 100, 100));
        platform::DamageTracker damage;
        const platform::Rect frame(0, 0, 100, 100);
        animation->setTime(c.first);
        damage.collect(*animation, platform::Transform3D::identity(), frame);
        const uint64_t revision = animation->treeRevision();
        animation->setTime(c.second);
        EXPECT_EQ(animation->treeRevision(), revision) << "a layer was marked changed";
        EXPECT_TRUE(damage.collect(*animation, platform::Transform3D::identity(), frame).empty());
    }
}

}  // namespace
