// Storyboards: registries of screens by identifier. The app registers a factory per screen at start-up;
// instantiateViewControllerWithIdentifier makes a new controller each time and remembers the storyboard on
// it (ViewController::storyboard()). An unknown identifier is logged and gives null; nothing else happens.
// storyboardWithName returns the one storyboard of that name, made empty on first use ("Main" is the one the
// application launches with, see Application.h). Registering an identifier again replaces its factory.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform {

class ViewController;

class Storyboard : public std::enable_shared_from_this<Storyboard> {
public:
    using Factory = std::function<std::shared_ptr<ViewController>()>;
    static constexpr const char* kMainName = "Main";

    static std::shared_ptr<Storyboard> storyboardWithName(const std::string& name);
    static std::shared_ptr<Storyboard> main() { return storyboardWithName(kMainName); }

    const std::string& name() const { return name_; }

    void registerScene(const std::string& identifier, Factory factory);
    // Forgets an identifier (tests of screens that are not built yet).
    void unregisterScene(const std::string& identifier) { factories_.erase(identifier); }
    // The screen instantiateInitialViewController makes.
    void setInitialScene(const std::string& identifier) { initial_ = identifier; }
    bool hasScene(const std::string& identifier) const { return factories_.count(identifier) != 0; }

    std::shared_ptr<ViewController> instantiateViewControllerWithIdentifier(const std::string& identifier);
    // Null (quietly) when no initial screen is set.
    std::shared_ptr<ViewController> instantiateInitialViewController();

    // Tests, between cases: forgets every storyboard.
    static void resetAll();

    explicit Storyboard(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
    std::string initial_;
    std::map<std::string, Factory> factories_;
};

}  // namespace platform
