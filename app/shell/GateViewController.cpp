/*
 * Builds the gate's view in code and turns digit taps into one verdict for the presenter.
 * registerNib() supplies a builder that lays out the panel and hands the gate its labels;
 * viewDidLoad() then fills them. Digit taps extend usersInput_, and the second one fixes the
 * verdict, which is delivered after a delay. The outcome goes through the weakly held delegate, so
 * a presenter that has gone gets no call.
 */
#include "app/shell/GateViewController.h"

#include <array>
#include <cstdlib>

#include "app/shell/AppDelegate.h"
#include "app/shell/DeviceClasses.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/RunLoop.h"
#include "platform/text/Font.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Label.h"
#include "platform/ui/LocalizedStrings.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"

using platform::Button;
using platform::Color;
using platform::Label;
using platform::Rect;
using platform::View;

namespace {

constexpr const char* kHeadlineKey = "Answer to continue";
constexpr const char* kDigits = "1234567890";
constexpr int kDigitColumns = 5;

// The gate's panel in each class's design coordinates (1366 by 1024, 1024 by 768, 1920 by 1080, 1136 by
// 640): centred, 8 by 7. Everything on it is placed in fractions of the panel.
Rect panelDesignRect(DeviceClass deviceClass) {
    // Each origin is half of what the panel leaves free: for the iPad Pro (1366 - 800) / 2 = 283
    // and (1024 - 700) / 2 = 162. Changing a size means working out its origin again.
    switch (deviceClass) {
    case DeviceClass::IpadPro: return {283, 162, 800, 700};
    case DeviceClass::Ipad: return {212, 122, 600, 524};
    case DeviceClass::SixPlus: return {510, 146, 900, 788};
    case DeviceClass::Iphone: break;
    }
    return {288, 75, 560, 490};
}

Rect panelFrame() {
    const platform::DeviceProfile& device = platform::DeviceProfile::current();
    const DeviceClass deviceClass = DeviceClasses::deviceClass(device);
    auto app = AppDelegate::shared();
    // The app's factors count only once it has its game info; before that, or with no app object,
    // they are worked out from the device.
    const LayoutFactors factors = app && app->gameInfo() ? app->layoutFactors() : DeviceClasses::layoutFactors(device);
    const Rect design = panelDesignRect(deviceClass);
    return {DeviceClasses::designToScreen(deviceClass, factors, design.origin),
            DeviceClasses::designToScreen(deviceClass, factors, design.size)};
}

std::shared_ptr<Label> makeLabel(const Rect& frame, double fontSize) {
    auto label = Label::create(frame);
    label->setFont(platform::Font::systemFont(fontSize));
    label->setTextColor(Color::fromRGBA8(40, 40, 60));
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    return label;
}

std::shared_ptr<Button> makeButton(const Rect& frame, const std::string& title, double fontSize) {
    auto button = Button::create(frame);
    button->setTitle(title, platform::ControlStateNormal);
    button->setTitleColor(Color::white(), platform::ControlStateNormal);
    button->setTitleColor(Color::gray(0.8), platform::ControlStateHighlighted);
    button->titleLabel()->setFont(platform::Font::systemFont(fontSize));
    button->setBackgroundColor(Color::fromRGBA8(70, 110, 170));
    return button;
}

std::shared_ptr<View> buildGateView(GateViewController& gate) {
    auto self = std::static_pointer_cast<GateViewController>(gate.shared_from_this());
    auto view = View::create(platform::Screen::mainScreen().bounds());
    view->setBackgroundColor(Color::fromRGBA8(30, 34, 48));

    const Rect frame = panelFrame();
    const double w = frame.width();
    const double h = frame.height();
    auto panel = View::create(frame);
    panel->setBackgroundColor(Color::fromRGBA8(245, 240, 228));
    view->addSubview(panel);

    auto headline = makeLabel({0.1 * w, 0.04 * h, 0.8 * w, 0.14 * h}, 0.07 * h);
    auto task = makeLabel({0.1 * w, 0.2 * h, 0.8 * w, 0.16 * h}, 0.1 * h);
    panel->addSubview(headline);
    panel->addSubview(task);
    // The gate holds both labels weakly; being subviews of the panel is what keeps them alive
    // after this function returns.
    gate.setHeadlineLabel(headline);
    gate.setTaskLabel(task);

    // Two rows of five digit buttons in the lower half of the panel.
    const double cellW = w / kDigitColumns;
    const double cellH = 0.25 * h;
    for (int i = 0; kDigits[i]; ++i) {
        // The index gives column and row: '8' has i = 7, so column 7 % 5 = 2 and row 7 / 5 = 1, at
        // x = 0.4 w and y = 0.67 h. The inset leaves a button 76% of its cell each way.
        const Rect cell{(i % kDigitColumns) * cellW, 0.42 * h + (i / kDigitColumns) * cellH, cellW, cellH};
        // The title is also the data: resultButtonTouchUp() appends it to the answer, so it must
        // stay the bare digit.
        auto button = makeButton(cell.insetBy(0.12 * cellW, 0.12 * cellH), std::string(1, kDigits[i]), 0.1 * h);
        button->addTarget(self, &GateViewController::resultButtonTouchUp, platform::ControlEventTouchUpInside);
        panel->addSubview(button);
    }

    const double closeSide = 0.09 * w;
    auto close = makeButton({w - 1.2 * closeSide, 0.2 * closeSide, closeSide, closeSide}, "X", 0.6 * closeSide);
    close->setBackgroundColor(Color::fromRGBA8(170, 70, 70));
    close->addTarget(self, &GateViewController::closeButtonTouchUpInside, platform::ControlEventTouchUpInside);
    panel->addSubview(close);
    return view;
}

}  // namespace

