#include <gtest/gtest.h>

#include <string>

#include "MaskedShapeDocument.h"
#include "PlayerTestSupport.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTMaskLayer.h"
#include "platform/layers/AnimationEngine.h"

namespace {

class KTCoreAnimationMaskTest : public kptest::ManualClockTest {};

// Each mask's box is the union of what the shape draws at the mask's key times; finding it may not move
// every other mask of the layer through those times too.
TEST_F(KTCoreAnimationMaskTest, AnimatedMasksExportInLinearTime) {
    const int masks = 2000, keys = 10;
    auto information = kptest::parse(kexport::maskedShape(masks, keys));
    ASSERT_TRUE(information);
    auto player = KTCoreAnimation::create();
    const std::uint64_t before = KNLayerInformation::propertyTimesSet();
    player->buildWithInformation(information);
    const std::uint64_t timesSet = KNLayerInformation::propertyTimesSet() - before;
    EXPECT_LE(timesSet, 4u * masks * keys);

    KNLayerInformation& layer = *information->layers().at(1);
    ASSERT_EQ(layer.getMasks().size(), static_cast<size_t>(masks));
    player->setTime(1);
    platform::AnimationEngine::main().update();
    for (const char* name : {"MaskAtom", "MaskAtom1999"}) {
        SCOPED_TRACE(name);
        const auto& mask = layer.getMasks().at(name);
        const auto& presented = static_cast<const platform::ShapeLayer&>(mask->renderLayer());
        const platform::Rect bounds = presented.path().controlPointBounds();
        // The shape's square from its first place to its last.
        EXPECT_NEAR(bounds.origin.x, 20, 1e-3);
        EXPECT_NEAR(bounds.origin.y, 80, 1e-3);
        EXPECT_NEAR(bounds.width(), 160, 1e-3);
        EXPECT_NEAR(bounds.height(), 40, 1e-3);
    }
}

}  // namespace
