// The parental gate: asks the sum of two digits and lets an adult type its two-digit result on digit
// buttons. A right result asks the presenter for the action its flags name (or, with none, closes and opens
// urlString); a wrong one or the close button closes the gate.
//
// Rules:
// - Made from the nib "GateViewController" (registerNib()). The presenter sets urlString, the delegate
//   (itself) and at most one action flag, and presents the gate full screen without animation.
// - Each gate draws its question when its view loads, uniformly from the four constant questions
//   (questions()), and keeps it: gates never share or release each other's question.
// - The second digit turns off touches for the whole gate; 0.5 s later (a delayed call in the default mode
//   that keeps the gate alive) it answers: right → openAppStore, wrong → wrongResult. There is no retry.
// - Flags are tested in the order settings, email, save image.
// - Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell/CloseButtonDelegate.h"
#include "app/shell/Sum.h"
#include "platform/ui/ViewController.h"

namespace platform {
class Button;
class Label;
}  // namespace platform

class GateViewController : public platform::ViewController {
public:
    static constexpr const char* kNibName = "GateViewController";
    static constexpr double kCheckDelay = 0.5;

    static std::shared_ptr<GateViewController> create(const std::string& nibName = kNibName);
    // Registers the nib "GateViewController": the headline and task labels, digit buttons 1 to 9 and 0
    // (titled by their digit, touch up inside → resultButtonTouchUp) and a close button (touch up inside →
    // closeButtonTouchUpInside), laid out by the device class.
    static void registerNib();
    // The four questions, in their fixed order, for the whole process.
    static const std::vector<Sum>& questions();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool prefersHomeIndicatorAutoHidden() const override { return true; }

    void resultButtonTouchUp(platform::Button& sender);
    void closeButtonTouchUpInside(platform::Button& sender);
    void openAppStore();
    void wrongResult();
    void openScheme(const std::string& link);

    const std::string& urlString() const { return urlString_; }
    void setUrlString(std::string url) { urlString_ = std::move(url); }
    bool goToSettings() const { return goToSettings_; }
    void setGoToSettings(bool value) { goToSettings_ = value; }
    bool goToEmail() const { return goToEmail_; }
    void setGoToEmail(bool value) { goToEmail_ = value; }
    bool goToSaveImage() const { return goToSaveImage_; }
    void setGoToSaveImage(bool value) { goToSaveImage_ = value; }
    // Not owned: the presenter.
    std::shared_ptr<CloseButtonDelegate> closeButtonDelegate() const { return closeButtonDelegate_.lock(); }
    void setCloseButtonDelegate(std::weak_ptr<CloseButtonDelegate> delegate) { closeButtonDelegate_ = std::move(delegate); }
    std::shared_ptr<platform::Label> taskLabel() const { return taskLabel_.lock(); }
    void setTaskLabel(std::weak_ptr<platform::Label> label) { taskLabel_ = std::move(label); }
    std::shared_ptr<platform::Label> headlineLabel() const { return headlineLabel_.lock(); }
    void setHeadlineLabel(std::weak_ptr<platform::Label> label) { headlineLabel_ = std::move(label); }

    // The question this gate asks (empty before its view loads).
    const Sum& question() const { return question_; }
    const std::string& usersInput() const { return usersInput_; }

protected:
    explicit GateViewController(const std::string& nibName);

private:
    void showTask();

    std::string urlString_;
    bool goToSettings_ = false;
    bool goToEmail_ = false;
    bool goToSaveImage_ = false;
    std::weak_ptr<CloseButtonDelegate> closeButtonDelegate_;
    std::weak_ptr<platform::Label> taskLabel_;
    std::weak_ptr<platform::Label> headlineLabel_;
    std::string usersInput_;
    Sum question_;
};
