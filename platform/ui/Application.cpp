/*
 * Runs the application's lifecycle as a state machine in which state_ decides whether an event
 * takes effect. becomeActive and enterBackground first call the neighbouring transition and then
 * check the state again, so a longer jump passes through the steps between. A transition stores
 * its new state before telling the delegate, except terminate, which stores it afterwards. Beside
 * this, the object passes memory warnings down the controllers, checks and records URLs, and
 * counts interaction blocks.
 */
#include "platform/ui/Application.h"

#include <cctype>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/PresentationCoordinator.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/SystemEventLog.h"
#include "platform/ui/SystemOverlay.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform {

Application& Application::shared() {
    static Application application;
    return application;
}

bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate, const LaunchOptions& options) {
    if (state_ != ApplicationState::NotRunning) {
        log("Application: already launched");
        return false;
    }
    delegate_ = std::move(delegate);
    state_ = ApplicationState::Inactive;
    // The window exists before the delegate is called, so the delegate can reach it through
    // mainWindow(), but it is shown only after the delegate returns. A false from the delegate
    // does not stop the launch; it is just handed back to the caller.
    if (auto root = Storyboard::main()->instantiateInitialViewController()) {
        mainWindow_ = Window::create();
        mainWindow_->setRootViewController(root);
    }
    bool ok = delegate_ ? delegate_->applicationDidFinishLaunchingWithOptions(*this, options) : true;
    if (mainWindow_) mainWindow_->makeKeyAndVisible();
    becomeActive();
    return ok;
}

void Application::resignActive() {
    if (state_ != ApplicationState::Active) return;
    state_ = ApplicationState::Inactive;
    if (delegate_) delegate_->applicationWillResignActive(*this);
}

void Application::enterBackground() {
    // Does nothing unless Active. The check below then lets Inactive through and ignores
    // NotRunning, Background and Terminated.
    resignActive();
    if (state_ != ApplicationState::Inactive) return;
    state_ = ApplicationState::Background;
    if (delegate_) delegate_->applicationDidEnterBackground(*this);
}

void Application::enterForeground() {
    if (state_ != ApplicationState::Background) return;
    state_ = ApplicationState::Inactive;
    if (delegate_) delegate_->applicationWillEnterForeground(*this);
}

void Application::becomeActive() {
    // From Background this makes two delegate calls, will-enter-foreground and then
    // did-become-active; from Inactive only the second.
    enterForeground();
    if (state_ != ApplicationState::Inactive) return;
    state_ = ApplicationState::Active;
    if (delegate_) delegate_->applicationDidBecomeActive(*this);
}

static void warnControllers(const std::shared_ptr<ViewController>& controller) {
    controller->didReceiveMemoryWarning();
    // A copy of the list, so a controller that adds or removes children in its warning handler
    // does not disturb the loop.
    auto children = controller->childViewControllers();
    for (auto& child : children) warnControllers(child);
}

void Application::receiveMemoryWarning() {
    if (state_ == ApplicationState::NotRunning || state_ == ApplicationState::Terminated) return;
    if (delegate_) delegate_->applicationDidReceiveMemoryWarning(*this);
    auto window = keyWindow();
    for (auto c = window ? window->rootViewController() : nullptr; c; c = c->presentedViewController())
        warnControllers(c);
}

void Application::terminate() {
    if (state_ == ApplicationState::NotRunning || state_ == ApplicationState::Terminated) return;
    enterBackground();
    // The delegate still sees Background here. Once Terminated, launch is refused until reset()
    // brings back NotRunning.
    if (delegate_) delegate_->applicationWillTerminate(*this);
    state_ = ApplicationState::Terminated;
}

bool Application::canOpenURL(const std::string& url) const {
    auto colon = url.find(':');
    // Needs text on both sides of the first colon: "mailto:a" passes, while "mailto", ":a" and
    // "mailto:" fail.
    if (colon == std::string::npos || colon == 0 || colon + 1 == url.size()) return false;
    // The cast matters because isalpha and isalnum are undefined for negative char values, which
    // bytes of UTF-8 text can be.
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

void Application::openURL(const std::string& url, std::function<void(bool)> completion) {
    bool opened = canOpenURL(url);
    if (opened) {
        SystemEventLog::record({SystemEvent::Kind::OpenURL, url, ""});
        SystemOverlay::show("Opened " + url);
    }
    if (completion)
        RunLoop::main().performAfter(0, [completion = std::move(completion), opened] { completion(opened); },
                                     RunLoopMode::Common);
}

// The count is unsigned, so going below zero would wrap to a huge value and leave interaction
// blocked.
void Application::endIgnoringInteractionEvents() {
    if (ignoringInteraction_ == 0) {
        log("Application: endIgnoringInteractionEvents without a begin");
        return;
    }
    --ignoringInteraction_;
}

// Makes no lifecycle calls to the delegate; it is simply released.
void Application::reset() {
    ignoringInteraction_ = 0;
    PresentationCoordinator::shared().reset();
    delegate_.reset();
    mainWindow_.reset();
    keyWindow_.reset();
    state_ = ApplicationState::NotRunning;
}

}  // namespace platform
