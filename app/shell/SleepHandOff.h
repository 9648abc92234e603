// A scene's part in the app-wide notifications: the bedtime hand-off when the sleep timer fires
// ("SLEEPINGTIME", sleepingCat:) and the reaction to "applicationWillResignActive" and
// "applicationDidBecomeActive". Only the top-most screen acts: the last controller of the presentation chain
// from the key window's root, compared by the scene's class (topMostIs<T>()).
//
// Rules:
// - observeSleepingTime(): from then on each "SLEEPINGTIME" schedules, asynchronously on the main queue,
//   the hand-off: nothing unless the scene is top-most (and still exists); else stopMedia (the scene's own),
//   then, with Config::blackCover, a hidden black view with the scene view's frame on top of the scene view;
//   then "bedtimeView" is instantiated from the scene's storyboard (the main one when it has none), told
//   setSleepTimerOn(true) when it is a SleepTimerReceiver, set full screen and presented without animation;
//   the presentation's completion shows the cover. An unregistered "bedtimeView" is logged by the storyboard
//   and nothing is presented.
// - observeActivity(onResign, onBecomeActive): each handler runs only while the scene is top-most.
// - stopObserving() or destruction ends every observation (dealloc).
// - Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/shell/AppDelegate.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {
class View;
class ViewController;
}  // namespace platform

class SleepHandOff {
public:
    static constexpr const char* kBedtimeIdentifier = "bedtimeView";

    struct Config {
        std::function<bool()> isTopMost;   // usually topMostIs<Scene>()
        std::function<void()> stopMedia;   // and set the scene's sleep state
        bool blackCover = true;
    };

    SleepHandOff(std::weak_ptr<platform::ViewController> owner, Config config);
    ~SleepHandOff();
    SleepHandOff(const SleepHandOff&) = delete;
    SleepHandOff& operator=(const SleepHandOff&) = delete;

    template <typename T>
    static std::function<bool()> topMostIs() {
        return [] { return std::dynamic_pointer_cast<T>(AppDelegate::topMostViewController()) != nullptr; };
    }

    void observeSleepingTime();
    void observeActivity(std::function<void()> onResign, std::function<void()> onBecomeActive);
    void stopObserving();

    // sleepingCat: — the hand-off, re-entering the main queue asynchronously.
    void sleepingCat();
    // The cover added by the last hand-off (null without one).
    const std::shared_ptr<platform::View>& blackCover() const { return cover_; }

private:
    void handOff();

    std::weak_ptr<platform::ViewController> owner_;
    Config config_;
    std::shared_ptr<platform::View> cover_;
    std::vector<platform::NotificationCenter::Token> tokens_;
    std::shared_ptr<bool> alive_;
};
