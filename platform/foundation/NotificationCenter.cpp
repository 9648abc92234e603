/*
 * Keeps a list of observers in a State shared by the center and, weakly, by its tokens. post()
 * copies the matching observers under the mutex and calls them after releasing it, so handlers may
 * add, remove or post. A token finds its observer again by id, and does nothing once the center is
 * gone.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace platform {

struct NotificationCenter::State {
    struct Observer {
        std::uint64_t id;
        std::string name;
        Handler handler;
        // Lets a running post(), which works on its own copy of the list, notice a removal.
        std::atomic<bool> active{true};
    };
    std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;  // in registration order
    std::uint64_t nextId = 1;
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter;  // observers may outlive static destruction
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Handler handler) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto observer = std::make_shared<State::Observer>();
    observer->id = state_->nextId++;
    observer->name = std::move(name);
    observer->handler = std::move(handler);
    state_->observers.push_back(observer);
    return Token(state_, observer->id);
}

void NotificationCenter::post(const std::string& name, std::shared_ptr<void> object,
                              std::map<std::string, std::any> userInfo) {
    std::vector<std::shared_ptr<State::Observer>> targets;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        for (const auto& o : state_->observers) {
            if (o->name == name) targets.push_back(o);
        }
    }
    if (targets.empty()) return;
    const Notification notification{name, std::move(object), std::move(userInfo)};
    for (const auto& o : targets) {
        // Checked just before the call, since an earlier handler in this loop may have removed
        // this observer.
        if (o->active.load()) o->handler(notification);
    }
}

// The source is left with id 0, which addObserver() never hands out first, so its destructor
// removes nothing.
NotificationCenter::Token::Token(Token&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& other) noexcept {
    if (this != &other) {
        // Ends the observation held so far; overwriting the id would leave that observer
        // registered with no token to remove it.
        remove();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

NotificationCenter::Token::~Token() { remove(); }

void NotificationCenter::Token::remove() {
    // Declared before the lock, so the mutex is unlocked before this share of the state is let go.
    std::shared_ptr<State> state = state_.lock();
    state_.reset();
    if (!state || id_ == 0) return;
    std::shared_ptr<State::Observer> removed;  // released after the lock: a post may still hold it
    std::lock_guard<std::mutex> lock(state->mutex);
    auto it = std::find_if(state->observers.begin(), state->observers.end(),
                           [this](const auto& o) { return o->id == id_; });
    id_ = 0;
    if (it == state->observers.end()) return;
    removed = std::move(*it);
    removed->active.store(false);
    state->observers.erase(it);
}

bool NotificationCenter::Token::isActive() const { return id_ != 0 && !state_.expired(); }

}  // namespace platform
