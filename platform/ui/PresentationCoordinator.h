// Runs the transitions of view controllers (presentations, dismissals, window roots) one at a time, by the
// rules in ViewController.h. Internal to the user-interface layer.
#pragma once

#include <deque>
#include <functional>
#include <memory>

namespace platform {

class ViewController;

class PresentationCoordinator {
public:
    static PresentationCoordinator& shared();
    static void refuse(const char* reason, const ViewController& controller);

    void present(const std::shared_ptr<ViewController>& presenter, const std::shared_ptr<ViewController>& presented,
                 bool animated, std::function<void()> completion);
    void dismiss(const std::shared_ptr<ViewController>& from, bool animated, std::function<void()> completion);
    // A window's root changes while the window is visible (either may be null).
    void replaceRoot(const std::shared_ptr<ViewController>& old, const std::shared_ptr<ViewController>& root);

    bool isBusy() const { return busy_; }
    // Tests, between cases: forgets transitions under way and waiting.
    void reset();

private:
    enum class Kind { Present, Dismiss, Root };
    struct Request {
        Kind kind;
        std::shared_ptr<ViewController> first;   // presenter, dismissing controller, old root
        std::shared_ptr<ViewController> second;  // presented, new root
        bool animated = false;
        std::function<void()> completion;
        unsigned presenterDismissals = 0;
    };

    // Why a presentation may not start now, or null.
    static const char* refusal(const Request& request);
    void submit(Request request);
    void runQueue();
    void start(Request& request);
    void startPresent(Request& request);
    void startDismiss(Request& request);
    void startRoot(Request& request);
    // Ends the transition after the delay, then the completion, then the next request.
    void finishAfter(bool animated, std::function<void()> finish, std::function<void()> completion);

    std::deque<Request> queue_;
    bool busy_ = false;
    unsigned generation_ = 0;
};

}  // namespace platform
