// Tests on the main run loop under the manual clock, starting at media time 0 with an empty loop.
#pragma once

#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

class ManualLoopFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MediaClock::useManual(0.0);
        platform::RunLoop::main().reset();
    }
    void TearDown() override {
        platform::RunLoop::main().reset();
        platform::MediaClock::useMonotonic();
    }
    platform::RunLoop& loop() { return platform::RunLoop::main(); }
};
