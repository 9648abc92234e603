// The bytes of request bodies a server holds, counted from the first byte read off the socket until the last
// holder of the body lets it go (a handler may keep a body past its answer: it keeps the lease with it), and
// kept under a bound: bytes that do not fit wait unread until others are given back.
//
// All functions are safe from any thread; leases may outlive the server (the budget lives as long as any).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class HttpBodyBudget : public std::enable_shared_from_this<HttpBodyBudget> {
public:
    // A share of the budget; gives its bytes back when destroyed or released.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease() { release(); }
        std::size_t bytes() const { return bytes_; }
        // Gives back what the lease holds beyond `bytes`: reserved, never filled.
        void shrinkTo(std::size_t bytes) { giveBack(bytes, false); }
        // Gives back all of it: the body is freed.
        void release() { giveBack(0, true); }

    private:
        friend class HttpBodyBudget;
        Lease(std::shared_ptr<HttpBodyBudget> budget, std::size_t bytes) : budget_(std::move(budget)), bytes_(bytes) {}
        void giveBack(std::size_t keep, bool filled);
        std::shared_ptr<HttpBodyBudget> budget_;
        std::size_t bytes_ = 0;
    };

    static std::shared_ptr<HttpBodyBudget> create(std::size_t limit);

    // Adds `bytes` to the lease (one of this budget, or empty) when they fit under the limit now; false (and
    // `lease` untouched) otherwise.
    bool tryReserve(std::size_t bytes, Lease& lease);
    std::size_t held() const;
    // What fits under the limit now.
    std::size_t room() const;
    // The most held at once since creation.
    std::size_t peak() const;
    std::size_t limit() const { return limit_; }
    // Called after bytes were given back (on the thread that gave them back, no lock held).
    void setOnReleased(std::function<void()> callback);
    // Whether large bodies were given back since the last call and nothing is held now: the moment to hand
    // the allocator's free pages back to the system.
    bool takeIdleAfterLargeBodies();

private:
    explicit HttpBodyBudget(std::size_t limit) : limit_(limit) {}
    void giveBack(std::size_t bytes, bool filled);
    void take(std::size_t bytes);  // under the lock, once it fits
    void addTo(Lease& lease, std::size_t bytes);

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::size_t held_ = 0;
    std::size_t peak_ = 0;
    std::size_t freedSinceIdle_ = 0;
    std::shared_ptr<std::function<void()>> onReleased_;
};

}  // namespace platform
