// The manual clock and the main loop for the animation tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/layers/AnimationGroup.h"
#include "platform/layers/BasicAnimation.h"
#include "platform/layers/KeyframeAnimation.h"
#include "platform/layers/Layer.h"

namespace animtest {

using namespace platform;

constexpr double kStart = 100;

class AnimationTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        MediaClock::useManual(kStart);
        RunLoop::main().reset();
    }
    void TearDown() override { RunLoop::main().reset(); }

    // Moves the clock to `seconds` after kStart (never backwards), running the main loop on the way.
    static void runTo(double seconds) {
        double dt = kStart + seconds - MediaClock::now();
        RunLoop::main().runFor(dt > 0 ? dt : 0);
    }
    // The layer as drawn now.
    static const Layer& shown(const std::shared_ptr<Layer>& layer) { return layer->renderLayer(); }
};

inline std::shared_ptr<KeyframeAnimation> keyframes(const std::string& keyPath, std::vector<LayerValue> values,
                                                    double duration) {
    auto a = KeyframeAnimation::create(keyPath);
    a->setValues(std::move(values));
    a->setDuration(duration);
    return a;
}

inline std::shared_ptr<BasicAnimation> basic(const std::string& keyPath, LayerValue from, LayerValue to,
                                             double duration) {
    auto a = BasicAnimation::create(keyPath);
    a->setFromValue(std::move(from));
    a->setToValue(std::move(to));
    a->setDuration(duration);
    return a;
}

}  // namespace animtest
