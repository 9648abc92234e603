/*
 * Runs strokes of different direction, length, slant and speed through a swipe recogniser and
 * checks which of them count. stroke() builds the script for a one-finger line and play() returns
 * the states the target saw. A swipe is reported once, as Recognized, with no Began or Changed
 * before it, and a rejected stroke reports nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RecognizerScript.h"
#include "platform/ui/SwipeGestureRecognizer.h"

using platform::SwipeDirectionDown;
using platform::SwipeDirectionLeft;
using platform::SwipeDirectionRight;
using platform::SwipeDirectionUp;

using SwipeGestureRecognizer = RecognizerTest;

namespace {

// Splits the line at its midpoint and the duration between the two moves, so the speed is even;
// the lift follows with no further delay.
std::vector<Step> stroke(Point from, Point to, double duration = 0.1) {
    Point mid((from.x + to.x) / 2, (from.y + to.y) / 2);
    return {{TouchPhase::Began, {from}},
            {TouchPhase::Moved, {mid}, duration / 2},
            {TouchPhase::Moved, {to}, duration / 2},
            {TouchPhase::Ended, {to}}};
}

}  // namespace

TEST_F(SwipeGestureRecognizer, RecognizesStrokesInItsDirectionsOnly) {
    const Point c(400, 300);
    struct Case {
        const char* name;
        unsigned direction;
        std::vector<Step> script;
        bool recognized;
    };
    // Each failing row breaks one condition. Measured from (400, 300), "too short" covers 40
    // points, "too slanted" goes 50 down for 80 across, and "too slow" takes 1.2 s over the 100
    // points that pass in 0.1 s. In "lifted far at once" there is no Moved step, so the 80 points
    // arrive with the lift itself and must still be measured.
    const std::vector<Case> cases = {
        {"right", SwipeDirectionRight, stroke(c, Point(500, 310)), true},
        {"left", SwipeDirectionLeft, stroke(c, Point(300, 290)), true},
        {"up", SwipeDirectionUp, stroke(c, Point(400, 200)), true},
        {"down", SwipeDirectionDown, stroke(c, Point(390, 400)), true},
        {"left or right, going left", SwipeDirectionLeft | SwipeDirectionRight, stroke(c, Point(300, 300)), true},
        {"wrong way", SwipeDirectionRight, stroke(c, Point(300, 300)), false},
        {"too short", SwipeDirectionRight, stroke(c, Point(440, 300)), false},
        {"too slanted", SwipeDirectionRight, stroke(c, Point(480, 350)), false},
        {"too slow", SwipeDirectionRight, stroke(c, Point(500, 300), 1.2), false},
        {"extra finger", SwipeDirectionRight,
         {{TouchPhase::Began, {c, Point(400, 350)}}, {TouchPhase::Moved, {Point(500, 300), Point(500, 350)}},
          {TouchPhase::Ended, {Point(500, 300), Point(500, 350)}}},
         false},
        {"lifted far at once", SwipeDirectionRight,
         {{TouchPhase::Began, {c}}, {TouchPhase::Ended, {Point(480, 300)}, 0.1}}, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A new recogniser for each row keeps a failed stroke from affecting the next.
        auto swipe = platform::SwipeGestureRecognizer::create();
        swipe->setDirection(k.direction);
        auto states = play(swipe, k.script);
        if (k.recognized) EXPECT_THAT(states, ElementsAre(State::Recognized));
        else EXPECT_THAT(states, IsEmpty());
    }
}

TEST_F(SwipeGestureRecognizer, TwoFingerSwipesAndTheStartingPoint) {
    auto swipe = platform::SwipeGestureRecognizer::create();
    swipe->setNumberOfTouchesRequired(2);
    swipe->setDirection(SwipeDirectionDown);
    Point start;
    swipe->addTarget([&](GestureRecognizer& g) { start = g.locationInView(view); });
    auto states = play(swipe, {{TouchPhase::Began, {Point(200, 200), Point(300, 200)}},
                               {TouchPhase::Moved, {Point(200, 300), Point(300, 300)}, 0.1},
                               {TouchPhase::Ended, {Point(200, 300), Point(300, 300)}}});
    EXPECT_THAT(states, ElementsAre(State::Recognized));
    // The fingers land around (250, 200) in the window, and the view's origin is (100, 100). They
    // finish 100 points lower, so reporting the current position would give (150, 200).
    EXPECT_EQ(start, Point(150, 100));  // centroid at touch-down, in the view
}
