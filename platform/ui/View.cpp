/*
 * Implements the view tree on top of a parallel tree of layers. Geometry and appearance are stored
 * in the layer, while the view keeps the subview list, the recognisers and the layout flag.
 * Changes to the hierarchy must keep three things in step: the parent's subviews_, the child's
 * weak superview_ and the order of the layers. Parents own their subviews, and a change of window
 * is announced down the whole subtree. Size changes mark the view for a layout that runs later on
 * the main run loop.
 */
#include "platform/ui/View.h"
#include "platform/ui/ViewAnimation.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/layers/Layer.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform {

std::shared_ptr<View> View::create(const Rect& frame) {
    std::shared_ptr<View> view(new View());
    // Set after the shared_ptr exists, because setNeedsLayout does nothing until weak_from_this
    // works.
    view->setFrame(frame);
    return view;
}

View::View() : View(Layer::create()) {}

View::View(std::shared_ptr<Layer> layer) : layer_(std::move(layer)) {}

View::~View() {
    // No target hears of it: the view they would ask about is going.
    for (auto& recognizer : recognizers_) recognizer->detach(false);
}

// --- geometry ---

Rect View::frame() const { return layer_->frame(); }

void View::setFrame(const Rect& frame) {
    // The layer works out its bounds from the frame, so the sizes are compared after the change. A
    // mere move causes no layout.
    Size old = layer_->bounds().size;
    layer_->setFrame(frame);
    if (!(layer_->bounds().size == old)) {
        boundsSizeDidChange();
        setNeedsLayout();
    }
}

Rect View::bounds() const { return layer_->bounds(); }

void View::setBounds(const Rect& bounds) {
    Size old = layer_->bounds().size;
    layer_->setBounds(bounds);
    if (!(bounds.size == old)) {
        boundsSizeDidChange();
        setNeedsLayout();
    }
}

Point View::center() const { return layer_->position(); }
void View::setCenter(Point center) { layer_->setPosition(center); }
AffineTransform View::transform() const { return layer_->affineTransform(); }
void View::setTransform(const AffineTransform& t) { layer_->setAffineTransform(t); }

// --- appearance ---

bool View::isHidden() const { return layer_->isHidden(); }
void View::setHidden(bool hidden) { layer_->setHidden(hidden); }
double View::alpha() const { return layer_->opacity(); }
void View::setAlpha(double alpha) { layer_->setOpacity(std::clamp(alpha, 0.0, 1.0)); }
bool View::clipsToBounds() const { return layer_->masksToBounds(); }
void View::setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
std::optional<Color> View::backgroundColor() const { return layer_->backgroundColor(); }
void View::setBackgroundColor(std::optional<Color> color) { layer_->setBackgroundColor(color); }

void View::setContentMode(ContentMode mode) {
    // Indexed by the enum's value, so the entries must stay in the order of ContentMode.
    static const char* const kGravity[] = {"resize", "resizeAspect", "resizeAspectFill", "center",
                                           "top",    "bottom",       "left",             "right"};
    contentMode_ = mode;
    layer_->setContentsGravity(kGravity[static_cast<int>(mode)]);
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // Depth first, starting with this view, so with duplicate tags a parent wins over its subviews
    // and a back subview over those in front of it.
    if (tag_ == tag) return shared_from_this();
    for (auto& sub : subviews_)
        if (auto found = sub->viewWithTag(tag)) return found;
    return nullptr;
}

// --- hierarchy ---

std::shared_ptr<Window> View::window() const {
    // Climbs to the root, which is the window only if the view is in one. A window returns itself.
    const View* top = this;
    while (auto parent = top->superview_.lock()) top = parent.get();
    auto* window = dynamic_cast<const Window*>(top);
    if (!window) return nullptr;
    return std::static_pointer_cast<Window>(const_cast<Window*>(window)->shared_from_this());
}

