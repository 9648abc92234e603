/*
 * Builds a modal share panel in code and tells the caller when the user closes it. The object
 * starts in a shared_ptr from create, which loadView relies on when it calls shared_from_this for
 * the button's callback. The items play no part in the view; viewDidAppear folds their texts into
 * one event record.
 */
#include "platform/ui/ActivityViewController.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SystemEventLog.h"
#include "platform/ui/View.h"

namespace platform {

std::shared_ptr<ActivityViewController> ActivityViewController::create(std::vector<ActivityItem> items) {
    return std::shared_ptr<ActivityViewController>(new ActivityViewController(std::move(items)));
}

ActivityViewController::ActivityViewController(std::vector<ActivityItem> items) : items_(std::move(items)) {
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

void ActivityViewController::setPopoverSource(const std::shared_ptr<View>& view, const Rect& rect) {
    sourceView_ = view;
    sourceRect_ = rect;
}

void ActivityViewController::loadView() {
    Rect screen = Screen::mainScreen().bounds();
    auto dim = View::create(screen);
    dim->setBackgroundColor(Color::gray(0, 0.4));
    // Centred, with a gap of 10 below: on a 400 by 800 screen at the origin the panel starts at x
    // 50, y 680 and ends at y 790.
    auto panel = View::create(Rect(screen.midX() - 150, screen.maxY() - 120, 300, 110));
    panel->setBackgroundColor(Color::gray(0.95));
    dim->addSubview(panel);
    auto title = Label::create(Rect(10, 0, 280, 55));
    title->setText("Share");
    title->setTextAlignment(TextAlignment::Center);
    panel->addSubview(title);
    close_ = Button::create(ButtonType::System);
    close_->setFrame(Rect(0, 55, 300, 55));
    close_->setTitle("Close", ControlStateNormal);
    // The controller owns the button through close_, so a strong capture here would form a cycle
    // and keep both alive.
    std::weak_ptr<ActivityViewController> weak = std::static_pointer_cast<ActivityViewController>(shared_from_this());
    close_->addTarget([weak](Control&) {
        auto self = weak.lock();
        // A tap during the dismissal, or with no presenter, stops here, so the completion does not
        // run a second time.
        if (!self || self->isBeingDismissed() || !self->presentingViewController()) return;
        // The strong capture keeps the controller, and with it completion_, alive until the
        // dismissal has finished.
        self->dismissViewControllerAnimated(true, [self] {
            if (self->completion_) self->completion_(false);
        });
    }, ControlEventTouchUpInside);
    panel->addSubview(close_);
    setView(dim);
}

void ActivityViewController::viewDidAppear(bool) {
    std::string texts;
    for (const auto& item : items_) {
        if (item.text.empty()) continue;
        // The separator goes in front of a text once there is one before it: "a", "", "b" gives
        // two lines, and images alone give an empty detail.
        if (!texts.empty()) texts += "\n";
        texts += item.text;
    }
    SystemEventLog::record({SystemEvent::Kind::ShareSheet, "Share", texts});
}

}  // namespace platform
