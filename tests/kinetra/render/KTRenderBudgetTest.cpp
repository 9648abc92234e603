// Both players refuse at build a document whose frames would cost the compositor too much (copies of nested
// repeaters, masks and track mattes nested thousands deep, surfaces held at once), and build the rest.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kinetra/model/KTTools.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/Log.h"
#include "platform/layers/Compositor.h"
#include "tests/kinetra/player/PlayerTestSupport.h"
#include "tests/kinetra/render/KTShapeTestSupport.h"

namespace {

using namespace kstest;

// A repeater (`suffix` as repeater() takes it) whose copies are keyed from `from` at 0 s to `to` at 1 s, eased out
// of the first key at `speed` copies a second over a third of the time.
std::string keyedRepeater(double from, double to, const std::string& suffix = "", double speed = 0) {
    std::string items = repeater(suffix, 1, 1);
    const std::string copies = scalar("avrc", 1);
    std::string keyed = animatedScalar("avrc", 0, from, 1, to);
    const std::string easing = "[[0,0,0,0]]";
    keyed.replace(keyed.find(easing), easing.size(), "[[0,0,33," + number(speed) + "]]");
    return items.replace(items.find(copies), copies.size(), keyed);
}

// `count` masks of the whole layer, all of the mode (1 additive, 2 subtractive; 0 alternating, additive first).
std::string masks(int count, int mode) {
    const std::string square = "0,0,0,0,0,0,200,0,200,0,200,0,200,200,200,200,200,200,0,200,0,200,0,200,0,0,0,0";
    std::string atoms;
    for (int i = 0; i < count; ++i)
        atoms += std::string(i ? "," : "") + R"({"n":"ma)" + (i ? "#" + std::to_string(i) : std::string()) +
                 R"(","p":[)" + scalar("maskMode", mode ? mode : 1 + i % 2) + R"(,{"n":"mS","t":11,"v":[)" + square + "]}]}";
    return R"({"n":"mp","p":[)" + atoms + "]}";
}

// Shape groups nested `depth` deep, each at 99 % opacity, around a filled square of `side`.
std::string translucentGroups(int depth, double side = 100) {
    std::string inner = rect("Box", 100, 100, side, side) + "," + fill(255, 0, 0);
    const std::string opaque = scalar("vo", 100);
    for (int i = 0; i < depth; ++i) {
        std::string outer = group("G" + std::to_string(i), {inner});
        inner = outer.replace(outer.find(opaque), opaque.size(), scalar("vo", 99));
    }
    return inner;
}

// Layers 1..n of 10 × 10, each but the last matted by the next.
std::string matteChain(int n) {
    std::string layers;
    for (int id = 1; id <= n; ++id)
        layers += (id > 1 ? "," : "") +
                  kptest::layer(id, "L" + std::to_string(id),
                                kptest::size(10, 10) + (id < n ? "," + kptest::matte(id + 1) : std::string()));
    return kptest::document(2, 200, 200, layers);
}

std::shared_ptr<KTAnimation> player(bool coreAnimation) {
    if (coreAnimation) return KTCoreAnimation::create();
    return KTKinetraAnimation::create();
}

class KTRenderBudget : public kptest::ManualClockTest {};

