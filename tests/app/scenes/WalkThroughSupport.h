// A launched game under the headless host: the intro at the root, helpers to walk to the hallway.
#pragma once

#include <memory>

#include "app/shell/HallwayViewController.h"
#include "app/shell/IntroViewController.h"
#include "platform/host/HeadlessHost.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "tests/app/scenes/SceneTestSupport.h"

class WalkThroughTest : public SceneTestBase {
protected:
    void launchGame(const char* device = "ipad", const std::string& bundle = PURRWICK_BUNDLE_DIR) {
        platform::DeviceProfile::setCurrent(device);
        host = std::make_unique<platform::HeadlessHost>(100.0);
        // The host set its own clock and container: keep the scene's folder and bundle.
        platform::AppContainer::setRoot(folder.path());
        platform::AppContainer::setBundlePath(bundle);
        delegate = std::make_shared<SceneTestDelegate>();
        ASSERT_TRUE(host->launch(delegate));
        intro = std::dynamic_pointer_cast<IntroViewController>(host->window()->rootViewController());
        ASSERT_TRUE(intro) << "the intro is the window's root";
    }
    void TearDown() override {
        plainRoot.reset();
        host.reset();
        SceneTestBase::TearDown();
    }
    // Taps the centre of a view.
    void tapView(const std::shared_ptr<platform::View>& view) {
        const platform::Rect b = view->bounds();
        host->tap({b.midX(), b.midY()}, view.get());
    }
    std::shared_ptr<HallwayViewController> hallway() const {
        return std::dynamic_pointer_cast<HallwayViewController>(intro->presentedViewController());
    }
    // launch → "MEDIALOADED" → skip button → hallway.
    void enterHallway(const char* device = "ipad") {
        launchGame(device);
        delegate->finishMediaJob();
        tapView(intro->skipBtn());
        run(0);
        ASSERT_TRUE(hallway()) << "the skip button leads to the hallway";
    }
    // A plain root in the window, and the scene registered under `identifier` presented over it.
    template <typename T>
    std::shared_ptr<T> presentOverPlainRoot(const char* identifier) {
        plainRoot = platform::ViewController::create();
        host->window()->setRootViewController(plainRoot);
        run(0);
        auto scene = std::dynamic_pointer_cast<T>(
            platform::Storyboard::main()->instantiateViewControllerWithIdentifier(identifier));
        if (scene) plainRoot->presentViewController(scene, false);
        return scene;
    }
    static double remaining(const MovieChannel& channel) {
        const auto& player = channel.player();
        return player ? player->duration() - player->currentTime() : 0;
    }

    std::unique_ptr<platform::HeadlessHost> host;
    std::shared_ptr<SceneTestDelegate> delegate;
    std::shared_ptr<IntroViewController> intro;
    std::shared_ptr<platform::ViewController> plainRoot;
};
