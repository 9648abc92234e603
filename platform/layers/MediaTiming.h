// The timing of an animation inside its parent's time (a layer's local time, or its group's time).
//
// Local time at parent time p: t = (p − begin) × speed + timeOffset. The simple duration d runs once per
// repetition, forward and then (autoreverses) backward; the active duration is d × (2 if autoreverses) ×
// repeatCount (0 counts as 1; fractions stop part-way; infinity never ends). Before t = 0 the animation shows
// its start only with a backwards fill, after the active duration its end only with a forwards fill.
//
// Bad input never reaches the arithmetic: a duration that is not positive and finite is 0 (the animation
// jumps to its end at its begin time: no default duration), a speed that is not finite is 1, a time offset,
// begin time or repeat count that is not finite (repeat count: NaN or negative) is 0.
#pragma once

namespace platform {

enum class FillMode { Removed, Forwards, Backwards, Both };

struct MediaTiming {
    double beginTime = 0;
    double duration = 0;
    double speed = 1;
    double timeOffset = 0;
    double repeatCount = 0;
    bool autoreverses = false;
    FillMode fillMode = FillMode::Removed;

    struct State {
        bool visible = false;  // inside the active duration, or filled
        bool ended = false;    // at or past the end of the active duration
        double time = 0;       // position in the simple duration, 0…d
        double unit = 0;       // time / d (0 before, 1 after for a zero duration)
    };

    // State at `parentTime` for an animation that begins at `begin` in its parent's time.
    State resolve(double parentTime, double begin) const;
    // The simple duration, sanitized.
    double simpleDuration() const;
    double activeDuration() const;
};

}  // namespace platform
