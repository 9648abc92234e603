/*
 * Runs screen transitions one after another: present, dismiss and replaceRoot only queue a
 * request, and runQueue starts the next one while busy_ is false. Starting a request changes the
 * links or views and sends the "will" callbacks; finishAfter then schedules the closing half on
 * the main run loop, which sends the "did" callbacks, clears busy_, calls the completion and runs
 * the queue again. A request that cannot start clears busy_ itself and schedules nothing.
 * generation_ ties each scheduled closing to the queue it was made for.
 */
#include "platform/ui/PresentationCoordinator.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

bool covers(const ViewController& c) { return c.modalPresentationStyle() == ModalPresentationStyle::FullScreen; }

// A view that sits inside another view, or in another window, is left alone.
void removeFromWindow(ViewController& c, const std::shared_ptr<Window>& window) {
    if (c.isViewLoaded() && window && c.view()->superview() == window) c.view()->removeFromSuperview();
}

}  // namespace

PresentationCoordinator& PresentationCoordinator::shared() {
    static PresentationCoordinator coordinator;
    return coordinator;
}

void PresentationCoordinator::refuse(const char* reason, const ViewController& controller) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(controller).name(), nullptr, nullptr, &status);
    log("ViewController: refused to present %s: %s", status == 0 && name ? name : typeid(controller).name(), reason);
    // __cxa_demangle allocates the name with malloc, so it is freed here; on failure it is null,
    // which free accepts, and the raw type name was logged.
    std::free(name);
}

void PresentationCoordinator::reset() {
    queue_.clear();
    busy_ = false;
    // Closings already handed to the run loop cannot be taken back; the new number makes them
    // return early instead of clearing busy_ under a later transition.
    ++generation_;
}

void PresentationCoordinator::submit(Request request) {
    queue_.push_back(std::move(request));
    // When idle, the request starts before submit returns, so its "will" callbacks run inside the
    // caller's call.
    runQueue();
}

void PresentationCoordinator::runQueue() {
    // Goes round again only when a request ended at once (refused, or nothing to dismiss);
    // otherwise busy_ stays true and the closing half calls back here.
    while (!busy_ && !queue_.empty()) {
        Request request = std::move(queue_.front());
        queue_.pop_front();
        start(request);
    }
}

void PresentationCoordinator::start(Request& request) {
    // Busy from the first callback on, so requests made inside callbacks wait for this transition.
    busy_ = true;
    switch (request.kind) {
        case Kind::Present: startPresent(request); break;
        case Kind::Dismiss: startDismiss(request); break;
        case Kind::Root: startRoot(request); break;
    }
}

void PresentationCoordinator::finishAfter(bool animated, std::function<void()> finish,
                                          std::function<void()> completion) {
    // Copied now and compared when the closing runs, to notice a reset in between.
    unsigned generation = generation_;
    RunLoop::main().performAfter(
        animated ? ViewController::kAnimatedTransitionDuration : 0.0,
        [this, generation, finish = std::move(finish), completion = std::move(completion)] {
            if (generation != generation_) return;
            // Still busy here, so requests made in the "did" callbacks wait. busy_ falls before
            // the completion, so a request made there can start at once; if others are waiting it
            // goes behind them and the front one starts instead.
            finish();
            busy_ = false;
            if (completion) completion();
            runQueue();
        },
        RunLoopMode::Common);
}

// --- presentation ---

void PresentationCoordinator::present(const std::shared_ptr<ViewController>& presenter,
                                      const std::shared_ptr<ViewController>& presented, bool animated,
                                      std::function<void()> completion) {
    if (!presented) {
        log("ViewController: refused to present nothing");
        return;
    }
    // The presenter must not be null. Its dismissal count is noted at submission: if it is 2 now
    // and a dismissal ahead in the queue makes it 3, refusal() turns this request down.
    submit({Kind::Present, presenter, presented, animated, std::move(completion), presenter->dismissals_});
}

// Asked when the request starts, not when it is submitted, because transitions ahead of it may
// have changed the links. The first reason that applies is the one logged.
const char* PresentationCoordinator::refusal(const Request& request) {
    const auto& a = request.first;
    const auto& b = request.second;
    auto window = b->window_.lock();
    if (a->dismissals_ != request.presenterDismissals) return "the presenting screen was dismissed meanwhile";
    if (b == a) return "a screen cannot present itself";
    if (b->presentingViewController()) return "it is already presented";
    if (window && window->rootViewController() == b) return "it is a window's root";
    if (b->parentViewController()) return "it is a child controller";
    if (a->presentedViewController()) return "the presenting screen is already presenting another screen";
    return nullptr;
}

