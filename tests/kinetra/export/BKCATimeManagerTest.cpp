/*
 * Moves a manual media clock by hand and checks what a time manager makes of it: its own time, its
 * state number and the opacity that its layers show. The fixture attaches the manager to a layer
 * tree with a ten-second fade two seconds after the fade was added, so the tests that use the
 * fixture's manager start at time 2. They then play, pause, seek or reverse, advance the clock and
 * read the result. Opacity is read only after an engine update. The last test builds managers of
 * its own for missing layers, zero length and a root layer that is gone.
 */
#include <gtest/gtest.h>

#include "PlayerTestSupport.h"
#include "kinetra/tools/BKCATimeManager.h"
#include "platform/foundation/MediaClock.h"
#include "platform/layers/AnimationEngine.h"
#include "platform/layers/KeyframeAnimation.h"
#include "platform/layers/Layer.h"

namespace {

using platform::MediaClock;

class BKCATimeManagerTest : public kptest::ManualClockTest {
protected:
    // Content made at media time 0 lasting 10 s, attached at media time 2.
    void SetUp() override {
        kptest::ManualClockTest::SetUp();
        root = platform::Layer::create();
        child = platform::Layer::create();
        root->addSublayer(child);
        auto fade = platform::KeyframeAnimation::create("opacity");
        fade->setValues({0.0, 1.0});
        fade->setDuration(10);
        // Filling both ways and staying attached keep the fade's end values on show, so opacity
        // can still be read as 1 once the time has reached 10.
        fade->setFillMode(platform::FillMode::Both);
        fade->setRemovedOnCompletion(false);
        child->addAnimation(fade);
        MediaClock::advance(2);
        manager.setTimeManagedRootLayer(root);
    }

    // The engine has to be updated first so that the render layer reflects the clock and the
    // manager's latest change. The fade runs from 0 to 1 in 10 s, so the result is the manager's
    // time divided by 10: time 4 shows 0.4.
    double shownOpacity() {
        platform::AnimationEngine::main().update();
        return child->renderLayer().opacity();
    }

    std::shared_ptr<platform::Layer> root, child;
    // The length of 10 matches the fade's duration.
    BKCATimeManager manager{0, 10};
};

TEST_F(BKCATimeManagerTest, AttachingStandsStill) {
    EXPECT_DOUBLE_EQ(manager.time(), 2);
    MediaClock::advance(3);
    EXPECT_DOUBLE_EQ(manager.time(), 2);
    EXPECT_NEAR(shownOpacity(), 0.2, 1e-9);
    EXPECT_EQ(manager.animationState(), 0u);
    EXPECT_TRUE(root->hasAnimations());  // the visibility animation
}

TEST_F(BKCATimeManagerTest, PauseThenPlayContinues) {
    manager.play();
    MediaClock::advance(1);
    EXPECT_DOUBLE_EQ(manager.time(), 3);
    EXPECT_EQ(manager.animationState(), 1u);
    manager.pause();
    // Clock time that passes during a pause is not made up later: the manager stays at 3, and one
    // second of play then gives 4, not 9.
    MediaClock::advance(5);
    EXPECT_DOUBLE_EQ(manager.time(), 3);
    manager.play();
    MediaClock::advance(1);
    EXPECT_DOUBLE_EQ(manager.time(), 4);
    EXPECT_NEAR(shownOpacity(), 0.4, 1e-9);
    EXPECT_DOUBLE_EQ(manager.timeToEnd(), 6);
}

TEST_F(BKCATimeManagerTest, PlayBackwardsFromThree) {
    manager.setTime(3);
    manager.playBackwards();
    MediaClock::advance(1);
    EXPECT_DOUBLE_EQ(manager.time(), 2);
    EXPECT_NEAR(shownOpacity(), 0.2, 1e-9);
    EXPECT_EQ(manager.animationState(), 3u);
    // Five more seconds back from 2 would give -3, so the time is held at 0. The state turns from
    // 3 to 4 there, while the speed stays -1.
    MediaClock::advance(5);
    EXPECT_DOUBLE_EQ(manager.time(), 0);
    EXPECT_EQ(manager.animationState(), 4u);
    EXPECT_DOUBLE_EQ(manager.speed(), -1);
}

TEST_F(BKCATimeManagerTest, SeeksAreClampedAndKeepTheSpeed) {
    struct Seek {
        double time, progress;
    };
    // 12 lies past the end and gives progress 1, -2 lies before the start and gives 0, and 2.5 of
    // 10 gives 0.25.
    for (const Seek& s : {Seek{12, 1}, Seek{-2, 0}, Seek{2.5, 0.25}}) {
        manager.setTime(s.time);
        EXPECT_DOUBLE_EQ(manager.progress(), s.progress) << s.time;
    }
    manager.play();
    // Half of 10 is 5. The seek doesn't stop the playing, so a second later the time is 6.
    manager.setProgress(0.5);
    MediaClock::advance(1);
    EXPECT_DOUBLE_EQ(manager.time(), 6);
}

TEST_F(BKCATimeManagerTest, StatesAtTheEnds) {
    manager.play();
    MediaClock::advance(20);
    EXPECT_EQ(manager.animationState(), 2u);
    EXPECT_NEAR(shownOpacity(), 1, 1e-9);
    // Reversing starts from the held end, not from the 22 an unlimited clock would have reached.
    // Twenty seconds are more than enough to arrive at the start.
    manager.playBackwards();
    MediaClock::advance(20);
    EXPECT_EQ(manager.animationState(), 4u);
    manager.pause();
    EXPECT_EQ(manager.animationState(), 0u);
}

TEST_F(BKCATimeManagerTest, UnlimitedTimeGrowsPastTheEnd) {
    // Without the limit the time runs on from 2 to 14, past the length of 10.
    manager.setLimitTimeToDuration(false);
    manager.play();
    MediaClock::advance(12);
    EXPECT_DOUBLE_EQ(manager.time(), 14);
}

TEST_F(BKCATimeManagerTest, WithoutLayersOrLength) {
    BKCATimeManager empty(1, 10);
    // With no layers the speed is remembered, but the time stays 0 and the state is 0.
    empty.setSpeed(1);
    EXPECT_EQ(empty.time(), 0);
    EXPECT_EQ(empty.animationState(), 0u);
    EXPECT_EQ(empty.speed(), 1);

    // With zero length, progress has nothing to be divided by: it reads 0, and neither playing nor
    // a seek to 5 moves the time.
    BKCATimeManager still(0, 0);
    still.setTimeManagedLayers({platform::Layer::create()});
    still.play();
    MediaClock::advance(1);
    still.setTime(5);
    EXPECT_EQ(still.progress(), 0);
    EXPECT_EQ(still.time(), 0);

    // A root layer that has gone falls back to the list.
    BKCATimeManager listed(0, 10);
    auto kept = platform::Layer::create();
    listed.setTimeManagedLayers({kept});
    {
        // The inner block drops the test's own reference to the root layer before the seek.
        auto gone = platform::Layer::create();
        listed.setTimeManagedRootLayer(gone);
    }
    listed.setTime(4);
    EXPECT_DOUBLE_EQ(listed.time(), 4);
    EXPECT_EQ(listed.animatedObjects().front(), kept);
}

}  // namespace
