// The memory that fetched images may take while they are decoded and until the main queue has put them in
// place, all of them together. A decode takes its share before it starts and waits while there is no room; a
// share larger than the whole waits until nothing else is held and then is taken alone (one large image at a
// time). Shares are released when their lease goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace platform {
class URLFetchCancel;
}

class KTImageDecodeBudget : public std::enable_shared_from_this<KTImageDecodeBudget> {
public:
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease() { release(); }
        explicit operator bool() const { return budget_ != nullptr; }
        void release();

    private:
        friend class KTImageDecodeBudget;
        std::shared_ptr<KTImageDecodeBudget> budget_;
        std::size_t bytes_ = 0;
    };

    static std::shared_ptr<KTImageDecodeBudget> create(std::size_t bytes);

    // A lease of `bytes` (at least 1), once there is room; an empty one when the deadline passes or the token is
    // cancelled first.
    Lease take(std::size_t bytes, std::chrono::steady_clock::time_point deadline, const platform::URLFetchCancel* cancel);

    std::size_t held() const;
    // The most held at once since creation.
    std::size_t peak() const;

private:
    explicit KTImageDecodeBudget(std::size_t bytes) : limit_(bytes) {}
    void give(std::size_t bytes);

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t held_ = 0;
    std::size_t peak_ = 0;
};
