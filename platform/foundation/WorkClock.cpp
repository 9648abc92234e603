#include "platform/foundation/WorkClock.h"

#include <algorithm>
#include <ctime>

namespace platform {

namespace {
thread_local WorkClock::Counter counter;
}  // namespace

WorkClock::Counter& WorkClock::here() { return counter; }

int64_t WorkClock::threadProcessorNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool WorkClock::Counter::look() {
    if (!account_) {
        left_ = kIdle;
        return true;
    }
    left_ = kUnitsPerLook;
    const int64_t now = threadProcessorNs();
    const int64_t spent = std::max<int64_t>(0, now - sinceNs_);
    sinceNs_ = now;
    // Once stopped the work stays stopped: the account is not asked again.
    if (go_) go_ = account_->addProcessorNs(spent);
    return go_;
}

WorkClock::Scope::Scope(Account* account) : outer_(counter.account_), bound_(account != nullptr) {
    if (!bound_) return;
    Counter& c = counter;
    if (c.serial_ != account->serial() || !c.account_) {
        if (c.account_) c.look();  // what the outer work spent so far is its own
        c.serial_ = account->serial();
        c.sinceNs_ = threadProcessorNs();
        c.go_ = true;
    }
    c.account_ = account;
    c.left_ = std::min(c.left_, kUnitsPerLook);
}

WorkClock::Scope::~Scope() {
    if (!bound_) return;
    Counter& c = counter;
    if (!outer_ || outer_->serial() != c.serial_) {
        c.look();
        if (outer_) {
            // The outer work goes on from here.
            c.serial_ = outer_->serial();
            c.go_ = true;
        }
    }
    c.account_ = outer_;
    c.left_ = outer_ ? std::min(c.left_, kUnitsPerLook) : Counter::kIdle;
}

}  // namespace platform
