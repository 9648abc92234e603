/*
 * Shows the pages as small round layers that layoutDots() throws away and rebuilds after a change
 * of page, count, colour or size. The setters keep current_ in range before they lay out, and send
 * no event; a tap goes through setCurrentPage() and then sends ValueChanged itself.
 */
#include "platform/ui/PageControl.h"

#include <algorithm>

#include "platform/layers/Layer.h"
#include "platform/ui/Touch.h"

namespace platform {

std::shared_ptr<PageControl> PageControl::create(const Rect& frame) {
    std::shared_ptr<PageControl> control(new PageControl());
    control->setFrame(frame);
    control->layoutDots();
    return control;
}

PageControl::PageControl() = default;

void PageControl::setNumberOfPages(int pages) {
    pages_ = std::max(0, pages);
    // Fewer pages can pull the current page back: page 4 of 5 becomes 2 when the count drops to 3.
    // The inner max keeps the upper bound at 0 when there are no pages.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    layoutDots();
}

void PageControl::setCurrentPage(int page) {
    current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
    layoutDots();
}

void PageControl::setHidesForSinglePage(bool hides) {
    hidesForSinglePage_ = hides;
    layoutDots();
}

void PageControl::setPageIndicatorTintColor(const Color& color) {
    tint_ = color;
    layoutDots();
}

void PageControl::setCurrentPageIndicatorTintColor(const Color& color) {
    currentTint_ = color;
    layoutDots();
}

Size PageControl::sizeForNumberOfPages(int pages) {
    if (pages <= 0) return {0, kDotSize};
    // Gaps lie only between dots: 3 pages take 3 × 7 + 2 × 9 = 39.
    return {pages * kDotSize + (pages - 1) * kDotSpacing, kDotSize};
}

void PageControl::layoutDots() {
    for (auto& dot : dots_) dot->removeFromSuperlayer();
    dots_.clear();
    if (hidesForSinglePage_ && pages_ <= 1) return;
    Rect b = bounds();
    Size row = sizeForNumberOfPages(pages_);
    // In bounds 100 wide from 0, three dots start at 50 - 19.5 = 30.5, then 46.5 and 62.5.
    double x = b.midX() - row.width / 2;
    double y = b.midY() - kDotSize / 2;
    for (int i = 0; i < pages_; ++i) {
        auto dot = Layer::create();
        dot->setFrame(Rect(x + i * (kDotSize + kDotSpacing), y, kDotSize, kDotSize));
        dot->setCornerRadius(kDotSize / 2);
        dot->setBackgroundColor(i == current_ ? currentTint_ : tint_);
        layer()->insertSublayer(dot, static_cast<size_t>(i));
        dots_.push_back(std::move(dot));
    }
}

void PageControl::touchesEnded(const TouchSet& touches, const Event& event) {
    // Read before the base class handles the end of the touch, which may clear the highlight.
    bool wasTracking = isHighlighted();
    Control::touchesEnded(touches, event);
    if (!wasTracking || !isEnabled() || touches.empty()) return;
    Point p = touches.front()->locationInView(this);
    if (!bounds().contains(p)) return;
    int page = std::clamp(current_ + (p.x >= bounds().midX() ? 1 : -1), 0, std::max(0, pages_ - 1));
    // A tap towards a page beyond either end is clamped back to the current one and sends nothing.
    if (page == current_) return;
    setCurrentPage(page);
    sendActionsForControlEvents(ControlEventValueChanged);
}

}  // namespace platform
