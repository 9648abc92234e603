/*
 * Connects a root view controller, touch input and frame rendering to one top-level view. Touches
 * go to the dispatcher and frames to the compositor, while root changes on a visible window go
 * through the presentation coordinator. A window starts hidden, and a root set before
 * makeKeyAndVisible() is only stored until that call presents it.
 */
#include "platform/ui/Window.h"

#include "platform/layers/Layer.h"
#include "platform/ui/Application.h"
#include "platform/ui/PresentationCoordinator.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TouchDispatcher.h"
#include "platform/ui/ViewController.h"

namespace platform {

std::shared_ptr<Window> Window::create() { return create(Screen::mainScreen().bounds()); }

std::shared_ptr<Window> Window::create(const Rect& frame) {
    return std::shared_ptr<Window>(new Window(frame));
}

Window::Window(const Rect& frame) : dispatcher_(std::make_unique<TouchDispatcher>(*this)) {
    setFrame(frame);
    setBackgroundColor(Color::black());
    setHidden(true);
}

Window::~Window() = default;

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == root_) return;
    // A controller that is presented or has a parent already belongs elsewhere, so it is refused
    // before the current root is touched.
    if (controller && (controller->presentingViewController() || controller->parentViewController())) {
        PresentationCoordinator::refuse("cannot become a window's root", *controller);
        return;
    }
    // root_ already holds the new controller when the coordinator is told that the old one leaves.
    auto old = std::move(root_);
    root_ = std::move(controller);
    if (old) {
        old->window_.reset();
        if (visible_) PresentationCoordinator::shared().replaceRoot(old, nullptr);
        else if (old->isViewLoaded()) old->view()->removeFromSuperview();
    }
    if (root_) {
        // shared_from_this() needs a window owned by a shared_ptr, which create() ensures.
        root_->window_ = std::static_pointer_cast<Window>(shared_from_this());
        if (visible_) {
            PresentationCoordinator::shared().replaceRoot(nullptr, root_);
        }
    }
}

void Window::installRootView() {
    auto view = root_->view();
    view->setFrame(bounds());
    // Index 0 keeps the root view beneath the window's other subviews. root_ must be set.
    insertSubview(view, 0);
}

void Window::makeKeyAndVisible() {
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    Application::shared().setKeyWindow(self);
    setHidden(false);
    // A second call still makes the window key and unhides it, but does not present the root
    // again.
    if (visible_) return;
    visible_ = true;
    if (root_) PresentationCoordinator::shared().replaceRoot(nullptr, root_);
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

void Window::sendTouchEvent(const std::vector<TouchInput>& inputs) {
    // A touch handler may release the last other reference to the window, which would destroy the
    // dispatcher in the middle of its pass.
    auto keepAlive = shared_from_this();
    dispatcher_->dispatch(inputs);
}

void Window::sendTouches(TouchPhase phase, const std::vector<Point>& points) {
    std::vector<TouchInput> inputs;
    // The index is the finger identifier, so later phases must list the fingers in the same order
    // as the touch-down.
    for (size_t i = 0; i < points.size(); ++i) inputs.push_back({static_cast<int>(i), phase, points[i]});
    sendTouchEvent(inputs);
}

size_t Window::activeTouchCount() const { return dispatcher_->activeCount(); }

void Window::cancelAllTouches() {
    auto keepAlive = shared_from_this();
    dispatcher_->cancelAll();
}

bool Window::renderFrame() {
    // Layout runs first so that the frame shows the layers at their current places.
    layoutIfNeeded();
    double scale = Screen::mainScreen().scale();
    return compositor_.render(*layer(), bounds().size, scale);
}

std::shared_ptr<Image> Window::snapshot() {
    if (compositor_.width() == 0) renderFrame();
    return compositor_.snapshot();
}

}  // namespace platform
