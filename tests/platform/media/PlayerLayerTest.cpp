// The player layer and the player view controller: the player's frames as layer contents, fitted by
// the video gravity, checked on rendered pixels.
#include "platform/media/PlayerLayer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/layers/Compositor.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/platform/media/MovieTestSupport.h"

using platform::Compositor;
using platform::Rect;
using platform::Size;
using platform::VideoGravity;

namespace {

testmovies::MovieSpec clip() {
    testmovies::MovieSpec spec;  // 64 × 48
    spec.codec = "libx264";
    spec.frames = 12;
    return spec;
}

bool painted(const Compositor& c, int x, int y) { return (c.pixel(x, y) >> 24) != 0; }

}  // namespace

class PlayerLayer : public MovieTest {};
class PlayerViewController : public MovieTest {};

TEST_F(PlayerLayer, ShowsThePlayersFrameWithItsVideoGravity) {
    auto player = platform::Player::create(movie("clip.mp4", clip()));
    auto layer = platform::PlayerLayer::create(player);
    EXPECT_EQ(layer->videoGravity(), VideoGravity::ResizeAspect);
    layer->setFrame(Rect(0, 0, 128, 48));  // twice as wide as the 4:3 picture
    struct Case {
        VideoGravity gravity;
        bool edgesPainted;  // the left and right ends of the layer
        bool cornersPainted;
    };
    const Case cases[] = {{VideoGravity::ResizeAspect, false, false},
                          {VideoGravity::ResizeAspectFill, true, true},
                          {VideoGravity::Resize, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.gravity));
        layer->setVideoGravity(c.gravity);
        Compositor compositor;
        compositor.render(*layer, Size(128, 48));
        EXPECT_TRUE(painted(compositor, 64, 24));
        EXPECT_EQ(painted(compositor, 4, 24), c.edgesPainted);
        EXPECT_EQ(painted(compositor, 124, 24), c.edgesPainted);
        EXPECT_EQ(painted(compositor, 1, 1), c.cornersPainted);
    }
    // Aspect: the picture fills the middle 64 points unscaled, so it is the frame itself.
    layer->setVideoGravity(VideoGravity::ResizeAspect);
    Compositor compositor;
    compositor.render(*layer, Size(128, 48));
    auto at = [&](int x, int y) { return compositor.pixel(x + 32, y); };
    EXPECT_EQ(movietest::patternShown(at, 64, 48, 12), 0);
}

TEST_F(PlayerLayer, FollowsThePlayersTimeAndItem) {
    auto player = platform::Player::create(movie("clip.mp4", clip()));
    auto layer = platform::PlayerLayer::create();
    layer->setFrame(Rect(0, 0, 64, 48));
    EXPECT_FALSE(layer->contents());
    layer->setPlayer(player);
    EXPECT_EQ(movietest::patternRendered(*layer, 12), 0);
    player->play();
    loop().runFor(5.5 / 24);
    EXPECT_EQ(movietest::patternRendered(*layer, 12), 5);
    loop().runFor(1.0);  // ended: the last frame stays
    EXPECT_EQ(movietest::patternRendered(*layer, 12), 11);

    player->replaceCurrentItem(platform::PlayerItem::create(movie("other.mp4", clip())));
    EXPECT_EQ(movietest::patternRendered(*layer, 12), 0);
    player->replaceCurrentItem(platform::PlayerItem::create(scratch / "missing.mp4"));
    EXPECT_FALSE(layer->contents());
    player->replaceCurrentItem(platform::PlayerItem::create(movie("other.mp4", clip())));
    layer->setPlayer(nullptr);
    EXPECT_FALSE(layer->contents());
}

TEST_F(PlayerLayer, TwoLayersShowOnePlayerAndALayerMayGoFirst) {
    auto player = platform::Player::create(movie("clip.mp4", clip()));
    auto kept = platform::PlayerLayer::create(player);
    kept->setFrame(Rect(0, 0, 64, 48));
    platform::PlayerLayer::create(player);  // released at once: the player must not reach it
    player->play();
    loop().runFor(3.5 / 24);
    EXPECT_EQ(movietest::patternRendered(*kept, 12), 3);
    EXPECT_EQ(kept->player(), player);
}

