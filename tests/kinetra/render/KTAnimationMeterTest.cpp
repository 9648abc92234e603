// Both players' frames stop at the compositor's drawing budget where a document's values make them cost too
// much (copies set by expressions or eased past their keys, nested pictures, tilted layers, dashes, stars),
// and say so once a frame through their callback and the log, with error code 6 naming what ran out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <ctime>
#include <vector>

#include "kinetra/model/KTTools.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Image.h"
#include "platform/layers/Compositor.h"
#include "tests/kinetra/player/PlayerTestSupport.h"
#include "tests/kinetra/render/KTFrameCostDocuments.h"
#include "tests/kinetra/render/KTMeterDocuments.h"

namespace {

// A sixteenth of a frame's budget keeps the tests short; every document here needs many times the whole.
constexpr int64_t kTestBudget = platform::FrameMeter::kFrameBudget / 16;

class KTAnimationMeter : public kptest::ManualClockTest {};

// A player of either kind built from the document, keeping the errors its frames report.
std::shared_ptr<KTAnimation> playerOf(bool coreAnimation, const std::string& json, std::vector<platform::Error>* errors) {
    std::shared_ptr<KTAnimation> animation =
        coreAnimation ? std::shared_ptr<KTAnimation>(KTCoreAnimation::create()) : KTKinetraAnimation::create();
    animation->setOnFrameError([errors](const platform::Error& error) { errors->push_back(error); });
    animation->buildWithInformation(kptest::parse(json));
    return animation;
}

// Every weight a millionth of what it is while it lives: only the measured bound stops a frame.
struct Undercharged {
    Undercharged() { platform::FrameMeter::scaleWeightsForTesting(1e-6); }
    ~Undercharged() { platform::FrameMeter::scaleWeightsForTesting(1); }
};

// Draws the animation's frame at `scale`, which its measured bound must stop and the player report once with
// the processor time; the process's processor time the frame took, in seconds.
double frameStoppedByTheBound(KTAnimation& animation, platform::Compositor& compositor, platform::Size size,
                              double scale, const std::vector<platform::Error>& errors) {
    timespec before{}, after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    compositor.render(animation, size, scale);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const platform::FrameMeter& meter = compositor.meter();
    EXPECT_TRUE(meter.spent());
    EXPECT_TRUE(meter.stoppedByBackstop());
    EXPECT_EQ(errors.size(), 1u);
    for (const platform::Error& error : errors)
        EXPECT_NE(error.message.find("processor time"), std::string::npos) << error.message;
    return static_cast<double>(after.tv_sec - before.tv_sec) + 1e-9 * (after.tv_nsec - before.tv_nsec);
}

TEST_F(KTAnimationMeter, CostlyFramesOfBothPlayersStopAtTheBudgetAndSaySoOnce) {
    for (const ktmeter::Document& document : ktmeter::documents())
        for (bool coreAnimation : {false, true}) {
            SCOPED_TRACE(std::string(document.what) + (coreAnimation ? ", baked player" : ", frame-driven player"));
            std::vector<platform::Error> errors;
            std::shared_ptr<KTAnimation> animation = playerOf(coreAnimation, document.json, &errors);
            if (!animation->buildError().empty()) continue;  // refused early: as good as stopped
            platform::LogCapture log;
            platform::Compositor compositor;
            compositor.setFrameBudget(kTestBudget);
            animation->setTime(document.time);
            compositor.render(*animation, {512, 512}, 4);
            const platform::FrameMeter& meter = compositor.meter();
            if (coreAnimation && !document.bakedPlayerMoves) {
                EXPECT_FALSE(meter.spent());
                EXPECT_TRUE(errors.empty());
                continue;
            }
            ASSERT_TRUE(meter.spent());
            // Charged close to what it costs, a frame may reach its measured time bound before its charges: then
            // the report names the processor time instead.
            const std::string spentOn = meter.stoppedByBackstop() ? "processor time" : document.mostSpentOn;
            if (!meter.stoppedByBackstop())
                EXPECT_STREQ(platform::FrameMeter::name(meter.mostSpentOn()), document.mostSpentOn);
            // Nothing more was drawn: each band stops within a slice of the budget, past the charge refused (a
            // picture of the whole frame is a third of this budget).
            EXPECT_LT(meter.used(), kTestBudget + kTestBudget / 2);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].code, KTErrorUnsupportedFormat);
            EXPECT_NE(errors[0].message.find(spentOn), std::string::npos) << errors[0].message;
            EXPECT_TRUE(log.contains(errors[0].message));
            // The next frame is metered afresh, and told of once more.
            compositor.invalidate();
            compositor.render(*animation, {512, 512}, 4);
            EXPECT_TRUE(compositor.meter().spent());
            EXPECT_EQ(errors.size(), 2u);
        }
}

