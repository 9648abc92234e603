// The window: the root view of the screen, holding the root view controller's view, receiving touches from
// the host and rendering frames of its layer tree.
//
// Touches (the host's entry points; tests use them with points in window coordinates):
// - sendTouchEvent(inputs) delivers one event: each input names a finger by identifier, its phase and where
//   it is. A Began input for an identifier already down, or a Moved/Ended/Cancelled input for one that is not
//   down, is ignored (logged). sendTouches(phase, points) is the short form for fingers 0..n-1.
// - A new touch is hit-tested once, at touch-down (View::hitTest); it keeps that view until it ends. A touch
//   outside every view is tracked but reaches no view and no recogniser. A touch on a control is not given
//   to one-tap one-finger tap recognisers of the control's ancestors, so a button's own tap wins.
// - One event is delivered in one pass, all inside the call: first to the gesture recognisers of the hit
//   view and its ancestors (deepest view first, each view's recognisers in the order added), then to the
//   hit views through the responder chain. A recogniser that recognises and cancelsTouchesInView() cancels
//   those touches for their views (touchesCancelled once; later phases are not delivered). Recognisers whose
//   gesture is over and whose touches are all up are reset at the end of the pass.
// - The call never runs the run loop: work that a handler puts on the main queue runs on the loop's next
//   pass, after the whole event, at the same media time.
// - tapCount: a touch-down within 0.35 s and 40 points of the previous single-finger tap's lift counts one
//   more than that tap; otherwise 1.
//
// Frames: renderFrame() composites the window's layer tree at the screen's size and scale; frame() is the
// last frame (premultiplied ARGB32, see Compositor).
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/layers/Compositor.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

namespace platform {

class TouchDispatcher;
class ViewController;

struct TouchInput {
    int identifier = 0;
    TouchPhase phase = TouchPhase::Began;
    Point location;  // window coordinates
};

class Window : public View {
public:
    // A window covering `frame` (the main screen's bounds unless given).
    static std::shared_ptr<Window> create();
    static std::shared_ptr<Window> create(const Rect& frame);
    ~Window() override;

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    // Replaces the root: the old root's view leaves the window, the new one's view fills it. While the window
    // is visible the old root gets disappear callbacks and the new one appear callbacks (ViewController.h).
    void setRootViewController(std::shared_ptr<ViewController> controller);
    // Shows the window and makes it the application's key window (the root's view appears).
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    bool isVisible() const { return visible_; }

    // --- touches (see above) ---
    void sendTouchEvent(const std::vector<TouchInput>& inputs);
    void sendTouches(TouchPhase phase, const std::vector<Point>& points);
    // Number of touches down.
    size_t activeTouchCount() const;
    // Ends every touch that is down as cancelled (the host loses its window, say).
    void cancelAllTouches();

    // --- frames ---
    // True when a new frame was drawn (nothing changed: false, the last frame stays).
    bool renderFrame();
    const Compositor& compositor() const { return compositor_; }
    // A copy of the last frame rendered (renders first when none has been).
    std::shared_ptr<Image> snapshot();

    std::shared_ptr<Responder> nextResponder() const override { return nullptr; }

protected:
    explicit Window(const Rect& frame);

private:
    friend class PresentationCoordinator;
    void installRootView();

    std::shared_ptr<ViewController> root_;
    bool visible_ = false;
    std::unique_ptr<TouchDispatcher> dispatcher_;
    Compositor compositor_;
};

}  // namespace platform
