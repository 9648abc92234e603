/*
 * Decides, once the finger lifts, whether a touch path was a closed circle, and gives a numbered
 * reason when it was not. Points gather from touchesBegan on; at touchesEnded, decide rules out
 * straight swipes, then checks closure, duration and point count before testCircle judges the
 * shape. Code 0 ends the gesture, while another code fails it and goes to a delegate that adopts
 * the failure interface. A reset must come between gestures, because touchesBegan does not empty
 * the collected points.
 */
#include "app/scenes/bedbounce/MDCircleGestureRecognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/ui/Touch.h"

using platform::Point;

namespace {

constexpr double kPi = 3.141592653589793;

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

std::shared_ptr<MDCircleGestureRecognizer> MDCircleGestureRecognizer::create() {
    return std::shared_ptr<MDCircleGestureRecognizer>(new MDCircleGestureRecognizer());
}

MDCircleGestureRecognizer::MDCircleGestureRecognizer() {
    setKMinimumGestureLength(100);
    setKMaximumVariance(100);
}

std::vector<std::string> MDCircleGestureRecognizer::points() const {
    std::vector<std::string> out;
    auto text = [](Point p) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "{%g, %g}", p.x, p.y);
        return std::string(buffer);
    };
    out.push_back(text(firstTouch_));
    for (Point p : points_) out.push_back(text(p));
    return out;
}

Point MDCircleGestureRecognizer::location(const platform::TouchSet& touches) const {
    return touches.empty() ? Point{} : touches.front()->locationInView(view().get());
}

void MDCircleGestureRecognizer::touchesBegan(const platform::TouchSet& touches, const platform::Event& event) {
    GestureRecognizer::touchesBegan(touches, event);
    firstTouch_ = location(touches);
    firstTouchTime_ = platform::MediaClock::now();
    setState(State::Began);
}

void MDCircleGestureRecognizer::touchesMoved(const platform::TouchSet& touches, const platform::Event& event) {
    GestureRecognizer::touchesMoved(touches, event);
    // An empty set would yield {0, 0} from location and stretch the bounding box in testCircle, so
    // it adds no point.
    if (!touches.empty()) points_.push_back(location(touches));
}

void MDCircleGestureRecognizer::touchesEnded(const platform::TouchSet& touches, const platform::Event& event) {
    GestureRecognizer::touchesEnded(touches, event);
    const int32_t code = decide(location(touches));
    if (code != 0) {
        failWithError(code);
        return;
    }
    error_ = 0;
    setState(State::Ended);
}

void MDCircleGestureRecognizer::touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) {
    // Cancelling bypasses failWithError, so circleGestureFailed is not called here and error_
    // keeps its earlier value.
    setState(State::Failed);
    GestureRecognizer::touchesCancelled(touches, event);
}

void MDCircleGestureRecognizer::reset() {
    // error_ is not cleared, so the last code outlives the reset.
    GestureRecognizer::reset();
    points_.clear();
    firstTouch_ = {};
    center_ = {};
    firstTouchTime_ = 0;
    radius_ = 0;
}

void MDCircleGestureRecognizer::failWithError(int32_t code) {
    error_ = code;
    setState(State::Failed);
    if (auto* failure = dynamic_cast<MDCircleGestureFailureDelegate*>(delegate().get()))
        failure->circleGestureFailed(*this);
}

int32_t MDCircleGestureRecognizer::decide(Point end) {
    const double dx = firstTouch_.x - end.x;
    const double dy = firstTouch_.y - end.y;
    // With both limits at 100, a path from {200, 100} to {80, 130} has dx 120 and dy -30 and
    // returns 6. A diagonal that meets both swipe tests counts as horizontal.
    if (std::fabs(dx) >= minimumGestureLength_ && std::fabs(dy) <= maximumVariance_) {
        platform::log(dx > 0 ? "Horizontal Left swipe detected" : "Horizontal Right swipe detected");
        return dx > 0 ? 6 : 7;
    }
    if (std::fabs(dy) >= minimumGestureLength_ && std::fabs(dx) <= maximumVariance_) {
        platform::log(dy > 0 ? "Vertical up swipe detected" : "Vertical down swipe detected");
        return dy > 0 ? 8 : 9;
    }
    // The lift point joins the path after the swipe tests, so it counts towards the minimum and is
    // checked by testCircle.
    points_.push_back(end);
    if (distance(end, firstTouch_) > circleClosureDistanceVariance_) return 1;
    if (platform::MediaClock::now() - firstTouchTime_ > maximumCircleTime_) return 2;
    if (static_cast<int64_t>(points_.size()) < minimumNumPoints_) return 3;
    return testCircle();
}

int32_t MDCircleGestureRecognizer::testCircle() {
    double minX = firstTouch_.x, maxX = firstTouch_.x, minY = firstTouch_.y, maxY = firstTouch_.y;
    for (Point p : points_) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // The start {100, 0} followed by {200, 100}, {100, 200} and {0, 100} gives centre {100, 100}
    // and radius 100.
    center_ = {(minX + maxX) / 2, (minY + maxY) / 2};
    radius_ = distance(firstTouch_, center_);

    const auto n = static_cast<int64_t>(points_.size());
    const double f = radiusVariancePercent_;
    const Point u{firstTouch_.x - center_.x, firstTouch_.y - center_.y};
    const double uLength = std::hypot(u.x, u.y);
    double prev = 0;
    bool turned = false;
    for (int64_t i = 0; i < n; ++i) {
        const Point p = points_[static_cast<size_t>(i)];
        const double d = distance(p, center_);
        if (d < radius_ * (1 - f) || d > radius_ * (1 + f)) return 4;
        const Point v{p.x - center_.x, p.y - center_.y};
        // 0/0 stays NaN (a point at the centre); clamping only guards against rounding past ±1.
        const double cosine = (u.x * v.x + u.y * v.y) / (uLength * std::hypot(v.x, v.y));
        const double a = std::acos(std::isnan(cosine) ? cosine : std::clamp(cosine, -1.0, 1.0)) * 180 / kPi;
        // The angle from the start is unsigned, so one round reads 0, 90, 180, 90, 0 in either
        // direction. A rise after the fall means the finger reversed or ran past its start; the
        // last overlapTolerance_ points are exempt, which lets the ends overlap a little.
        if (a > prev && turned && i < n - overlapTolerance_) return 5;
        if (!turned && a < prev) turned = true;
        prev = a;
    }
    return 0;
}