TEST_F(KTRenderBudget, BothPlayersRefuseCostlyFramesAndBuildTheRest) {
    struct Case {
        const char* what;
        std::string document;
        const char* refusal;  // a part of the reason, or null when it builds
    };
    const Case cases[] = {
        {"a repeater of 1,000", document({rect("Box", 10, 10, 4, 4), fill(255, 0, 0), repeater("", 1000, 1)}), nullptr},
        {"two nested repeaters of 1,024",
         document({rect("Box", 10, 10, 4, 4), fill(255, 0, 0), repeater("", 1024, 1), repeater("1", 1024, 1)}),
         "too many layers a frame"},
        {"two nested repeaters of 10^15",
         document({rect("Box", 10, 10, 4, 4), fill(255, 0, 0), repeater("", 1e15, 0), repeater("1", 1e15, 0)}),
         "too many layers a frame"},
        {"two nested repeaters keyed up to 10^15",
         document({rect("Box", 10, 10, 4, 4), fill(255, 0, 0), keyedRepeater(2, 1e15), keyedRepeater(2, 1e15, "1")}),
         "too many layers a frame"},
        // The renderer draws at most 4,096 copies of a repeater, whatever its count.
        {"a repeater of 10^15", document({rect("Box", 10, 10, 4, 4), fill(255, 0, 0), repeater("", 1e15, 0)}), nullptr},
        {"a repeater keyed up to 5e9", document({rect("Box", 10, 10, 4, 4), fill(255, 0, 0), keyedRepeater(2, 5e9)}),
         nullptr},
        // The timing curve takes the copies past the keys: the greatest count it reaches is counted.
        {"two nested repeaters keyed 1 -> 2 eased at 10^6 copies a second",
         document({rect("Box", 10, 10, 4, 4), fill(255, 0, 0), keyedRepeater(1, 2, "", 1e6),
                   keyedRepeater(1, 2, "1", 1e6)}),
         "too many layers a frame"},
        {"copies keyed 2 -> 40 eased at 3,800 a second under a repeater of 1,000",
         document({rect("Box", 10, 10, 4, 4), fill(255, 0, 0), keyedRepeater(2, 40, "", 3800), repeater("1", 1000, 0)}),
         "too many layers a frame"},
        {"copies keyed 2 -> 40 under a repeater of 1,000",
         document({rect("Box", 10, 10, 4, 4), fill(255, 0, 0), keyedRepeater(2, 40), repeater("1", 1000, 0)}), nullptr},
        {"6,000 additive masks", document({rect("Box", 100, 100, 200, 200), fill(255, 0, 0)}, 2, masks(6000, 1)),
         "nest too deep"},
        // A chain of masks is folded into one picture of alpha, however long.
        {"100 subtractive masks", document({rect("Box", 100, 100, 200, 200), fill(255, 0, 0)}, 2, masks(100, 2)),
         nullptr},
        // An add after a subtract holds all the masks before it: the renderer folds that too.
        {"41 masks alternating add and subtract",
         document({rect("Box", 100, 100, 200, 200), fill(255, 0, 0)}, 2, masks(41, 0)), nullptr},
        {"40 nested translucent groups over the whole composition", document({translucentGroups(40, 200)}),
         "offscreen surfaces"},
        {"8,000 track mattes in a chain", matteChain(8000), "nest too deep"},
        {"17 nested translucent groups", document({translucentGroups(17)}), nullptr},
        {"20 track mattes in a chain", matteChain(20), nullptr},
    };
    for (const Case& c : cases)
        for (bool coreAnimation : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (coreAnimation ? ", baked player" : ", frame-driven player"));
            platform::LogCapture log;
            std::shared_ptr<KTAnimation> animation = player(coreAnimation);
            animation->buildWithInformation(kptest::parse(c.document));
            if (c.refusal) {
                EXPECT_NE(animation->buildError().find(c.refusal), std::string::npos) << animation->buildError();
                EXPECT_FALSE(animation->rootLayer());
                EXPECT_FALSE(animation->animationInformation());
                EXPECT_TRUE(log.contains(animation->buildError()));
            } else {
                EXPECT_EQ(animation->buildError(), "");
                EXPECT_TRUE(animation->rootLayer());
            }
            // A refused animation draws nothing, and never takes the compositor down.
            animation->setTime(0.5);
            platform::Compositor compositor;
            compositor.render(*animation, {200, 200}, 1);
        }
}

TEST_F(KTRenderBudget, FactoriesOfBothPlayersReportTheRefusal) {
    const std::string path = ::testing::TempDir() + "render-budget-refused.kna";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        const std::string json =
            document({rect("Box", 10, 10, 4, 4), fill(255, 0, 0), repeater("", 1024, 1), repeater("1", 1024, 1)});
        std::fwrite(json.data(), 1, json.size(), file);
        std::fclose(file);
    }
    platform::LogCapture log;
    platform::Error frameDriven, baked;
    EXPECT_FALSE(KTKinetraAnimation::animationFromPath(path, &frameDriven));
    EXPECT_FALSE(KTCoreAnimation::animationFromPath(path, &baked));
    for (const platform::Error* error : {&frameDriven, &baked}) {
        EXPECT_EQ(error->code, KTErrorUnsupportedFormat);
        EXPECT_NE(error->message.find("too many layers a frame"), std::string::npos) << error->message;
    }
    std::remove(path.c_str());
}

}  // namespace
