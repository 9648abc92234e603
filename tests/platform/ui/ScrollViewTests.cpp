/*
 * Drags scroll views with simulated touches and checks three things together: the content offset,
 * the order of delegate calls and the run loop's mode. A Recorder turns delegate calls into
 * strings, so that order can be compared as a list. One fixture pages through four screens; the
 * other scrolls freely and glides after a flick. Time moves only as the tests advance it, so a
 * drag's speed follows from its distance, step count and seconds per step.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

using platform::ImageView;
using platform::Point;
using platform::Rect;
using platform::RunLoop;
using platform::RunLoopMode;
using platform::ScrollViewDelegate;
using platform::Size;
using platform::Timer;
using uitest::UiTest;
using ::testing::ElementsAre;

namespace {

class Recorder : public ScrollViewDelegate {
public:
    // Logs the horizontal offset alone, cut to a whole number; the content in these tests is no
    // taller than the view.
    void scrollViewDidScroll(platform::ScrollView& s) override { note("scroll " + std::to_string(int(s.contentOffset().x))); }
    void scrollViewWillBeginDragging(platform::ScrollView&) override { note("begin dragging"); }
    void scrollViewDidEndDragging(platform::ScrollView&, bool decelerate) override {
        note(decelerate ? "end dragging, decelerating" : "end dragging");
    }
    void scrollViewDidEndDecelerating(platform::ScrollView&) override { note("end decelerating"); }
    void scrollViewDidEndScrollingAnimation(platform::ScrollView&) override { note("end animation"); }
    void note(const std::string& s) {
        // Muting drops events instead of delaying them, so a test can skip the drag and keep what
        // follows.
        if (!mute) events.push_back(s);
    }
    std::vector<std::string> events;
    bool mute = false;
};

class ScrollView : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        scroll = platform::ScrollView::create(Rect(0, 0, 1024, 768));
        scroll->setPagingEnabled(true);
        // Four pages of 1024 put the last page's offset at 3072.
        scroll->setContentSize(Size(1024 * 4, 768));
        for (int i = 0; i < 4; ++i) scroll->addSubview(ImageView::create(Rect(1024 * i, 0, 1024, 768)));
        scroll->setDelegate(recorder);
        window->addSubview(scroll);
    }
    std::shared_ptr<platform::ScrollView> scroll;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

}  // namespace

TEST_F(ScrollView, ASlowDragSettlesOnTheNearestPage) {
    recorder->mute = false;
    drag(Point(900, 300), Point(300, 300), 3, 1.0);  // 600 points in 3 s: no flick
    EXPECT_EQ(recorder->events.front(), "begin dragging");
    // The offset jumps to the target page on lifting, while isDecelerating() stays true until the
    // loop has run. 600 is past half a page, 512, so page 1 is nearest.
    EXPECT_EQ(recorder->events.back(), "scroll 1024");
    EXPECT_THAT(std::vector<std::string>(recorder->events.end() - 3, recorder->events.end()),
                ElementsAre("scroll 600", "end dragging, decelerating", "scroll 1024"));
    EXPECT_TRUE(scroll->isDecelerating());
    settle();
    EXPECT_EQ(recorder->events.back(), "end decelerating");
    EXPECT_EQ(scroll->contentOffset(), Point(1024, 0));
    EXPECT_EQ(RunLoop::main().currentMode(), RunLoopMode::Default);
}

TEST_F(ScrollView, AFlickTurnsOnePageAndTheOffsetStaysInTheContent) {
    // At 2000 points a second the speed decides: 200 points is under half a page, and position
    // alone would fall back to page 0.
    drag(Point(900, 300), Point(700, 300), 2, 0.05);  // 200 points in 0.1 s
    settle();
    EXPECT_EQ(scroll->contentOffset(), Point(1024, 0));
    scroll->setContentOffset(Point(3072, 0));
    // A 700 point drag from 3072 stops at 2372 and still turns one page, to 2048.
    drag(Point(200, 300), Point(900, 300), 2, 0.05);  // back one page, however far
    settle();
    EXPECT_EQ(scroll->contentOffset(), Point(2048, 0));
    drag(Point(200, 300), Point(100, 300), 2, 0.5);   // past the last page: clamped
    settle();
    // Three drags of 800 ask for more than the 2048 points available, so the offset has to stop at
    // 0. With no settle() between them, each later drag begins before the loop has finished the
    // one before.
    drag(Point(100, 300), Point(900, 300), 2, 0.5);
    drag(Point(100, 300), Point(900, 300), 2, 0.5);
    drag(Point(100, 300), Point(900, 300), 2, 0.5);
    settle();
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));  // never before the first page
}

TEST_F(ScrollView, DraggingRunsTheLoopInTrackingModeSoOnlyCommonTimersFire) {
    int common = 0, plain = 0;
    auto commonTimer = Timer::schedule(0.1, true, [&] { ++common; }, RunLoopMode::Common);
    auto defaultTimer = Timer::schedule(0.1, true, [&] { ++plain; }, RunLoopMode::Default);
    down({Point(900, 300)});
    // Shorter than the 0.1 s interval, so neither timer is due before the drag changes the mode.
    advance(0.05);
    move({Point(800, 300)});
    EXPECT_EQ(RunLoop::main().currentMode(), RunLoopMode::Tracking);
    advance(1.0);
    EXPECT_EQ(plain, 0);
    // About ten firings fit in the second; nine allows for where the interval falls.
    EXPECT_GE(common, 9);
    up({Point(800, 300)});
    settle();
    EXPECT_EQ(RunLoop::main().currentMode(), RunLoopMode::Default);
    // Roughly ten missed firings collapse into one.
    EXPECT_EQ(plain, 1);  // the waiting default timer fires once on leaving the mode
    // Both callbacks refer to locals of this test, so the timers must stop before it returns.
    commonTimer->invalidate();
    defaultTimer->invalidate();
}

TEST_F(ScrollView, ProgrammaticScrollingAndDisabledScrolling) {
    scroll->setContentOffset(Point(1024, 0), true);
    scroll->scrollRectToVisible(Rect(2048, 0, 1024, 768), false);
    // An animated call reports its final offset at once too; what waits for the loop is "end
    // animation".
    EXPECT_THAT(recorder->events, ElementsAre("scroll 1024", "scroll 2048"));
    settle();
    EXPECT_EQ(recorder->events.back(), "end animation");
    recorder->events.clear();
    scroll->setScrollEnabled(false);
    drag(Point(900, 300), Point(100, 300));
    settle();
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(scroll->contentOffset(), Point(2048, 0));
}

namespace {

class FreeScrollView : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        scroll = platform::ScrollView::create(Rect(0, 0, 400, 300));
        scroll->setDecelerationEnabled(true);
        scroll->setContentSize(Size(4000, 300));
        // Starts mid-content, between 0 and the limit of 4000 - 400 = 3600, with room to glide.
        // The delegate is set afterwards, so this jump is not recorded.
        scroll->setContentOffset(Point(2000, 0));
        scroll->setDelegate(recorder);
        window->addSubview(scroll);
    }
    std::shared_ptr<platform::ScrollView> scroll;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

}  // namespace

TEST_F(FreeScrollView, AFlickGlidesOnAndSlowsToAStop) {
    recorder->mute = true;
    // 2500 points a second, fast enough to glide on after the lift.
    drag(Point(300, 100), Point(200, 100), 4, 0.01);  // 100 points in 0.04 s
    recorder->mute = false;
    ASSERT_TRUE(scroll->isDecelerating());
    const double lifted = scroll->contentOffset().x;
    advance(0.1);
    const double early = scroll->contentOffset().x - lifted;
    EXPECT_GT(early, 0);
    // The glide keeps the loop in tracking mode although no finger is down.
    EXPECT_EQ(RunLoop::main().currentMode(), RunLoopMode::Tracking);
    advance(10);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(recorder->events.back(), "end decelerating");
    EXPECT_EQ(RunLoop::main().currentMode(), RunLoopMode::Default);
    // The later distance must exceed the first 0.1 s of travel, so the glide did not end there.
    EXPECT_GT(scroll->contentOffset().x - lifted, early);
    EXPECT_LT(scroll->contentOffset().x, 4000 - 400 + 1);
}

TEST_F(FreeScrollView, ASlowLiftOrANewDragStopsAtOnce) {
    down({Point(300, 100)});
    for (int i = 1; i <= 5; ++i) {
        advance(0.1);
        move({Point(300 - 20 * i, 100)});
    }
    // The one second hold and a move to the same place bring the speed at the lift to zero; the
    // earlier 200 points a second must not count.
    advance(1);
    move({Point(200, 100)});
    up({Point(200, 100)});
    EXPECT_EQ(recorder->events.back(), "end dragging");
    EXPECT_FALSE(scroll->isDecelerating());

    drag(Point(300, 100), Point(200, 100), 4, 0.01);
    ASSERT_TRUE(scroll->isDecelerating());
    down({Point(200, 100)});
    move({Point(190, 100)});
    move({Point(180, 100)});
    EXPECT_FALSE(scroll->isDecelerating());
    const double held = scroll->contentOffset().x;
    advance(0.5);
    // The finger rests for half a second, so a glide still running underneath would change the
    // offset.
    EXPECT_EQ(scroll->contentOffset().x, held);
    up({Point(180, 100)});
}
