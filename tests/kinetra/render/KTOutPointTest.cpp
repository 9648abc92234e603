// Both players show a layer from its in point up to its out point: at the out point itself it is gone in each.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/layers/Compositor.h"
#include "tests/kinetra/player/PlayerTestSupport.h"
#include "tests/kinetra/render/KTMeterDocuments.h"

namespace {

class KTOutPoint : public kptest::ManualClockTest {};

TEST_F(KTOutPoint, BothPlayersHideALayerAtItsOutPoint) {
    // A red square over the whole composition, shown in [0.5 s, 1 s) of a 2 s document.
    const std::string document = ktmeter::composition(ktmeter::shapeLayer(
        1, ktmeter::rect(256, 256, 512) + "," + ktmeter::fill(),
        ktmeter::layerTransform(ktmeter::at(0, 0), 0, 100) + "," + ktmeter::scalar("iP", 0.5) + "," +
            ktmeter::scalar("oP", 1)));
    struct Case {
        double time;
        bool shown;
    };
    const Case cases[] = {{0.25, false}, {0.5, true}, {0.9, true}, {1.0, false}, {1.5, false}};
    for (bool coreAnimation : {false, true}) {
        SCOPED_TRACE(coreAnimation ? "baked player" : "frame-driven player");
        std::shared_ptr<KTAnimation> animation =
            coreAnimation ? std::shared_ptr<KTAnimation>(KTCoreAnimation::create()) : KTKinetraAnimation::create();
        animation->buildWithInformation(kptest::parse(document));
        ASSERT_EQ(animation->buildError(), "");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.time);
            animation->setTime(c.time);
            platform::Compositor compositor;
            compositor.render(*animation, {512, 512});
            EXPECT_EQ(compositor.pixel(256, 256), c.shown ? 0xFFFF0000u : 0u);
        }
    }
}

}  // namespace
