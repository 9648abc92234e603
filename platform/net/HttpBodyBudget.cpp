/*
 * Counts bytes against a fixed limit under one mutex and hands them out as movable leases.
 * tryReserve adds all the bytes asked for to a lease or changes nothing. A lease that gives bytes
 * back lowers the count first and then runs the release callback, outside the lock.
 */
#include "platform/net/HttpBodyBudget.h"

#include <algorithm>

namespace platform {

namespace {

// Bodies that together freed this much leave pages worth handing back once nothing is held.
constexpr std::size_t kLargeRelease = 16u << 20;

}  // namespace

HttpBodyBudget::Lease::Lease(Lease&& other) noexcept : budget_(std::move(other.budget_)), bytes_(other.bytes_) {
    other.bytes_ = 0;
}

HttpBodyBudget::Lease& HttpBodyBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::move(other.budget_);
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

void HttpBodyBudget::Lease::giveBack(std::size_t keep, bool filled) {
    if (!budget_ || keep >= bytes_) return;
    const std::size_t given = bytes_ - keep;
    bytes_ = keep;
    budget_->giveBack(given, filled);
    // Dropped only after the call: this may be the last reference, and the callback runs inside
    // the budget.
    if (bytes_ == 0) budget_.reset();
}

std::shared_ptr<HttpBodyBudget> HttpBodyBudget::create(std::size_t limit) {
    return std::shared_ptr<HttpBodyBudget>(new HttpBodyBudget(limit));
}

bool HttpBodyBudget::tryReserve(std::size_t bytes, Lease& lease) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // held_ never passes limit_, so this cannot wrap as held_ + bytes could: with 70 of 100
        // held, 30 fits and 31 does not.
        if (bytes > limit_ - held_) return false;
        take(bytes);
    }
    addTo(lease, bytes);
    return true;
}

void HttpBodyBudget::take(std::size_t bytes) {
    held_ += bytes;
    peak_ = std::max(peak_, held_);
}

void HttpBodyBudget::addTo(Lease& lease, std::size_t bytes) {
    if (lease.budget_) lease.bytes_ += bytes;
    else lease = Lease(shared_from_this(), bytes);
}

std::size_t HttpBodyBudget::room() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return limit_ - held_;
}

std::size_t HttpBodyBudget::held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

std::size_t HttpBodyBudget::peak() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
}

void HttpBodyBudget::setOnReleased(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    onReleased_ = callback ? std::make_shared<std::function<void()>>(std::move(callback)) : nullptr;
}

bool HttpBodyBudget::takeIdleAfterLargeBodies() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Smaller releases add up: 10 MiB and then 6 MiB reach the mark. The sum is cleared only when
    // this returns true.
    if (held_ != 0 || freedSinceIdle_ < kLargeRelease) return false;
    freedSinceIdle_ = 0;
    return true;
}

void HttpBodyBudget::giveBack(std::size_t bytes, bool filled) {
    // The copy keeps the callback alive if setOnReleased replaces it during the call.
    std::shared_ptr<std::function<void()>> callback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ -= bytes;
        if (filled) freedSinceIdle_ += bytes;
        callback = onReleased_;
    }
    if (callback) (*callback)();
}

}  // namespace platform