// The pixels of the pictures the layers of a tree hold.
size_t picturePixels(const platform::Layer& layer) {
    auto image = layer.renderLayer().contents();
    size_t pixels = image ? static_cast<size_t>(image->width()) * image->height() : 0;
    for (const auto& sub : layer.sublayers()) pixels += picturePixels(*sub);
    if (layer.mask()) pixels += picturePixels(*layer.mask());
    return pixels;
}

TEST_F(KTAnimationMeter, AHugeGradientLayerIsDrawnOnlyWhereTheFrameShowsIt) {
    // A square of 4,000 points filled with a gradient, of which the composition shows a corner: its picture
    // holds about the composition's pixels, not the square's 16 million.
    const std::string json = ktmeter::oneLayer(ktmeter::rect(2000, 2000, 4000) + "," +
                                               ktmeter::gradientFill(1, 0, 0, 4000, 4000, 2));
    for (bool coreAnimation : {false, true}) {
        SCOPED_TRACE(coreAnimation ? "baked player" : "frame-driven player");
        std::vector<platform::Error> errors;
        std::shared_ptr<KTAnimation> animation = playerOf(coreAnimation, json, &errors);
        ASSERT_EQ(animation->buildError(), "");
        platform::Compositor compositor;
        animation->setTime(0);
        compositor.render(*animation, {512, 512}, 4);
        EXPECT_FALSE(compositor.meter().spent());
        EXPECT_GT(picturePixels(*animation), 512u * 512u);
        EXPECT_LT(picturePixels(*animation), 540u * 540u);
        // The gradient's first stop: blue at half opacity.
        EXPECT_NEAR(compositor.pixel(0, 0) & 0xFFu, 128, 2);
        EXPECT_EQ(compositor.pixel(0, 0) & 0xFFFF00u, 0u);
    }
}

