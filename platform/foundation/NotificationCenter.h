// Named notifications within the process.
//
// post() delivers synchronously on the posting thread, to the observers of that name in the order they
// registered, and returns when all have run. An observer removed during a post (by itself or another
// observer) is not called afterwards; one added during a post first hears the next post. Removing an
// observer does not wait for a call that another thread is making at that moment.
// Observers see every sender; a handler that cares about the sender compares `object`.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct Notification {
    std::string name;
    std::shared_ptr<void> object;  // the sender, or empty
    std::map<std::string, std::any> userInfo;
};

class NotificationCenter {
    struct State;

public:
    using Handler = std::function<void(const Notification&)>;

    // Ends its observation when destroyed or when remove() is called. Move-only.
    class [[nodiscard]] Token {
    public:
        Token() = default;
        Token(Token&& other) noexcept;
        Token& operator=(Token&& other) noexcept;
        ~Token();
        void remove();
        bool isActive() const;

    private:
        friend class NotificationCenter;
        Token(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
        std::weak_ptr<State> state_;
        std::uint64_t id_ = 0;
    };

    static NotificationCenter& defaultCenter();
    NotificationCenter();

    Token addObserver(std::string name, Handler handler);
    void post(const std::string& name, std::shared_ptr<void> object = nullptr,
              std::map<std::string, std::any> userInfo = {});

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
