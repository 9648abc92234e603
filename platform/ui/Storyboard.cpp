/*
 * Keeps one shared storyboard per name in a process-wide map and makes screens from the factories
 * registered on it. Instantiation looks up the factory, calls it and links the new controller back
 * to its storyboard.
 */
#include "platform/ui/Storyboard.h"

#include "platform/foundation/Log.h"
#include "platform/ui/ViewController.h"

namespace platform {

namespace {

std::map<std::string, std::shared_ptr<Storyboard>>& storyboards() {
    // Built on first use, so it is ready whenever the first caller comes.
    static std::map<std::string, std::shared_ptr<Storyboard>> all;
    return all;
}

}  // namespace

std::shared_ptr<Storyboard> Storyboard::storyboardWithName(const std::string& name) {
    auto& slot = storyboards()[name];
    if (!slot) slot = std::make_shared<Storyboard>(name);
    return slot;
}

void Storyboard::registerScene(const std::string& identifier, Factory factory) {
    factories_[identifier] = std::move(factory);
}

std::shared_ptr<ViewController> Storyboard::instantiateViewControllerWithIdentifier(const std::string& identifier) {
    auto it = factories_.find(identifier);
    std::shared_ptr<ViewController> controller;
    // An empty factory, or one that returns null, ends like an unknown identifier.
    if (it != factories_.end() && it->second) controller = it->second();
    if (!controller) {
        log("Storyboard \"%s\": no screen with identifier \"%s\"", name_.c_str(), identifier.c_str());
        return nullptr;
    }
    // A weak link: the controller does not keep its storyboard alive.
    controller->storyboard_ = weak_from_this();
    return controller;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    if (initial_.empty()) return nullptr;
    return instantiateViewControllerWithIdentifier(initial_);
}

// Storyboards still held elsewhere live on, but the next lookup of their name makes a new, empty
// one.
void Storyboard::resetAll() { storyboards().clear(); }

}  // namespace platform
