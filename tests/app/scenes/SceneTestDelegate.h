// The app's delegate without the launch-time media job: whoever runs it raises "MEDIALOADED" itself. Shared by
// the scene tests and the hallway frame benchmark.
#pragma once

#include "app/shell/AppDelegate.h"
#include "platform/foundation/NotificationCenter.h"

class SceneTestDelegate : public AppDelegate {
public:
    void applicationDidBecomeActive(platform::Application&) override {
        platform::NotificationCenter::defaultCenter().post(kApplicationDidBecomeActive);
    }
    // What the finished job does on the main thread.
    void finishMediaJob() {
        setPounceMediaLoaded(true);
        platform::NotificationCenter::defaultCenter().post(kMediaLoaded);
    }
};
