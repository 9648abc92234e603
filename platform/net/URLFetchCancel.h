// Cancels fetches (and anything else that waits on their behalf) at once, from any thread: a fetch given the
// token ends as soon as cancel() comes, whatever it is waiting for (a name lookup, a connection, bytes).
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace platform {

class URLFetchCancel {
public:
    URLFetchCancel() = default;
    URLFetchCancel(const URLFetchCancel&) = delete;
    URLFetchCancel& operator=(const URLFetchCancel&) = delete;

    // Any thread; every watcher's wake runs once, here.
    void cancel();
    // Takes no lock: a wake may take locks under which this is read.
    bool cancelled() const { return cancelled_.load(); }

    // While the watch is held, `wake` runs when cancel() comes (at once, here, if it came already). `wake` must
    // not block and must not take the watch away.
    class Watch {
    public:
        Watch() = default;
        Watch(Watch&& other) noexcept;
        Watch& operator=(Watch&& other) noexcept;
        ~Watch();

    private:
        friend class URLFetchCancel;
        const URLFetchCancel* owner_ = nullptr;
        std::list<std::function<void()>>::iterator entry_;
        void reset();
    };
    [[nodiscard]] Watch watch(std::function<void()> wake) const;

private:
    mutable std::mutex mutex_;
    std::atomic<bool> cancelled_{false};
    mutable std::list<std::function<void()>> wakes_;
};

}  // namespace platform
