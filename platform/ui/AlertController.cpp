/*
 * Lays out a dimmed screen with a centred panel holding a title, a message and one button per
 * action, and runs the chosen action's handler once the panel is gone. Actions have to be added
 * before loadView, which reads actions_ to size the panel and make the buttons. Each button
 * carries only its index, and choose turns that back into the action after the dismissal.
 */
#include "platform/ui/AlertController.h"

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SystemEventLog.h"
#include "platform/ui/View.h"

namespace platform {

namespace {

constexpr double kPanelWidth = 300;
constexpr double kRowHeight = 44;

}  // namespace

std::shared_ptr<AlertController> AlertController::create(const std::string& title, const std::string& message,
                                                         AlertControllerStyle style) {
    return std::shared_ptr<AlertController>(new AlertController(title, message, style));
}

AlertController::AlertController(std::string title, std::string message, AlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

void AlertController::addAction(AlertAction action) { actions_.push_back(std::move(action)); }

std::shared_ptr<Button> AlertController::buttonForAction(size_t index) const {
    return index < buttons_.size() ? buttons_[index] : nullptr;
}

void AlertController::loadView() {
    Rect screen = Screen::mainScreen().bounds();
    auto dim = View::create(screen);
    dim->setBackgroundColor(Color::gray(0, 0.4));
    // Two rows for title and message plus one per action, with room for at least one: three
    // actions give 88 + 132 = 220, none gives 132.
    double height = 2 * kRowHeight + kRowHeight * static_cast<double>(std::max<size_t>(actions_.size(), 1));
    auto panel = View::create(Rect(screen.midX() - kPanelWidth / 2, screen.midY() - height / 2, kPanelWidth, height));
    panel->setBackgroundColor(Color::gray(0.95));
    dim->addSubview(panel);
    auto title = Label::create(Rect(10, 0, kPanelWidth - 20, kRowHeight));
    title->setText(title_);
    title->setTextAlignment(TextAlignment::Center);
    title->setAdjustsFontSizeToFitWidth(true);
    panel->addSubview(title);
    auto message = Label::create(Rect(10, kRowHeight, kPanelWidth - 20, kRowHeight));
    message->setText(message_);
    message->setTextAlignment(TextAlignment::Center);
    message->setFont(Font::systemFont(13));
    message->setAdjustsFontSizeToFitWidth(true);
    panel->addSubview(message);
    // Weak, because the alert owns its buttons through buttons_ and their callbacks would
    // otherwise own the alert.
    std::weak_ptr<AlertController> weak = std::static_pointer_cast<AlertController>(shared_from_this());
    for (size_t i = 0; i < actions_.size(); ++i) {
        auto button = Button::create(ButtonType::System);
        // Buttons start below the two text rows, at y 88, 132, 176 and so on.
        button->setFrame(Rect(0, 2 * kRowHeight + kRowHeight * static_cast<double>(i), kPanelWidth, kRowHeight));
        button->setTitle(actions_[i].title, ControlStateNormal);
        button->addTarget([weak, i](Control&) {
            if (auto self = weak.lock()) self->choose(i);
        }, ControlEventTouchUpInside);
        panel->addSubview(button);
        // Appended in the order of actions_, so that one index names both the action and its
        // button in buttonForAction and choose.
        buttons_.push_back(std::move(button));
    }
    setView(dim);
}

void AlertController::viewDidAppear(bool) {
    SystemEventLog::record({SystemEvent::Kind::Alert, title_, message_});
}

void AlertController::choose(size_t index) {
    if (chosen_ || index >= actions_.size()) return;
    // Set before the dismissal starts, so the first tap wins and later taps on any button during
    // the animation are dropped. It is not cleared again, so one alert object answers once.
    chosen_ = true;
    // The callback holds the alert strongly: the presenter may let go of it on dismissal, and the
    // action is still read from actions_ afterwards.
    auto self = std::static_pointer_cast<AlertController>(shared_from_this());
    dismissViewControllerAnimated(true, [self, index] {
        const auto& action = self->actions_[index];
        if (action.handler) action.handler(action);
    });
}

}  // namespace platform
