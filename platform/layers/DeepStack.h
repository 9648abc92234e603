// Deep walks of a layer tree (a chain of thousands of masks, each the next one's mask or sublayer) recurse a few
// frames per level. DeepStack::run lets such a walk go on where the thread's stack runs short: it calls the
// function on the calling thread, directly while enough of the stack is left, else on a stack segment of its own
// (mapped for the call, unmapped after it), so that thread-local state, main-thread checks and exceptions behave
// as in a plain call. Any thread.
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

class DeepStack {
public:
    // Below this much stack left, the call moves to a segment of its own.
    static constexpr size_t kMargin = 256u << 10;
    static constexpr size_t kSegmentBytes = 8u << 20;

    template <typename F>
    static void run(F&& f) {
        if (roomLeft() > kMargin) {
            f();
            return;
        }
        runOnSegment(std::function<void()>(std::forward<F>(f)));
    }

    // Bytes of stack left below the caller's frame (a large figure where it cannot be known).
    static size_t roomLeft();
    // Segments mapped so far on every thread.
    static long segmentsUsed();

private:
    static void runOnSegment(const std::function<void()>& f);
};

}  // namespace platform
