// The circle recogniser fed with synthetic strokes on a window under the manual clock: swipe codes, the
// circle tests in their order, the failure delegate, cancel and reset.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "app/scenes/bedbounce/MDCircleGestureRecognizer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/app/scenes/SceneTestSupport.h"

using platform::Point;
using platform::TouchPhase;

namespace {

constexpr double kPi = 3.141592653589793;
const Point kCentre{400, 300};

// Locations on a circle around kCentre, from `startDeg` in steps of `stepDeg` (negative: the other way).
std::vector<Point> arc(double radius, double startDeg, double stepDeg, int steps) {
    // Both ends are included, so the result has steps + 1 points: arc(80, 0, 5, 72) gives 73, the
    // last at 360 degrees and so back on the first but for rounding. y grows downwards on the
    // screen, which makes positive steps run clockwise.
    std::vector<Point> out;
    for (int k = 0; k <= steps; ++k) {
        const double t = (startDeg + stepDeg * k) * kPi / 180;
        out.push_back({kCentre.x + radius * std::cos(t), kCentre.y + radius * std::sin(t)});
    }
    return out;
}

// With zero steps arc() yields its start alone, so front() is the wanted point.
Point onCircle(double radius, double deg) { return arc(radius, deg, 0, 0).front(); }

// Gives steps + 1 points with both ends included; `steps` must not be 0, as it is the divisor.
std::vector<Point> line(Point from, Point to, int steps = 10) {
    std::vector<Point> out;
    for (int k = 0; k <= steps; ++k)
        out.push_back({from.x + (to.x - from.x) * k / steps, from.y + (to.y - from.y) * k / steps});
    return out;
}

// Notes the error code and the state at the moment of the call. The state has to be taken here,
// because the recogniser is back at Possible by the time a stroke returns.
class FailureRecorder : public MDCircleGestureFailureDelegate {
public:
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(platform::GestureRecognizer&,
                                                                            platform::GestureRecognizer&) override {
        return true;
    }
    void circleGestureFailed(MDCircleGestureRecognizer& recognizer) override {
        codes.push_back(recognizer.error());
        statesWhenTold.push_back(recognizer.state());
    }
    std::vector<int> codes;
    std::vector<platform::GestureRecognizerState> statesWhenTold;
};

// Puts one recogniser on the root view of a real window, so strokes arrive as window touches. Two
// records tell the outcome: `failures` holds what the delegate was told, `actionStates` the state
// at each action. Neither empties itself between strokes.
class MDCircleGestureRecognizerTest : public SceneTestBase {
protected:
    void SetUp() override {
        SceneTestBase::SetUp();
        root = platform::ViewController::create();
        window = platform::Window::create();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        recognizer = MDCircleGestureRecognizer::create();
        failures = std::make_shared<FailureRecorder>();
        recognizer->setDelegate(failures);
        recognizer->addTarget([this](platform::GestureRecognizer& r) { actionStates.push_back(r.state()); });
        root->view()->addGestureRecognizer(recognizer);
        run(0);
    }
    void TearDown() override {
        // The fixture lets go of its objects before the base class tears down what they run on.
        recognizer.reset();
        window.reset();
        root.reset();
        SceneTestBase::TearDown();
    }
    // Down at the first point, a move to each middle one, up at the last; `pause` seconds before the lift.
    void stroke(const std::vector<Point>& points, double pause = 0) {
        // `points` must not be empty. Two points make a down and an up with no move between, which
        // is how the tap case is built.
        window->sendTouches(TouchPhase::Began, {points.front()});
        // Written as i + 1 < size() and not i < size() - 1, which would wrap round for an empty
        // unsigned size.
        for (size_t i = 1; i + 1 < points.size(); ++i) window->sendTouches(TouchPhase::Moved, {points[i]});
        // The clock moves while the finger is still down, so the pause counts towards the length
        // of the gesture.
        if (pause > 0) platform::MediaClock::advance(pause);
        window->sendTouches(TouchPhase::Ended, {points.back()});
        run(0);
    }
    // Looks at the last action alone, so actionStates must be cleared before a new stroke or an
    // earlier Ended could answer for it.
    bool recognised() const {
        return !actionStates.empty() && actionStates.back() == platform::GestureRecognizerState::Ended;
    }

    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<MDCircleGestureRecognizer> recognizer;
    std::shared_ptr<FailureRecorder> failures;
    std::vector<platform::GestureRecognizerState> actionStates;
};

}  // namespace

