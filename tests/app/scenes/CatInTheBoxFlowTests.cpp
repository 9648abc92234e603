// The catch game's level flow under the manual clock: the first level walked with taps, the twenty levels'
// start schedules, the run-loop orderings it relies on, and the ways a visit ends.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "app/shell/GameInfo.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerViewController.h"
#include "tests/app/scenes/CatInTheBoxSupport.h"

using platform::Point;
using platform::Rect;

namespace {

// A point in the left catch zone. tapAt on it acts on column 0, which is why the catching loop
// below watches that column alone.
constexpr Point kLeftZone{200, 600};

const char* name(DropMessage m) { return CatBoxLevelTable::selectorName(m); }

}  // namespace

TEST_F(CatBoxTest, FirstLevelFromItsScreenToTheNextLevelsScreen) {
    openBox();
    // The saved total may already hold fish from before this visit, so the test compares a
    // difference at the end and not a fixed number.
    const long fishBefore = delegate->gameInfo()->nrOfFishes();
    runTo(1.1);
    EXPECT_EQ(box->levelLbl()->text(), "") << "the first screen shows no fish count";
    EXPECT_DOUBLE_EQ(box->levelLbl()->alpha(), 1);
    runTo(2.3);
    EXPECT_EQ(box->levelLbl()->text(), "1");
    runTo(7.14);
    EXPECT_TRUE(box->levelReset());
    runTo(7.1501);
    EXPECT_FALSE(box->levelReset()) << "the level starts at 7.15 s";
    EXPECT_TRUE(box->levelChannel()->controller()->view()->isHidden());
    EXPECT_FALSE(box->imageView(2)->isHidden());
    EXPECT_TRUE(box->imageView(1)->isHidden());
    runTo(9.1499);
    EXPECT_TRUE(box->column(0).empty());
    // The level starts at 7.15 s and level 1 sends its first feather with a delay of 2 s, so the
    // drop is due at 9.15 s. The samples 0.0001 s before and after it pin that moment.
    runTo(9.1501);
    // An assertion that stops the test, because the next line takes front(), which is undefined on
    // an empty column.
    ASSERT_EQ(box->column(0).size(), 1u) << "column draw 0, speed draw 0: a slow feather on the left";
    auto feather = box->column(0).front();
    const platform::Layer& shown = feather->layer()->renderLayer();  // where it is drawn: at (128, −109.5)
    // The layer's position is its centre: 128 + 42.25 = 170.25 across and −109.5 + 54.75 = −54.75
    // down, so the feather starts just above the top edge. The y tolerance is wider because the
    // fall is already 0.0001 s old.
    EXPECT_NEAR(shown.position().x, 128 + 84.5 / 2, 1e-6);
    EXPECT_NEAR(shown.position().y, -109.5 + 109.5 / 2, 1e-3);
    EXPECT_EQ(shown.bounds().size, platform::Size(84.5, 109.5));
    EXPECT_EQ(feather->tag(), 5);
    EXPECT_EQ(feather->accessibilityIdentifier(), "slow");

    // The catch window of its 5.0 s fall: from 1.306 s to 2.517 s.
    const Rect zone = box->collisionFrame(0);
    // Two samples straddle each end of the window: 1.29 and 1.32 around 1.306, then 2.50 and 2.53
    // around 2.517. The times must rise, since the test walks the clock forward from one to the
    // next.
    for (auto [t, inside] : {std::pair{1.29, false}, {1.32, true}, {2.50, true}, {2.53, false}}) {
        runTo(9.15 + t);
        EXPECT_EQ(zone.contains(box->hitPoint(*feather, 0)), inside) << t << " s into the fall";
    }

    // That feather is missed; each of the next three is tapped 1.5 s into its fall.
    runTo(9.15 + 5.001);
    ASSERT_TRUE(box->column(0).empty());
    double caughtAt = 0;
    // Three catches meet level 1's feather quota of 3. The missed feather did not lower the
    // counter, so it reads 2, 1 and 0 after these taps.
    for (int k = 0; k < 3; ++k) {
        const double from = now();
        // A caught feather stays in the column with tag 10 while it flies, so an empty check alone
        // is not enough: the loop waits until the front object is a falling feather, tag 5.
        while (box->column(0).empty() || box->column(0).front()->tag() != 5) {
            run(1.0 / 60);
            // The limit is in manual clock time. It turns a drop that never comes into a failure
            // instead of an endless loop.
            ASSERT_LT(now() - from, 10) << "feather " << k + 2 << " never came";
        }
        // The loop may notice the feather up to 1/60 s late, so the tap comes 1.5 to about 1.517 s
        // into the fall, well inside the catch window of a 5.0 s fall.
        run(1.5);
        tapAt(kLeftZone);
        EXPECT_EQ(box->column(0).front()->tag(), 10) << "caught and flying";
        EXPECT_EQ(box->nrOfFeathers(), 2 - k);
        // Overwritten on each pass, so after the loop it holds the time of the last catch, from
        // which the completion is measured.
        caughtAt = now() - t0;
    }
    // The counter reached 0 at the tap, yet the level number must stay 1 until the flight of 0.6 s
    // is over. The two samples sit 0.001 s either side of that end.
    runTo(caughtAt + 0.599);
    EXPECT_EQ(box->level(), 1) << "the level completes when the last flight ends";
    runTo(caughtAt + 0.601);
    EXPECT_EQ(box->level(), 2);
    EXPECT_EQ(delegate->gameInfo()->nrOfFishes(), fishBefore + 1);
    EXPECT_EQ(box->numerOfGold(), 1);
    // Level 2's screen begins when the flight ends, 0.6 s after the catch, so this is 1.11 s into
    // that screen.
    runTo(caughtAt + 0.6 + 1.11);
    EXPECT_EQ(box->levelLbl()->text(), "1") << "level 2's screen shows the fish earned";
}