bool View::isDescendantOfView(const View* view) const {
    // Raw walk: the chain is owned from the top and does not change during it.
    for (const View* v = this; v; v = v->superview_.lock().get())
        if (v == view) return true;
    return false;
}

bool View::canAdopt(const std::shared_ptr<View>& view) const {
    if (!view) return false;
    // Adopting this view itself or one of its ancestors would close a loop in the tree, and the
    // walks up through superview_ would not end.
    if (isDescendantOfView(view.get())) {
        log("View: refused to add a view inside itself");
        return false;
    }
    return true;
}

// Touches only the list. The layer and superview_ are left for the caller to update.
void View::detachSubview(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it != subviews_.end()) subviews_.erase(it);
}

void View::placeLayer(const std::shared_ptr<View>& view, size_t index) {
    // The front-most subview's layer goes on top of every sublayer (also ones added to the layer directly);
    // others go just below the next subview's.
    if (index + 1 >= subviews_.size())
        layer_->addSublayer(view->layer_);
    else
        layer_->insertSublayerBelow(view->layer_, subviews_[index + 1]->layer_.get());
}

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
    if (!canAdopt(view)) return;
    // Read before the view is detached, to tell a real change of window from a move within one.
    auto oldWindow = view->window();
    if (auto old = view->superview()) old->detachSubview(view);
    // Clamped after the detach, since leaving this same parent shortens the list. This also turns
    // SIZE_MAX into the front position.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
    view->superview_ = weak_from_this();
    placeLayer(view, index);
    // Comes last, so that didMoveToWindow sees the finished tree.
    if (view->window() != oldWindow) view->windowDidChange();
}

void View::addSubview(const std::shared_ptr<View>& view) {
    size_t end = subviews_.size();
    // A view that is already a subview leaves the list first. In [A, B, C], adding A again uses
    // index 2, the end of the remaining [B, C].
    if (view && view->superview().get() == this) --end;
    insertSubview(view, end);
}

static size_t indexAfterRemoving(const std::vector<std::shared_ptr<View>>& list, const std::shared_ptr<View>& view,
                                 const std::shared_ptr<View>& sibling, size_t offset) {
    // Counts as if view were already gone, because insertSubview detaches it first. In [A, B, C],
    // moving A above C counts B as 0 and C as 1, so it returns 2 and the result is [B, C, A]. A
    // sibling that is not in the list gives SIZE_MAX, and the view ends up in front.
    size_t index = 0;
    for (const auto& v : list) {
        if (v == view) continue;
        if (v == sibling) return index + offset;
        ++index;
    }
    return SIZE_MAX;
}

void View::insertSubviewBelowSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    insertSubview(view, indexAfterRemoving(subviews_, view, sibling, 0));
}

void View::insertSubviewAboveSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    insertSubview(view, indexAfterRemoving(subviews_, view, sibling, 1));
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    // Reordering works only on existing subviews. The view stays in the same window, so no window
    // change is announced.
    if (!view || view->superview().get() != this) return;
    detachSubview(view);
    subviews_.push_back(view);
    layer_->addSublayer(view->layer_);
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    if (!view || view->superview().get() != this) return;
    detachSubview(view);
    subviews_.insert(subviews_.begin(), view);
    placeLayer(view, 0);
}

void View::removeFromSuperview() {
    auto parent = superview();
    if (!parent) return;
    // The parent's list may hold the last reference, so this one keeps the view alive to the end
    // of the method.
    auto self = shared_from_this();
    // Must be read while superview_ is still set.
    auto oldWindow = window();
    parent->detachSubview(self);
    layer_->removeFromSuperlayer();
    superview_.reset();
    if (oldWindow) windowDidChange();
}

void View::windowDidChange() {
    auto self = shared_from_this();
    if (auto controller = controller_.lock()) controller->childViewWindowChanged(window() != nullptr);
    didMoveToWindow();
    // didMoveToWindow may change the subviews, so the loop runs over a copy and skips those that
    // have left in the meantime.
    auto subviews = subviews_;
    for (auto& sub : subviews)
        if (sub->superview().get() == this) sub->windowDidChange();
}