std::shared_ptr<GateViewController> GateViewController::create(const std::string& nibName) {
    return std::shared_ptr<GateViewController>(new GateViewController(nibName));
}

GateViewController::GateViewController(const std::string& nibName) : ViewController(nibName) {}

void GateViewController::registerNib() {
    platform::Nib::registerNib(kNibName, [](platform::ViewController& owner) -> std::shared_ptr<View> {
        // Only a gate has the label setters and button handlers the builder uses; another owner
        // gets no view.
        auto* gate = dynamic_cast<GateViewController*>(&owner);
        if (!gate) {
            platform::log("GateViewController: the nib \"%s\" needs a gate as its owner", kNibName);
            return nullptr;
        }
        return buildGateView(*gate);
    });
}

// Results need two digits, as these have (10 to 13): the answer is judged at the second digit, so
// a one-digit result could only be matched with a leading zero.
const std::vector<Sum>& GateViewController::questions() {
    // One constant list for the process: a gate that goes never takes it from another that still asks.
    static const std::vector<Sum> list = {{"3+7 = ", 10}, {"5+6 = ", 11}, {"4+8 = ", 12}, {"9+4 = ", 13}};
    return list;
}

void GateViewController::viewDidLoad() {
    if (auto headline = headlineLabel()) headline->setText(platform::LocalizedStrings::localizedString(kHeadlineKey));
    usersInput_.clear();
    const auto& list = questions();
    question_ = list[platform::Random::shared().uniform(std::uint32_t(list.size()))];
    showTask();
}

void GateViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    setNeedsUpdateOfHomeIndicatorAutoHidden();
}

void GateViewController::showTask() {
    if (auto task = taskLabel()) task->setText(question_.task() + usersInput_);
}

// For 4+8, a 1 and a 2 give "12", which atoi() reads as 12: right. A 0 and a 5 give "05", read as
// 5: wrong. The text is refreshed before the length test, so the second digit shows during the
// delay.
void GateViewController::resultButtonTouchUp(Button& sender) {
    usersInput_ += sender.currentTitle();
    showTask();
    if (usersInput_.size() != 2) return;

    // Keeps a third digit or the close button from acting before the answer; openAppStore() and
    // wrongResult() both turn touches on again.
    view()->setUserInteractionEnabled(false);
    const bool right = std::atoi(usersInput_.c_str()) == question_.result();
    auto self = std::static_pointer_cast<GateViewController>(shared_from_this());
    platform::RunLoop::main().performAfter(kCheckDelay, this, "checkResult", [self, right] {
        if (right) self->openAppStore();
        else self->wrongResult();
    });
}

void GateViewController::closeButtonTouchUpInside(Button&) {
    if (auto delegate = closeButtonDelegate()) delegate->closeButtonTouchedUp();
}

// Makes the same call as the close button, so the presenter is not told that the sum was wrong.
void GateViewController::wrongResult() {
    view()->setUserInteractionEnabled(true);
    if (auto delegate = closeButtonDelegate()) delegate->closeButtonTouchedUp();
}

// Runs for a right answer whatever the action. In the three flagged cases the gate does not ask to
// be closed, so the presenter's method has to dismiss it, as the hallway's openSettings() does.
void GateViewController::openAppStore() {
    platform::log("open app store");
    view()->setUserInteractionEnabled(true);
    auto delegate = closeButtonDelegate();
    if (goToSettings_) {
        if (delegate) delegate->openSettings();
    } else if (goToEmail_) {
        if (delegate) delegate->sendEmail();
    } else if (goToSaveImage_) {
        if (delegate) delegate->saveImageOnDisk();
    } else {
        // The presenter lets go of the gate as it closes it: keep what the link needs first.
        auto keepAlive = shared_from_this();
        const std::string link = urlString_;
        if (delegate) delegate->closeButtonTouchedUp();
        // Opened after the close request, and also when no presenter is left.
        openScheme(link);
    }
}

void GateViewController::openScheme(const std::string& link) {
    platform::Application::shared().openURL(link, [link](bool opened) {
        platform::log("Open %s: %d", link.c_str(), opened ? 1 : 0);
    });
}