// Each row is set up by calling resetLevel directly, which skips the first 2.3 s of the level
// screen. The counters are checked at once, and the start follows 4.85 s later, as in a full
// screen: 2.3 + 4.85 = 7.15.
TEST_F(CatBoxTest, TwentyLevelsSetTheirCountersAndSendTheirStartSchedules) {
    struct Row {
        float gap;
        // The quotas and counters expected right after the reset. The last one, countdown, is
        // checked after the start, and 0 there means that no timer exists and the sand clock
        // stands still.
        int64_t f, b, m, gold, rainbow, water, countdown;
        std::vector<std::string> cards;  // "" for a hidden card
        // The order is that of sending and not of falling due: level 6 sends its water balloon for
        // 3 s before the feather for 2 s.
        std::vector<std::pair<DropMessage, double>> schedule;  // as sent, by time after the level start
    };
    using M = DropMessage;
    // In the order sent. Random words are 3: R(a, b) gives a + 3, and level 20's n is 2 + 3 % 3 = 2.
    const std::map<int, Row> rows = {
        {1, {4.0f, 3, 0, 0, 0, 0, 0, 0, {"", "winCards_chic_3", ""}, {{M::Feather, 2}}}},
        {2, {3.0f, 0, 3, 0, 0, 0, 0, 0, {"", "winCards_bear_3", ""}, {{M::WoolBall, 2}}}},
        {3, {2.0f, 0, 0, 3, 0, 0, 0, 0, {"", "winCards_mouseFurry_3", ""}, {{M::Mouse, 2}}}},
        {4, {1.5f, 1, 1, 1, 0, 0, 0, 0, {"winCards_chic_1", "winCards_mouseFurry_1", "winCards_bear_1"},
             {{M::Mouse, 2}, {M::Feather, 3.5}, {M::WoolBall, 5}}}},
        {5, {1.0f, 3, 3, 3, 0, 0, 0, 0, {"winCards_chic_3", "winCards_mouseFurry_3", "winCards_bear_3"},
             {{M::Mouse, 2}, {M::Feather, 2}, {M::WoolBall, 2}}}},
        {6, {1.0f, 9, 0, 0, 0, 0, 1, 0, {"winCards_chic_3", "winCards_chic_3", "winCards_chic_3"},
             {{M::Waterbomb, 3}, {M::Feather, 2}, {M::Feather, 3}, {M::Feather, 4}}}},
        {7, {1.0f, 0, 9, 0, 0, 1, 2, 0, {"winCards_bear_3", "winCards_bear_3", "winCards_bear_3"},
             {{M::RainbowFish, 8}, {M::Waterbomb, 3}, {M::WoolBall, 2}, {M::WoolBall, 2}, {M::WoolBall, 2}}}},
        {8, {1.0f, 0, 0, 9, 0, 0, 3, 0, {"winCards_mouseFurry_3", "winCards_mouseFurry_3", "winCards_mouseFurry_3"},
             {{M::Waterbomb, 3}, {M::Mouse, 2}, {M::Mouse, 2}, {M::Mouse, 2}}}},
        {9, {1.0f, 3, 3, 3, 1, 0, 4, 30, {"winCards_chic_3", "winCards_mouseFurry_3", "winCards_bear_3"},
             {{M::GoldenFish, 8}, {M::Waterbomb, 3}, {M::Feather, 2}, {M::WoolBall, 2}, {M::Mouse, 2}}}},
        {10, {1.0f, 9, 0, 0, 1, 1, 5, 35, {"winCards_chic_3", "winCards_chic_3", "winCards_chic_3"},
              {{M::GoldenFish, 5}, {M::Waterbomb, 3}, {M::Feather, 2}, {M::Feather, 2}, {M::Feather, 2}}}},
        {11, {1.0f, 3, 6, 0, 1, 0, 6, 34, {"winCards_chic_3", "winCards_bear_3", "winCards_bear_3"},
              {{M::GoldenFish, 8}, {M::Waterbomb, 3}, {M::Feather, 2}, {M::WoolBall, 2}, {M::WoolBall, 2}}}},
        {12, {1.0f, 0, 9, 0, 1, 1, 7, 33, {"winCards_bear_3", "winCards_bear_3", "winCards_bear_3"},
              {{M::GoldenFish, 8}, {M::RainbowFish, 8}, {M::Waterbomb, 3}, {M::WoolBall, 2}}}},
        {13, {1.0f, 0, 9, 0, 1, 0, 8, 32, {"winCards_bear_3", "winCards_bear_3", "winCards_bear_3"},
              {{M::GoldenFish, 8}, {M::Waterbomb, 3}, {M::WoolBall, 2}}}},
        {14, {1.0f, 0, 0, 9, 1, 0, 9, 31, {"winCards_mouseFurry_3", "winCards_mouseFurry_3", "winCards_mouseFurry_3"},
              {{M::GoldenFish, 8}, {M::Waterbomb, 3}, {M::Mouse, 2}}}},
        {15, {1.0f, 9, 0, 0, 1, 0, 10, 30, {"winCards_chic_3", "winCards_chic_3", "winCards_chic_3"},
              {{M::GoldenFish, 8}, {M::Waterbomb, 8}, {M::WoolBall, 2}, {M::Mouse, 2}, {M::Feather, 2}}}},
        {16, {1.0f, 3, 6, 0, 1, 1, 11, 29, {"winCards_chic_3", "winCards_bear_3", "winCards_bear_3"},
              {{M::GoldenFish, 8}, {M::RainbowFish, 8}, {M::Waterbomb, 8}, {M::WoolBall, 2}, {M::Mouse, 2},
               {M::Feather, 2}}}},
        {17, {1.0f, 0, 9, 0, 1, 0, 12, 28, {"winCards_bear_3", "winCards_bear_3", "winCards_bear_3"},
              {{M::GoldenFish, 8}, {M::Waterbomb, 3}, {M::WoolBall, 2}, {M::Mouse, 2}, {M::WoolBall, 2},
               {M::Feather, 2}, {M::WoolBall, 2}}}},
        {18, {1.0f, 0, 3, 6, 1, 0, 13, 27, {"winCards_bear_3", "winCards_mouseFurry_3", "winCards_mouseFurry_3"},
              {{M::GoldenFish, 8}, {M::Waterbomb, 3}, {M::WoolBall, 2}, {M::Mouse, 2}, {M::Feather, 2}}}},
        {19, {1.0f, 3, 3, 3, 0, 1, 0, 26, {"winCards_chic_3", "winCards_bear_3", "winCards_mouseFurry_3"},
              {{M::RainbowFish, 8}, {M::WoolBall, 2}, {M::Mouse, 2}, {M::Feather, 2}}}},
        {20, {1.0f, 3, 3, 3, 1, 0, 60, 25, {"winCards_chic_3", "winCards_bear_3", "winCards_mouseFurry_3"},
              {{M::GoldenFish, 8}, {M::Waterbomb, 1}, {M::Waterbomb, 2}, {M::WoolBall, 5}, {M::Mouse, 8},
               {M::Feather, 6}}}},
    };
    openBox();
    runTo(7.15);  // level 1's own start, out of the way
    // The map walks the levels in rising order in one visit, so a row begins with whatever the row
    // before it left running, and its reset has to clear that.
    for (const auto& [level, row] : rows) {
        SCOPED_TRACE("level " + std::to_string(level));
        box->setLevel(level);
        box->resetLevel(0);
        EXPECT_EQ(box->gapDrop(), row.gap);
        EXPECT_EQ(box->nrOfFeathers(), row.f);
        EXPECT_EQ(box->nrOfBalls(), row.b);
        EXPECT_EQ(box->nrOfMice(), row.m);
        EXPECT_EQ(box->nrOfGold(), row.gold);
        EXPECT_EQ(box->nrOfRainbows(), row.rainbow);
        EXPECT_EQ(box->nrOfWaterbaloons(), row.water);
        EXPECT_EQ(box->levelLbl()->text(), std::to_string(level));
        if (level == 20) {
            EXPECT_EQ(box->nrOfFeathers20(), 3);
        }
        // The start's own messages: what is sent at the moment the level starts.
        draws.assign({3, 3, 3, 3});
        const double startAt = now() + 4.85;
        std::vector<std::pair<DropMessage, double>> sent;
        box->setDropSendObserver([&sent, startAt](DropMessage m, double delay) {
            // Keeps what is sent within 0.00001 s of the start. The run below goes 0.0001 s past
            // it, so a message sent later in that stretch is left out.
            if (std::fabs(platform::MediaClock::now() - startAt) < 1e-5) sent.emplace_back(m, delay);
        });
        run(4.8501);
        // The observer holds a reference to sent, which dies at the end of this pass, so it must
        // be removed before then.
        box->setDropSendObserver({});
        EXPECT_FALSE(box->levelReset());
        EXPECT_EQ(box->dropTimerCount(), row.countdown);
        EXPECT_EQ(box->dropTimer() != nullptr, row.countdown > 0);
        EXPECT_EQ(box->sandImageView()->isAnimating(), row.countdown > 0);
        for (int k = 0; k < 3; ++k) {
            // The views are numbered from 1 and the row's cards from 0. An empty name expects a
            // hidden card, as for the outer two of level 1.
            const auto& card = box->imageView(k + 1);
            EXPECT_EQ(card->isHidden(), row.cards[size_t(k)].empty()) << "card " << k + 1;
        }
        // Stops the test on a length mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(sent.size(), row.schedule.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_STREQ(name(sent[i].first), name(row.schedule[i].first)) << "entry " << i;
            EXPECT_DOUBLE_EQ(sent[i].second, row.schedule[i].second) << "entry " << i;
        }
    }
}
