/*
 * Scrolls by moving the bounds origin; offset changes made here go through moveTo, which tells the
 * delegate. The pan recogniser drives handlePan, which follows the finger and at the lift stops,
 * starts a glide or jumps to a page. A glide is a chain of delayed steps, each scheduling the
 * next, until finishDeceleration closes it. dragging_ and decelerating_ mark the time in which the
 * main run loop is held in Tracking mode, so whatever ends the scroll has to return it to Default.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/PanGestureRecognizer.h"

namespace platform {

std::shared_ptr<ScrollView> ScrollView::create(const Rect& frame) {
    std::shared_ptr<ScrollView> view(new ScrollView());
    view->setFrame(frame);
    // Kept out of the constructor because shared_from_this() needs the shared_ptr to exist first.
    view->install();
    return view;
}

ScrollView::ScrollView() : pan_(PanGestureRecognizer::create()) {}

ScrollView::~ScrollView() {
    // The mode belongs to the main loop and would outlive the view.
    if (dragging_ || decelerating_) RunLoop::main().setCurrentMode(RunLoopMode::Default);
}

void ScrollView::install() {
    pan_->setCancelsTouchesInView(true);
    pan_->addTarget(std::static_pointer_cast<ScrollView>(shared_from_this()), &ScrollView::handlePan);
    addGestureRecognizer(pan_);
}

void ScrollView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    pan_->setEnabled(enabled);
}

// Content 1000 wide in a 400 wide view allows 0 to 600; content 300 wide gives max(0, -100), so
// that axis stays at 0.
Point ScrollView::clamp(Point offset) const {
    Size view = bounds().size;
    double maxX = std::max(0.0, contentSize_.width - view.width);
    double maxY = std::max(0.0, contentSize_.height - view.height);
    return {std::clamp(offset.x, 0.0, maxX), std::clamp(offset.y, 0.0, maxY)};
}

void ScrollView::moveTo(Point offset) {
    // A drag held against an edge lands here on each move, so the delegate hears nothing. The
    // offset is not clamped here: that is up to the caller.
    if (offset == contentOffset()) return;
    Rect b = bounds();
    b.origin = offset;
    setBounds(b);
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset) { moveTo(offset); }

void ScrollView::setContentOffset(Point offset, bool animated) {
    moveTo(offset);
    if (!animated) return;
    std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
    RunLoop::main().performAfter(0, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate()) d->scrollViewDidEndScrollingAnimation(*self);
    }, RunLoopMode::Common);
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    Rect r = rect.standardized();
    Point offset = contentOffset();
    Size view = bounds().size;
    // The far edge is handled first and the near edge last, so a rectangle larger than the view
    // shows its start: for a view of 100 at offset 0 and a rectangle from 50 to 250, the offset
    // becomes 150, then 50.
    if (r.maxX() > offset.x + view.width) offset.x = r.maxX() - view.width;
    if (r.minX() < offset.x) offset.x = r.minX();
    if (r.maxY() > offset.y + view.height) offset.y = r.maxY() - view.height;
    if (r.minY() < offset.y) offset.y = r.minY();
    setContentOffset(clamp(offset), animated);
}

void ScrollView::handlePan(PanGestureRecognizer& pan) {
    // Keeps the view alive if a delegate call drops the last other reference.
    auto self = shared_from_this();
    auto state = pan.state();
    if (state == GestureRecognizerState::Began) {
        if (decelerating_) {
            // A finger stops the glide where it is.
            ++glideGeneration_;
            decelerating_ = false;
        }
        dragging_ = true;
        RunLoop::main().setCurrentMode(RunLoopMode::Tracking);
        if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
        // The delegate may have moved the content: the drag starts from where it is now.
        dragStartOffset_ = contentOffset();
    }
    if (state == GestureRecognizerState::Began || state == GestureRecognizerState::Changed) {
        Point t = pan.translationInView(this);
        // Measured from the start of the drag: from offset 100, a finger 30 to the right gives 70.
        moveTo(clamp(dragStartOffset_ - t));
        return;
    }
    if (!dragging_) return;
    dragging_ = false;
    if (!paging_ && decelerationEnabled_ && state != GestureRecognizerState::Cancelled) {
        const Point v = pan.velocityInView(this);
        // The content moves against the finger's offset: a finger moving right lowers the offset.
        const Point velocity(-v.x, -v.y);
        // The second test looks a hundredth of a second ahead: if clamping leaves the offset
        // unchanged, the content is already at its edge and no glide starts.
        if (std::hypot(velocity.x, velocity.y) > kMinimumDecelerationVelocity && clamp(contentOffset() + velocity * 0.01) != contentOffset()) {
            decelerating_ = true;
            if (auto d = delegate()) d->scrollViewDidEndDragging(*this, true);
            glide(velocity, MediaClock::now());
            return;
        }
    }
    if (!paging_ || state == GestureRecognizerState::Cancelled) {
        if (auto d = delegate()) d->scrollViewDidEndDragging(*this, false);
        RunLoop::main().setCurrentMode(RunLoopMode::Default);
        return;
    }
    // Settle on a page: the one under the centre, or the next one in the direction of a flick.
    Size page = bounds().size;
    Point v = pan.velocityInView(this);
    // The velocity is the finger's, so a negative one means the next page. With pages of 320, a
    // drag from 320 lifted at 400 rounds 1.25 to page 1, back to 320; a flick at -500 counts from
    // the starting page instead and gives page 2, 640.
    auto settle = [&](double offset, double start, double velocity, double size, double content) {
        if (size <= 0) return offset;
        double index = std::round(offset / size);
        if (std::fabs(velocity) > kFlickVelocity) index = std::round(start / size) + (velocity < 0 ? 1 : -1);
        double last = std::max(0.0, std::ceil(content / size) - 1);
        return std::clamp(index, 0.0, last) * size;
    };
    Point now = contentOffset();
    Point target(settle(now.x, dragStartOffset_.x, v.x, page.width, contentSize_.width),
                 settle(now.y, dragStartOffset_.y, v.y, page.height, contentSize_.height));
    decelerating_ = true;
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, true);
    // A last page that is only partly filled is cut short: content 1000 wide has page 3 at 960,
    // which clamps to 680.
    moveTo(clamp(target));
    std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(self);
    RunLoop::main().performAfter(0, [weak] {
        if (auto s = weak.lock()) s->finishDeceleration();
        else RunLoop::main().setCurrentMode(RunLoopMode::Default);
    }, RunLoopMode::Common);
}

void ScrollView::glide(Point velocity, double lastTime) {
    std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
    const unsigned generation = glideGeneration_;
    RunLoop::main().performAfter(1.0 / 60, [weak, velocity, lastTime, generation] {
        auto self = weak.lock();
        if (!self) {
            RunLoop::main().setCurrentMode(RunLoopMode::Default);
            return;
        }
        // A new drag raises the number. Testing decelerating_ alone would let an old step continue
        // beside a newer glide.
        if (generation != self->glideGeneration_ || !self->decelerating_) return;
        const double now = MediaClock::now();
        const double dt = now - lastTime;
        // Uses the time really passed, so a late step slows and moves more. After 1/60 s the
        // factor is 0.998 to the power 16.7, about 0.967: a speed of 600 falls to about 580 and
        // the offset moves about 9.7 points.
        const Point slowed = velocity * std::pow(kDecelerationRate, dt * 1000);
        const Point before = self->contentOffset();
        self->moveTo(self->clamp(before + slowed * dt));
        if (std::hypot(slowed.x, slowed.y) < kMinimumDecelerationVelocity || self->contentOffset() == before) {
            self->finishDeceleration();
            return;
        }
        self->glide(slowed, now);
    }, RunLoopMode::Common);
}

void ScrollView::finishDeceleration() {
    // Flag and mode are settled before the delegate is called, so it sees a view at rest.
    decelerating_ = false;
    RunLoop::main().setCurrentMode(RunLoopMode::Default);
    if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
}

}  // namespace platform
