/*
 * Exercises how a property turns a time into a value from baked frames: time multiplied by the
 * sample rate gives a frame, hold ranges shift that frame to an index into a shorter list, and
 * neighbouring entries are blended or stepped. Delay and duration are checked for baked values and
 * keys, and duration for baked objects too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNString.h"

namespace {

// Entry i holds i * 10, so an expected value names its list position: 115 is halfway between
// entries 11 and 12. The count is the length of the list, not of the timeline.
std::shared_ptr<KNProperty> bakedProperty(int count, double rate, KNProperty::HoldRanges holds = {}) {
    std::vector<BKValue> frames;
    for (int i = 0; i < count; ++i) frames.emplace_back(static_cast<float>(i * 10));
    auto p = KNProperty::createKNProperty();
    p->setBakedFrames(frames);
    p->setExpressionSampleRate(static_cast<float>(rate));
    p->setExpressionHoldRanges(std::move(holds));
    return p;
}

TEST(KNProperty, BakedFramesOfTheSampleDocument) {
    auto p = KNProperty::createKNProperty();
    p->setBakedFrames(std::vector<BKValue>{BKValue(100), BKValue(75), BKValue(50), BKValue(25), BKValue(0)});
    p->setExpressionSampleRate(10);
    // 0.05 s at 10 Hz is frame 0.5, halfway between 100 and 75.
    EXPECT_FLOAT_EQ(p->interpolateExpressionFramesAtTime(0.05)[0], 87.5f);
    EXPECT_FLOAT_EQ(p->interpolateExpressionFramesAtTime(0.2)[0], 50.0f);
    EXPECT_FLOAT_EQ(p->interpolateExpressionFramesAtTime(3.0)[0], 0.0f);  // after the last frame
    EXPECT_EQ(p->getDelay(), 0);
    EXPECT_DOUBLE_EQ(p->getDuration(), 0.5);
}

TEST(KNProperty, HoldRangeStepsWithoutRamp) {
    // 30 Hz, frames 10 to 20 held: the list leaves out frames 11 to 20.
    auto p = bakedProperty(30, 30, {{10, 20}});
    for (long frame : {10L, 15L, 20L}) EXPECT_EQ(p->remapFrameToBakedFrame(frame), 10) << frame;
    // Frames past the hold shift back by its length: 21 - (20 - 10) = 11.
    EXPECT_EQ(p->remapFrameToBakedFrame(21), 11);
    EXPECT_EQ(p->remapFrameToBakedFrame(9), 9);
    EXPECT_TRUE(p->isFrameStartFrame(20));
    EXPECT_FALSE(p->isFrameStartFrame(10));
    // Frame 20.5 lies between entries 10 and 11, but the held value lasts until frame 21, so only
    // entry 10 counts.
    const KNBakedInterpolation between = p->getInterpolationInformationAtTime(20.5 / 30, 30);
    EXPECT_FALSE(between.blend);
    EXPECT_EQ(between.a, 10);
    EXPECT_FLOAT_EQ(p->interpolateExpressionFramesAtTime(20.5 / 30)[0], 100);
    EXPECT_FLOAT_EQ(p->interpolateExpressionFramesAtTime(21.0 / 30)[0], 110);
    EXPECT_FLOAT_EQ(p->interpolateExpressionFramesAtTime(21.5 / 30)[0], 115);
    EXPECT_FLOAT_EQ(p->interpolateExpressionFramesAtTime(15.0 / 30)[0], 100);
    EXPECT_EQ(p->getDelay(), 0);
    EXPECT_DOUBLE_EQ(p->getDuration(), 20.0 / 30);
}

TEST(KNProperty, LeadingHoldSetsTheDelayAndRamps) {
    auto p = bakedProperty(10, 30, {{0, 15}});
    EXPECT_DOUBLE_EQ(p->getDelay(), 0.5);
    // Unlike a hold further in, one starting at frame 0 blends on its way out: 15.5 is halfway
    // from entry 0 to entry 1.
    const KNBakedInterpolation between = p->getInterpolationInformationAtTime(15.5 / 30, 10);
    EXPECT_TRUE(between.blend);
    EXPECT_EQ(between.a, 0);
    EXPECT_EQ(between.b, 1);
    EXPECT_NEAR(between.factor, 0.5, 1e-9);
}

TEST(KNProperty, BakedIndicesStayInsideTheFrames) {
    auto p = bakedProperty(5, 10);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Five frames at 10 Hz put the last one at 0.4 s; later times, infinity included, stay on it,
    // while negative times and NaN take the first.
    const struct {
        double t;
        float expected;
    } cases[] = {{-1, 0}, {-0.05, 0}, {nan, 0}, {-inf, 0}, {inf, 40}, {1e300, 40}, {0.4, 40}, {0.45, 40}};
    for (const auto& c : cases) {
        const KNBakedInterpolation info = p->getInterpolationInformationAtTime(c.t, 5);
        EXPECT_GE(info.a, 0) << c.t;
        EXPECT_LT(info.a, 5) << c.t;
        EXPECT_FLOAT_EQ(p->interpolateExpressionFramesAtTime(c.t)[0], c.expected) << c.t;
    }
    auto malformed = bakedProperty(5, 10, {{}, {2}, {1, 3}});
    EXPECT_EQ(malformed->remapFrameToBakedFrame(4), 2);  // ranges without two frames are ignored
    // Five entries less the length 2 of the one usable range give 3, over 10 Hz.
    EXPECT_DOUBLE_EQ(malformed->getDuration(), 0.3);
}

TEST(KNProperty, SampleRateZeroStaysOnTheFirstFrame) {
    // 2.0 s multiplied by a rate of 0 is still frame 0, while five frames divided by 0 give an
    // infinite duration.
    auto p = bakedProperty(5, 0);
    EXPECT_FLOAT_EQ(p->interpolateExpressionFramesAtTime(2.0)[0], 0);
    EXPECT_TRUE(std::isinf(p->getDuration()));
    EXPECT_EQ(KNProperty::createKNProperty()->interpolateExpressionFramesAtTime(1).size(), 1);
}

TEST(KNProperty, DelayAndDurationFromKeys) {
    auto p = KNProperty::createKNProperty();
    EXPECT_EQ(p->getDelay(), 0);
    EXPECT_EQ(p->getDuration(), 0);
    for (double t : {1.0, 2.0, 4.0}) {
        auto k = KNKeyFrame::createKNKeyFrameForProperty(p.get());
        k->setTime(t);
        p->addKey(k);
    }
    EXPECT_EQ(p->getDelay(), 1);
    // The duration is the last key's time less the first's, 4 - 1, not the end time.
    EXPECT_EQ(p->getDuration(), 3);
    auto objects = KNProperty::createKNProperty();
    objects->setBakedObjectFrames(std::vector<std::shared_ptr<KNObject>>(4, KNString::createKNString("a")));
    objects->setExpressionSampleRate(2);
    // Object frames count as value frames do: 4 frames at 2 per second.
    EXPECT_DOUBLE_EQ(objects->getDuration(), 2);
}

}  // namespace
