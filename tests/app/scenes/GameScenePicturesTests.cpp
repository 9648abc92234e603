// Pictures of the pounce and feeding scenes on an iPad and a notched iPhone (the clips are tagged stand-ins,
// so the kitten's video is absent; what a child touches is there): PURRWICK_KEEP_SCREENSHOTS keeps them. And
// a scene that leaves before its clips arrive is not kept alive by them.
#include <gtest/gtest.h>

#include "app/scenes/feeding/FeedingViewController.h"
#include "app/scenes/pounce/ViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "tests/app/scenes/GameSceneSupport.h"
#include "tests/app/scenes/ScreenPicture.h"

using gametest::taggedClip;
using platform::Point;
using platform::Rect;

namespace {

class GameScenePictures : public gametest::GameSceneTest {
protected:
    // The view lies inside the screen and no curtain covers its centre.
    void expectReachable(const std::shared_ptr<platform::View>& v, const char* what) {
        auto window = host->window();
        const Rect r = v->convertRectToView(v->bounds(), nullptr);
        const Rect screen = window->bounds();
        EXPECT_TRUE(screen.contains(r.center())) << what;
        auto hit = window->hitTest(r.center());
        EXPECT_TRUE(hit == v || (hit && hit->superview() == v)) << what << " is covered";
    }
};

}  // namespace

TEST_F(GameScenePictures, PounceOnAnIpadAndANotchedIphone) {
    for (const char* device : {"ipad", "iphone-x"}) {
        SCOPED_TRACE(device);
        launchWithPlainRoot(device);
        delegate->setPresentHelp(false);
        delegate->setIntroToIdleLoopFrames(taggedClip("crouch", 2));
        delegate->setIdleLoopFrames(taggedClip("idle", 4));
        auto scene = presentScene<ViewController>(ViewController::kIdentifier);
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return scene->isMediaLoaded(); }, 10));
        run(1.2);  // the crouch, then the mouse and the flashing traps
        ASSERT_TRUE(scene->mouseImgView());
        expectReachable(scene->mouseImgView(), "the mouse");
        expectReachable(scene->exitBtn(), "the exit button");
        expectScreenShowsArt(*host, std::string("pounce-") + device, 12);
        host.reset();
    }
}

TEST_F(GameScenePictures, FeedingOnAnIpadAndANotchedIphone) {
    for (const char* device : {"ipad", "iphone-x"}) {
        SCOPED_TRACE(device);
        launchWithPlainRoot(device);
        delegate->gameInfo()->setNrOfFishes(4);
        auto scene = presentScene<FeedingViewController>(FeedingViewController::kIdentifier);
        run(0.5);
        for (int i = 0; i < 4; ++i) expectReachable(scene->fish(i), "a fish");
        expectReachable(scene->exitBtn(), "the exit button");
        expectScreenShowsArt(*host, std::string("feeding-") + device, 12);
        host.reset();
    }
}

namespace {

// Presents the scene and dismisses it before its clip hand-over can land.
template <typename T>
std::weak_ptr<T> dismissBeforeTheHandOver(const char* identifier, const std::shared_ptr<platform::ViewController>& root,
                                          std::function<std::shared_ptr<T>(const char*)> present) {
    std::weak_ptr<T> weak;
    {
        auto scene = present(identifier);
        weak = scene;
        root->dismissViewControllerAnimated(false);
    }
    for (int i = 0; i < 100 && !platform::DispatchQueue::global().waitUntilIdle(0.01); ++i)
        platform::RunLoop::main().runFor(0.01);
    platform::RunLoop::main().runFor(0.5);
    return weak;
}

}  // namespace

TEST_F(GameScenePictures, AHandOverThatLandsAfterTheSceneHasGoneKeepsNothingAlive) {
    launchWithPlainRoot("ipad");
    delegate->setIdleLoopFrames(taggedClip("idle", 4));
    delegate->setEyeRollInnerLoopFramesFeeding(taggedClip("inner", 60));
    auto pounce = dismissBeforeTheHandOver<ViewController>(ViewController::kIdentifier, root, [this](const char* id) {
        return presentScene<ViewController>(id);
    });
    EXPECT_TRUE(pounce.expired()) << "pounce";
    auto feeding = dismissBeforeTheHandOver<FeedingViewController>(
        FeedingViewController::kIdentifier, root,
        [this](const char* id) { return presentScene<FeedingViewController>(id); });
    EXPECT_TRUE(feeding.expired()) << "feeding";
}
