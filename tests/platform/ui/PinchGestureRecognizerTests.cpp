/*
 * Drives a pinch recogniser with two-finger scripts and checks the scale, its rate of change and
 * the states reported. Scale is the distance between the fingers divided by their distance at
 * touch-down, so the scripts place fingers on one horizontal line, where the ratios are easy to
 * read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RecognizerScript.h"
#include "platform/ui/PinchGestureRecognizer.h"


using PinchGestureRecognizer = RecognizerTest;

TEST_F(PinchGestureRecognizer, ReportsScaleAndVelocityWhileTwoFingersSpread) {
    auto pinch = platform::PinchGestureRecognizer::create();
    std::vector<double> scales, velocities;
    std::vector<size_t> touches;
    pinch->addTarget([&](GestureRecognizer&) {
        scales.push_back(pinch->scale());
        velocities.push_back(pinch->velocity());
        touches.push_back(pinch->numberOfTouches());
    });
    // The fingers go from 100 points apart to 150, then 200: scales 1.5 and 2.0.
    auto states = play(pinch, {{TouchPhase::Began, {Point(300, 300), Point(400, 300)}},
                               {TouchPhase::Moved, {Point(275, 300), Point(425, 300)}, 0.1},
                               {TouchPhase::Moved, {Point(250, 300), Point(450, 300)}, 0.1},
                               {TouchPhase::Ended, {Point(250, 300), Point(450, 300)}}});
    EXPECT_THAT(states, ElementsAre(State::Began, State::Changed, State::Ended));
    ASSERT_EQ(scales.size(), 3u);
    EXPECT_DOUBLE_EQ(scales[0], 1.5);
    EXPECT_DOUBLE_EQ(scales[1], 2.0);
    EXPECT_NEAR(velocities[1], 5.0, 1e-9);  // +0.5 scale in 0.1 s
    // Both fingers lift in the last step, so none are left when Ended is reported.
    EXPECT_THAT(touches, ElementsAre(2u, 2u, 0u));
}

TEST_F(PinchGestureRecognizer, FailsWithoutASecondFingerOrAMovement) {
    // One finger moves 100 points but has no partner; two fingers spread from 100 to 104, a scale
    // of 1.04, too little to begin.
    const std::vector<std::vector<Step>> scripts = {
        {{TouchPhase::Began, {Point(300, 300)}}, {TouchPhase::Moved, {Point(400, 300)}}, {TouchPhase::Ended, {Point(400, 300)}}},
        {{TouchPhase::Began, {Point(300, 300), Point(400, 300)}}, {TouchPhase::Moved, {Point(298, 300), Point(402, 300)}},
         {TouchPhase::Ended, {Point(298, 300), Point(402, 300)}}},
    };
    for (const auto& script : scripts) {
        auto pinch = platform::PinchGestureRecognizer::create();
        EXPECT_THAT(play(pinch, script), IsEmpty());
        EXPECT_EQ(pinch->state(), State::Possible);
    }
    // Going from 100 to 300 apart begins the pinch, and a cancel after that is reported as
    // Cancelled, not Ended.
    auto pinch = platform::PinchGestureRecognizer::create();
    auto states = play(pinch, {{TouchPhase::Began, {Point(300, 300), Point(400, 300)}},
                               {TouchPhase::Moved, {Point(200, 300), Point(500, 300)}},
                               {TouchPhase::Cancelled, {Point(200, 300), Point(500, 300)}}});
    EXPECT_THAT(states, ElementsAre(State::Began, State::Cancelled));
}
