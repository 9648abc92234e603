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

int64_t WorkClock::monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool WorkClock::Counter::due() const { return monotonicNs() - lookedAtNs_ >= kQuietNs; }

bool WorkClock::Counter::tick() {
    if (account_ && !due()) {
        left_ = kUnitsPerLook;
        return go_;
    }
    return look();
}

bool WorkClock::Counter::look() {
    if (!account_) {
        left_ = kIdle;
        return true;
    }
    left_ = kUnitsPerLook;
    const int64_t now = threadProcessorNs();
    lookedAtNs_ = monotonicNs();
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
        const bool due = c.due();
        if (c.account_ && due) c.look();  // what the outer work spent so far is its own
        c.serial_ = account->serial();
        // Not due: the little spent since the last look (the end of the thread's last band, or what it did since)
        // is charged to this work.
        if (due) {
            c.sinceNs_ = threadProcessorNs();
            c.lookedAtNs_ = monotonicNs();
        }
        c.go_ = true;
    }
    c.account_ = account;
    c.left_ = std::min(c.left_, kUnitsPerLook);
}

WorkClock::Scope::~Scope() {
    if (!bound_) return;
    Counter& c = counter;
    if (!outer_ || outer_->serial() != c.serial_) {
        if (c.due()) c.look();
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
