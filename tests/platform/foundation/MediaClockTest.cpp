/*
 * Checks the process-wide clock in its two modes: manual time that moves by explicit calls, and
 * monotonic time that may stand still but not step back. The mode is shared static state, so the
 * fixture returns it to monotonic after each test.
 */
#include "platform/foundation/MediaClock.h"

#include <gtest/gtest.h>


namespace {

class MediaClock : public ::testing::Test {
protected:
    void TearDown() override { platform::MediaClock::useMonotonic(); }
};

TEST_F(MediaClock, ManualClockMovesOnlyWhenTold) {
    platform::MediaClock::useManual(5.0);
    EXPECT_TRUE(platform::MediaClock::isManual());
    EXPECT_EQ(platform::MediaClock::now(), 5.0);
    EXPECT_EQ(platform::MediaClock::now(), 5.0);
    platform::MediaClock::advance(0.25);
    EXPECT_EQ(platform::MediaClock::now(), 5.25);
    platform::MediaClock::set(20.0);
    EXPECT_EQ(platform::MediaClock::now(), 20.0);
    // Restarting at 0 is allowed although 20.0 was just set; the ban on going backwards holds for
    // set and advance.
    platform::MediaClock::useManual();
    EXPECT_EQ(platform::MediaClock::now(), 0.0);
}

TEST_F(MediaClock, MonotonicClockNeverGoesBack) {
    platform::MediaClock::useMonotonic();
    EXPECT_FALSE(platform::MediaClock::isManual());
    double last = platform::MediaClock::now();
    for (int i = 0; i < 1000; ++i) {
        double t = platform::MediaClock::now();
        ASSERT_GE(t, last);
        last = t;
    }
}

TEST_F(MediaClock, ManualClockRefusesToGoBackwardsOrToMoveWhenMonotonic) {
    platform::MediaClock::useManual(7.0);
    // The death check runs in a child process, so here the clock still stands at 7.0 for the next
    // line.
    EXPECT_DEATH(platform::MediaClock::set(6.0), "MediaClock::set cannot go backwards");
    EXPECT_DEATH(platform::MediaClock::advance(-0.1), "MediaClock::advance cannot go backwards");
    platform::MediaClock::useMonotonic();
    EXPECT_DEATH(platform::MediaClock::advance(1.0), "MediaClock::advance needs the manual clock");
}

}  // namespace
