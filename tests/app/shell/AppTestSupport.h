// Shared set-up of the app-delegate and gate tests: a private container, the manual clock, a clean main
// loop, application, storyboards, nibs, audio session and system-event record, and the iPad profile.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/scenes/GameScenes.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/GameInfo.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/LocalizedStrings.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/SystemEventLog.h"
#include "platform/ui/Window.h"
#include "tests/platform/foundation/ScratchFolder.h"

class AppTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MediaClock::useManual(100.0);
        clean();
        platform::AppContainer::setRoot(folder.path());
        platform::AppContainer::setBundlePath(folder / "bundle");
        platform::AppContainer::makeFolders(folder / "bundle");
        platform::LocalizedStrings::reload();
        platform::DeviceProfile::setCurrent("ipad");
    }
    void TearDown() override {
        clean();
        platform::AppContainer::setBundlePath("");
        platform::LocalizedStrings::reload();
        platform::DeviceProfile::setCurrent("ipad");
        platform::Random::shared().setSource({});
        platform::MediaClock::useMonotonic();
    }

    // Launches the application with a new delegate, as the entry point does.
    std::shared_ptr<AppDelegate> launch() {
        auto delegate = std::make_shared<AppDelegate>();
        GameScenes::registerIn(*platform::Storyboard::main());
        EXPECT_TRUE(platform::Application::shared().launch(delegate));
        return delegate;
    }
    // Ends the run and everything it left behind, keeping the container. A media job still running stops
    // first; one whose application the test already ended (over an empty bundle it fails at once) is waited
    // for, so no job outlives its test.
    void clean() {
        if (auto delegate = AppDelegate::shared()) delegate->stopVideoEncoding();
        platform::Application::shared().reset();
        platform::RunLoop::main().reset();
        platform::DispatchQueue::global().waitUntilIdle(30);
        platform::Storyboard::resetAll();
        platform::Nib::resetAll();
        GameInfo::resetCurrentGameInfo();
        platform::AudioSession::shared().reset();
        platform::SystemEventLog::clear();
    }
    static void run(double seconds) { platform::RunLoop::main().runFor(seconds); }

    // A tap (down and up) at the centre of the view, in window coordinates.
    static void tap(const std::shared_ptr<platform::View>& view) {
        auto window = view->window();
        ASSERT_TRUE(window) << "the view is not on screen";
        const platform::Rect b = view->bounds();
        const platform::Point p = view->convertPointToView({b.midX(), b.midY()}, nullptr);
        window->sendTouches(platform::TouchPhase::Began, {p});
        window->sendTouches(platform::TouchPhase::Ended, {p});
    }
    // The first button under `root` whose title is `title`, or null.
    static std::shared_ptr<platform::Button> findButton(const std::shared_ptr<platform::View>& root,
                                                        const std::string& title) {
        if (auto button = std::dynamic_pointer_cast<platform::Button>(root); button && button->currentTitle() == title)
            return button;
        for (const auto& sub : root->subviews())
            if (auto found = findButton(sub, title)) return found;
        return nullptr;
    }

    ScratchFolder folder;
};
