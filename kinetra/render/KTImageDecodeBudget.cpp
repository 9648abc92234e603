/*
 * Hands out shares of a byte limit as move-only leases. take blocks on a condition variable until
 * the share fits, and the lease's release returns the bytes and wakes the waiting threads.
 */
#include "kinetra/render/KTImageDecodeBudget.h"

#include <algorithm>
#include <utility>

#include "platform/net/URLFetchCancel.h"

// The source is left without budget or bytes, so a share is returned only once.
KTImageDecodeBudget::Lease::Lease(Lease&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}

KTImageDecodeBudget::Lease& KTImageDecodeBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::move(other.budget_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void KTImageDecodeBudget::Lease::release() {
    if (!budget_) return;
    budget_->give(bytes_);
    budget_.reset();
    bytes_ = 0;
}

std::shared_ptr<KTImageDecodeBudget> KTImageDecodeBudget::create(std::size_t bytes) {
    return std::shared_ptr<KTImageDecodeBudget>(new KTImageDecodeBudget(bytes));
}

KTImageDecodeBudget::Lease KTImageDecodeBudget::take(std::size_t bytes, std::chrono::steady_clock::time_point deadline,
                                                     const platform::URLFetchCancel* cancel) {
    bytes = std::max<std::size_t>(bytes, 1);
    platform::URLFetchCancel::Watch watch;
    if (cancel) {
        watch = cancel->watch([this] {
            // Taking the mutex keeps the wake-up from falling between a waiter's check and its
            // sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            changed_.notify_all();
        });
    }
    Lease lease;
    std::unique_lock<std::mutex> lock(mutex_);
    // With a limit of 100 and 60 held, 40 fits and 50 waits; 150 fits only when nothing is held.
    const auto fits = [&] { return held_ == 0 || held_ + bytes <= limit_; };
    const bool room = changed_.wait_until(lock, deadline, [&] { return fits() || (cancel && cancel->cancelled()); });
    // The wait also ends on cancellation, so both conditions are checked again.
    if (!room || (cancel && cancel->cancelled()) || !fits()) return lease;
    held_ += bytes;
    peak_ = std::max(peak_, held_);
    lease.budget_ = shared_from_this();
    lease.bytes_ = bytes;
    return lease;
}

void KTImageDecodeBudget::give(std::size_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ -= bytes;
    }
    // Waiters want different sizes, so all of them check again.
    changed_.notify_all();
}

std::size_t KTImageDecodeBudget::held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

std::size_t KTImageDecodeBudget::peak() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
}
