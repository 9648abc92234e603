// An alert: a title, a message and buttons for its actions, presented like any screen (style
// OverFullScreen: the screen below stays in place and gets no callbacks). When it appears it is recorded in
// SystemEventLog. Tapping an action's button dismisses the alert (animated) and then calls the action's
// handler. Presenting it from a screen that is already presenting is refused like any presentation, and a
// refused alert is not recorded.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace platform {

class Button;

enum class AlertControllerStyle { Alert, ActionSheet };
enum class AlertActionStyle { Default, Cancel, Destructive };

struct AlertAction {
    std::string title;
    AlertActionStyle style = AlertActionStyle::Default;
    std::function<void(const AlertAction&)> handler;  // may be empty
};

class AlertController : public ViewController {
public:
    static std::shared_ptr<AlertController> create(const std::string& title, const std::string& message,
                                                   AlertControllerStyle style = AlertControllerStyle::Alert);

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    AlertControllerStyle preferredStyle() const { return style_; }
    void addAction(AlertAction action);
    const std::vector<AlertAction>& actions() const { return actions_; }
    // The button of the action at that index once the view is loaded (null otherwise).
    std::shared_ptr<Button> buttonForAction(size_t index) const;

    void loadView() override;
    void viewDidAppear(bool animated) override;

protected:
    AlertController(std::string title, std::string message, AlertControllerStyle style);

private:
    void choose(size_t index);

    std::string title_;
    std::string message_;
    AlertControllerStyle style_;
    std::vector<AlertAction> actions_;
    std::vector<std::shared_ptr<Button>> buttons_;
    bool chosen_ = false;
};

}  // namespace platform
