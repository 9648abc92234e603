// The catch game's pieces: the pausable sand clock, counting and the win cards, the item chains of levels
// 19 and 20, the countdown, the bonus round, the win screen and bad input.
#include <gtest/gtest.h>

#include "app/shell/GameInfo.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/Player.h"
#include "tests/app/scenes/CatInTheBoxSupport.h"

using platform::Point;

namespace {

const char* name(DropMessage m) { return CatBoxLevelTable::selectorName(m); }

// Makes a bare view that stands for a caught item. Counting goes by the tag, so the tests can call
// checkNrOfObjects without a drop, a fall or a tap. The view is never put in a column.
std::shared_ptr<platform::ImageView> objectTagged(int tag) {
    auto o = platform::ImageView::create(platform::Rect(0, 0, 10, 10));
    o->setTag(tag);
    return o;
}

}  // namespace

TEST_F(CatBoxTest, PausableViewContinuesFromTheFrozenFrame) {
    launchGame();
    auto clock = UIImageView_Pause::create(platform::Rect(0, 0, 10, 10));
    std::vector<std::shared_ptr<const platform::Image>> frames;
    // Ten separate image objects, because shown() finds the current frame by comparing pointers
    // and not pixels. It gives −1 when the view displays none of them.
    for (uint32_t i = 0; i < 10; ++i)
        frames.push_back(platform::Image::fromPixels(1, 1, std::vector<uint32_t>{0xFF000000u + i}));
    clock->setAnimationImages(frames);
    clock->setAnimationDuration(10);  // an image a second
    clock->setAnimationRepeatCount(1);
    auto shown = [&] {
        for (size_t i = 0; i < frames.size(); ++i)
            if (clock->displayedImage() == frames[i]) return int(i);
        return -1;
    };
    clock->startAnimating();
    // Halfway through the third image, so a small timing error cannot tip the result into a
    // neighbouring frame.
    run(2.5);
    EXPECT_EQ(shown(), 2);
    struct Step {
        const char* what;
        double seconds;  // run after the step
        int frame;
    };
    // The clock freezes at 2.5 s. The second pause must not disturb the frozen time: after the
    // resume 1.0 s more gives 3.5, frame 3, and another 2.0 s gives 5.5, frame 5. The 6 s spent
    // paused do not count.
    for (const Step& step : {Step{"pause", 5, 2}, Step{"pause", 1, 2}, Step{"resume", 1.0, 3}, Step{"run", 2.0, 5}}) {
        if (std::string(step.what) == "pause") clock->pauseAnimations();
        if (std::string(step.what) == "resume") clock->resumeAnimations();
        run(step.seconds);
        EXPECT_EQ(shown(), step.frame) << step.what;
    }
    // Resuming a running layer reads 0 as the paused time: its local time starts again at 0.
    clock->resumeAnimations();
    EXPECT_NEAR(clock->layer()->localTime(), 0, 1e-9);
    run(0);
    EXPECT_EQ(shown(), -1) << "an animation that began earlier lies in the future";
    clock->startAnimating();
    run(1.5);
    EXPECT_EQ(shown(), 1) << "a new animation plays normally";
}

TEST_F(CatBoxTest, CountingPlaysTheItemSoundUnderTheWoolRule) {
    openBox();
    box->setLevel(2);
    struct Case {
        int tag;
        int64_t quota;
        std::vector<bool> sounds;  // per catch
    };
    // With a quota of 3, feathers (5) and mice (7) go silent from the fourth catch on. Wool balls
    // (6) differ: the fourth catch is silent and the fifth sounds again.
    for (const Case& c : {Case{5, 3, {true, true, true, false, false}}, Case{7, 3, {true, true, true, false, false}},
                          Case{6, 3, {true, true, true, false, true}}}) {
        // The arguments are the quotas for feathers, balls and mice in that order. The two kinds
        // not under test get 0, and the call also renews the counter between cases.
        box->setQuotas(c.tag == 5 ? c.quota : 0, c.tag == 6 ? c.quota : 0, c.tag == 7 ? c.quota : 0);
        for (size_t k = 0; k < c.sounds.size(); ++k) {
            // A sound shows as a change of audio player on the channel, so the player from before
            // the catch is kept for comparison.
            const auto before = box->countingSounds(1).audioPlayer();
            box->checkNrOfObjects(objectTagged(c.tag), 1);
            EXPECT_EQ(box->countingSounds(1).audioPlayer() != before, c.sounds[k]) << "tag " << c.tag << " catch " << k + 1;
        }
    }
}

