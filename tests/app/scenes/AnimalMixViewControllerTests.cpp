// The animal-mix visit: strips flipped by taps and swipes, clips named after the animal left, stills 0.2 s
// later, input held while a clip plays, targets asked for in a scripted order, fish and biscuit icons, the
// win; strip frames per device; a clip that cannot play.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/scenes/animalmix/AnimalMixViewController.h"
#include "app/shell/BedtimeViewController.h"
#include "app/shell/BundleResources.h"
#include "platform/foundation/Random.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Storyboard.h"
#include "tests/app/scenes/ClipFaults.h"
#include "tests/app/scenes/ScreenPicture.h"
#include "tests/app/scenes/WalkThroughSupport.h"

using Strip = AnimalMixViewController::Strip;

namespace {

// Tests follow one pattern: openScene() launches and presents, flip() sends input and lets time
// pass, then the scene's state is read. Tests that loop over devices or faults call TearDown() and
// SetUp() themselves between rounds.
class AnimalMixTest : public WalkThroughTest {
protected:
    // Launches with the shuffle's draws given, presents "animalMixView" over a plain root.
    void openScene(const char* device = "ipad", std::vector<uint32_t> draws = {1, 0, 0}) {
        launchGame(device);
        // Each call hands out the next draw and, once they are used up, 0 for good. The lambda
        // owns its list and index, so another openScene() starts the sequence afresh.
        platform::Random::shared().setSource([draws, i = size_t(0)]() mutable {
            return i < draws.size() ? draws[i++] : 0u;
        });
        scene = presentOverPlainRoot<AnimalMixViewController>(AnimalMixViewController::kIdentifier);
        ASSERT_TRUE(scene) << "registered under its identifier";
        run(0);
    }
    void TearDown() override {
        // The test's own reference goes first, so it does not keep the scene alive through the
        // base class's teardown.
        scene.reset();
        WalkThroughTest::TearDown();
    }
    platform::Point centre(Strip strip) {
        const platform::Rect f = scene->stripFrame(strip);
        return {f.midX(), f.midY()};
    }
    // A tap (forward) or an upward swipe (backward) on the strip, then the clip plays to its end.
    void flip(Strip strip, bool up = false, bool wait = true) {
        // On the iPad the head's centre is (217.5, 384); a swipe up ends at y = 234, still on the
        // same strip.
        const platform::Point p = centre(strip);
        if (up)
            host->drag(p, {p.x, p.y - 150}, 6, scene->view().get());
        else
            host->tap(p, scene->view().get());
        // One second outlasts a strip clip, so the next flip is accepted. Pass wait = false to
        // look at the scene while the clip plays.
        if (wait) run(1.0);
    }
    // The clip the strip's channel plays, recognised by its bytes.
    bool playing(Strip strip, const std::string& clip) {
        // The file name is the same for every head clip, so only the contents tell which one was
        // loaded. An unreadable file reads as empty and does not match a real clip.
        std::ifstream in(scene->channel(strip).temporaryFilePath(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const auto asset = BundleResources::dataAsset(clip);
        return scene->channel(strip).player() && asset && *asset == bytes.str();
    }
    // Builds the iPad name only, "headFish" giving "subGame_animalMix_headFish_ipad", so it suits
    // scenes opened on the default device.
    std::string still(const char* name) const { return std::string("subGame_animalMix_") + name + "_ipad"; }
    int64_t fish() const { return delegate->gameInfo()->nrOfFishes(); }
    std::array<int, 3> states() const { return {scene->state(Strip::Head), scene->state(Strip::Body), scene->state(Strip::Tail)}; }

    std::shared_ptr<AnimalMixViewController> scene;
};

}  // namespace

TEST_F(AnimalMixTest, HeadTapsCycleItsAnimalsWithClipAndStill) {
    openScene();
    EXPECT_EQ(scene->stillShown(Strip::Head), still("headFish"));
    EXPECT_EQ(scene->stillShown(Strip::Body), still("bodyRooster"));
    EXPECT_EQ(scene->stillShown(Strip::Tail), still("tailCroc"));
    struct Step {
        const char* clip;
        const char* before;
        const char* after;
        int state;
    };
    // Each step starts where the one before ended, so the order matters. Head states run 0, 2, 1,
    // 3 and back to 0: fish, rooster, crocodile, hippo.
    const Step steps[] = {{"subGame_animalMix_headFishDown_2048", "headFish", "headRooster", 2},
                          {"subGame_animalMix_headRoosterDown_2048", "headRooster", "headCroc", 1},
                          {"subGame_animalMix_headCrocDown_2048", "headCroc", "headHippo", 3},
                          {"subGame_animalMix_headHippoDown_2048", "headHippo", "headFish", 0}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.clip);
        flip(Strip::Head, false, false);
        EXPECT_TRUE(playing(Strip::Head, s.clip));
        EXPECT_EQ(scene->channel(Strip::Head).temporaryFilePath().substr(
                      scene->channel(Strip::Head).temporaryFilePath().find_last_of('/') + 1),
                  std::to_string(::getpid()) + "-movie.mp4");
        // The state changes with the tap itself, while the still shown stays the old one until
        // later.
        EXPECT_EQ(scene->state(Strip::Head), s.state);
        EXPECT_FALSE(scene->canSwipe());
        // 0.19 s and then 0.02 s more bracket the still's change at 0.2 s from both sides.
        run(0.19);
        EXPECT_EQ(scene->stillShown(Strip::Head), still(s.before));
        // A tap on another strip during the head's clip must be dropped, not queued: the body is
        // still at 0 here, and the later rounds expect the same.
        flip(Strip::Body, false, false);
        EXPECT_EQ(scene->state(Strip::Body), 0) << "input waits for the clip's end";
        run(0.02);
        EXPECT_EQ(scene->stillShown(Strip::Head), still(s.after)) << "the still follows 0.2 s after the clip starts";
        run(1.0);
        EXPECT_TRUE(scene->canSwipe());
        EXPECT_FALSE(scene->channel(Strip::Head).player()) << "a clip's end drops the strip players";
    }
    // The fourth tap brought the head back to 0, so one step backward through the cycle lands on
    // 3.
    flip(Strip::Head, true);
    EXPECT_EQ(scene->state(Strip::Head), 3) << "a swipe up from the fish shows the hippo";
    EXPECT_EQ(scene->stillShown(Strip::Head), still("headHippo"));
}

TEST_F(AnimalMixTest, FourAnimalsEarnFourFishAndTheWin) {
    openScene();  // draws 1, 0, 0: fish, croc, hippo, rooster
    // The list holds animal numbers in the order they are asked for: 2 is the fish, 1 the
    // crocodile, 3 the hippo and 4 the rooster.
    ASSERT_EQ(scene->arrayWithAnimals(), (std::vector<int64_t>{2, 1, 3, 4}));
    EXPECT_EQ(scene->currentAnimal(), 2);
    EXPECT_FALSE(scene->animalImgView(1)->isHidden());
    for (int k = 2; k <= 4; ++k) EXPECT_TRUE(scene->animalImgView(k)->isHidden()) << k;

    // The crocodile built while the fish is asked for earns nothing.
    flip(Strip::Head);
    flip(Strip::Head);
    flip(Strip::Body);
    flip(Strip::Body);
    flip(Strip::Body);
    // Two head taps go 0, 2, 1 and three body taps 0, 1, 3, 2, with the tail left at 0. That is a
    // complete animal, but it is the second target, not the first.
    ASSERT_EQ(states(), (std::array<int, 3>{1, 2, 0}));
    EXPECT_EQ(fish(), 0);

    struct Target {
        int64_t animal;
        // The last entry must be the flip that completes the animal, as the loop below times the
        // reward from it.
        std::vector<std::pair<Strip, bool>> flips;  // strip, up
        std::array<int, 3> states;
    };
    // Every row continues from the strips as the previous row left them, so rows cannot be
    // reordered or changed alone. The first starts at {1, 2, 0}: two head swipes go 1, 2, 0, one
    // body swipe 2, 3, and three tail taps 0, 1, 3, 2.
    const Target targets[] = {
        {2, {{Strip::Head, true}, {Strip::Head, true}, {Strip::Body, true}, {Strip::Tail, false}, {Strip::Tail, false},
             {Strip::Tail, false}},
         {0, 3, 2}},
        {1, {{Strip::Head, false}, {Strip::Head, false}, {Strip::Body, false}, {Strip::Tail, false}}, {1, 2, 0}},
        {3, {{Strip::Head, false}, {Strip::Body, false}, {Strip::Body, false}, {Strip::Tail, false}}, {3, 1, 1}},
        {4, {{Strip::Head, false}, {Strip::Head, false}, {Strip::Body, true}, {Strip::Tail, false}}, {2, 0, 3}},
    };
    int k = 0;
    for (const auto& t : targets) {
        ++k;
        SCOPED_TRACE(t.animal);
        ASSERT_EQ(scene->currentAnimal(), t.animal);
        // Plays all flips but the last, each to its end, so the fish count can be checked one flip
        // short of the animal.
        for (size_t i = 0; i + 1 < t.flips.size(); ++i) flip(t.flips[i].first, t.flips[i].second);
        EXPECT_EQ(fish(), k - 1);
        flip(t.flips.back().first, t.flips.back().second, false);
        ASSERT_EQ(states(), t.states);
        // The checks at 0.49 s and 0.51 s bracket the end of the half-second clip.
        run(0.49);
        EXPECT_EQ(fish(), k - 1) << "paid when the last clip ends";
        run(0.02);
        EXPECT_EQ(fish(), k);
        EXPECT_EQ(GameInfo::currentGameInfo()->nrOfFishes(), k) << "saved at once";
        ASSERT_TRUE(scene->animalImgView(k)->image());
        // The fourth animal has no next icon and skips this wait, so the timing after the loop
        // starts 0.01 s after the fourth clip's end.
        if (k < 4) {
            EXPECT_TRUE(scene->animalImgView(k + 1)->isHidden()) << "the next icon waits for the biscuit";
            run(2.0);
            EXPECT_FALSE(scene->animalImgView(k + 1)->isHidden());
        }
    }
    EXPECT_EQ(scene->currentAnimal(), -1);
    // Counted from the fourth clip's end, this reaches 1.99 s and the next run 2.03 s, on either
    // side of the win at 2.0 s.
    run(1.98);
    EXPECT_TRUE(scene->winscreenView()->isHidden());
    run(0.04);
    EXPECT_FALSE(scene->winscreenView()->isHidden()) << "the win starts 2.0 s after the fourth clip ends";
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(scene->animalImgView(i)->isHidden());
    // Now about 1.93 s into the win, with the scene still presented; the last run goes to about
    // 2.93 s, well past the closing time.
    run(1.9);
    EXPECT_EQ(plainRoot->presentedViewController(), scene);
    run(1.0);
    EXPECT_FALSE(plainRoot->presentedViewController()) << "the scene closes 2.0 s later";
}

TEST_F(AnimalMixTest, StripsAndTheirPlayersShareTheirFramesAndFillByTheGravityRule) {
    using platform::VideoGravity;
    struct Case {
        const char* device;
        // In listed order the widths fill the screen: 435 + 158 + 431 = 1024 and 581 + 209 + 576 =
        // 1366. Devices without written frames are only checked for the still and the player
        // matching stripFrame().
        std::optional<std::array<platform::Rect, 3>> frames;  // head, body, tail, where written out
        bool newHeadFills;     // a strip's first clip: the head fills on iPads only
        bool reusedHeadFills;  // later clips: the head fills but on notched iPhones; body and tail always
    };
    using Frames = std::array<platform::Rect, 3>;
    const Case cases[] = {
        {"ipad", Frames{{{0, 0, 435, 768}, {435, 0, 158, 768}, {593, 0, 431, 768}}}, true, true},
        {"ipad-pro-12.9", Frames{{{0, 0, 581, 1024}, {581, 0, 209, 1024}, {790, 0, 576, 1024}}}, true, true},
        {"iphone-8", std::nullopt, false, true},
        {"iphone-8-plus", std::nullopt, false, true},
        {"iphone-x", std::nullopt, false, false},
    };
    auto gravity = [](bool fills) { return fills ? VideoGravity::ResizeAspectFill : VideoGravity::ResizeAspect; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        openScene(c.device);
        for (Strip s : {Strip::Head, Strip::Body, Strip::Tail}) {
            SCOPED_TRACE(s);
            if (c.frames) {
                EXPECT_EQ(scene->stripFrame(s), (*c.frames)[s]);
            }
            EXPECT_EQ(scene->imgView(s)->frame(), scene->stripFrame(s));
            // The order false, true is essential: the first flip creates the strip's controller
            // and the second finds it kept, which the last check of the loop confirms.
            for (bool reused : {false, true}) {
                flip(s, false, false);
                const auto controller = scene->channel(s).controller();
                ASSERT_TRUE(controller);
                EXPECT_EQ(controller->view()->frame(), scene->stripFrame(s));
                // Body and tail fit their first clip and fill from the second on, on every device.
                // The head follows the table: an iPad fills both times, an iphone-8 fits and then
                // fills, an iphone-x fits both times.
                const bool fills = s == Strip::Head ? (reused ? c.reusedHeadFills : c.newHeadFills) : reused;
                EXPECT_EQ(controller->videoGravity(), gravity(fills)) << (reused ? "reused" : "new") << " controller";
                run(1.0);
                EXPECT_EQ(scene->channel(s).controller(), controller) << "a clip's end keeps the controller";
            }
        }
        expectScreenShowsArt(*host, std::string("animalmix-") + c.device, 8);
        // A fresh launch for the next device. The closing SetUp() also gives the framework's own
        // TearDown() something to take down after the last round.
        TearDown();
        SetUp();
    }
}

TEST_F(AnimalMixTest, ClipThatCannotPlayCountsAsEnded) {
    openScene();
    // Switched only after the scene has opened, so the scene loads normally and just this flip's
    // clip and still are missing.
    platform::AppContainer::setBundlePath(folder / "no-bundle");
    flip(Strip::Tail, false, false);
    EXPECT_FALSE(scene->canSwipe()) << "locked while the clip would play";
    EXPECT_EQ(scene->state(Strip::Tail), 1);
    // Past the 0.2 s at which the new still is due, so an empty image means the lookup failed, not
    // that it has yet to happen.
    run(0.3);
    EXPECT_FALSE(scene->imgView(Strip::Tail)->image()) << "a missing still leaves the strip empty";
    run(ClipPlayer::kFailedClipSeconds);
    EXPECT_TRUE(scene->canSwipe()) << "the strips never stay locked";
    // The path outlives this test, so the real bundle must be put back for those that follow. The
    // checks above are EXPECTs, so a failed one still reaches this line.
    platform::AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
}

// A flip's clip that cannot play, however it fails, ends once: the strips take the next flip, and the
// animal is checked once.
TEST_F(AnimalMixTest, AFlipWhoseClipCannotPlayEndsOnce) {
    for (ClipFault fault : kClipFaults) {
        SCOPED_TRACE(nameOf(fault));
        openScene();
        {
            // Created after openScene() and confined to this block, so the fault covers the flips
            // but is over before the next launch.
            ClipFaults faults(folder.path(), fault, {"subGame_animalMix_"});
            flip(Strip::Head, false, false);
            // Kept to read the failed item's status after the clip has ended and to tell the next
            // flip's player from this one.
            const auto clip = scene->channel(Strip::Head).player();
            ASSERT_TRUE(clip);
            run(ClipPlayer::kFailedClipSeconds + 0.01);
            // For a damaged clip the wait grows by the clip's own duration before its failure is
            // checked.
            if (fault == ClipFault::Damaged) run(clip->duration());
            EXPECT_EQ(clip->currentItem()->status(), platform::PlayerItem::Status::Failed);
            EXPECT_TRUE(scene->canSwipe());
            // This flip gets a new player only if the failed clip released the input lock.
            flip(Strip::Head, false, false);
            EXPECT_NE(scene->channel(Strip::Head).player(), clip) << "the next flip plays";
        }
        scene.reset();
        TearDown();
        SetUp();
    }
}

TEST_F(AnimalMixTest, SleepTimerHandsOverToBedtime) {
    openScene();
    flip(Strip::Head, false, false);
    ASSERT_TRUE(scene->channel(Strip::Head).player());
    platform::NotificationCenter::defaultCenter().post(kSleepingTime);
    // Handles the notification without letting clip time pass, so the missing player below means
    // the clip was stopped, not that it ran out.
    run(0);
    EXPECT_TRUE(std::dynamic_pointer_cast<BedtimeViewController>(scene->presentedViewController()));
    EXPECT_FALSE(scene->channel(Strip::Head).player()) << "the head clip is stopped";
    EXPECT_FALSE(scene->sounds().audioPlayer()) << "and the effect dropped";
}

TEST_F(AnimalMixTest, ScreensShowTheStrips) {
    for (const char* device : {"ipad", "iphone-x"}) {
        SCOPED_TRACE(device);
        openScene(device);
        // The body's first clip is fitted into its strip, the next one fills it.
        for (bool fills : {false, true}) {
            flip(Strip::Body, false, false);
            // Late enough for the still's change at 0.2 s, while the clip is still playing.
            run(0.25);
            MovieChannel& body = scene->channel(Strip::Body);
            // The expected picture area comes from the video's own size: fitted inside the strip
            // or, when filling, possibly larger than it, which is why the strip's frame is passed
            // below as the area to compare.
            const platform::Rect content = clipContentRect(scene->stripFrame(Strip::Body),
                                                           videoSize(body.temporaryFilePath()), fills);
            expectLayerShowsExactlyIn(*host, body.controller()->view()->layer(), scene->view(), content,
                                      fills ? "the second clip" : "the first clip", scene->stripFrame(Strip::Body));
            expectScreenShowsArt(*host, std::string("animalmix-playing-") + device, 8);
            // Lets the clip end, as the second flip would otherwise be ignored.
            run(1.0);
        }
        TearDown();
        SetUp();
    }
}
