// An image view whose layer's animations can be frozen and later continued from the frame they stood at
// (the catch game's sand clock).
//
// Rules:
// - pauseLayer: the layer's local time now (media time converted into the layer) is the paused time; speed 0,
//   then timeOffset = the paused time. Pausing a paused layer stores the same frozen time again.
// - resumeLayer: the paused time is read from timeOffset; speed 1, timeOffset 0, beginTime 0; then beginTime =
//   the layer's local time now − the paused time, so local time runs on from the paused time. On a layer
//   that is not paused the paused time reads 0: local time restarts at 0 at the call.
// - Main thread only.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"

namespace platform {
class Layer;
}

class UIImageView_Pause : public platform::ImageView {
public:
    static std::shared_ptr<UIImageView_Pause> create(const platform::Rect& frame);

    void pauseAnimations();
    void resumeAnimations();
    static void pauseLayer(platform::Layer& layer);
    static void resumeLayer(platform::Layer& layer);

protected:
    UIImageView_Pause() = default;
};
