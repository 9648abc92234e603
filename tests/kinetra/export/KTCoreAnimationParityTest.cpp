#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "PictureDifference.h"
#include "PlayerTestSupport.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/layers/Compositor.h"
#include "tests/kinetra/render/KTShapeTestSupport.h"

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

// Key times past the largest single-precision number: both players read the same times and so draw the same
// frames. The values hold near their nearer key all the while.
TEST_F(KTCoreAnimationParityTest, BothPlayersAgreeOnKeyTimesPastTheSinglePrecisionRange) {
    using namespace kstest;
    const struct Case {
        const char* name;
        std::string opacity;
    } cases[] = {
        {"last key past the range", animatedScalar("fO", 0, 100, 1e39, 0)},
        {"first key before the range", animatedScalar("fO", -1e39, 0, 1, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fill = R"({"n":"avgf","p":[)" + color("fC", 255, 0, 0) + "," + c.opacity + "]}";
        const std::string path = testing::TempDir() + "/KTCoreAnimationParityFarKeys.kna";
        std::ofstream(path) << document({rect("Box", 100, 100, 120, 120), fill});
        platform::Error error;
        auto frameDriven = KTKinetraAnimation::animationFromPath(path, &error);
        auto baked = KTCoreAnimation::animationFromPath(path, &error);
        ASSERT_TRUE(frameDriven && baked) << error.message;
        for (double t : {0.5, 1.0, 1.5}) {
            SCOPED_TRACE(t);
            frameDriven->setTime(t);
            baked->setTime(t);
            auto expected = platform::Compositor::renderImage(*frameDriven, platform::Size(200, 200));
            auto actual = platform::Compositor::renderImage(*baked, platform::Size(200, 200));
            ASSERT_TRUE(expected && actual);
            EXPECT_EQ(expected->pixelARGB(100, 100), 0xFFFF0000u);
            EXPECT_EQ(actual->pixelARGB(100, 100), 0xFFFF0000u);
        }
    }
}

}  // namespace
