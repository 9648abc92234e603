// A row of page dots. currentPage is kept within 0..numberOfPages-1 (0 when there are none). A tap on the
// right half moves to the next page, on the left half to the previous one, and sends ValueChanged when
// the page changed. hidesForSinglePage hides the dots when there is one page or none.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/ui/Control.h"

namespace platform {

class Layer;

class PageControl : public Control {
public:
    static constexpr double kDotSize = 7;
    static constexpr double kDotSpacing = 9;

    static std::shared_ptr<PageControl> create(const Rect& frame = Rect());

    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int pages);
    int currentPage() const { return current_; }
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool hides);
    Color pageIndicatorTintColor() const { return tint_; }
    void setPageIndicatorTintColor(const Color& color);
    Color currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(const Color& color);
    // Lays the dots out again.
    void updateCurrentPageDisplay() { layoutDots(); }
    static Size sizeForNumberOfPages(int pages);

    void touchesEnded(const TouchSet& touches, const Event& event) override;

protected:
    PageControl();
    void boundsSizeDidChange() override { layoutDots(); }

private:
    void layoutDots();

    int pages_ = 0;
    int current_ = 0;
    bool hidesForSinglePage_ = false;
    Color tint_ = Color::gray(1, 0.35);
    Color currentTint_ = Color::white();
    std::vector<std::shared_ptr<Layer>> dots_;
};

}  // namespace platform
