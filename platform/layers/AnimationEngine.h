// Plays the animations of layers (Layer::addAnimation) on the main thread.
//
// When: update() brings every layer that has animations to the current media time. It runs at the display
// pass of the main run loop (the end of every pass), and the Compositor calls it before it renders on the
// main thread, so a frame always shows the animations at the time it is rendered. Updating twice at the
// same time changes nothing. Animations play whether or not their layer is in a window.
//
// What one update does, layer by layer (in the order they first got an animation):
// 1. Reads the layer's local time (Layer::localTime) and walks its animations in the order they were added.
//    An animation found at or past its end for the first time has its completion queued (finished = true)
//    and, when removedOnCompletion, leaves the layer and shows nothing more. Every other animation writes
//    its value over the model value and the animations before it (AnimatedValues).
// 2. Sets a new presentation copy (Layer::setPresentation) with the animated values when they or the model
//    changed; a layer with no animations left returns to its model values (setPresentation(nullptr)).
// 3. When the presented value of a key for which the layer's needsDisplayForKey() is true differs from the
//    last update's (so on every frame while it moves, not while its time stands still, and once more when
//    it stops being animated), the model layer is displayed at once (setNeedsDisplay, displayIfNeeded):
//    display() runs on the model layer and reads the animated values from presentation(); what it draws
//    or changes enters a fresh presentation copy right after.
// Then the queued completions run, in order. Completions of removed animations run on the next pass of the
// main loop (see Animation.h).
// A frame's meter (see FrameMeter) is charged for each layer updated and each animation applied, before it is
// applied: once it is spent, the layers not reached keep what they showed and the update ends (the frame is
// cut and says so, as for any drawing). An update without a meter has a whole frame's budget of its own. The
// displays it runs leave the layer's own picture to the compositor's next display pass (see LayerPicture).
// Ends on time: each update asks the main loop for a pass (a Common-mode delayed call) at the media time
// of the next end of an animation whose layer's time runs, so a completion runs at its end time even when
// nothing else is due then.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/layers/LayerValue.h"

namespace platform {

class AnimatedValues;
class FrameMeter;
class Layer;

class AnimationEngine {
public:
    static AnimationEngine& main();

    void update(FrameMeter* meter = nullptr);
    // Called by Layer::addAnimation.
    void track(const std::shared_ptr<Layer>& layer);

private:
    struct Tracked {
        std::weak_ptr<Layer> layer;
        const Layer* key = nullptr;
        std::map<std::string, LayerValue> presented;
        uint64_t revision = 0;
    };
    using Completions = std::vector<std::function<void(bool)>>;

    AnimationEngine() = default;
    void ensureHandler();
    // False when the layer has nothing left to present.
    bool updateLayer(Layer& layer, Tracked& tracked, double now, Completions& done);
    // The layers of tracked_ from `first` on, not updated: kept as they are.
    void keepUnreached(size_t first, std::vector<Tracked>& kept);
    // Sets a presentation copy with `values` when they or the model changed since the last one.
    static void present(Layer& layer, Tracked& tracked, const AnimatedValues& values);
    void scheduleWake(double now);
    // How fast the layer's local time runs against media time (0 when it or an ancestor is frozen).
    static double rateToMediaTime(const Layer& layer);

    std::vector<Tracked> tracked_;
    std::vector<Tracked> pending_;
    std::unordered_set<const Layer*> trackedKeys_;
    std::weak_ptr<int> handlerAlive_;
    bool updating_ = false;
    double nextEnd_ = 0;
};

}  // namespace platform
