// A scene's frame loop over clips re-encoded at launch: a sample-buffer display layer, a 1/24 s frame timer
// and the background reload of the scene's clips. The scene keeps its states and arrays; the loop shows
// frames and runs the timers.
//
// Rules:
// - attach(): the display layer (sampleBufferLayer) joins the scene view's layer, video gravity
//   resize-aspect, on iPads resize-aspect-fill.
// - start() (doneLoadMediaOnMainThread): nothing while the frame timer exists, nor for an owner that is not
//   on screen (its view in no window: dismissed or never shown). Otherwise isMediaLoaded = true, the scene's
//   label is hidden, currentFrame = 0, then a 0 s one-shot timer (one frame at once, on the next pass) and
//   a repeating timer of videoFrameDuration (0.041666668 s), both in the common run-loop modes, each calling
//   the scene's tick. stop() invalidates both; destroying the loop stops it.
// - show(frames, index): marks the pair's first frame display-immediately, enqueues it and returns true; an
//   empty array or an index past its end shows nothing instead (flush, remove the picture, hide the layer)
//   and returns false, so a tick is safe before the frames have come or after a rerun emptied them.
// - reload(): logs "loadMediaOnBackgroundThread", runs `load` on `queue`, then hands its result to the main
//   thread synchronously; `handOver` runs only when the owner still exists and is on screen, then start()
//   follows. A late reload for a dismissed scene does nothing.
// - Main thread only, except `load`.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/video/DecodedVideoFrames.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"

namespace platform {
class SampleBufferDisplayLayer;
class Timer;
class View;
class ViewController;
}  // namespace platform

class FrameLoop {
public:
    static constexpr float kVideoFrameDuration = 0.041666668f;

    FrameLoop(std::weak_ptr<platform::ViewController> owner, std::function<void()> tick);
    ~FrameLoop();
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    static float videoFrameDuration() { return kVideoFrameDuration; }

    void attach(const std::shared_ptr<platform::View>& sceneView, bool isIpad);
    void detach();
    // The loading label the first start hides (optional).
    void setCenterLabel(std::weak_ptr<platform::View> label) { centerLabel_ = std::move(label); }

    // doneLoadMediaOnMainThread; false when it did nothing.
    bool start();
    void stop();
    bool isRunning() const { return displayFrameTimer_ != nullptr; }
    bool isMediaLoaded() const { return isMediaLoaded_; }
    // True while the owner's view is in a window.
    bool ownerOnScreen() const;

    int currentFrame() const { return currentFrame_; }
    void setCurrentFrame(int frame) { currentFrame_ = frame; }

    bool show(const std::vector<FramePair>& frames, size_t index);
    void showNothing();
    int lastShownIndex() const { return lastShownIndex_; }
    // Flushes the layer (on becoming active again).
    void flush();

    const std::shared_ptr<platform::SampleBufferDisplayLayer>& sampleBufferLayer() const { return layer_; }

    // loadMediaOnBackgroundThread (see the rules). T is the scene's class.
    template <typename T, typename R>
    void reload(platform::DispatchQueue& queue, std::function<R()> load, std::function<void(T&, R)> handOver) {
        platform::log("loadMediaOnBackgroundThread");
        std::weak_ptr<platform::ViewController> owner = owner_;
        FrameLoop* self = this;
        queue.async([owner, self, load = std::move(load), handOver = std::move(handOver)] {
            R result = load();
            platform::DispatchQueue::main().sync([&] {
                auto strong = std::dynamic_pointer_cast<T>(owner.lock());
                if (!strong || !self->ownerOnScreen()) return;
                handOver(*strong, std::move(result));
                self->start();
            });
        });
    }

private:
    std::weak_ptr<platform::ViewController> owner_;
    std::function<void()> tick_;
    std::shared_ptr<platform::SampleBufferDisplayLayer> layer_;
    std::weak_ptr<platform::View> centerLabel_;
    std::shared_ptr<platform::Timer> kickTimer_;
    std::shared_ptr<platform::Timer> displayFrameTimer_;
    int currentFrame_ = 0;
    int lastShownIndex_ = -1;
    bool isMediaLoaded_ = false;
};
