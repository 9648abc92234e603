// The share sheet: the items to share, shown as a simple panel with a "Close" button, presented like any
// screen (style OverFullScreen; on a pad the presenter may name the popover's source view and rectangle).
// Its appearance is recorded in SystemEventLog (kind ShareSheet, detail: the text items joined by
// newlines). Nothing is shared: "Close" dismisses the sheet and then calls the completion with false.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ViewController.h"

namespace platform {

class Button;
class View;

struct ActivityItem {
    std::string text;                     // empty for an image
    std::shared_ptr<const Image> image;   // null for text
};

class ActivityViewController : public ViewController {
public:
    static std::shared_ptr<ActivityViewController> create(std::vector<ActivityItem> items);

    const std::vector<ActivityItem>& activityItems() const { return items_; }
    void setPopoverSource(const std::shared_ptr<View>& view, const Rect& rect);
    std::shared_ptr<View> popoverSourceView() const { return sourceView_.lock(); }
    Rect popoverSourceRect() const { return sourceRect_; }
    void setCompletionWithItemsHandler(std::function<void(bool completed)> handler) {
        completion_ = std::move(handler);
    }
    const std::shared_ptr<Button>& closeButton() const { return close_; }

    void loadView() override;
    void viewDidAppear(bool animated) override;

protected:
    explicit ActivityViewController(std::vector<ActivityItem> items);

private:
    std::vector<ActivityItem> items_;
    std::weak_ptr<View> sourceView_;
    Rect sourceRect_;
    std::function<void(bool completed)> completion_;
    std::shared_ptr<Button> close_;
};

}  // namespace platform
