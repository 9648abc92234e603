// A horizontally paged strip of pictures with a page indicator on top (the photo album's). The strip is
// its own scroll view's delegate.
//
// Rules:
// - The scroll view has the strip's frame rectangle (callers pass an origin of (0, 0)); paging on, no
//   scroll indicators; the indicator's current dot is white and it hides itself for a single page.
// - setScrollViewContents replaces every page: image views of the scroll view's size side by side, aspect
//   fill, on black; the indicator gets one dot per page and is laid out again. An empty list removes every
//   page and leaves no dots (the content size stays as it was).
// - setPageControlPos: 0 right, 1 centred (default), 2 left; the indicator is n × 20 by 20 points at the
//   strip's bottom. Other values change nothing.
// - Scrolling sets the indicator's page to floor((offset − W/2) / W) + 1, except after a page change made on
//   the indicator itself (an animated scroll to that page), until the next drag starts or a deceleration
//   ends.
// - Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/ui/ScrollView.h"

namespace platform {
class Control;
class PageControl;
}  // namespace platform

class PagedImageScrollView : public platform::View, public platform::ScrollViewDelegate {
public:
    static constexpr double kDotBox = 20;

    // initWithFrame:
    static std::shared_ptr<PagedImageScrollView> create(const platform::Rect& frame);

    void setScrollViewContents(const std::vector<std::shared_ptr<const platform::Image>>& images);
    void setPageControlPos(int pos);
    int pageControlPos() const { return pageControlPos_; }
    void setDefaults();
    void changePage(platform::Control& sender);
    bool pageControlIsChangingPage() const { return pageControlIsChangingPage_; }

    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(platform::ScrollView& scrollView) override;

    const std::shared_ptr<platform::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<platform::PageControl>& pageControl() const { return pageControl_; }

private:
    PagedImageScrollView();

    std::shared_ptr<platform::ScrollView> scrollView_;
    std::shared_ptr<platform::PageControl> pageControl_;
    int pageControlPos_ = 1;
    bool pageControlIsChangingPage_ = false;
};
