// View animations on the layer animation engine: what View::animate and View::transitionWithView do.
//
// animate: `changes` run at once and the model takes the new values at once (hit testing, frames and
// reads see them). Every change they make to a layer's position, bounds, transform, opacity or background
// colour is then shown moving from the value shown before (the presentation value, so a running animation
// is taken over smoothly) to the new one over `duration` seconds, starting after `delay` (the old value is
// shown while waiting), paced by the curve of `options` (ease in-out by default). Each animation is held
// under its key ("position", "opacity", …) on its layer: a later animation of the same key takes over
// and the earlier one ends unfinished.
// completion(finished) runs once, after all those animations ended: finished is false when any was removed
// before its end. With nothing to animate, or a duration that is not positive, it runs with true on the
// next pass of the main run loop (after `delay` when there is one), never inside the call.
//
// transition: with no transition effect it is animate() with no delay (the changes move, paced by the curve).
// Otherwise a flip (from left/right: about the y axis; from top/bottom: about the x axis) or a cross
// dissolve of `view`'s content. `changes` run at once; a picture of the view as it was is laid over it
// (a sibling layer above it, so the view needs a superview) and turns away in the first half of a flip
// while the view turns in during the second half, or fades out over the whole cross dissolve. Curls show
// as cross dissolves. A cross dissolve of a view whose earlier cross dissolve still runs takes over from it: its
// picture is what is shown (the view with the earlier pictures at their present opacity), the earlier pictures
// go at once and their transitions end unfinished, so restarts never pile up pictures. The picture goes away
// when the transition ends, or with its superlayer (the transition then ends unfinished); the completion
// follows the rule above.
// Main thread only.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class View;

class ViewAnimation {
public:
    using Completion = std::function<void(bool finished)>;

    static void animate(double duration, double delay, unsigned options, const std::function<void()>& changes,
                        Completion completion);
    static void transition(const std::shared_ptr<View>& view, double duration, unsigned options,
                           const std::function<void()>& changes, Completion completion);

    ViewAnimation() = delete;
};

}  // namespace platform
