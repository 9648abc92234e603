// A screen: a lazily loaded view, appearance callbacks, modal presentation and child controllers.
//
// View loading: view() loads the view on first use: loadView() (default: the nib named nibName() when one
// is registered (Nib.h), else a plain view with the main screen's bounds), then viewDidLoad(). Anything
// set on the controller before view() is first asked for is therefore seen by viewDidLoad.
//
// Presentation and its ordering rules (every transition runs on the main thread; `A` presents `B`):
// - presentViewController(B, animated, completion) on A starts at once when no other transition is under
//   way; otherwise it waits and starts when the earlier ones have finished (in the order asked), so a
//   presentation asked for inside an appearance callback starts after that transition. When it starts it
//   is refused, with a log line and without calling the completion, when B is null, when B is A, when B is
//   already presented or is a window's root or a child controller, when A is presenting a controller at
//   that moment (the platform's rule: present from the top-most screen), or when A was dismissed while the
//   request waited.
// - Started, it links A and B (A.presentedViewController() is B, B.presentingViewController() is A) and
//   runs the transition; links are cut when a dismissal ends.
// - A transition has two halves. At its start (inside the call when it starts at once): B's view loads if needed, B's view is added
//   to the window on top with the window's bounds, then A.viewWillDisappear, B.viewWillAppear. At its end,
//   on the next pass of the main loop (not animated) or 0.3 s of media time later (animated), in every
//   run-loop mode: A's view leaves the window, A.viewDidDisappear, B.viewDidAppear, then the completion.
//   The transition counts as finished before the completion runs, so a completion may present again at once.
// - Style OverFullScreen (alerts, share sheets) leaves A's view in the window and sends A no callbacks.
// - dismissViewControllerAnimated(animated, completion) on X dismisses the controller X presented and every
//   controller above it; when X presents nothing but was presented, X's presenter dismisses X. The one
//   left on top (the base) and the top-most controller get the callbacks: start: the base's view returns
//   to the window below the top's, top.viewWillDisappear, base.viewWillAppear; end: the views above the base
//   leave the window, the links are cut, top.viewDidDisappear, base.viewDidAppear, then the completion,
//   once, after the last has gone. Controllers in between get no callbacks. Dismissing when nothing is
//   presented changes nothing and does not call the completion.
// - A controller that is not in any window may present: the callbacks and links work the same; no view
//   enters a window.
// - The presenting controller owns the presented one until the dismissal ends. On the main loop's pass after
//   the dismissal's completion, the memory the allocator keeps from what was freed is handed back to the
//   system (ProcessMemory::returnFreedMemory, with its log line).
//
// Child controllers: addChildViewController(c) calls c.willMoveToParentViewController(this);
// removeFromParentViewController() calls didMoveToParentViewController(nullptr); the other two calls are the
// caller's, as on the platform. A child's appearance callbacks follow its view: willAppear and didAppear
// when its view joins a window, willDisappear and didDisappear when it leaves one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Responder.h"

namespace platform {

class Storyboard;
class View;
class Window;

enum class ModalPresentationStyle { FullScreen, OverFullScreen, Popover };
enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    static constexpr double kAnimatedTransitionDuration = 0.3;

    // A controller with no nib (a plain view), or with the nib of that name.
    static std::shared_ptr<ViewController> create(const std::string& nibName = "");
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // --- view ---
    // Loads the view when needed (never null afterwards).
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // Makes `view` the controller's view (loadView implementations call it).
    void setView(std::shared_ptr<View> view);
    const std::string& nibName() const { return nibName_; }
    // The storyboard that made this controller, or null.
    std::shared_ptr<Storyboard> storyboard() const { return storyboard_.lock(); }

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void didReceiveMemoryWarning() {}
    virtual bool prefersHomeIndicatorAutoHidden() const { return false; }
    // Asks the system to read prefersHomeIndicatorAutoHidden again (the host may show or hide its hint).
    void setNeedsUpdateOfHomeIndicatorAutoHidden() {}

    // --- presentation (see above) ---
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = {});
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }

    // --- children ---
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(const std::shared_ptr<ViewController>& parent) { (void)parent; }
    virtual void didMoveToParentViewController(const std::shared_ptr<ViewController>& parent) { (void)parent; }

    std::shared_ptr<Responder> nextResponder() const override;

protected:
    explicit ViewController(std::string nibName = "");

private:
    friend class PresentationCoordinator;
    friend class Storyboard;
    friend class View;
    friend class Window;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    // Appearance callbacks, each sent only when it changes the controller's appearance state.
    void sendWillAppear(bool animated);
    void sendDidAppear(bool animated);
    void sendWillDisappear(bool animated);
    void sendDidDisappear(bool animated);
    // A child's view joined (true) or left a window.
    void childViewWindowChanged(bool inWindow);

    std::string nibName_;
    std::shared_ptr<View> view_;
    std::weak_ptr<Storyboard> storyboard_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    std::weak_ptr<Window> window_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::weak_ptr<ViewController> parent_;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
    Appearance appearance_ = Appearance::Disappeared;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool loadingView_ = false;
    unsigned dismissals_ = 0;  // counts the dismissals that removed this controller from a chain
};

}  // namespace platform
