// The app's delegate without the launch-time media job: whoever runs it raises "MEDIALOADED" itself. The game
// scenes are registered with it, as the program's entry does. Shared by the scene tests and the frame
// benchmarks.
#pragma once

#include "app/scenes/GameScenes.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Storyboard.h"

class SceneTestDelegate : public AppDelegate {
public:
    SceneTestDelegate() { GameScenes::registerIn(*platform::Storyboard::main()); }
    void applicationDidBecomeActive(platform::Application&) override {
        platform::NotificationCenter::defaultCenter().post(kApplicationDidBecomeActive);
    }
    // What the finished job does on the main thread.
    void finishMediaJob() {
        setPounceMediaLoaded(true);
        platform::NotificationCenter::defaultCenter().post(kMediaLoaded);
    }
};