TEST_F(KTAnimationMeter, OrdinaryFramesOfBothPlayersStayWellUnderTheBudget) {
    // The same documents at their first figures, where they are small.
    const std::string expression = R"(,"pEx":"time < 0.1 ? 2 : 4000","cEx":"time < 0.1 ? 2 : 4000")";
    const std::string small = ktmeter::oneLayer(ktmeter::rect(10, 10, 4) + "," + ktmeter::fill() + "," +
                                                ktmeter::repeater("", ktmeter::scalar("avrc", 2, expression), 1) +
                                                "," + ktmeter::repeater("1", ktmeter::copies(40), 1));
    for (bool coreAnimation : {false, true}) {
        SCOPED_TRACE(coreAnimation ? "baked player" : "frame-driven player");
        std::vector<platform::Error> errors;
        std::shared_ptr<KTAnimation> animation = playerOf(coreAnimation, small, &errors);
        ASSERT_EQ(animation->buildError(), "");
        platform::Compositor compositor;
        animation->setTime(0);
        compositor.render(*animation, {512, 512}, 4);
        EXPECT_FALSE(compositor.meter().spent());
        EXPECT_GT(compositor.meter().used(), 0);
        EXPECT_LT(compositor.meter().used(), platform::FrameMeter::kFrameBudget / 100);
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(KTAnimationMeter, TranslucentTiltedSquaresAreDrawnAsWithoutTheMeter) {
    // Ordinary-looking: 20 translucent squares of 4,000 points turned 5 degrees, each an offscreen picture of the
    // whole frame at scale 4. Charged far more than they cost, they were cut in both players.
    std::string squares;
    for (int id = 1; id <= 20; ++id)
        squares += (id > 1 ? "," : "") + ktmeter::shapeLayer(id, ktmeter::rect(256, 256, 4000) + "," + ktmeter::fill(),
                                                             ktmeter::layerTransform(ktmeter::at(0, 0), 5, 50));
    const std::string document = ktmeter::composition(squares);
    for (bool coreAnimation : {false, true}) {
        SCOPED_TRACE(coreAnimation ? "baked player" : "frame-driven player");
        std::vector<platform::Error> errors;
        std::shared_ptr<KTAnimation> animation = playerOf(coreAnimation, document, &errors);
        ASSERT_EQ(animation->buildError(), "");
        animation->setTime(0.5);
        platform::Compositor metered, unmetered;
        unmetered.setFrameBudget(INT64_MAX / 16);
        metered.render(*animation, {512, 512}, 4);
        unmetered.render(*animation, {512, 512}, 4);
        EXPECT_FALSE(metered.meter().spent()) << metered.meter().reason();
        EXPECT_LT(metered.meter().used(), platform::FrameMeter::kFrameBudget / 2);
        EXPECT_TRUE(errors.empty());
        ASSERT_EQ(metered.width(), unmetered.width());
        int differing = 0;
        for (int y = 0; y < metered.height(); y += 7)
            for (int x = 0; x < metered.width(); x += 7) differing += metered.pixel(x, y) != unmetered.pixel(x, y);
        EXPECT_EQ(differing, 0);
        EXPECT_NE(metered.pixel(1024, 1024), 0u);
    }
}

TEST_F(KTAnimationMeter, NestedTranslucentMaskedGroupsAreDrawnWhole) {
    // Each group and its mask is a picture of a large part of the frame, nested in another, of which the group
    // paints little: well under a second of processor time in all, once charged more than the whole budget.
    // A quarter of the budget keeps the frames short: on a quiet machine they cost a fifth to a third of a second
    // of processor time, a third of the time bound a quarter budget leaves, and were charged 1.4 to 2.2 times
    // that quarter.
    struct Case {
        double width, height;
        int groups, depth;
        double spread, scale;
    };
    for (const Case& c : {Case{1920, 1080, 4, 2, 0.6, 2}, Case{2048, 2048, 4, 2, 0.5, 2}})
        for (bool coreAnimation : {false, true}) {
            SCOPED_TRACE(std::to_string(c.groups) + " groups " + std::to_string(c.depth) + " deep at scale " +
                         std::to_string(c.scale) + (coreAnimation ? ", baked player" : ", frame-driven player"));
            std::vector<platform::Error> errors;
            std::shared_ptr<KTAnimation> animation =
                playerOf(coreAnimation, ktcost::nestedGroups(c.width, c.height, c.groups, c.depth, c.spread), &errors);
            ASSERT_EQ(animation->buildError(), "");
            animation->setTime(0.5);
            platform::Compositor compositor;
            compositor.setFrameBudget(platform::FrameMeter::kFrameBudget / 4);
            compositor.render(*animation, {c.width, c.height}, c.scale);
            // Never cut by its charges. A machine busy enough to multiply what the frame's bands spend may still
            // see it reach its measured time bound, which is that bound's work.
            const platform::FrameMeter& meter = compositor.meter();
            EXPECT_FALSE(meter.spent() && !meter.stoppedByBackstop()) << meter.reason();
            if (meter.spent()) continue;
            EXPECT_TRUE(errors.empty());
            // The last group's lower square, drawn.
            const double side = c.height / 8, x = c.width * (1 + c.spread) / 2 - side * (0.5 + c.groups - 1),
                         y = c.height * (1 + c.spread) / 2 - side / 2;
            EXPECT_NE(compositor.pixel(static_cast<int>(x * c.scale), static_cast<int>(y * c.scale)), 0u);
        }
}

TEST_F(KTAnimationMeter, APictureCompositedTurnedIsChargedTheSamplesItsFilterReads) {
    // A gradient panel is a picture of its own composited under the layer's transform: turned, the filter reads
    // four picture pixels for each pixel it paints, many times a plain copy's cost; unturned it copies them.
    const double side = 700, scale = 2;
    for (bool coreAnimation : {false, true})
        for (double degrees : {0.0, 20.0}) {
            SCOPED_TRACE(std::to_string(degrees) + (coreAnimation ? " degrees, baked player" : " degrees, frame-driven player"));
            const std::string panel = ktmeter::shapeLayer(
                1, ktmeter::rect(960, 540, side) + "," + ktmeter::gradientFill(1, 510, 540, 1410, 540, 2),
                ktmeter::layerTransform(ktmeter::at(0, 0), degrees, 100));
            std::vector<platform::Error> errors;
            std::shared_ptr<KTAnimation> animation =
                playerOf(coreAnimation, ktmeter::compositionOf(1920, 1080, panel), &errors);
            ASSERT_EQ(animation->buildError(), "");
            animation->setTime(0);
            platform::Compositor compositor;
            compositor.render(*animation, {1920, 1080}, scale);
            const platform::FrameMeter& meter = compositor.meter();
            ASSERT_FALSE(meter.spent());
            const double samples = static_cast<double>(meter.usedOn(platform::FrameMeter::Cost::PixelsFiltered)) /
                                   platform::FrameMeter::weight(platform::FrameMeter::Cost::PixelsFiltered);
            const double painted = side * side * scale * scale;
            if (degrees == 0)
                EXPECT_EQ(samples, 0);
            else
                EXPECT_GE(samples, 4 * painted * 0.99);
        }
}

TEST_F(KTAnimationMeter, AFillItsChargesUndercountStopsBothPlayersAtTheMeasuredBound) {
    // A star of 2,000 points whose inner points lie across its centre: its 4,000 edges cross each other in every
    // row, more than half a second of processor time for a few charges, and the charges a millionth of what they
    // are.
    using namespace ktmeter;
    const std::string star = R"({"n":"vss","t":15,"v":"Star","p":[)" + scalar("vst", 1) + "," + scalar("vsp", 2000) +
                             "," + point("vspo", 256, 256) + "," + scalar("vsr", 0) + "," + scalar("vsir", -250) +
                             "," + scalar("vsor", 250) + "," + scalar("vsiro", 0) + "," + scalar("vsoro", 0) + "]}";
    Undercharged undercharged;
    for (bool coreAnimation : {false, true}) {
        SCOPED_TRACE(coreAnimation ? "baked player" : "frame-driven player");
        std::vector<platform::Error> errors;
        std::shared_ptr<KTAnimation> animation = playerOf(coreAnimation, oneLayer(star + "," + fill()), &errors);
        ASSERT_EQ(animation->buildError(), "");
        platform::Compositor compositor;
        compositor.setFrameBudget(kTestBudget);
        animation->setTime(0.5);
        const double spent = frameStoppedByTheBound(*animation, compositor, {512, 512}, 4, errors);
        // The bound is 25 ms of processor time; a busy machine may add to what the process spent, not this much.
        EXPECT_LT(spent, 1.0 * platform::FrameMeter::kSlowBuild);
    }
}

TEST_F(KTAnimationMeter, ADrawingLongerThanTheMeasuredBoundStopsPartWayInBothPlayers) {
    // One drawing that by itself takes many times the measured bound, charged a millionth of what it is, at scale
    // 4: a radial gradient of 4,096 + 4,096 stops painted over a 512-point composition (about half a second of
    // one core), one of 16,384 + 16,384 stops (its stops alone take a quarter of a second to set up), and a
    // 64-pixel picture enlarged and turned over a 1080p composition (about a third of a second).
    using namespace ktmeter;
    const std::string bundle = ::testing::TempDir() + "kt-meter-bundle";
    platform::AppContainer::makeFolders(bundle);
    platform::AppContainer::setBundlePath(bundle);
    std::vector<uint32_t> pixels(64 * 64);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i / 64 + i % 64) % 2 ? 0xFF2060C0u : 0xFFE0A020u;
    ASSERT_TRUE(platform::Image::fromPixels(64, 64, std::move(pixels))->writePNG(bundle + "/checks.png"));
    const std::string turnedPicture =
        R"({"ID":1,"p":[{"n":"SourceFootage","t":15,"v":"checks.png"},)" + scalar("w", 64) + "," + scalar("h", 64) +
        R"(,{"n":"atg","p":[{"n":"a","t":1,"v":[32,32,0]},)" + at(960, 540) +
        R"(,{"n":"s","t":1,"v":[3600,3600,100]},)" + scalar("rZ", 30) + "," + scalar("o", 100) + "]}]}";
    struct Case {
        const char* what;
        std::string json;
        platform::Size size;
        bool pastTheSlowBound;  // longer than the bound of an instrumented build too
    };
    const Case cases[] = {
        {"a radial gradient of 4,096 + 4,096 stops",
         oneLayer(rect(256, 256, 512) + "," + gradientFill(2, 256, 256, 512, 256, 4096)), {512, 512}, false},
        {"a radial gradient of 16,384 + 16,384 stops",
         oneLayer(rect(256, 256, 512) + "," + gradientFill(2, 256, 256, 512, 256, 16384)), {512, 512}, true},
        {"a small picture enlarged and turned over the frame", compositionOf(1920, 1080, turnedPicture), {1920, 1080},
         false},
    };
    Undercharged undercharged;
    for (const Case& c : cases) {
        if (platform::FrameMeter::kSlowBuild > 1 && !c.pastTheSlowBound) continue;
        for (bool coreAnimation : {false, true})
            for (int bands : {1, 2}) {
                SCOPED_TRACE(std::string(c.what) + (coreAnimation ? ", baked player" : ", frame-driven player") +
                             ", bands " + std::to_string(bands));
                std::vector<platform::Error> errors;
                std::shared_ptr<KTAnimation> animation = playerOf(coreAnimation, c.json, &errors);
                ASSERT_EQ(animation->buildError(), "");
                platform::Compositor compositor;
                compositor.setBandCount(bands);
                compositor.setFrameBudget(1'000'000);
                animation->setTime(0.5);
                const double spent = frameStoppedByTheBound(*animation, compositor, c.size, 4, errors);
                const platform::FrameMeter& meter = compositor.meter();
                // Past the bound each band finishes the strip of rows it is drawing, not the whole drawing: the
                // bands' processor time stays near the bound however busy the machine (drawn whole, 10 to 70
                // times it).
                EXPECT_LT(meter.processorNs(), 4 * meter.backstopNs());
                EXPECT_LT(spent, 0.25 * platform::FrameMeter::kSlowBuild);
            }
    }
    platform::AppContainer::setBundlePath("");
}

}  // namespace