// --- coordinates ---

static const Layer* spaceLayer(const View* self, const View* other) {
    // A null view stands for the window's space. Outside a window the layer gets null.
    if (other) return other->layer().get();
    auto window = self->window();
    return window ? window->layer().get() : nullptr;
}

Point View::convertPointToView(Point p, const View* to) const {
    return layer_->convertPoint(p, spaceLayer(this, to));
}

Point View::convertPointFromView(Point p, const View* from) const {
    return layer_->convertPointFrom(p, spaceLayer(this, from));
}

Rect View::convertRectToView(const Rect& r, const View* to) const {
    return layer_->convertRect(r, spaceLayer(this, to));
}

Rect View::convertRectFromView(const Rect& r, const View* from) const {
    return layer_->convertRectFrom(r, spaceLayer(this, from));
}

// --- touches ---

bool View::pointInside(Point p, const Event*) const { return bounds().contains(p); }

std::shared_ptr<View> View::hitTest(Point p, const Event* event) {
    // Hidden, disabled or nearly transparent views take their whole subtree out of the search. So
    // does a point outside the bounds, even if a subview reaches out to it.
    if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01 || !pointInside(p, event)) return nullptr;
    auto subviews = subviews_;
    // Later subviews lie in front, so the search runs backwards and the first hit wins.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        Point q = (*it)->layer_->convertPointFrom(p, layer_.get());
        if (auto hit = (*it)->hitTest(q, event)) return hit;
    }
    return shared_from_this();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recogniser belongs to one view at a time, so it leaves the old one first. Adding it again
    // to the same view changes nothing.
    if (auto old = recognizer->view()) {
        if (old.get() == this) return;
        old->removeGestureRecognizer(recognizer);
    }
    recognizers_.push_back(recognizer);
    recognizer->attach(shared_from_this());
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
    if (it == recognizers_.end()) return;
    recognizers_.erase(it);
    recognizer->detach();
}

std::shared_ptr<Responder> View::nextResponder() const {
    if (auto controller = controller_.lock())
        if (controller->view_.get() == this) return controller;
    return superview();
}

// --- layout ---

void View::setNeedsLayout() {
    std::weak_ptr<View> weak = weak_from_this();
    // The flag merges repeated requests into one scheduled pass.
    if (needsLayout_ || weak.expired()) return;  // a view still being made lays itself out
    needsLayout_ = true;
    RunLoop::main().performAfter(0, [weak] {
        if (auto self = weak.lock()) self->layoutIfNeeded();
    }, RunLoopMode::Common);
}

void View::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before the call, so a request made inside layoutSubviews is kept and schedules
        // another pass.
        needsLayout_ = false;
        layoutSubviews();
    }
    auto subviews = subviews_;
    // Goes on into the subviews even when this view was up to date, since one of them may still be
    // waiting.
    for (auto& sub : subviews) sub->layoutIfNeeded();
}

void View::setNeedsDisplay() { layer_->setNeedsDisplay(); }

// --- animations ---


void View::animate(double duration, std::function<void()> changes, std::function<void(bool)> completion) {
    // The short form starts at once, with no options.
    animate(duration, 0, AnimationOptionNone, std::move(changes), std::move(completion));
}

void View::animate(double duration, double delay, unsigned options, std::function<void()> changes,
                   std::function<void(bool)> completion) {
    ViewAnimation::animate(duration, delay, options, changes, std::move(completion));
}

void View::transitionWithView(const std::shared_ptr<View>& view, double duration, unsigned options,
                              std::function<void()> changes, std::function<void(bool)> completion) {
    ViewAnimation::transition(view, duration, options, changes, std::move(completion));
}

}  // namespace platform
