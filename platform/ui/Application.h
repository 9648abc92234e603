// The application object: one per process (shared()), owning the delegate for the whole run, knowing the
// key window, and turning the host's lifecycle events into delegate calls.
//
// Lifecycle (states NotRunning → Inactive ⇄ Active, Inactive ⇄ Background, → Terminated). The host (or a
// test) injects each event; an event that needs an earlier step takes that step first, in the platform's
// order, and an event that changes nothing in the current state is ignored:
// - launch(delegate, options): keeps the delegate; when the main storyboard (Storyboard "Main") has an
//   initial screen, makes a window with it as root; calls applicationDidFinishLaunchingWithOptions; shows the
//   window (key and visible, so the root's view appears); then becomes active (applicationDidBecomeActive).
//   Only once per process (a second call is logged and ignored); tests call reset() between cases.
// - resignActive(): Active → Inactive, applicationWillResignActive.
// - enterBackground(): (resignActive if Active), Inactive → Background, applicationDidEnterBackground.
// - enterForeground(): Background → Inactive, applicationWillEnterForeground.
// - becomeActive(): (enterForeground if in Background), Inactive → Active, applicationDidBecomeActive.
// - receiveMemoryWarning(): in any running state: applicationDidReceiveMemoryWarning, then
//   didReceiveMemoryWarning on every controller of the key window (root, presented chain, children).
// - terminate(): (resignActive, enterBackground as needed), applicationWillTerminate, Terminated.
// Each delegate call happens inside the injecting call; nothing runs the run loop.
//
// The app-wide interaction block: beginIgnoringInteractionEvents / endIgnoringInteractionEvents are counted
// (each begin needs its own end; an end without an open begin is logged and ignored). While any begin is
// open, a finger that comes down reaches no view and no recogniser until it lifts; touches that were already
// down go on being delivered. reset() lifts the block.
//
// openURL: nothing leaves the machine. A text of the form scheme:rest (scheme of letters, digits, '+', '-',
// '.', starting with a letter) is "opened": recorded in SystemEventLog and shown as a short overlay in the key
// window; anything else fails. The completion runs on the next pass of the main loop with the result.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ApplicationDelegate.h"

namespace platform {

class Window;

enum class ApplicationState { NotRunning, Active, Inactive, Background, Terminated };

class Application {
public:
    static Application& shared();

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    // Tests that build their own windows may set a delegate without launching.
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    ApplicationState state() const { return state_; }

    // --- lifecycle (see above) ---
    bool launch(std::shared_ptr<ApplicationDelegate> delegate, const LaunchOptions& options = {});
    void resignActive();
    void enterBackground();
    void enterForeground();
    void becomeActive();
    void receiveMemoryWarning();
    void terminate();

    // --- windows ---
    std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
    // The window made at launch (kept alive by the application), or null.
    std::shared_ptr<Window> mainWindow() const { return mainWindow_; }

    // --- the interaction block (see above) ---
    void beginIgnoringInteractionEvents() { ++ignoringInteraction_; }
    void endIgnoringInteractionEvents();
    bool isIgnoringInteractionEvents() const { return ignoringInteraction_ > 0; }

    // --- outbound actions (recorded, see above) ---
    bool canOpenURL(const std::string& url) const;
    void openURL(const std::string& url, std::function<void(bool opened)> completion = {});

    // Tests, between cases: drops the delegate and windows and returns to NotRunning.
    void reset();

private:
    friend class Window;
    Application() = default;
    void setKeyWindow(const std::shared_ptr<Window>& window) { keyWindow_ = window; }

    std::shared_ptr<ApplicationDelegate> delegate_;
    std::shared_ptr<Window> mainWindow_;
    std::weak_ptr<Window> keyWindow_;
    ApplicationState state_ = ApplicationState::NotRunning;
    unsigned ignoringInteraction_ = 0;
};

}  // namespace platform
