// Shared set-up of the scene tests: the app tests' clean container, clock and registries, over the generated
// bundle, and a delegate whose launch-time media job the test finishes itself.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "tests/app/scenes/SceneTestDelegate.h"
#include "tests/app/shell/AppTestSupport.h"

// Real seconds a test waits for a worker's load (clips decoded, frames handed over) before it fails: far more
// than a load takes, also under the sanitizer on a busy machine.
inline constexpr double kWorkerPatience = 60;

class SceneTestBase : public AppTestBase {
protected:
    void SetUp() override {
        AppTestBase::SetUp();
        platform::AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
        platform::LocalizedStrings::reload();
    }

    // Launches the app with the test delegate (no media job).
    std::shared_ptr<SceneTestDelegate> launchScenes() {
        auto delegate = std::make_shared<SceneTestDelegate>();
        EXPECT_TRUE(platform::Application::shared().launch(delegate));
        return delegate;
    }
    // A registered stand-in for a screen that is not built here.
    template <typename T = platform::ViewController>
    static void registerStub(const std::string& identifier) {
        platform::Storyboard::main()->registerScene(identifier, [] { return T::create(); });
    }
};
