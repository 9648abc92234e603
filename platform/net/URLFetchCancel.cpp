/*
 * One mutex guards the list of wakes, and each Watch holds the iterator of its own entry, which
 * stays valid in a std::list while others come and go. A token must outlive its watches, as
 * reset() reaches back into it.
 */
#include "platform/net/URLFetchCancel.h"

#include <utility>

namespace platform {

void URLFetchCancel::cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    // Under the lock, so that no watch goes (and takes its waiter's state with it) while its wake runs.
    for (const auto& wake : wakes_) wake();
}

URLFetchCancel::Watch URLFetchCancel::watch(std::function<void()> wake) const {
    Watch watch;
    std::lock_guard<std::mutex> lock(mutex_);
    // The wake is entered in the list even after running here: cancel() returns early once the
    // flag is set, so it does not run twice.
    if (cancelled_) wake();
    watch.owner_ = this;
    watch.entry_ = wakes_.insert(wakes_.end(), std::move(wake));
    return watch;
}

URLFetchCancel::Watch::Watch(Watch&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), entry_(other.entry_) {}

URLFetchCancel::Watch& URLFetchCancel::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        reset();
        owner_ = std::exchange(other.owner_, nullptr);
        entry_ = other.entry_;
    }
    return *this;
}

URLFetchCancel::Watch::~Watch() { reset(); }

void URLFetchCancel::Watch::reset() {
    if (!owner_) return;
    std::lock_guard<std::mutex> lock(owner_->mutex_);
    owner_->wakes_.erase(entry_);
    owner_ = nullptr;
}

}  // namespace platform
