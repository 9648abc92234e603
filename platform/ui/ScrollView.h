// A view that scrolls its subviews: contentOffset is the bounds origin, contentSize the scrollable area.
//
// Dragging is read by its own pan recogniser (panGestureRecognizer()): at the start of a drag the main
// run loop enters the Tracking mode and the delegate hears scrollViewWillBeginDragging; every move sets the
// offset (clamped to the content; an axis whose content is not larger than the bounds does not scroll) and
// calls scrollViewDidScroll. At the lift: scrollViewDidEndDragging(decelerate). With paging the view settles
// on a page (the page under the centre, or the next one in the direction of a flick faster than
// kFlickVelocity points per second): decelerate is true, the offset jumps to the page at once (didScroll),
// and on the next pass of the loop scrollViewDidEndDecelerating is called and the loop returns to the
// Default mode. Without paging and without deceleration decelerate is false and the loop returns to Default
// at the lift. With deceleration (a free scroll view, off by default) a lift faster than
// kMinimumDecelerationVelocity points per second glides on: decelerate is true, the speed falls by the
// factor kDecelerationRate per millisecond of media time, the offset moves every 1/60 s in the Common modes
// (didScroll each time) until the speed drops below that minimum or the content's edge stops it; then
// scrollViewDidEndDecelerating and the loop returns to Default. A new drag stops a glide at once.
// setContentOffset and scrollRectToVisible move at once (animated or not: the animation engine comes
// later) and call didScroll when the offset changed; the animated forms then call
// scrollViewDidEndScrollingAnimation on the next pass. The delegate is not retained.
#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace platform {

class PanGestureRecognizer;
class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate) {
        (void)scrollView;
        (void)decelerate;
    }
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) { (void)scrollView; }
};

class ScrollView : public View {
public:
    static constexpr double kFlickVelocity = 300;
    static constexpr double kMinimumDecelerationVelocity = 20;
    static constexpr double kDecelerationRate = 0.998;

    static std::shared_ptr<ScrollView> create(const Rect& frame = Rect());
    // A scroll view that goes while a finger drags it returns the loop to the Default mode.
    ~ScrollView() override;

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size) { contentSize_ = size; }
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset);
    void setContentOffset(Point offset, bool animated);
    void scrollRectToVisible(const Rect& rect, bool animated);

    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool paging) { paging_ = paging; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; }
    bool isDecelerationEnabled() const { return decelerationEnabled_; }
    void setDecelerationEnabled(bool enabled) { decelerationEnabled_ = enabled; }
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }

    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) { delegate_ = delegate; }
    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }

protected:
    ScrollView();

private:
    void install();
    void handlePan(PanGestureRecognizer& pan);
    Point clamp(Point offset) const;
    void moveTo(Point offset);
    void finishDeceleration();
    // One step of a glide, `velocity` in offset points per second.
    void glide(Point velocity, double lastTime);

    Size contentSize_;
    bool paging_ = false;
    bool decelerationEnabled_ = false;
    unsigned glideGeneration_ = 0;
    bool scrollEnabled_ = true;
    bool showsHorizontal_ = true;
    bool showsVertical_ = true;
    bool bounces_ = true;
    bool dragging_ = false;
    bool decelerating_ = false;
    Point dragStartOffset_;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    std::shared_ptr<PanGestureRecognizer> pan_;
};

}  // namespace platform