// One recogniser goes through all the cases in turn, so the table also shows that a stroke leaves
// nothing behind that changes the next one.
TEST_F(MDCircleGestureRecognizerTest, StrokesEndWithTheCodeOfTheFirstTestTheyFail) {
    struct Case {
        const char* what;
        std::vector<Point> points;
        double pause;
        int code;  // 0: recognised
        // Text that must appear in the log during the stroke; with nullptr the log is not looked
        // at.
        const char* log;
    };
    const Point s{300, 300};
    // The same 73 points as the clockwise circle that is recognised, so the 21 s pause alone
    // brings code 2.
    std::vector<Point> late = arc(80, 0, 5, 72);
    std::vector<Point> farLoop = arc(80, 0, 5, 60);
    // The arc stops at 300 degrees and the lift is at (680, 500). The start was (480, 300), which
    // puts the end 200 right and 200 below it.
    farLoop.push_back({kCentre.x + 80 + 200, kCentre.y + 200});
    // Six locations that come back past the start and rise again: short strokes may overshoot.
    std::vector<Point> shortTurn;
    // 380 and 390 degrees lie 20 and 30 past the start. The lift is therefore near (426, 315),
    // close to the start at (430, 300), and the stroke still counts as a circle.
    for (double deg : {0.0, 90.0, 180.0, 270.0, 350.0, 380.0, 390.0}) shortTurn.push_back(onCircle(30, deg));
    // Some strokes would meet more than one test, and their codes pin the order. 100 right and 100
    // down must give 7 and not the downward 9. The quarter turn too far is 90 steps of 5, or 450
    // degrees, from (400, 380) round to (320, 300).
    const Case cases[] = {
        {"a tap", {s, s}, 0, 3, nullptr},
        {"100 right and 100 down: the horizontal test first", line(s, {s.x + 100, s.y + 100}), 0, 7,
         "Horizontal Right swipe detected"},
        {"150 left", line(s, {s.x - 150, s.y}), 0, 6, "Horizontal Left swipe detected"},
        {"150 up", line(s, {s.x, s.y - 150}), 0, 8, "Vertical up swipe detected"},
        {"150 down", line(s, {s.x + 20, s.y + 150}), 0, 9, "Vertical down swipe detected"},
        {"a circle once round, clockwise from an axis", arc(80, 0, 5, 72), 0, 0, nullptr},
        {"a circle once round, anticlockwise from 35 degrees", arc(80, 35, -5, 72), 0, 0, nullptr},
        {"a quarter turn past a start on an axis", arc(80, 90, 5, 90), 0, 5, nullptr},
        {"a closed circle that takes 21 s", late, 21, 2, nullptr},
        {"a loop ending 200 right and 200 below its start", farLoop, 0, 1, nullptr},
        {"a short stroke that turns back and rises", shortTurn, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both records are emptied for each case, since the checks below expect the outcome of one
        // stroke.
        failures->codes.clear();
        actionStates.clear();
        platform::LogCapture log;
        stroke(c.points, c.pause);
        EXPECT_EQ(recognizer->error(), c.code);
        EXPECT_EQ(recognised(), c.code == 0);
        if (c.code == 0) {
            EXPECT_TRUE(failures->codes.empty());
        } else {
            // Comparing whole vectors checks the code and that it came once. It is fatal because
            // back() on the next line needs an element, and a failure here ends the remaining
            // cases too.
            ASSERT_EQ(failures->codes, std::vector<int>{c.code}) << "the delegate hears of every failure, once";
            EXPECT_EQ(failures->statesWhenTold.back(), platform::GestureRecognizerState::Failed);
        }
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log));
        }
        EXPECT_EQ(recognizer->state(), platform::GestureRecognizerState::Possible) << "reset after the gesture";
    }
}

TEST_F(MDCircleGestureRecognizerTest, RecognisedCircleReportsItsCentreAndRadiusUntilReset) {
    std::optional<Point> centre;
    double radius = 0;
    // The circle is read inside the Ended action, because the reset that follows sets centre and
    // radius back to 0 before stroke() returns.
    recognizer->addTarget([&](platform::GestureRecognizer& r) {
        auto& circle = static_cast<MDCircleGestureRecognizer&>(r);
        if (r.state() == platform::GestureRecognizerState::Ended) {
            centre = circle.center();
            radius = circle.radius();
        }
    });
    stroke(arc(80, 0, 5, 72));
    ASSERT_TRUE(centre);
    // The points come from sine and cosine, so the fitted values may differ from the exact ones by
    // rounding.
    EXPECT_NEAR(centre->x, kCentre.x, 1e-9);
    EXPECT_NEAR(centre->y, kCentre.y, 1e-9);
    EXPECT_NEAR(radius, 80, 1e-9);
    EXPECT_EQ(recognizer->radius(), 0) << "reset clears the circle";
    EXPECT_EQ(recognizer->center(), (Point{0, 0}));
}

TEST_F(MDCircleGestureRecognizerTest, CancelFailsQuietlyAndKeepsTheLastError) {
    // Leaves a known error other than 0, code 6 for 150 to the left, so that the cancel below has
    // something it could overwrite.
    stroke(line({300, 300}, {150, 300}));
    ASSERT_EQ(recognizer->error(), 6);
    failures->codes.clear();
    // Sent by hand because stroke() finishes with a lift, while this gesture has to end in a
    // cancel.
    window->sendTouches(TouchPhase::Began, {{300, 300}});
    window->sendTouches(TouchPhase::Moved, {{340, 320}});
    EXPECT_EQ(recognizer->state(), platform::GestureRecognizerState::Began);
    window->sendTouches(TouchPhase::Cancelled, {{360, 340}});
    run(0);
    EXPECT_TRUE(failures->codes.empty()) << "a cancel is not reported";
    EXPECT_EQ(recognizer->error(), 6) << "the error survives the cancel and the reset";
    EXPECT_EQ(recognizer->state(), platform::GestureRecognizerState::Possible);
}

TEST_F(MDCircleGestureRecognizerTest, PlainDelegateHearsNothingAndPointsListTheStroke) {
    // A delegate of the base type, without circleGestureFailed(). The recogniser must still fail
    // with its code and has nobody to tell.
    auto plain = std::make_shared<platform::GestureRecognizerDelegate>();
    recognizer->setDelegate(plain);
    std::vector<std::string> seen;
    // Each action overwrites the list, so `seen` holds the points as they stood at the latest
    // action.
    recognizer->addTarget([&](platform::GestureRecognizer&) { seen = recognizer->points(); });
    window->sendTouches(TouchPhase::Began, {{10, 20}});
    window->sendTouches(TouchPhase::Moved, {{12.5, 20}});
    // The move to 12.5 has been sent already, yet the action saw a list without it.
    EXPECT_EQ(seen, (std::vector<std::string>{"{10, 20}"})) << "the Began action sees only the start";
    window->sendTouches(TouchPhase::Ended, {{12.5, 20}});
    run(0);
    EXPECT_EQ(recognizer->error(), 3);
    EXPECT_TRUE(failures->codes.empty());
}
