// The photo album ("photoView"): eight fixed pictures in a paged strip with a page indicator; the hallway
// presents it and its exit button dismisses it. It does not take part in the sleep timer's hand-off.
//
// Rules:
// - The pictures are the iPad set on iPads and the iPhone set otherwise, in a fixed order; the fifth is the
//   same picture on both. A picture missing from the bundle leaves its page blank.
// - Curtains on notched iPhones, right then left; the exit button stays on top.
// - Main thread only.
#pragma once

#include <atomic>
#include <memory>

#include "app/shell/SceneLayout.h"
#include "platform/ui/ViewController.h"

class PagedImageScrollView;

namespace platform {
class Button;
}

class PhotoViewController : public platform::ViewController {
public:
    static constexpr const char* kIdentifier = "photoView";
    static constexpr int kPictureCount = 8;

    static std::shared_ptr<PhotoViewController> create();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool prefersHomeIndicatorAutoHidden() const override { return true; }
    void exitBtnPressed(platform::Button& sender);

    bool isIpad() const { return isIpad_.load(); }
    const std::shared_ptr<platform::Button>& exitBtn() const { return exitBtn_; }
    const std::shared_ptr<PagedImageScrollView>& strip() const { return strip_; }
    const SceneLayout& layout() const { return layout_; }
    // The bundle names of the album's pictures, in page order.
    static const char* pictureName(int page, bool ipad);

private:
    PhotoViewController() = default;

    std::atomic<bool> isIpad_{false};
    SceneLayout layout_;
    std::shared_ptr<platform::Button> exitBtn_;
    std::shared_ptr<PagedImageScrollView> strip_;
};
