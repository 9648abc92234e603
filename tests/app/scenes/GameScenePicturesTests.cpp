// Pictures of the pounce and feeding scenes on an iPad and a notched iPhone (the clips are tagged stand-ins,
// so the kitten's video is absent; what a child touches is there): PURRWICK_KEEP_SCREENSHOTS keeps them. And
// a scene that leaves before its clips arrive is not kept alive by them.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "app/scenes/feeding/FeedingViewController.h"
#include "app/scenes/pounce/ViewController.h"
#include "app/shell/LaunchMediaJob.h"
#include "app/video/AsyncAlphaFrameDecode.h"
#include "app/video/CompositionView.h"
#include "bundle/PlaceholderArt.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/media/SampleBufferDisplayLayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "tests/app/scenes/GameSceneSupport.h"
#include "tests/app/scenes/ScreenPicture.h"

using gametest::taggedClip;
using platform::Point;
using platform::Rect;

namespace {

// Runs the pounce and feeding scenes against clips put into the delegate before the scene is
// presented. The picture tests hit-test what a child touches and check the screen on two devices.
// The lifetime test dismisses scenes early and watches them through weak pointers. The eye tests
// re-encode the real eye clips on a worker, steer the look by touch and read the frame number back
// out of the pixels, which ties the angle to the frame shown.
class GameScenePictures : public gametest::GameSceneTest {
protected:
    // The view lies inside the screen and no curtain covers its centre.
    void expectReachable(const std::shared_ptr<platform::View>& v, const char* what) {
        auto window = host->window();
        // Both rectangles must be in window coordinates, since the view may sit deep in the
        // scene's own hierarchy. Only the centre is tested, so a view may hang over the screen's
        // edge.
        const Rect r = v->convertRectToView(v->bounds(), nullptr);
        const Rect screen = window->bounds();
        EXPECT_TRUE(screen.contains(r.center())) << what;
        auto hit = window->hitTest(r.center());
        // A direct child counts as the view itself, such as a picture inside a button; anything
        // nested deeper or lying on top is reported as a cover.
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
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return scene->isMediaLoaded(); }, kWorkerPatience));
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
        // Matches the loop below, which asks for fish 0 to 3.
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
    // Only this weak pointer leaves the inner block. The strong one ends there, so if the scene is
    // still alive afterwards, something else is holding it.
    std::weak_ptr<T> weak;
    {
        auto scene = present(identifier);
        weak = scene;
        root->dismissViewControllerAnimated(false);
    }
    // The wait comes after the strong pointer has gone: the late hand-over gets its time to land
    // and let go before the caller asks whether the scene has expired.
    gametest::settleWorkers(0.5);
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

namespace {

// The launch-time job's eye clips of a group for the current device, re-encoded on a worker and stored in the
// delegate as the job stores them.
bool prepareEyeClips(AppDelegate& delegate, MediaGroup group) {
    // The plan depends on the current device profile and the delegate's layout factors, so the app
    // must already be launched for the wanted device.
    const auto device = LaunchMediaJob::device(platform::DeviceProfile::current(), delegate.layoutFactors());
    std::vector<MediaJobClip> clips;
    // Takes only clips of the group that have a setter in the delegate and "Eyes" in their name,
    // which spares the test the rest of the launch job's encoding.
    for (const auto& clip : LaunchMediaJob::plan(device))
        if (clip.group == group && clip.store && clip.clip.find("Eyes") != std::string::npos) clips.push_back(clip);
    // -1 while the worker runs, then 0 for a failed clip or 1 for success. It is shared so that
    // the worker can still write to it after the wait below has given up.
    auto result = std::make_shared<std::atomic<int>>(-1);
    platform::DispatchQueue::global().async([clips, result, &delegate] {
        int ok = 1;
        for (const auto& clip : clips) {
            auto frames = std::make_shared<DecodedVideoFrames>();
            if (!frames->recodeMedia(clip.fileName, LaunchMediaJob::videoFrameDuration, clip.renderSize,
                                     clip.aveBitrate)) {
                ok = 0;
                break;
            }
            (delegate.*clip.store)(std::move(frames));
        }
        // Written after the last setter call: a main thread that reads 0 or more also sees the
        // clips stored before it.
        result->store(ok);
        platform::DispatchQueue::main().async([] {});  // wakes the waiting main loop
    });
    // On a timeout the value is still -1, so the function answers false just as for a failed clip.
    platform::RunLoop::main().runUntil([result] { return result->load() >= 0; }, 240);
    return result->load() == 1;
}

}  // namespace

