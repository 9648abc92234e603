/*
 * Plays keyframe animations on layers and compares the values shown at chosen instants with ones
 * worked out by hand; a last test checks timing curves alone. An animation test builds a layer,
 * adds the animation, moves the clock with runTo and reads the result through shown, leaving the
 * layer's own properties as the model. The sampled instants in each list ascend, so the clock only
 * moves forward within a layer's run.
 */
#include "AnimationTestSupport.h"

#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TimingFunction.h"

namespace animtest {
namespace {

// The fixture takes the name of the animation class, so code in this namespace must write
// platform::KeyframeAnimation to reach the class itself.
class KeyframeAnimation : public AnimationTestBase {};

struct Sample {
    double at;
    double value;
};

TEST_F(KeyframeAnimation, LinearWithKeyTimesAndTimingFunctions) {
    auto layer = Layer::create();
    auto a = keyframes("opacity", {0.0, 1.0, 0.5}, 2.0);
    a->setKeyTimes({0, 0.25, 1});
    // First segment eased in, second linear.
    a->setTimingFunctions({TimingFunction::named("easeIn"), TimingFunction()});
    layer->addAnimation(a);
    // At 0.25 s of 2 s the progress is 0.125, half of the first segment (0 to 0.25), so the curve
    // is evaluated at 0.5. At 1.25 s progress is 0.625, halfway through the second segment, giving
    // 0.75 between 1 and 0.5. The last sample stops just short of 2 s because the animation is
    // removed there.
    double easedHalf = TimingFunction::named("easeIn").evaluate(0.5);
    const Sample samples[] = {
        {0.0, 0.0}, {0.25, easedHalf}, {0.5, 1.0}, {1.25, 0.75}, {2.0 - 1e-9, 0.5},
    };
    for (const auto& s : samples) {
        runTo(s.at);
        EXPECT_NEAR(shown(layer).opacity(), s.value, 1e-6) << "at " << s.at;
    }
    EXPECT_DOUBLE_EQ(layer->opacity(), 1.0) << "the model never changes";
    runTo(2.0);
    EXPECT_EQ(layer->presentation(), nullptr) << "removed on completion, back to the model";
}

TEST_F(KeyframeAnimation, DiscreteHoldsEachValueUntilTheNextKeyTime) {
    // Hidden YES until 1.5 s, then NO until 3 s, then YES: key times in seconds × 1e-8 over 1e8 s, one key
    // time more than values.
    auto layer = Layer::create();
    auto a = keyframes("hidden", {1.0, 0.0, 1.0, 1.0}, 1e8);
    a->setCalculationMode("discrete");
    // Value i holds from key time i to key time i + 1, hence the extra entry. The fourth value
    // spans 1.0 to 1.0 and so has no time of its own. The samples at 1.5 and 3.0 check that a
    // boundary already belongs to the new value.
    a->setKeyTimes({0, 1.5e-8, 3e-8, 1.0, 1.0});
    a->setFillMode(FillMode::Both);
    a->setRemovedOnCompletion(false);
    layer->addAnimation(a);
    const Sample samples[] = {{0.0, 1}, {1.49, 1}, {1.5, 0}, {2.9, 0}, {3.0, 1}, {50, 1}};
    for (const auto& s : samples) {
        runTo(s.at);
        EXPECT_EQ(shown(layer).isHidden(), s.value != 0) << "at " << s.at;
    }
}

TEST_F(KeyframeAnimation, DiscreteWithoutKeyTimesSpreadsValuesEvenly) {
    auto layer = Layer::create();
    auto a = keyframes("zPosition", {1.0, 2.0, 3.0, 4.0}, 4.0);
    a->setCalculationMode("discrete");
    layer->addAnimation(a);
    // Four values over 4 s hold for 1 s each. Spacing them as linear keys, in thirds, would put
    // the second value at 1.33 s and fail the sample at 1.0.
    const Sample samples[] = {{0.5, 1}, {1.0, 2}, {2.99, 3}, {3.5, 4}};
    for (const auto& s : samples) {
        runTo(s.at);
        EXPECT_DOUBLE_EQ(shown(layer).zPosition(), s.value) << "at " << s.at;
    }
}

TEST_F(KeyframeAnimation, InterpolatesPointsColoursPathsTransformsAndArrays) {
    auto layer = ShapeLayer::create();
    Path from, to;
    from.moveTo({0, 0});
    from.lineTo({10, 0});
    to.moveTo({0, 10});
    to.lineTo({20, 10});
    layer->addAnimation(keyframes("position", {Point{0, 0}, Point{10, 20}}, 1));
    layer->addAnimation(keyframes("strokeColor", {Color(1, 0, 0), Color(0, 0, 1)}, 1));
    layer->addAnimation(keyframes("path", {from, to}, 1));
    // Halfway must be a true 45° turn. Averaging the matrices entry by entry would give 0.5 on the
    // diagonal instead of about 0.707.
    layer->addAnimation(keyframes("transform", {Transform3D(), Transform3D::rotation(M_PI / 2, 0, 0, 1)}, 1));
    layer->addAnimation(keyframes("custom", {std::vector<double>{0, 10}, std::vector<double>{10, 30}}, 1));
    runTo(0.5);
    const auto& s = static_cast<const ShapeLayer&>(shown(layer));
    EXPECT_EQ(s.position(), (Point{5, 10}));
    EXPECT_TRUE(s.strokeColor()->isEqual(Color(0.5, 0, 0.5)));
    Path mid;
    mid.moveTo({0, 5});
    mid.lineTo({15, 5});
    EXPECT_EQ(s.path(), mid);
    EXPECT_TRUE(s.transform().isEqual(Transform3D::rotation(M_PI / 4, 0, 0, 1), 1e-9));
    EXPECT_EQ(s.value("custom"), LayerValue(std::vector<double>{5, 20}));
}

TEST_F(KeyframeAnimation, MotionPathMovesPositionAlongItsSegments) {
    auto layer = Layer::create();
    Path path;
    path.moveTo({0, 0});
    path.lineTo({100, 0});
    path.lineTo({100, 50});
    auto a = platform::KeyframeAnimation::create("position");
    a->setPath(path);
    a->setValues({Point{-1, -1}});  // ignored: the path wins
    a->setKeyTimes({0, 0.8, 1});    // first segment 80 % of the time
    a->setDuration(1);
    layer->addAnimation(a);
    // Key times set the pace, not length: the first segment is two thirds of the path but takes
    // 0.8 s. So 0.4 s is its middle, and 0.9 s is the middle of the second, at y = 25.
    struct { double at; Point p; } samples[] = {{0.4, {50, 0}}, {0.8, {100, 0}}, {0.9, {100, 25}}};
    for (const auto& s : samples) {
        runTo(s.at);
        EXPECT_NEAR(shown(layer).position().x, s.p.x, 1e-6) << "at " << s.at;
        EXPECT_NEAR(shown(layer).position().y, s.p.y, 1e-6) << "at " << s.at;
    }
}

TEST_F(KeyframeAnimation, BadKeyTimesAndValuesAreClampedOrSkipped) {
    struct Case {
        const char* name;
        std::vector<LayerValue> values;
        std::vector<double> keyTimes;
        double duration;
        double at;
        double expected;  // NaN: the model value (1)
    };
    const double nan = std::nan("");
    // Expected values tell the rules apart where they can: key times of -1 and 2 left unclamped
    // would give about 0.417 at 0.25 s, not 0.25.
    const Case cases[] = {
        {"key times shorter than values: spread evenly", {0.0, 1.0, 0.0}, {0, 1}, 2, 0.5, 0.5},
        {"key times longer than values: spread evenly", {0.0, 1.0}, {0, 0.1, 0.2, 1}, 1, 0.5, 0.5},
        {"descending key times: spread evenly", {0.0, 1.0}, {1, 0}, 1, 0.25, 0.25},
        {"NaN key time: spread evenly", {0.0, 1.0}, {0, nan}, 1, 0.25, 0.25},
        {"key times outside 0…1 clamped", {0.0, 1.0}, {-1, 2}, 1, 0.25, 0.25},
        {"NaN value dropped with its key time", {0.0, nan, 1.0}, {0, 0.1, 1}, 1, 0.55, 0.55},
        {"only NaN values: nothing shown", {nan}, {}, 1, 0.5, nan},
        {"no values: nothing shown", {}, {0, 1}, 1, 0.5, nan},
        {"zero duration: the end at once", {0.0, 0.25}, {}, 0, 0.0, nan},
        {"NaN duration: the end at once", {0.0, 0.25}, {}, nan, 0.0, nan},
    };
    for (const auto& c : cases) {
        // GoogleTest calls SetUp once per test, so it is repeated here to start each case afresh;
        // some cases sample an earlier instant than the one before.
        SetUp();
        auto layer = Layer::create();
        auto a = keyframes("opacity", c.values, c.duration);
        a->setKeyTimes(c.keyTimes);
        a->setFillMode(FillMode::Forwards);
        a->setRemovedOnCompletion(false);
        layer->addAnimation(a);
        runTo(c.at);
        double expected = std::isnan(c.expected) ? 1.0 : c.expected;
        // For these two durations the NaN in the table doesn't mean the model value: the animation
        // is over at once and, filling forwards, shows its last value, 0.25.
        if (c.duration == 0 || std::isnan(c.duration)) expected = 0.25;
        EXPECT_NEAR(shown(layer).opacity(), expected, 1e-9) << c.name;
    }
}

}  // namespace
}  // namespace animtest

