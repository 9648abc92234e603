// Scripted touches for recogniser tests: steps of one event each, with media time between them.
#pragma once

#include <gmock/gmock.h>

#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace uitest {

struct Step {
    TouchPhase phase;
    std::vector<Point> points;
    double after = 0;  // media seconds to let pass before the step
};

class RecognizerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        view = View::create(Rect(100, 100, 600, 500));
        window->addSubview(view);
    }
    // Attaches the recogniser, plays the script, lets `tail` seconds pass, and returns the states reported
    // to the target in order.
    std::vector<GestureRecognizerState> play(const std::shared_ptr<GestureRecognizer>& r,
                                             const std::vector<Step>& script, double tail = 1.0) {
        std::vector<GestureRecognizerState> states;
        r->addTarget([&states](GestureRecognizer& g) { states.push_back(g.state()); });
        view->addGestureRecognizer(r);
        for (const auto& step : script) {
            if (step.after > 0) advance(step.after);
            window->sendTouches(step.phase, step.points);
        }
        advance(tail);
        r->removeTarget(nullptr);
        view->removeGestureRecognizer(r);
        return states;
    }
    std::shared_ptr<View> view;
};

inline std::vector<Step> tapAt(Point p, double after = 0) {
    return {{TouchPhase::Began, {p}, after}, {TouchPhase::Ended, {p}, 0.05}};
}

inline std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace uitest

// What every recogniser test names (the recogniser's own class is its fixture's name).
using platform::GestureRecognizer;
using platform::GestureRecognizerState;
using platform::Point;
using platform::TouchPhase;
using uitest::RecognizerTest;
using uitest::Step;
using uitest::tapAt;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = GestureRecognizerState;
