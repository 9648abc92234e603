/*
 * Drives the transport player through simulated touches and time and checks that animation time,
 * knob, scroll strip and labels agree. Time reaches the controls through `layoutKnob` and
 * `updateTime`; a drag on the knob or the strip sends it the other way and starts playback on
 * release. Setting an animation also starts playback, so most tests pause first and then set a
 * time by hand. The remaining tests cover the end of playback, the life of the player's clock and
 * a rendered picture.
 */
#include <gtest/gtest.h>

#include "PlayerTestSupport.h"
#include "UiTestSupport.h"
#include "kinetra/clock/BKiAnimationCall.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "kinetra/render/KTPlayer.h"
#include "platform/foundation/AppContainer.h"
#include "platform/layers/Compositor.h"
#include "platform/ui/Label.h"

namespace {

using platform::Point;

class KTPlayerTest : public uitest::UiTest {
protected:
    // The base class goes first because the player is added to its window. The bundle path is set
    // before the player is created, so that anything the player takes from the bundle comes from
    // the fixtures.
    void SetUp() override {
        uitest::UiTest::SetUp();
        platform::AppContainer::setBundlePath(std::string(PURRWICK_FIXTURES_DIR) + "/kna");
        player = KTPlayer::create(platform::Rect(0, 0, 320, 240));
        window->addSubview(player);
    }
    // The reverse of SetUp: the player is let go while the window still stands, and the bundle
    // path, which outlives a single test, returns to its default.
    void TearDown() override {
        player.reset();
        platform::AppContainer::setBundlePath("");
        uitest::UiTest::TearDown();
    }
    // A baked animation plays by layer time alone: no clock thread in these tests.
    std::shared_ptr<KTCoreAnimation> animation(double duration) {
        auto a = KTCoreAnimation::create();
        a->buildWithInformation(kptest::parse(kptest::document(duration, 100, 100, "")));
        return a;
    }
    double knobX() const { return player->knob()->center().x; }
    // The knob's centre in window coordinates (the top strip sits 80 + 40 points above the bottom).
    Point knobInWindow() const { return Point(knobX(), 240 - 40 - 80 + 40); }