TEST_F(CatBoxTest, WinCardsTickByTheLevelsRules) {
    openBox();
    struct Case {
        int level;
        int64_t f, b, m;
        std::vector<int> catches;  // tags in order
        std::vector<std::string> turned;  // after each catch: cards 1-3 ("t" ticked, "-" not)
    };
    // A card stands for three items. In level 6 nine feathers tick cards 1, 2 and 3 at the third,
    // sixth and ninth catch, and a tenth changes nothing. In level 11 the first three balls tick
    // card 2, three feathers tick card 1, and the next three balls tick card 3.
    const std::vector<Case> cases = {
        {6, 9, 0, 0, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, {"---", "---", "t--", "t--", "t--", "tt-", "tt-", "tt-", "ttt", "ttt"}},
        {11, 3, 6, 0, {6, 6, 6, 5, 5, 5, 6, 6, 6}, {"---", "---", "-t-", "-t-", "-t-", "tt-", "tt-", "tt-", "ttt"}},
        {18, 0, 3, 6, {7, 7, 7, 6, 6, 6, 7, 7, 7}, {"---", "---", "-t-", "-t-", "-t-", "tt-", "tt-", "tt-", "ttt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        box->setLevel(c.level);
        box->setQuotas(c.f, c.b, c.m);
        // The "turned" mark stays on a card, so it is wiped here, or the ticks of one case would
        // show up in the next.
        for (int k = 1; k <= 3; ++k) box->imageView(k)->setAccessibilityIdentifier("");
        for (size_t i = 0; i < c.catches.size(); ++i) {
            box->checkNrOfObjects(objectTagged(c.catches[i]), 0);
            std::string state;
            for (int k = 1; k <= 3; ++k) state += box->imageView(k)->accessibilityIdentifier() == "turned" ? 't' : '-';
            EXPECT_EQ(state, c.turned[i]) << "after catch " << i + 1;
        }
    }
    // Levels 1-3: the one card ticks when the quota is met and again on every later catch, unmarked.
    box->setLevel(1);
    box->setQuotas(1, 0, 0);
    auto card = box->imageView(2);
    card->setAccessibilityIdentifier("");
    // Clearing the image first makes any later image proof of a tick. The identifier cannot serve
    // here, because these levels leave it empty.
    card->setImage(nullptr);
    box->checkNrOfObjects(objectTagged(5), 0);
    EXPECT_NE(card->image(), nullptr);
    EXPECT_EQ(card->accessibilityIdentifier(), "");
    card->setImage(nullptr);
    box->checkNrOfObjects(objectTagged(5), 0);
    EXPECT_NE(card->image(), nullptr) << "ticked again";
}

TEST_F(CatBoxTest, LevelNineteenAlternatesItemsAndWaterBalloons) {
    openBox();
    runTo(7.1501);
    box->setLevel(19);
    box->playLevel();
    // The level screen takes 7.15 s from playLevel to the level start, so this is the start in
    // seconds since t0.
    const double start = now() - t0 + 7.15;
    // The rainbow fish's delay, then fast items into columns 0, 1 and 2.
    draws.assign({3, 0, 2, 1, 2, 2, 2});
    std::vector<std::pair<std::string, double>> chained;  // sent a drop gap ahead
    box->setDropSendObserver([&](DropMessage m, double delay) {
        // Level 19's drop gap is 1.0 s, while its start schedule uses delays of 2 and 8 s, so this
        // delay singles out the chained messages. The time is stored relative to the level start.
        if (delay == 1.0) chained.emplace_back(name(m), now() - t0 - start);
    });
    runTo(start + 6.0);
    std::vector<std::string> afterItems, afterBalloons;
    // The three items of the start drop at 2 s and send their followers at that moment. Splitting
    // at 2.5 s parts those messages from the ones sent later.
    for (const auto& [what, at] : chained) (at < start + 2.5 - start ? afterItems : afterBalloons).push_back(what);
    EXPECT_EQ(afterItems, std::vector<std::string>(3, "dropWaterbomb")) << "each item chain goes on with a balloon";
    // Without this the loop below would pass on an empty list and check nothing.
    ASSERT_FALSE(afterBalloons.empty());
    for (const auto& what : afterBalloons) EXPECT_NE(what, "dropWaterbomb") << "and each balloon with an item";
}

TEST_F(CatBoxTest, LevelTwentyAllowsThreeOfAnItemRestartsOnAMissAndGivesBackWhatIsCleared) {
    openBox();
    runTo(7.1501);
    box->setLevel(20);
    box->resetLevel(0);
    run(4.8501);
    // The allowance: three feathers drop, the fourth message does nothing.
    platform::RunLoop::main().cancelDelayedCalls(box.get());
    // The start has already queued drops of its own. They are cancelled and the screen emptied, so
    // that the counts below come from the test's calls alone.
    box->removeAllImg();
    const auto f20 = box->nrOfFeathers20();
    ASSERT_EQ(f20, 3);
    // Pairs of column and speed: columns 0, 1 and 2, each with the fast draw 2.
    draws.assign({0, 2, 1, 2, 2, 2});
    for (int i = 0; i < 3; ++i) box->dropFeather();
    EXPECT_EQ(box->nrOfFeathers20(), 0);
    EXPECT_EQ(objects(), 3);
    box->removeAllImg();
    EXPECT_EQ(box->nrOfFeathers20(), 3) << "cleared feathers give their allowance back";
    draws.assign({0, 2});
    box->dropFeather();
    box->setQuotas(3, 3, 3);
    // Removes follow-up messages so that one feather is left to be missed. The cancel does not
    // stop the fall itself, as the miss below shows.
    platform::RunLoop::main().cancelDelayedCalls(box.get());
    // A miss restarts the level once.
    EXPECT_FALSE(box->waitForReset());
    run(4.3);  // a fast feather falls out
    // This flag goes from false to true with the miss and marks that a restart is already under
    // way.
    EXPECT_TRUE(box->waitForReset());
    EXPECT_TRUE(box->levelReset()) << "the level screen runs again";
    EXPECT_EQ(box->levelChannel()->player()->rate(), 1.0);
}

TEST_F(CatBoxTest, ACountdownOfThirtySecondsReplaysTheLevelAfterThirtyOne) {
    openBox();
    runTo(7.1501);
    box->setLevel(9);
    box->playLevel();
    const double start = now() - t0 + 7.15;
    // The quotas are raised after the start because the level's reset, 2.3 s into its screen,
    // would overwrite them.
    runTo(start + 0.5);
    box->setQuotas(99, 99, 99);  // nothing completes it
    // The count drops once a second, so it goes from 30 to 0 in 30 s, and the tick after that ends
    // the level: 31 s in all.
    runTo(start + 30.99);
    EXPECT_FALSE(box->levelReset());
    runTo(start + 31.01);
    EXPECT_TRUE(box->levelReset()) << "the same level's screen";
    EXPECT_EQ(box->level(), 9);
    EXPECT_EQ(box->dropTimer(), nullptr);
}

TEST_F(CatBoxTest, BonusRoundPaysABiscuitAFishAndResumesTheCountdown) {
    openBox();
    runTo(7.1501);
    box->setLevel(10);
    box->playLevel();
    const double start = now() - t0 + 7.15;
    runTo(start + 4.0);
    // Count and sand frame are taken at the moment the bonus round begins. Both must read the same
    // just before it ends, 7.99 s later.
    const auto left = box->dropTimerCount();
    const auto frame = sandFrame(*box->sandImageView());
    box->startBonusLevel();
    EXPECT_TRUE(box->bonusLevel());
    EXPECT_FALSE(box->rainbowBorderImgView()->isHidden());
    EXPECT_EQ(box->dropTimer(), nullptr);
    // The sand clock is paused through its layer's speed, so it keeps its frame and can go on from
    // there, whereas the timer object is dropped and made anew.
    EXPECT_EQ(box->sandImageView()->layer()->speed(), 0);
    const auto fish = box->numerOfGold();
    const auto saved = delegate->gameInfo()->nrOfFishes();
    // The biscuit pays into two counters: the fish of this visit and the saved total.
    box->checkNrOfObjects(objectTagged(CatInTheBoxViewController::kTagBonus), 1);
    EXPECT_EQ(box->numerOfGold(), fish + 1);
    EXPECT_EQ(delegate->gameInfo()->nrOfFishes(), saved + 1);
    run(1.5);
    EXPECT_GT(objects(), 0) << "biscuits fall";
    runTo(start + 4.0 + 7.99);
    EXPECT_TRUE(box->bonusLevel());
    EXPECT_EQ(box->dropTimerCount(), left);
    EXPECT_EQ(sandFrame(*box->sandImageView()), frame);
    runTo(start + 4.0 + 8.0001);
    EXPECT_FALSE(box->bonusLevel());
    EXPECT_TRUE(box->rainbowBorderImgView()->isHidden());
    ASSERT_TRUE(box->dropTimer());
    // The new timer needs a full second for its first tick, so 2.01 s after the round has ended it
    // has ticked twice.
    runTo(start + 4.0 + 8.0 + 2.01);
    EXPECT_EQ(box->dropTimerCount(), left - 2);
}

TEST_F(CatBoxTest, WinScreenShowsThisVisitsFishAndClosesAfterFourSeconds) {
    openBox();
    runTo(7.1501);
    // With 40 fish saved beforehand, the "1" looked for on the win screen can be the count of this
    // visit but not the saved total.
    delegate->gameInfo()->setNrOfFishes(40);
    box->checkNrOfObjects(objectTagged(CatInTheBoxViewController::kTagGold), 0);  // one fish this visit
    // Level 21 lies past the last playable level. playLevel still runs its screen, and the reset
    // 2.3 s into it brings up the win screen.
    box->setLevel(21);
    box->playLevel();
    const double screen = now() - t0;
    runTo(screen + 2.3001);
    ASSERT_TRUE(box->closeView());
    EXPECT_FALSE(box->winScreenView()->isHidden());
    bool countShown = false;
    for (const auto& v : box->winScreenView()->subviews())
        if (auto label = std::dynamic_pointer_cast<platform::Label>(v)) countShown = label->text() == "1";
    EXPECT_TRUE(countShown);
    ASSERT_TRUE(box->playerWinScreen());
    EXPECT_EQ(box->playerWinScreen()->rate(), 1.0);
    box->exitBtnPressed();
    // The four seconds count from the moment the win screen appears. At 3.99 s the scene is still
    // presented, although exit was pressed, and by 4.5 s it is gone.
    runTo(screen + 2.3 + 3.99);
    EXPECT_EQ(hallway()->presentedViewController(), box) << "exit is ignored on the win screen";
    runTo(screen + 2.3 + 4.5);
    EXPECT_EQ(hallway()->presentedViewController(), nullptr);
}

TEST_F(CatBoxTest, BadInputDoesNothing) {
    openBox();
    runTo(7.1501);
    box->dropObject(-1);
    box->dropObject(7);
    // Level 1's first feather is not due until 9.15 s, so an object here could come only from the
    // two calls above.
    EXPECT_EQ(objects(), 0);
    // The numbers just outside the levels 1 to 20 and the win screen's 21. No level has a feather
    // quota of 5, so a 5 that survives the reset shows that no level was loaded.
    for (int level : {0, 22}) {
        box->setLevel(level);
        box->setQuotas(5, 5, 5);
        box->resetLevel(0);
        EXPECT_EQ(box->nrOfFeathers(), 5) << "level " << level;
        EXPECT_FALSE(box->closeView());
    }
    box->setLevel(1);
    // A tap during a splash never reaches the scene; a tap off every zone does nothing.
    box->playBomb(1);
    const auto grab = box->grabChannel(0)->player();
    // The point lies in the left zone, where a tap normally starts the grab clip. The splash is
    // what holds it back.
    host->tap(Point{200, 600});
    EXPECT_NE(grab->rate(), 1.0);
}

TEST_F(CatBoxTest, CatchingByKind) {
    // Each kind dropped alone into the left column and tapped inside the catch zone.
    struct Case {
        int64_t kind;
        int64_t fishEarned;   // at the catch
        bool flies;           // stays in the column, tagged 10, until its flight ends
        bool splash;          // the splash clip plays
    };
    openBox();
    runTo(7.1501);
    // Cancels the drops queued by level 1's start, so that the column holds just the object of the
    // case.
    platform::RunLoop::main().cancelDelayedCalls(box.get());
    box->setLevel(9);
    // Quotas above what is caught here, so that no catch completes the level and brings up a new
    // screen.
    box->setQuotas(5, 5, 5);
    for (const Case& c : {Case{CatInTheBoxViewController::kGoldenFish, 1, true, false},
                          Case{CatInTheBoxViewController::kWaterbomb, 0, false, true},
                          Case{CatInTheBoxViewController::kMouse, 0, true, false}}) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        box->removeAllImg();
        run(3.0);  // clips from the last case end
        draws.assign({0, 2});  // left column, fast
        box->dropObject(c.kind);
        ASSERT_EQ(box->column(0).size(), 1u);
        // Each kind gets its own wait, because a tap counts as a catch only while the object is
        // inside the zone.
        run(c.kind == CatInTheBoxViewController::kMouse ? 0.7 : c.kind == CatInTheBoxViewController::kWaterbomb ? 0.8 : 1.0);
        const auto fish = box->numerOfGold();
        tapAt(Point{200, 600});
        EXPECT_EQ(box->numerOfGold() - fish, c.fishEarned);
        // The empty check comes first because front() may not be called on an empty column. A
        // caught water balloon leaves the column at once, while a fish or mouse stays in it,
        // tagged 10.
        EXPECT_EQ(!box->column(0).empty() && box->column(0).front()->tag() == 10, c.flies);
        // Touches are switched off for as long as the splash clip plays, so this state tells
        // whether it started.
        EXPECT_EQ(!box->view()->isUserInteractionEnabled(), c.splash);
        run(3.0);
        EXPECT_TRUE(box->column(0).empty());
    }
    // An empty column: the grab clip only.
    platform::RunLoop::main().cancelDelayedCalls(box.get());  // the mouse's chain
    box->removeAllImg();
    run(2.0);
    tapAt(Point{200, 600});
    EXPECT_EQ(box->grabChannel(0)->player()->rate(), 1.0);
    EXPECT_EQ(objects(), 0);
}

TEST_F(CatBoxTest, OnANotchedIphoneTapsLeftOfThePlayfieldEndTheEvent) {
    openBox("iphone-x");
    runTo(7.1501);
    const platform::Rect field = box->layout().playfieldFrame(SceneLayout::standardLadder());
    // A playfield that began at 0 would have no curtain to its left, and the first tap below would
    // land in the left zone.
    ASSERT_GT(field.origin.x, 0);
    // The tap that must do nothing comes first, because the second one starts the clip whose rate
    // is checked.
    host->tap(Point{field.origin.x / 2, 200});  // on the curtain
    EXPECT_NE(box->grabChannel(0)->player()->rate(), 1.0);
    host->tap(Point{field.origin.x + 20, 200});  // the left zone
    EXPECT_EQ(box->grabChannel(0)->player()->rate(), 1.0);
}

TEST_F(CatBoxTest, OnAnIpadProTheBottomRightCornerLiesOutsideTheMap) {
    openBox("ipad-pro-12.9");
    runTo(7.1501);
    platform::LogCapture log;
    // The capture keeps what it has logged, so the outside point must be tried first. Scaled to
    // 1024 by 768, the second point gives 1365 × 1024 / 1366 ≈ 1023.25 and 1023 × 0.75 = 767.25,
    // just inside the map.
    EXPECT_TRUE(box->handleTouch(Point{1366, 1024}));
    EXPECT_FALSE(log.contains("touchesMoved")) << "(1024, 768) is no zone";
    EXPECT_TRUE(box->handleTouch(Point{1365, 1023}));
    EXPECT_TRUE(log.contains("touchesMoved")) << "(1023, 767) is read";
}

TEST_F(CatBoxTest, WithTheMusicSwitchOffNothingSoundsAndClipsAreMuted) {
    openBox();
    delegate->gameInfo()->setMusicOn(false);
    runTo(7.1501);
    tapAt(Point{200, 600});
    // The grab clip's player still exists with the music off and is silenced by its volume. The
    // counting sound differs: no audio player is made for it at all.
    EXPECT_EQ(box->grabChannel(0)->player()->volume(), 0);
    box->setLevel(4);
    box->setQuotas(1, 1, 1);
    box->checkNrOfObjects(objectTagged(CatInTheBoxViewController::kTagFeather), 0);
    EXPECT_EQ(box->countingSounds(0).audioPlayer(), nullptr);
}

TEST_F(CatBoxTest, ASecondLevelScreenWithinTheResetStillLetsTheEarlierStartRun) {
    openBox();
    runTo(7.05);  // the 7.0 s level screen has ended; its level start is due at 7.15
    box->playLevel();
    EXPECT_TRUE(box->levelReset());
    runTo(7.1501);
    EXPECT_FALSE(box->levelReset()) << "the earlier start ran";
    // The second reset falls at 7.05 + 2.3 = 9.35 s. The earlier start's feather was due at 7.15 +
    // 2 = 9.15 s, before that reset, so the recorded drops are cleared to watch what comes after
    // it.
    runTo(7.05 + 2.3001);  // the second reset cancels what that start scheduled
    drops.clear();
    runTo(7.05 + 2.31 + 2.0);
    EXPECT_TRUE(drops.empty());
    // The second start comes at 7.05 + 7.15 = 14.2 s and its feather 2 s later, at 16.2 s.
    runTo(7.05 + 7.1501 + 2.0);
    EXPECT_FALSE(drops.empty()) << "the second start's drops";
}

TEST_F(CatBoxTest, ACountdownEndingDuringTheLevelScreenIsLostUntilTheNextStart) {
    openBox();
    runTo(7.1501);
    box->setLevel(10);
    box->playLevel();
    const double screen = now() - t0;
    runTo(screen + 7.16);
    ASSERT_FALSE(box->levelReset());
    // A count of 1 needs two ticks to end, which puts the end inside the next level's screen.
    box->setDropTimerCount(1);
    box->setLevel(11);
    box->playLevel();  // the countdown runs on through the screen
    const double next = now() - t0;
    ASSERT_TRUE(box->dropTimer());
    // At 2.01 s the screen has not yet reached its reset at 2.3 s, so the timer is gone because
    // its count ran out and not because of the reset.
    run(2.01);  // 1 → 0, then the end: playLevel finds the screen playing
    EXPECT_EQ(box->dropTimer(), nullptr);
    EXPECT_TRUE(box->levelReset());
    // 0.01 s after the start the new timer has not ticked yet, so the full 34 can be read.
    runTo(next + 7.16);
    EXPECT_FALSE(box->levelReset());
    EXPECT_EQ(box->dropTimerCount(), 34) << "level 11's own countdown";
    EXPECT_TRUE(box->dropTimer());
}
