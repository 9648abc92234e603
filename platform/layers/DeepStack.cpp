/*
 * Runs a function on a freshly mapped stack when the thread's own is nearly used up, and measures
 * how much is left. roomLeft compares the current frame with the thread-local stackLow, and run in
 * the header picks the direct call or runOnSegment by that figure. runOnSegment switches to enter
 * on the segment with swapcontext and comes back through uc_link once the function ends. Meanwhile
 * stackLow and current describe the segment, so nested calls measure the right stack and can map
 * another.
 */
#include "platform/layers/DeepStack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define DEEP_STACK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/common_interface_defs.h>
#define DEEP_STACK_ASAN 1
#endif
#endif

namespace platform {

namespace {

std::atomic<long> segments{0};

// The lowest usable address of the stack the thread runs on now (0: not known yet).
thread_local uintptr_t stackLow = 0;

uintptr_t threadStackLow() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* addr = nullptr;
    size_t size = 0, guard = 0;
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    return reinterpret_cast<uintptr_t>(addr) + guard;
}

struct Call {
    const std::function<void()>* f;
    std::exception_ptr failure;
    ucontext_t caller;
    uintptr_t low;
#ifdef DEEP_STACK_ASAN
    const void* callerBottom = nullptr;
    size_t callerSize = 0;
#endif
};

thread_local Call* current = nullptr;

void enter() {
    // makecontext passes only int arguments portably, so the Call arrives through the
    // thread-local; it is read before the function runs, as a nested call changes current.
    Call* call = current;
#ifdef DEEP_STACK_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &call->callerBottom, &call->callerSize);
#endif
    stackLow = call->low;
    try {
        (*call->f)();
    } catch (...) {
        // Unwinding cannot cross from the segment's first frame into the caller's stack, so the
        // exception is carried back and rethrown there.
        call->failure = std::current_exception();
    }
#ifdef DEEP_STACK_ASAN
    __sanitizer_start_switch_fiber(nullptr, call->callerBottom, call->callerSize);
#endif
    // Returns to the caller through uc_link.
}

}  // namespace

size_t DeepStack::roomLeft() {
    if (stackLow == 0) stackLow = threadStackLow();
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // Unknown bounds, or a frame below them, give SIZE_MAX, which makes run call the function
    // directly.
    if (stackLow == 0 || here < stackLow) return SIZE_MAX;
    return here - stackLow;
}

long DeepStack::segmentsUsed() { return segments.load(std::memory_order_relaxed); }

void DeepStack::runOnSegment(const std::function<void()>& f) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* block = mmap(nullptr, kSegmentBytes + page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    segments.fetch_add(1, std::memory_order_relaxed);
    // The lowest page stays unmapped for use: running off the segment faults instead of writing past it.
    mprotect(block, page, PROT_NONE);
    char* base = static_cast<char*>(block) + page;

    Call call{&f, nullptr, {}, reinterpret_cast<uintptr_t>(base)};
    ucontext_t segment;
    getcontext(&segment);
    segment.uc_stack.ss_sp = base;
    segment.uc_stack.ss_size = kSegmentBytes;
    segment.uc_link = &call.caller;
    makecontext(&segment, enter, 0);

    Call* outer = current;
    const uintptr_t outerLow = stackLow;
    current = &call;
#ifdef DEEP_STACK_ASAN
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, base, kSegmentBytes);
#endif
    swapcontext(&call.caller, &segment);
#ifdef DEEP_STACK_ASAN
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
    current = outer;
    // Without this, roomLeft would measure the caller's frame against the segment about to be
    // unmapped.
    stackLow = outerLow;
    munmap(block, kSegmentBytes + page);
    if (call.failure) std::rethrow_exception(call.failure);
}

}  // namespace platform