namespace animtest {
namespace {

TEST(TimingFunction, CurvesFromControlPointsAndNames) {
    struct Case {
        const char* name;
        TimingFunction f;
        double x, y;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"linear", TimingFunction::named("linear"), 0.3, 0.3},
        {"unknown name is linear", TimingFunction::named("bouncy"), 0.3, 0.3},
        {"ease in-out is symmetric", TimingFunction::named("easeInEaseOut"), 0.5, 0.5},
        {"exported default curve is symmetric", TimingFunction(0.167, 0.167, 0.833, 0.833), 0.5, 0.5},
        {"ease in starts slow", TimingFunction::named("easeIn"), 0.25, 0.093465},
        {"ease out starts fast", TimingFunction::named("easeOut"), 0.25, 0.378138},
        {"ends are fixed", TimingFunction(0.9, -2, 0.1, 3), 1.0, 1.0},
        {"time before 0 clamps", TimingFunction::named("easeIn"), -1, 0},
        {"NaN control point is linear", TimingFunction(nan, 0, 1, 1), 0.4, 0.4},
        {"NaN time gives 0", TimingFunction::named("easeIn"), nan, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.f.evaluate(c.x), c.y, 1e-5) << c.name;
    // Control points outside 0…1 in x are clamped, so the curve stays a function of time.
    TimingFunction wild(1.5, 0, -0.5, 1);
    // Clamped to 1 and 0, the control points give x a slope of zero at the curve's midpoint, the
    // hardest spot for solving x; y must still never fall there beyond rounding.
    double last = 0;
    for (int i = 0; i <= 100; ++i) {
        double y = wild.evaluate(i / 100.0);
        EXPECT_GE(y, last - 1e-9);
        last = y;
    }
}

}  // namespace
}  // namespace animtest
