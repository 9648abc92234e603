/*
 * Keeps a paging scroll view and a row of dots in step in both directions. Dragging arrives
 * through the delegate calls and moves the current dot; a tap on the dots arrives in changePage()
 * and scrolls the strip. pageControlIsChangingPage_ separates the two, so the scroll a tap starts
 * does not move the dot through the pages it passes.
 */
#include "app/shell/PagedImageScrollView.h"

#include <cmath>

#include "platform/ui/ImageView.h"
#include "platform/ui/PageControl.h"

using platform::Rect;

PagedImageScrollView::PagedImageScrollView() = default;

std::shared_ptr<PagedImageScrollView> PagedImageScrollView::create(const Rect& frame) {
    // The constructor is private, which rules out make_shared. Registering the strip as target and
    // delegate takes a shared_ptr to it, so that wiring is done here and not in the constructor.
    std::shared_ptr<PagedImageScrollView> strip(new PagedImageScrollView());
    strip->setFrame(frame);
    strip->scrollView_ = platform::ScrollView::create(frame);
    strip->pageControl_ = platform::PageControl::create();
    strip->setDefaults();
    strip->pageControl_->addTarget(strip, &PagedImageScrollView::changePage, platform::ControlEventValueChanged);
    strip->addSubview(strip->scrollView_);
    strip->addSubview(strip->pageControl_);
    strip->scrollView_->setDelegate(strip);
    return strip;
}

void PagedImageScrollView::setDefaults() {
    pageControl_->setCurrentPageIndicatorTintColor(platform::Color::white());
    pageControl_->setHidesForSinglePage(true);
    scrollView_->setPagingEnabled(true);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    setPageControlPos(1);
}

void PagedImageScrollView::setPageControlPos(int pos) {
    pageControlPos_ = pos;
    // With 8 pages on a strip 320 wide the row is 160 wide, so x is 160 for position 0, 80 for 1
    // and 0 for 2.
    const double dots = pageControl_->numberOfPages() * kDotBox;
    const Rect scroll = scrollView_->frame();
    const double y = scroll.size.height - kDotBox;
    switch (pos) {
        case 0: pageControl_->setFrame({scroll.size.width - dots, y, dots, kDotBox}); return;
        case 1: pageControl_->setFrame({(scroll.size.width - dots) * 0.5, y, dots, kDotBox}); return;
        case 2: pageControl_->setFrame({0, y, dots, kDotBox}); return;
        default: return;
    }
}

void PagedImageScrollView::setScrollViewContents(const std::vector<std::shared_ptr<const platform::Image>>& images) {
    const auto pages = scrollView_->subviews();
    for (const auto& page : pages) page->removeFromSuperview();
    if (images.empty()) {
        pageControl_->setNumberOfPages(0);
        return;
    }
    const double W = scrollView_->frame().size.width;
    const double H = scrollView_->frame().size.height;
    scrollView_->setContentSize({W * double(images.size()), H});
    for (size_t i = 0; i < images.size(); ++i) {
        auto page = platform::ImageView::create(Rect{W * double(i), 0, W, H});
        page->setContentMode(platform::ContentMode::ScaleAspectFill);
        page->setImage(images[i]);
        scrollView_->addSubview(page);
    }
    scrollView_->setBackgroundColor(platform::Color::black());
    pageControl_->setNumberOfPages(int(images.size()));
    // The row's width follows the number of dots, so the layout must come after the new count is
    // set.
    setPageControlPos(pageControlPos_);
}

void PagedImageScrollView::changePage(platform::Control&) {
    const Rect frame = scrollView_->frame();
    scrollView_->scrollRectToVisible(
        {frame.size.width * pageControl_->currentPage(), 0, frame.size.width, frame.size.height}, true);
    pageControlIsChangingPage_ = true;
}

void PagedImageScrollView::scrollViewDidScroll(platform::ScrollView& scrollView) {
    if (pageControlIsChangingPage_) return;
    const double W = scrollView.frame().size.width;
    // The dot changes half-way between pages: with W 320, offset 150 gives floor(-0.03) + 1 = 0
    // and offset 170 gives floor(0.03) + 1 = 1. Without floor the cast would cut -0.03 to 0 and
    // show page 1 too early.
    pageControl_->setCurrentPage(int(std::floor((scrollView.contentOffset().x - W * 0.5) / W) + 1));
}

void PagedImageScrollView::scrollViewDidEndDecelerating(platform::ScrollView&) { pageControlIsChangingPage_ = false; }

void PagedImageScrollView::scrollViewWillBeginDragging(platform::ScrollView&) { pageControlIsChangingPage_ = false; }
