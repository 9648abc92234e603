/*
 * Plays scripted touches into a tap recognizer and checks which gestures it accepts. A table
 * varies the number of taps and fingers, the movement, the gap between taps and a cancel; the
 * states seen for each row must be one Recognized or nothing at all. A second test reads the tap's
 * location from inside a target callback.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RecognizerScript.h"
#include "platform/ui/TapGestureRecognizer.h"


using TapGestureRecognizer = RecognizerTest;

TEST_F(TapGestureRecognizer, RecognizesTheTapsAndFingersItNeedsAndFailsOtherwise) {
    const Point p(200, 200);
    struct Case {
        const char* name;
        int taps;
        int touches;
        std::vector<Step> script;
        bool recognized;
    };
    // The rows lie on both sides of the limits: a move of 8 points passes and 15 fails; a second
    // tap 0.2 s later passes and 0.5 s fails.
    const std::vector<Case> cases = {
        {"one tap", 1, 1, tapAt(p), true},
        {"small wobble", 1, 1, {{TouchPhase::Began, {p}}, {TouchPhase::Moved, {Point(208, 200)}}, {TouchPhase::Ended, {Point(208, 200)}}}, true},
        {"moved too far", 1, 1, {{TouchPhase::Began, {p}}, {TouchPhase::Moved, {Point(215, 200)}}, {TouchPhase::Ended, {Point(215, 200)}}}, false},
        {"double tap", 2, 1, tapAt(p) + tapAt(Point(205, 205), 0.2), true},
        {"second tap too late", 2, 1, tapAt(p) + tapAt(p, 0.5), false},
        {"second tap too far", 2, 1, tapAt(p) + tapAt(Point(300, 200), 0.1), false},
        {"one tap of two", 2, 1, tapAt(p), false},
        {"two-finger tap", 1, 2, {{TouchPhase::Began, {p, Point(250, 200)}}, {TouchPhase::Ended, {p, Point(250, 200)}}}, true},
        {"one finger of two", 1, 2, tapAt(p), false},
        {"three fingers", 1, 2, {{TouchPhase::Began, {p, Point(250, 200), Point(300, 200)}}, {TouchPhase::Ended, {p, Point(250, 200), Point(300, 200)}}}, false},
        {"cancelled", 1, 1, {{TouchPhase::Began, {p}}, {TouchPhase::Cancelled, {p}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The full name is needed because the plain one is the fixture's alias here.
        auto tap = platform::TapGestureRecognizer::create();
        tap->setNumberOfTapsRequired(c.taps);
        tap->setNumberOfTouchesRequired(c.touches);
        auto states = play(tap, c.script);
        if (c.recognized) EXPECT_THAT(states, ElementsAre(State::Recognized));
        else EXPECT_THAT(states, IsEmpty());
        EXPECT_EQ(tap->state(), State::Possible);  // reset after every gesture
    }
}

TEST_F(TapGestureRecognizer, ReportsTheLastTapsLocationInAnyView) {
    auto tap = platform::TapGestureRecognizer::create();
    Point inView;
    tap->addTarget([&](GestureRecognizer& g) { inView = g.locationInView(view); });
    play(tap, tapAt(Point(150, 180)));
    // (150, 180) becomes (50, 80), which fits a view with its origin at (100, 100).
    EXPECT_EQ(inView, Point(50, 80));
}
