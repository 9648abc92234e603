/*
 * Freezes and continues a layer's animations through its speed, time offset and begin time; the
 * instance methods hand their own layer to the static pair.
 */
#include "app/scenes/catbox/UIImageView_Pause.h"

#include "platform/foundation/MediaClock.h"
#include "platform/layers/Layer.h"

std::shared_ptr<UIImageView_Pause> UIImageView_Pause::create(const platform::Rect& frame) {
    std::shared_ptr<UIImageView_Pause> view(new UIImageView_Pause());
    view->setFrame(frame);
    return view;
}

void UIImageView_Pause::pauseAnimations() { pauseLayer(*layer()); }

void UIImageView_Pause::resumeAnimations() { resumeLayer(*layer()); }

void UIImageView_Pause::pauseLayer(platform::Layer& layer) {
    // Must be read before the speed becomes 0, as local time then stops following the media clock.
    const double pausedTime = layer.convertTime(platform::MediaClock::now(), nullptr);
    layer.setSpeed(0);
    layer.setTimeOffset(pausedTime);
}

void UIImageView_Pause::resumeLayer(platform::Layer& layer) {
    const double pausedTime = layer.timeOffset();
    layer.setSpeed(1);
    layer.setTimeOffset(0);
    layer.setBeginTime(0);
    // Paused at local time 3 and resumed when the unshifted time is 10, this gives 7, and 10 - 7
    // continues at 3.
    const double timeSincePause = layer.convertTime(platform::MediaClock::now(), nullptr) - pausedTime;
    layer.setBeginTime(timeSincePause);
}
