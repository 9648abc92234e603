#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "PlayerTestSupport.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/layers/Compositor.h"

namespace {

const std::string kFixture = std::string(PURRWICK_FIXTURES_DIR) + "/kna/export-parity.kna";

struct Difference {
    double share = 0;  // of the pixels, differing by more than the tolerance in some channel
    int worst = 0;     // largest difference of one channel
};

Difference compare(const platform::Image& a, const platform::Image& b, int tolerance) {
    Difference d;
    long differing = 0;
    const int w = a.width(), h = a.height();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = a.pixelARGB(x, y), q = b.pixelARGB(x, y);
            int most = 0;
            for (int shift = 0; shift < 32; shift += 8)
                most = std::max(most, std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)));
            d.worst = std::max(d.worst, most);
            if (most > tolerance) ++differing;
        }
    }
    d.share = static_cast<double>(differing) / (static_cast<double>(w) * h);
    return d;
}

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
        const Difference d = compare(*expected, *actual, 24);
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
