// Documents whose masks nest thousands deep or hold a surface per mask, drawn by both players: every frame is
// drawn (never a crash), and a chain of masks holds a few surfaces of the frame at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "PlayerTestSupport.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/layers/Compositor.h"
#include "platform/layers/LayerDrawing.h"

namespace {

constexpr int kSide = 64;

std::string num(double v) { return std::to_string(v); }

// A closed rectangular outline, each side a straight cubic.
std::string outline(double x0, double y0, double x1, double y1) {
    const std::string corners[] = {num(x0) + "," + num(y0), num(x1) + "," + num(y0), num(x1) + "," + num(y1),
                                   num(x0) + "," + num(y1)};
    std::string path = corners[0];
    for (int i = 1; i <= 4; ++i) path += "," + corners[i - 1] + "," + corners[i % 4] + "," + corners[i % 4];
    return path;
}

// A red square shape layer over the whole composition under `count` masks: additive ones over the whole
// square, or subtractive ones each cutting a one-point square out of the top row.
std::string document(int count, bool subtractive) {
    std::string masks = R"({"n":"mp","p":[)";
    for (int i = 0; i < count; ++i) {
        const std::string shape = subtractive ? outline(i % kSide, 0, i % kSide + 1, 1) : outline(0, 0, kSide, kSide);
        masks += std::string(i ? "," : "") + R"({"n":"ma)" + (i ? "#" + std::to_string(i) : std::string()) +
                 R"(","p":[{"n":"maskMode","t":5,"v":)" + (subtractive ? "2" : "1") + R"(},{"n":"mS","t":11,"v":[)" +
                 shape + "]}]}";
    }
    masks += "]}";
    const std::string side = num(kSide), centre = num(kSide / 2.0);
    return R"({"v":1.005,"duration":1,"frameRate":30,"rootLayer":{"ID":0,"p":[{"n":"n","t":15,"v":"Comp"},{"n":"w","t":5,"v":)" +
           side + R"(},{"n":"h","t":5,"v":)" + side +
           R"(}],"sL":[{"ID":1,"p":[{"n":"n","t":15,"v":"Shape"},{"n":"lt","t":15,"v":"shape"},{"n":"w","t":5,"v":)" +
           side + R"(},{"n":"h","t":5,"v":)" + side + "}," + masks +
           R"(,{"n":"arvg","p":[{"n":"avsr","t":15,"v":"Box","p":[{"n":"rS","t":3,"v":[)" + side + "," + side +
           R"(]},{"n":"rP","t":3,"v":[)" + centre + "," + centre +
           R"(]},{"n":"rR","t":5,"v":0}]},{"n":"avgf","p":[{"n":"fC","t":6,"v":[255,0,0,255]},{"n":"fO","t":5,"v":100}]}]}]}]}})";
}

using Player = std::function<std::shared_ptr<platform::Layer>(const std::string& path, platform::Error*)>;

struct PlayerCase {
    const char* name;
    Player open;
};

const PlayerCase kPlayers[] = {
    {"frame-driven", [](const std::string& path, platform::Error* error) -> std::shared_ptr<platform::Layer> {
         auto animation = KTKinetraAnimation::animationFromPath(path, error);
         if (animation) animation->setTime(0);
         return animation;
     }},
    {"baked", [](const std::string& path, platform::Error* error) -> std::shared_ptr<platform::Layer> {
         auto animation = KTCoreAnimation::animationFromPath(path, error);
         if (animation) animation->setTime(0);
         return animation;
     }},
};

class KTMaskChainTest : public kptest::ManualClockTest {
protected:
    // The document opened by each player in turn, at its first frame.
    void inEachPlayer(const std::string& json, const std::function<void(platform::Layer&)>& check) {
        // A file of the test's own: the tests may run at once, each in a process of its own.
        const std::string path = ::testing::TempDir() + "mask-chain-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".kna";
        std::ofstream(path) << json;
        for (const PlayerCase& player : kPlayers) {
            SCOPED_TRACE(player.name);
            platform::Error error;
            auto animation = player.open(path, &error);
            ASSERT_TRUE(animation) << error.message;
            check(*animation);
        }
        std::remove(path.c_str());
    }
};

// A shape layer with 4,000 additive masks, about as deep as a document may nest: each mask holds the next.
// Deeper ones are refused when the player is built (KTRenderBudget's tests).
TEST_F(KTMaskChainTest, MasksThousandsDeepDrawInBothPlayers) {
    inEachPlayer(document(4000, false), [](platform::Layer& animation) {
        for (int bands : {1, 4}) {
            platform::Compositor compositor;
            compositor.setBandCount(bands);
            compositor.render(animation, {kSide, kSide});
            EXPECT_EQ(compositor.pixel(kSide / 2, kSide / 2), 0xFFFF0000u) << bands << " bands";
        }
    });
}

// 100 subtractive masks at scale 4: the masks' chain holds a few surfaces the size of the frame at once.
TEST_F(KTMaskChainTest, AHundredSubtractiveMasksHoldAFewFrameSurfaces) {
    inEachPlayer(document(100, true), [](platform::Layer& animation) {
        platform::Compositor compositor;
        compositor.setBandCount(1);
        platform::resetPicturePeakBytes();
        compositor.render(animation, {kSide, kSide}, 4);
        EXPECT_LE(platform::picturePeakBytes(), 4u * compositor.width() * compositor.height() * 4);
        EXPECT_EQ(compositor.pixel(kSide * 2, kSide * 2), 0xFFFF0000u);
        EXPECT_EQ(compositor.pixel(2, 2) >> 24, 0u) << "the first mask's hole";
    });
}

}  // namespace
