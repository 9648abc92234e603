#include <gtest/gtest.h>

#include <cstdlib>

#include "PictureDifference.h"
#include "PlayerTestSupport.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/layers/Compositor.h"

namespace {

const std::string kFixture = std::string(PURRWICK_FIXTURES_DIR) + "/kna/export-parity.kna";

class KTCoreAnimationParityTest : public kptest::ManualClockTest {};

TEST_F(KTCoreAnimationParityTest, BothPlayersDrawTheSameFrames) {
    platform::Error error;
    auto frameDriven = KTKinetraAnimation::animationFromPath(kFixture, &error);
    auto baked = KTCoreAnimation::animationFromPath(kFixture, &error);
    ASSERT_TRUE(frameDriven && baked) << error.message;
    const platform::Size size(256, 256);
    for (double fraction : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        SCOPED_TRACE(fraction);
        frameDriven->setTime(fraction * frameDriven->maxTime());
        baked->setTime(fraction * baked->maxTime());
        auto expected = platform::Compositor::renderImage(*frameDriven, size);
        auto actual = platform::Compositor::renderImage(*baked, size);
        ASSERT_TRUE(expected && actual);
        const kexport::Difference d = kexport::compare(*expected, *actual, 24);
        EXPECT_LE(d.share, 0.01) << "worst channel difference " << d.worst;
        if (std::getenv("PARITY_PNG")) {
            const std::string stem = std::string(std::getenv("PARITY_PNG")) + "-" + std::to_string(int(fraction * 100));
            expected->writePNG(stem + "-frame.png");
            actual->writePNG(stem + "-baked.png");
        }
        RecordProperty("worst" + std::to_string(static_cast<int>(fraction * 100)), d.worst);
    }
}

}  // namespace