void PresentationCoordinator::startPresent(Request& request) {
    auto& a = request.first;
    auto& b = request.second;
    if (const char* reason = refusal(request)) {
        refuse(reason, *b);
        // Lets the loop in runQueue go on to the next request; the completion of a refused one is
        // not called.
        busy_ = false;
        return;
    }
    // Links, flag and window are set before any callback, so a callback already sees the new
    // hierarchy.
    a->presented_ = b;
    b->presenting_ = a;
    b->beingPresented_ = true;
    auto window = a->window_.lock();
    b->window_ = window;
    auto view = b->view();
    // A presenter outside a window still gets the links and callbacks; no view is inserted.
    if (window) {
        view->setFrame(window->bounds());
        window->addSubview(view);
    }
    bool full = covers(*b);
    bool animated = request.animated;
    // Under any other style the presenter stays visible, so it hears nothing.
    if (full) a->sendWillDisappear(animated);
    b->sendWillAppear(animated);
    finishAfter(animated, [a, b, window, full, animated] {
        if (full) {
            // Hidden views leave only now, having stayed underneath during the transition. The
            // walk goes down all levels: with R below a partial P, a full-screen screen over P
            // takes out the views of both P and R, though only P is told.
            for (auto c = a; c; c = c->presentingViewController()) removeFromWindow(*c, window);
            a->sendDidDisappear(animated);
        }
        b->beingPresented_ = false;
        b->sendDidAppear(animated);
    }, std::move(request.completion));
}

// --- dismissal ---

void PresentationCoordinator::dismiss(const std::shared_ptr<ViewController>& from, bool animated,
                                      std::function<void()> completion) {
    submit({Kind::Dismiss, from, nullptr, animated, std::move(completion), 0});
}

void PresentationCoordinator::startDismiss(Request& request) {
    // The base is the screen that remains. With A presenting B and B presenting C, dismissing from
    // A removes B and C; dismissing from B, or from C, which presents nothing, removes C alone.
    std::shared_ptr<ViewController> base = request.first;
    if (!base->presented_) base = base->presentingViewController();
    if (!base || !base->presented_) {  // nothing presented: nothing to do
        busy_ = false;
        return;
    }
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto c = base->presented_; c; c = c->presented_) chain.push_back(c);
    auto top = chain.back();
    // One full-screen level anywhere in the chain is enough to have taken the base's view out,
    // even when the lowest level is partial.
    bool coversBase = false;
    for (auto& c : chain) {
        c->beingDismissed_ = true;
        coversBase = coversBase || covers(*c);
    }
    auto window = base->window_.lock();
    if (coversBase && window && chain.front()->isViewLoaded()) {
        // Bring back the screens that show under the base's level, bottom-most last inserted lowest.
        auto above = chain.front()->view();
        for (auto c = base; c; c = c->presentingViewController()) {
            auto view = c->view();
            view->setFrame(window->bounds());
            window->insertSubviewBelowSubview(view, above);
            above = view;
            // A full-screen level hides whatever is below it, so nothing lower is needed.
            if (covers(*c) || !c->presentingViewController()) break;
        }
    }
    bool animated = request.animated;
    // Only the topmost screen hears of disappearing; those between it and the base are removed
    // without callbacks.
    top->sendWillDisappear(animated);
    if (coversBase) base->sendWillAppear(animated);
    finishAfter(animated, [base, chain, top, window, coversBase, animated] {
        for (auto& c : chain) removeFromWindow(*c, window);
        base->presented_.reset();
        // Done before the callbacks, so they find the screens detached. Raising dismissals_ voids
        // presentations these screens had queued earlier.
        for (auto& c : chain) {
            c->presenting_.reset();
            c->presented_.reset();
            c->window_.reset();
            c->beingDismissed_ = false;
            ++c->dismissals_;
        }
        top->sendDidDisappear(animated);
        if (coversBase) base->sendDidAppear(animated);
    }, [completion = std::move(request.completion)] {
        // The wrapper itself is not empty, so the memory step is scheduled even when the caller
        // gave no completion.
        if (completion) completion();
        // On the next pass the dismissed screens have been let go; what they freed the allocator would
        // otherwise keep.
        RunLoop::main().performAfter(0, [] { ProcessMemory::returnFreedMemory("closing a screen"); },
                                     RunLoopMode::Common);
    });
}

// --- window roots ---

void PresentationCoordinator::replaceRoot(const std::shared_ptr<ViewController>& old,
                                          const std::shared_ptr<ViewController>& root) {
    submit({Kind::Root, old, root, false, nullptr, 0});
}

void PresentationCoordinator::startRoot(Request& request) {
    auto old = request.first;
    auto root = request.second;
    std::shared_ptr<Window> window = root ? root->window_.lock() : nullptr;
    // The root may have changed again while this request waited: if X and then Y were set, X's
    // turn finds Y as the window's root and installs nothing.
    if (root && window && window->rootViewController() == root) window->installRootView();
    if (old) old->sendWillDisappear(false);
    if (root) root->sendWillAppear(false);
    finishAfter(false, [old, root] {
        if (old) {
            // Screens presented over the old root lose their views too, but only the old root gets
            // the callback.
            for (auto c = old; c; c = c->presentedViewController())
                if (c->isViewLoaded()) c->view()->removeFromSuperview();
            old->sendDidDisappear(false);
        }
        if (root) root->sendDidAppear(false);
    }, nullptr);
}

}  // namespace platform
