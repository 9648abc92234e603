/*
 * Keeps one controller's state: its view, its appearance phase and its place among parent and
 * children. The view is built on first request, and a back link from view to controller is kept in
 * step with it. Four send functions filter appearance events through one shared state, so repeated
 * events don't reach the overridable callbacks. Presenting and dismissing are handed to the shared
 * coordinator.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/ui/Nib.h"
#include "platform/ui/PresentationCoordinator.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace platform {

std::shared_ptr<ViewController> ViewController::create(const std::string& nibName) {
    return std::shared_ptr<ViewController>(new ViewController(nibName));
}

ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {}

ViewController::~ViewController() = default;

// --- view ---

std::shared_ptr<View> ViewController::view() {
    // While loadView() runs, a nested call gets whatever is set so far, possibly null, instead of
    // starting a second load.
    if (view_ || loadingView_) return view_;
    loadingView_ = true;
    loadView();
    // Covers a loadView() override that sets no view.
    if (!view_) setView(View::create(Screen::mainScreen().bounds()));
    // Cleared before viewDidLoad(), which can already use view() because view_ is set.
    loadingView_ = false;
    viewDidLoad();
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view_) view_->controller_.reset();
    view_ = std::move(view);
    if (view_) view_->controller_ = weak_from_this();
}

void ViewController::loadView() {
    if (!nibName_.empty())
        if (auto view = Nib::instantiate(nibName_, *this)) {
            // A view already set on this controller during instantiation wins over the returned
            // one.
            if (!view_) setView(std::move(view));
            return;
        }
    setView(View::create(Screen::mainScreen().bounds()));
}

// --- appearance ---

void ViewController::sendWillAppear(bool animated) {
    if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
    // The state changes before the callback, so a repeat sent from inside it is dropped. Coming
    // from Disappearing is allowed: a disappearance that turns back gives viewWillAppear without
    // viewDidDisappear.
    appearance_ = Appearance::Appearing;
    viewWillAppear(animated);
}

void ViewController::sendDidAppear(bool animated) {
    if (appearance_ == Appearance::Appeared) return;
    appearance_ = Appearance::Appeared;
    viewDidAppear(animated);
}

void ViewController::sendWillDisappear(bool animated) {
    if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
    appearance_ = Appearance::Disappearing;
    viewWillDisappear(animated);
}

void ViewController::sendDidDisappear(bool animated) {
    if (appearance_ == Appearance::Disappeared) return;
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(animated);
}

void ViewController::childViewWindowChanged(bool inWindow) {
    if (!parent_.lock()) return;  // roots and presented screens are driven by their transitions
    // Keeps the controller alive if a callback drops its last other owner.
    auto self = shared_from_this();
    if (inWindow) {
        sendWillAppear(false);
        sendDidAppear(false);
    } else {
        sendWillDisappear(false);
        sendDidDisappear(false);
    }
}

// --- presentation ---

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion) {
    PresentationCoordinator::shared().present(shared_from_this(), controller, animated, std::move(completion));
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    PresentationCoordinator::shared().dismiss(shared_from_this(), animated, std::move(completion));
}

// --- children ---

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    if (!child || child.get() == this || child->parent_.lock().get() == this) return;
    if (child->presentingViewController()) {
        log("ViewController: a presented screen cannot become a child");
        return;
    }
    child->removeFromParentViewController();
    // Runs before the links are made, so parentViewController() is still null inside the callback.
    child->willMoveToParentViewController(shared_from_this());
    children_.push_back(child);
    child->parent_ = weak_from_this();
}

void ViewController::removeFromParentViewController() {
    auto parent = parent_.lock();
    if (!parent) return;
    // The parent's list may hold the last strong reference; without this one, the erase could
    // destroy the controller midway.
    auto self = shared_from_this();
    std::erase(parent->children_, self);
    parent_.reset();
    didMoveToParentViewController(nullptr);
}

std::shared_ptr<Responder> ViewController::nextResponder() const {
    // Reads view_ rather than view(), so walking the responder chain never triggers a load.
    if (view_)
        if (auto superview = view_->superview()) return superview;
    if (auto parent = parent_.lock()) return parent;
    return presenting_.lock();
}

}  // namespace platform