TEST_F(PlayerViewController, ShowsItsPlayerInItsViewAndRecordsItsSettings) {
    auto controller = platform::PlayerViewController::create();
    auto player = platform::Player::create(movie("clip.mp4", clip()));
    controller->setPlayer(player);  // before the view loads
    EXPECT_FALSE(controller->isViewLoaded());
    EXPECT_TRUE(controller->showsPlaybackControls());
    controller->setShowsPlaybackControls(false);
    EXPECT_FALSE(controller->showsPlaybackControls());
    controller->setVideoGravity(VideoGravity::ResizeAspectFill);

    auto view = controller->view();
    EXPECT_EQ(view->layer(), controller->playerLayer());
    EXPECT_EQ(controller->playerLayer()->videoGravity(), VideoGravity::ResizeAspectFill);
    EXPECT_EQ(controller->player(), player);
    view->setFrame(Rect(0, 0, 64, 48));
    view->setBackgroundColor(std::nullopt);
    EXPECT_EQ(controller->playerLayer()->bounds().size, Size(64, 48));
    player->play();
    loop().runFor(2.5 / 24);
    EXPECT_EQ(movietest::patternRendered(*view->layer(), 12), 2);

    // As a child over part of a scene's view.
    auto scene = platform::ViewController::create();
    scene->view()->setFrame(Rect(0, 0, 200, 100));
    scene->addChildViewController(controller);
    scene->view()->addSubview(view);
    view->setFrame(Rect(100, 50, 64, 48));
    Compositor compositor;
    compositor.render(*scene->view()->layer(), Size(200, 100));
    auto at = [&](int x, int y) { return compositor.pixel(x + 100, y + 50); };
    EXPECT_EQ(movietest::patternShown(at, 64, 48, 12), 2);
    EXPECT_EQ(compositor.pixel(50, 25) >> 24, 0u);
}

// A player view taken out of its window (its scene covered by another) keeps its last picture and its
// clip's time and end; back in a window it shows the frame of the time and plays on from there.
TEST_F(PlayerViewController, OutOfItsWindowItsPlayerKeepsTimeButNotPictures) {
    struct Case {
        const char* name;
        double away;           // seconds out of the window, from 2.5 frames in
        int shownOnReturn;     // the frame shown once back
        bool endedWhileAway;
    };
    const Case cases[] = {{"back before the end", 5.0 / 24, 7, false}, {"back after the end", 1.0, 11, true}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto window = platform::Window::create(Rect(0, 0, 64, 48));
        auto controller = platform::PlayerViewController::create();
        auto player = platform::Player::create(movie("clip.mp4", clip()));
        controller->setPlayer(player);
        auto view = controller->view();
        view->setFrame(Rect(0, 0, 64, 48));
        view->setBackgroundColor(std::nullopt);
        window->addSubview(view);
        int ends = 0;
        auto token = platform::NotificationCenter::defaultCenter().addObserver(
            platform::PlayerItem::didPlayToEndNotification, [&ends](const platform::Notification&) { ++ends; });
        player->play();
        loop().runFor(2.5 / 24);
        EXPECT_EQ(movietest::patternRendered(*view->layer(), 12), 2);

        view->removeFromSuperview();
        loop().runFor(test.away);
        EXPECT_EQ(movietest::patternRendered(*view->layer(), 12), 2);  // nothing decoded while away
        EXPECT_EQ(ends, test.endedWhileAway ? 1 : 0);
        EXPECT_NEAR(player->currentTime(), std::min(2.5 / 24 + test.away, player->duration()), 1e-9);

        window->addSubview(view);
        EXPECT_EQ(movietest::patternRendered(*view->layer(), 12), test.shownOnReturn);
        loop().runFor(1.0);
        EXPECT_EQ(movietest::patternRendered(*view->layer(), 12), 11);
        EXPECT_EQ(ends, 1);
    }
}