    std::shared_ptr<KTPlayer> player;
};

TEST_F(KTPlayerTest, ScrubMappingAndLabels) {
    auto a = animation(2);
    player->setAnimation(a);
    // 920 is the player's width of 320 plus 600 points of travel. The strip runs backwards: offset
    // 0 is the end of the animation and offset 600 its start.
    EXPECT_EQ(player->scrollView()->contentSize().width, 920);
    EXPECT_DOUBLE_EQ(player->timeForScrollOffset(0), 2.0);
    EXPECT_DOUBLE_EQ(player->timeForScrollOffset(600), 0.0);
    EXPECT_TRUE(player->playing());
    EXPECT_EQ(a->rate(), 1);
    ASSERT_TRUE(player->playAnimation());
    // The design's italic face, or the oblique face of the system family in its place.
    const std::string face = player->labelTime()->font()->postScriptName();
    EXPECT_TRUE(face == "Futura-MediumItalic" || face == "DejaVuSans-Oblique") << face;

    struct Case {
        double time;
        std::string label, duration, frame;
    };
    // Paused, so that the time set in each row is the time the labels show.
    player->setPlaying(false);
    // The frame count runs at 30 a second and rounds up: 1.5 * 30 = 45 stays 45, while 0.51 * 30 =
    // 15.3 becomes 16.
    for (const Case& c : {Case{1.5, "1.50s", "2.00", "Frame 45"}, Case{0.51, "0.51s", "2.00", "Frame 16"}}) {
        a->setTime(c.time);
        player->updateTime();
        EXPECT_EQ(player->labelTime()->text(), c.label);
        EXPECT_EQ(player->labelDuration()->text(), c.duration);
        EXPECT_EQ(player->labelFrame()->text(), c.frame);
        // The right edge stays at 300 however long the text is, so the label must grow to the
        // left.
        EXPECT_DOUBLE_EQ(player->labelFrame()->frame().maxX(), 300);
    }
}

TEST_F(KTPlayerTest, KnobFollowsTimeAndStaysOnTheLine) {
    auto a = animation(2);
    player->setAnimation(a);
    player->setPlaying(false);
    a->setTime(1);
    player->layoutKnob();
    // The line runs from x = 30 to x = 290, and half of the duration is its middle, 30 + 260 / 2 =
    // 160.
    EXPECT_DOUBLE_EQ(knobX(), 160);
    struct Drag {
        double dx, knob, time;
    };
    // The rows build on each other. The first two overshoot and are held at the ends of the line;
    // the third starts from 30, and 65 of 260 points is a quarter of 2 seconds, so 0.5.
    for (const Drag& d : {Drag{400, 290, 2}, Drag{-400, 30, 0}, Drag{65, 95, 0.5}}) {
        const Point from = knobInWindow();
        drag(from, Point(from.x + d.dx, from.y), 4, 0.05);
        EXPECT_DOUBLE_EQ(knobX(), d.knob) << d.dx;
        EXPECT_NEAR(a->time(), d.time, 1e-9) << d.dx;
        EXPECT_TRUE(player->playing());
        // Letting go started playback; without a new pause the time would run on before the next
        // drag.
        player->setPlaying(false);
    }
    auto still = animation(0);
    player->setAnimation(still);
    player->layoutKnob();
    // With a duration of 0 there is no fraction to place the knob by. It goes to 0, not to the
    // line's start at 30, and a NaN from 0 / 0 would fail here.
    EXPECT_EQ(knobX(), 0);
}

TEST_F(KTPlayerTest, ScrollDragScrubsAndReleasePlays) {
    auto a = animation(2);
    player->setAnimation(a);
    player->setPlaying(false);
    a->setTime(1);
    // The finger rests before it lifts: no glide.
    down({Point(100, 60)});
    // Fifteen moves of 10 points, 150 in all. The offset falls from 300 to 150 of 600, which is
    // 0.5 seconds later on the reversed strip: 1 becomes 1.5.
    for (int i = 1; i <= 15; ++i) {
        advance(0.05);
        move({Point(100 + 10 * i, 60)});
    }
    advance(0.5);
    move({Point(250, 60)});
    up({Point(250, 60)});
    EXPECT_NEAR(a->time(), 1.5, 1e-9);
    EXPECT_TRUE(player->playing());
    EXPECT_EQ(a->rate(), 1);
}

TEST_F(KTPlayerTest, AfterATapAGlideDoesNotScrub) {
    auto a = animation(2);
    player->setAnimation(a);
    player->setPlaying(false);
    a->setTime(1);
    drag(Point(100, 60), Point(200, 60), 4, 0.01);  // a flick: the content glides on
    // Without a glide still under way the rest of the test would show nothing.
    ASSERT_TRUE(player->scrollView()->isDecelerating());
    tap(Point(50, 100));
    // The tap toggles the paused scrub to playing; the glide that goes on moves the content, not the time.
    const double time = a->time();
    EXPECT_TRUE(player->playing());
    advance(0.1);
    // Exactly the 0.1 seconds that passed at rate 1; a glide that still scrubbed would add its own
    // movement.
    EXPECT_NEAR(a->time(), time + 0.1, 1e-9);
    advance(5);
    EXPECT_FALSE(player->scrollView()->isDecelerating());
}

TEST_F(KTPlayerTest, PlaybackTypeAtTheEnd) {
    // Type 0 stops at the end and pauses the clock; type 1 goes back to the start and plays on.
    for (unsigned type : {0u, 1u}) {
        SCOPED_TRACE(type);
        auto a = animation(2);
        player->setAnimation(a);
        player->setPlaybackType(type);
        // The end is set by hand and the playback type applied directly, so the test need not play
        // up to it.
        a->setTime(2);
        player->layoutKnob();
        player->applyPlaybackType();
        if (type == 1) {
            EXPECT_EQ(a->time(), 0);
            EXPECT_TRUE(player->playing());
            EXPECT_FALSE(player->updateAnimation()->paused());
        } else {
            EXPECT_EQ(a->time(), 2);
            EXPECT_TRUE(player->updateAnimation()->paused());
        }
    }
}

TEST_F(KTPlayerTest, ClockIsCancelledWithTheView) {
    // This handle keeps the clock alive beyond the player, so its state can still be read at the
    // end.
    std::shared_ptr<BKiAnimationCall> clock = player->updateAnimation();
    player->setAnimation(animation(2));
    EXPECT_FALSE(clock->paused());
    // The window holds the view as well, so it must let go before dropping the test's own pointer
    // can destroy the player.
    player->removeFromSuperview();
    player.reset();
    EXPECT_TRUE(clock->paused());
}

TEST_F(KTPlayerTest, Snapshot) {
    auto a = animation(2);
    player->setAnimation(a);
    player->setPlaying(false);
    a->setTime(1.5);
    player->layoutKnob();
    player->setBackgroundColor(platform::Color(0.2, 0.2, 0.3, 1));
    // Two pixels to a point, so the picture is 640 by 480 and point coordinates are doubled below
    // to find a pixel.
    auto picture = platform::Compositor::renderImage(*player->layer(), platform::Size(320, 240), 2);
    ASSERT_TRUE(picture);
    // The knob is white at its centre.
    const Point knob = player->knob()->convertPointToView(Point(10, 10), player.get());
    EXPECT_EQ(picture->pixelARGB(static_cast<int>(knob.x * 2), static_cast<int>(knob.y * 2)), 0xFFFFFFFFu);
    // Set the variable to a file path to look at the picture by eye; it does not affect the
    // result.
    if (const char* out = std::getenv("TRANSPORT_PNG")) picture->writePNG(out);
}

}  // namespace
