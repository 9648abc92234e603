/*
 * Plays scripted touches into a pan recogniser and compares the states, translations and velocity
 * its target sees. The test's own target is added before play() adds the one that collects states,
 * and both run during the script.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RecognizerScript.h"
#include "platform/ui/PanGestureRecognizer.h"


using PanGestureRecognizer = RecognizerTest;

TEST_F(PanGestureRecognizer, ReportsTranslationAndVelocity) {
    auto pan = platform::PanGestureRecognizer::create();
    std::vector<Point> translations;
    Point velocity;
    pan->addTarget([&](GestureRecognizer&) {
        translations.push_back(pan->translationInView(view.get()));
        // Velocity is kept from the Changed report alone, so the lift, which comes with no time
        // passing, cannot overwrite it.
        if (pan->state() == State::Changed) velocity = pan->velocityInView(view.get());
    });
    auto states = play(pan, {{TouchPhase::Began, {Point(200, 200)}},
                             {TouchPhase::Moved, {Point(220, 200)}, 0.1},
                             {TouchPhase::Moved, {Point(260, 210)}, 0.1},
                             {TouchPhase::Ended, {Point(260, 210)}}});
    EXPECT_THAT(states, ElementsAre(State::Began, State::Changed, State::Ended));
    // The first report holds the whole 20 points since touch-down, not just the part past the
    // starting threshold; lifting in place repeats (60, 10).
    EXPECT_THAT(translations, ElementsAre(Point(20, 0), Point(60, 10), Point(60, 10)));
    // The last move covers (40, 10) in 0.1 s, which is (400, 100) points a second.
    EXPECT_NEAR(velocity.x, 400, 1e-6);
    EXPECT_NEAR(velocity.y, 100, 1e-6);
}

TEST_F(PanGestureRecognizer, SetTranslationRestartsTheMeasure) {
    auto pan = platform::PanGestureRecognizer::create();
    std::vector<Point> translations;
    pan->addTarget([&](GestureRecognizer&) {
        translations.push_back(pan->translationInView(view.get()));
        // Zeroing in each callback turns the totals into steps: 230 - 200 = 30, then 240 - 230 =
        // 10, then nothing at the lift.
        pan->setTranslation(Point(), view.get());
    });
    play(pan, {{TouchPhase::Began, {Point(200, 200)}}, {TouchPhase::Moved, {Point(230, 200)}},
               {TouchPhase::Moved, {Point(240, 205)}}, {TouchPhase::Ended, {Point(240, 205)}}});
    EXPECT_THAT(translations, ElementsAre(Point(30, 0), Point(10, 5), Point(0, 0)));
}

TEST_F(PanGestureRecognizer, FailsOnShortMovesAndWrongFingerCounts) {
    struct Case {
        const char* name;
        int maxTouches;
        std::vector<Step> script;
    };
    // The short move is about 7 points long. The other goes 60, far enough to start a pan, so the
    // finger limit alone holds it back.
    const std::vector<Case> cases = {
        {"short", 5, {{TouchPhase::Began, {Point(200, 200)}}, {TouchPhase::Moved, {Point(205, 205)}}, {TouchPhase::Ended, {Point(205, 205)}}}},
        {"too many", 1, {{TouchPhase::Began, {Point(200, 200), Point(300, 200)}}, {TouchPhase::Moved, {Point(260, 200), Point(360, 200)}}, {TouchPhase::Ended, {Point(260, 200), Point(360, 200)}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pan = platform::PanGestureRecognizer::create();
        pan->setMaximumNumberOfTouches(c.maxTouches);
        EXPECT_THAT(play(pan, c.script), IsEmpty());
        EXPECT_EQ(pan->state(), State::Possible);
    }
}
