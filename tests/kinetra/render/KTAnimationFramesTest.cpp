// Frames of both players drawn one after another by one compositor at the scales hosts draw at: what a frame
// no longer paints is gone from it, whatever bands the frame before was drawn in.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/layers/Compositor.h"
#include "tests/kinetra/player/PlayerTestSupport.h"
#include "tests/kinetra/render/KTMeterDocuments.h"
#include "tests/kinetra/render/KTShapeTestSupport.h"

namespace {

using namespace kstest;

// A layer transform whose property `key` (scalar or point) runs from `from` at 0 s to `to` at 1 s.
std::string keyedTransform(const std::string& key, const std::string& from, const std::string& to) {
    std::string keyed = R"({"n":")" + key + R"(","t":)" + (from.find(',') == std::string::npos ? "5" : "1") +
                        R"(,"k":[{"t":0,"v":)" + from + R"(},{"t":1,"v":)" + to + "}]}";
    std::string props[] = {R"({"n":"a","t":1,"v":[0,0,0]})", R"({"n":"p","t":1,"v":[0,0,0]})",
                           R"({"n":"s","t":1,"v":[100,100,100]})", R"({"n":"o","t":5,"v":100})"};
    std::string out;
    for (std::string& p : props) {
        if (p.find("\"n\":\"" + key + "\"") != std::string::npos) p = keyed;
        out += (out.empty() ? "" : ",") + p;
    }
    return R"({"n":"atg","p":[)" + out + "]}";
}

// The document of one shape layer on a composition of 500 × 500: large enough that a frame of it is drawn in
// several bands where the band count is left to the compositor.
std::string large(std::string json) {
    const std::string side = R"("v":200})";
    for (size_t at = json.find(side); at != std::string::npos && at < json.find("\"sL\""); at = json.find(side, at))
        json.replace(at, side.size(), R"("v":500})");
    return json;
}

std::shared_ptr<KTAnimation> built(const std::string& json, bool coreAnimation) {
    std::shared_ptr<KTAnimation> animation =
        coreAnimation ? std::shared_ptr<KTAnimation>(KTCoreAnimation::create()) : KTKinetraAnimation::create();
    animation->buildWithInformation(kptest::parse(json));
    return animation;
}

long paintedPixels(const platform::Compositor& compositor) {
    long painted = 0;
    for (int y = 0; y < compositor.height(); ++y) {
        const uint32_t* row = compositor.pixels() + y * (compositor.bytesPerRow() / 4);
        for (int x = 0; x < compositor.width(); ++x) painted += row[x] != 0;
    }
    return painted;
}

class KTAnimationFrames : public kptest::ManualClockTest {};

TEST_F(KTAnimationFrames, WhatAFrameNoLongerPaintsIsGoneAtEveryScale) {
    struct Case {
        const char* what;
        std::string document;
        long paintedAtOne;  // composition pixels painted at 1 s and later (scale 1)
    };
    // A square over the whole composition, at its corner (0, 0) so that scale keys shrink it toward the corner.
    const std::string square = rect("Box", 250, 250, 500, 500);
    const Case cases[] = {
        {"a square fading out", large(document({square, fill(255, 0, 0)}, 2, keyedTransform("o", "100", "0"))), 0},
        {"a square moving off the composition",
         large(document({square, fill(255, 0, 0)}, 2, keyedTransform("p", "[0,0,0]", "[1000,0,0]"))), 0},
        {"a square shrinking from 500 to 20",
         large(document({square, fill(255, 0, 0)}, 2, keyedTransform("s", "[100,100,100]", "[4,4,100]"))), 20 * 20},
    };
    for (const Case& c : cases)
        for (bool coreAnimation : {false, true})
            for (double scale : {1.0, 2.0, 4.0})
                for (int bands : {0, 2})
                    for (bool damage : {true, false}) {
                        SCOPED_TRACE(std::string(c.what) + (coreAnimation ? ", baked player" : ", frame-driven player") +
                                     ", scale " + std::to_string(scale) + ", bands " + std::to_string(bands) +
                                     (damage ? ", damage tracked" : ", whole frames"));
                        std::shared_ptr<KTAnimation> animation = built(c.document, coreAnimation);
                        ASSERT_TRUE(animation->rootLayer());
                        platform::Compositor compositor;
                        compositor.setBandCount(bands);
                        animation->setTime(0);
                        compositor.render(*animation, {500, 500}, scale);
                        EXPECT_EQ(paintedPixels(compositor), static_cast<long>(500 * scale * 500 * scale));
                        for (double t : {1.0, 1.5, 2.0}) {
                            animation->setTime(t);
                            if (!damage) compositor.invalidate();
                            compositor.render(*animation, {500, 500}, scale);
                            EXPECT_EQ(paintedPixels(compositor), static_cast<long>(c.paintedAtOne * scale * scale))
                                << "at " << t << " s";
                        }
                    }
}

// Players share a layer model's layers, so a second player built from the information another player holds is
// refused with a reason, and the first draws on; once the first has gone, another may build from it.
TEST_F(KTAnimationFrames, OneInformationServesOnePlayerAtATime) {
    const std::string json =
        document({rect("Box", 50, 50, 60, 60), fill(255, 0, 0)}, 2, keyedTransform("p", "[0,0,0]", "[100,0,0]"));
    auto makePlayer = [](bool coreAnimation) {
        return coreAnimation ? std::shared_ptr<KTAnimation>(KTCoreAnimation::create()) : KTKinetraAnimation::create();
    };
    for (bool firstCore : {false, true})
        for (bool secondCore : {false, true}) {
            SCOPED_TRACE(std::string(firstCore ? "baked" : "frame-driven") + " player, then a " +
                         (secondCore ? "baked" : "frame-driven") + " one");
            const std::shared_ptr<KTAnimationInformation> information = kptest::parse(json);
            std::shared_ptr<KTAnimation> first = makePlayer(firstCore);
            first->buildWithInformation(information);
            ASSERT_TRUE(first->rootLayer());
            platform::Compositor compositor;
            first->setTime(0);
            compositor.render(*first, {200, 200});
            EXPECT_EQ(paintedPixels(compositor), 60 * 60);

            std::shared_ptr<KTAnimation> second = makePlayer(secondCore);
            second->buildWithInformation(information);
            EXPECT_FALSE(second->rootLayer());
            EXPECT_FALSE(second->animationInformation());
            EXPECT_NE(second->buildError().find("another player"), std::string::npos) << second->buildError();
            for (double t : {0.5, 1.0}) {
                first->setTime(t);
                EXPECT_TRUE(compositor.render(*first, {200, 200})) << "at " << t << " s";
                EXPECT_EQ(paintedPixels(compositor), 60 * 60) << "at " << t << " s";
            }

            first.reset();
            std::shared_ptr<KTAnimation> third = makePlayer(secondCore);
            third->buildWithInformation(information);
            EXPECT_TRUE(third->rootLayer()) << third->buildError();
        }
}

// A 1,500-point gradient square turned 15 degrees about z while its turn about y runs 10 to 70 degrees over the
// 2 s, drawn frame after frame as a host draws it: each player draws the last frame the same in any number of
// bands (within a level), and the two players cover about as many pixels.
TEST_F(KTAnimationFrames, ATurningTiltIsDrawnTheSameInAnyBands) {
    const std::string transform =
        R"({"n":"atg","p":[{"n":"a","t":1,"v":[0,0,0]},{"n":"p","t":1,"v":[256,256,0]},)"
        R"({"n":"s","t":1,"v":[100,100,100]},)" +
        kstest::scalar("rZ", 15) + R"(,{"n":"rY","t":5,"k":[{"t":0,"v":10},{"t":2,"v":70}]},)" +
        kstest::scalar("o", 100) + "]}";
    const std::string json = ktmeter::composition(ktmeter::shapeLayer(
        1, ktmeter::rect(0, 0, 1500) + "," + ktmeter::gradientFill(1, -750, 0, 750, 0, 8), transform));
    std::vector<uint32_t> oneBand[2];
    for (bool coreAnimation : {false, true})
        for (int bands : {1, 2, 8}) {
            SCOPED_TRACE(testing::Message() << (coreAnimation ? "baked player" : "frame-driven player") << ", "
                                            << bands << " bands");
            std::shared_ptr<KTAnimation> animation = built(json, coreAnimation);
            ASSERT_TRUE(animation->rootLayer());
            platform::Compositor compositor;
            compositor.setBandCount(bands);
            for (double t : {0.0, 0.5, 1.0, 1.5, 2.0}) {
                animation->setTime(t);
                compositor.render(*animation, {512, 512}, 1);
            }
            std::vector<uint32_t> pixels;
            for (int y = 0; y < compositor.height(); ++y)
                for (int x = 0; x < compositor.width(); ++x) pixels.push_back(compositor.pixel(x, y));
            if (bands == 1) oneBand[coreAnimation] = pixels;
            long differing = 0;
            // A gradient drawn in part may round a channel the other way.
            for (size_t i = 0; i < pixels.size(); ++i)
                for (int shift = 0; shift < 32; shift += 8) {
                    const int a = (pixels[i] >> shift) & 0xFF, b = (oneBand[coreAnimation][i] >> shift) & 0xFF;
                    if (std::abs(a - b) > 1) {
                        ++differing;
                        break;
                    }
                }
            EXPECT_EQ(differing, 0) << "pixels more than a level from one band's";
            EXPECT_GT(paintedPixels(compositor), 190'000);
        }
    long painted[2] = {0, 0};
    for (int k = 0; k < 2; ++k)
        for (uint32_t p : oneBand[k]) painted[k] += p != 0;
    EXPECT_NEAR(painted[1], painted[0], painted[0] / 100) << "painted by the baked player and the frame-driven one";
}

}  // namespace
