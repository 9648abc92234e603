// Recognises a circle drawn with one finger and, on the way, sorts straight strokes into four swipes.
//
// Rules:
// - Touch-down records the start and its media time and begins the gesture (state Began); every move
//   appends one location; a cancelled touch fails the gesture without telling anyone and keeps error().
// - Touch-up decides, the first test that fails setting the code: a swipe left 6 / right 7 (|dx| at least
//   kMinimumGestureLength, |dy| at most kMaximumVariance; the horizontal test comes first), up 8 / down 9;
//   then, with the end appended, end farther than circleClosureDistanceVariance from the start 1, longer
//   than maximumCircleTime 2, fewer than minimumNumPoints locations 3, a location outside the ring
//   radius·(1 ± radiusVariancePercent) 4 (the factor is used as it stands, not as a percentage), the stroke
//   rising in angle again after turning back before its last overlapTolerance locations 5 (the bound is
//   signed: strokes shorter than the tolerance may pass their start). Otherwise Ended with error 0, and
//   center()/radius() describe the circle (the middle of the bounding box of the start and the locations,
//   and the start's distance to it).
// - Angles come from the clamped arc cosine; a location at the centre gives NaN, and every comparison with
//   NaN is false.
// - Every failure with a code goes to the delegate when it is an MDCircleGestureFailureDelegate.
// - reset() clears the stroke, centre and radius but keeps error().
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/scenes/bedbounce/MDCircleGestureFailureDelegate.h"
#include "platform/ui/GestureRecognizer.h"

class MDCircleGestureRecognizer : public platform::GestureRecognizer {
public:
    static std::shared_ptr<MDCircleGestureRecognizer> create();

    int32_t error() const { return error_; }
    platform::Point center() const { return center_; }
    double radius() const { return radius_; }
    // The start followed by the collected locations, each as "{x, y}".
    std::vector<std::string> points() const;

    double circleClosureDistanceVariance() const { return circleClosureDistanceVariance_; }
    void setCircleClosureDistanceVariance(double v) { circleClosureDistanceVariance_ = v; }
    double maximumCircleTime() const { return maximumCircleTime_; }
    void setMaximumCircleTime(double v) { maximumCircleTime_ = v; }
    int64_t minimumNumPoints() const { return minimumNumPoints_; }
    void setMinimumNumPoints(int64_t v) { minimumNumPoints_ = v; }
    double radiusVariancePercent() const { return radiusVariancePercent_; }
    void setRadiusVariancePercent(double v) { radiusVariancePercent_ = v; }
    int64_t overlapTolerance() const { return overlapTolerance_; }
    void setOverlapTolerance(int64_t v) { overlapTolerance_ = v; }
    double kMinimumGestureLength() const { return minimumGestureLength_; }
    void setKMinimumGestureLength(double v) { minimumGestureLength_ = v; }
    double kMaximumVariance() const { return maximumVariance_; }
    void setKMaximumVariance(double v) { maximumVariance_ = v; }

    void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) override;
    void reset() override;

    void failWithError(int32_t code);

private:
    MDCircleGestureRecognizer();
    platform::Point location(const platform::TouchSet& touches) const;
    // The code of the first test the stroke ending at `end` fails, 0 for a circle.
    int32_t decide(platform::Point end);
    int32_t testCircle();

    std::vector<platform::Point> points_;
    platform::Point firstTouch_;
    double firstTouchTime_ = 0;
    int32_t error_ = 0;
    platform::Point center_;
    double radius_ = 0;

    double circleClosureDistanceVariance_ = 250;
    double maximumCircleTime_ = 20;
    int64_t minimumNumPoints_ = 6;
    double radiusVariancePercent_ = 25;
    int64_t overlapTolerance_ = 10;
    double minimumGestureLength_ = 100;
    double maximumVariance_ = 100;
};