TEST_F(GameScenePictures, TheInnerEyesOfTheLookAngleShowInsideLayer1OneTickAfterTheirDecode) {
    launchWithPlainRoot("iphone-se");
    delegate->setPresentHelp(false);
    // Draws from the shared generator now give 0, so the scene's random choices are the same on
    // each run.
    platform::Random::shared().setSource([] { return 0u; });
    delegate->setIntroToIdleLoopFrames(taggedClip("crouch", 2));
    delegate->setIdleLoopFrames(taggedClip("idle", 4));
    delegate->setBodyBackgroundFrames(taggedClip("wiggle", 24));
    ASSERT_TRUE(prepareEyeClips(*delegate, MediaGroup::Pounce));
    auto scene = presentScene<ViewController>(ViewController::kIdentifier);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return scene->isMediaLoaded(); }, 30));
    const double tick = FrameLoop::kVideoFrameDuration;
    run(0);
    // Moves the test half a period away from the timer's firing times, so that a later run(tick)
    // takes in exactly one tick instead of racing with it on the edge.
    run(tick / 2);
    for (int i = 0; i < 4; ++i) run(tick);
    ASSERT_EQ(scene->state(), 1);
    // Below the overlay, so the mouse leaves the eyes in sight.
    host->window()->sendTouches(platform::TouchPhase::Began, {scene->mouseImgView()->frame().center()});
    host->window()->sendTouches(platform::TouchPhase::Moved, {{245, 300}});
    ASSERT_EQ(scene->state(), 3);
    // The frame the overlay has to reach: the next tick asks for its decode, and the one after
    // that draws it.
    const int c = scene->currentFrame();
    run(tick);
    auto decoder = scene->frameDecoder1();
    ASSERT_TRUE(decoder);
    // The empty blocks return once the decode work queued before them is done, so the following
    // tick finds both the colour and the alpha part ready however slow the machine is.
    decoder->rgbQueue()->sync([] {});
    decoder->alphaQueue()->sync([] {});
    EXPECT_NE(scene->layer1()->currentFrame(), c) << "decoded, not yet drawn";
    run(tick);
    EXPECT_EQ(scene->layer1()->currentFrame(), c) << "drawn at the next tick";

    host->runFrames(1);
    auto frame = host->snapshot();
    ASSERT_TRUE(frame);
    const Rect eyes = scene->layer1()->frame();
    // Snapshot pixels per point: a picture 1136 pixels wide of a screen 568 points wide gives 2.
    const double s = double(frame->width()) / platform::DeviceProfile::current().bounds.width;
    // The crop fills the square view: a 960-unit square stands for it.
    auto luma = [&](int x, int y) {
        // Maps patch units to the view and then to pixels: x = 480 is half of 960 and so falls on
        // the middle of the eyes.
        const int px = int((eyes.origin.x + eyes.size.width * x / 960.0) * s);
        const int py = int((eyes.origin.y + eyes.size.height * y / 960.0) * s);
        const uint32_t p = frame->pixelARGB(px, py);
        // The plain mean of the three channels, so 0x306090 gives (48 + 96 + 144) / 3 = 96.
        return int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
    };
    EXPECT_EQ(bundle::PlaceholderArt::readIndexPatch(960, 960, luma), ViewController::innerEyePosition(scene->lookAtAngle()))
        << "the pair of the look angle";
    host->window()->sendTouches(platform::TouchPhase::Ended, {{245, 300}});
}

TEST_F(GameScenePictures, FeedingShowsTheEyeFrameOfTheLookAngle) {
    launchWithPlainRoot("iphone-se");
    delegate->gameInfo()->setNrOfFishes(3);
    ASSERT_TRUE(prepareEyeClips(*delegate, MediaGroup::Feeding));
    auto scene = presentScene<FeedingViewController>(FeedingViewController::kIdentifier);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !scene->eyeRollOuterLoopFrames().empty(); }, 30));
    const double tick = FrameLoop::kVideoFrameDuration;
    // Half a period off the timer again, so one run(tick) after a move shows the picture for that
    // move.
    run(tick / 2);
    auto window = host->window();
    window->sendTouches(platform::TouchPhase::Began, {scene->fish(0)->center()});
    // Points of the outer eye zone (design 1136 × 640, half size here): above, right of and left of the pivot.
    std::set<int> shown;
    // Halving turns {628, 60} into the window point (314, 30).
    for (const Point design : {Point{628, 60}, Point{850, 245}, Point{400, 245}}) {
        window->sendTouches(platform::TouchPhase::Moved, {{design.x / 2, design.y / 2}});
        ASSERT_EQ(scene->state(), 1) << design.x;
        run(tick);
        auto picture = scene->frameLoop().sampleBufferLayer()->contents();
        ASSERT_TRUE(picture);
        auto luma = [&](int x, int y) {
            const uint32_t p = picture->pixelARGB(x, y);
            return int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
        };
        // The index comes from the scene's own angle, so the check below proves only that picture
        // and angle agree. With 60 frames held in reverse, index 44 must show the patch numbered
        // 59 - 44 = 15.
        const int index = FeedingViewController::eyeIndex(scene->lookAtAngle());
        // The clip is held last frame first.
        EXPECT_EQ(bundle::PlaceholderArt::readIndexPatch(picture->width(), picture->height(), luma), 59 - index)
            << scene->lookAtAngle();
        shown.insert(index);
    }
    // Pins the angles themselves: a look that went wrong for a touch could still match its own
    // picture in the loop, but would miss one of these three indices.
    EXPECT_EQ(shown, (std::set<int>{30, 44, 16})) << "straight up, right and left";
    window->sendTouches(platform::TouchPhase::Ended, {{314, 30}});
}
