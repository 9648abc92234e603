// The smaller shared scene pieces: zone maps per device, the win movie and fish reward, effects and the
// random draws.
#include <gtest/gtest.h>

#include <set>

#include "app/shell/SceneLayout.h"
#include "app/shell/SceneRandom.h"
#include "app/shell/SceneZoneMap.h"
#include "app/shell/SoundEffectPlayer.h"
#include "app/shell/WinScreen.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/Player.h"
#include "platform/media/SystemSound.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/app/scenes/SceneTestSupport.h"

using platform::DeviceProfile;
using platform::Size;

namespace {

// Passes the named profile to both calls instead of making it the current device. The name must be
// one DeviceProfile::find knows, as its result is dereferenced at once.
SceneLayout layoutFor(const char* name) {
    const DeviceProfile& device = *DeviceProfile::find(name);
    return SceneLayout::forDevice(device, DeviceClasses::layoutFactors(device));
}

class SceneComponentsTest : public SceneTestBase {};
using SceneZoneMapTest = SceneComponentsTest;
using SoundEffectPlayerTest = SceneComponentsTest;
using WinScreenTest = SceneComponentsTest;
using SceneRandomTest = SceneComponentsTest;

}  // namespace

TEST_F(SceneZoneMapTest, SizesFollowTheDeviceClass) {
    struct Case {
        const char* device;
        Size playfield;
        Size expected;
    };
    // 1112 / 1024 and 834 / 768 are both 1.0859375, so one factor explains the 10.5 row. For the
    // mini, 1133 / 1024 is about 1.106 but 744 / 768 about 0.969: no single factor gives both,
    // which tells the screen case from the scaled one.
    const Case cases[] = {
        {"ipad-pro-12.9", {}, {1024, 768}},       // the PNG's own size
        {"ipad", {}, {1024, 768}},                // × scaleForIphone 1
        {"ipad-pro-10.5", {}, {1112, 834}},       // 1024 × 1.0859 by 768 × 1.0859
        {"ipad-mini-6", {}, {1133, 744}},         // ipad11Y ≠ 0: the screen
        {"iphone-x", {667, 375}, {667, 375}},     // the playfield
    };
    for (const auto& c : cases) {
        platform::DeviceProfile::setCurrent(c.device);
        const Size size = SceneZoneMap::mapSize(layoutFor(c.device), {1024, 768}, c.playfield);
        EXPECT_EQ(size, c.expected) << c.device;
    }
}

TEST_F(SceneZoneMapTest, ReadsWordsAndLogsThem) {
    SceneZoneMap zones({"Hallway_Zones_iPad.png", "Hallway_Zones_iPhone.png", {"Scene.cpp", 7, "tap"}, true});
    platform::LogCapture log;
    const auto word = zones.lookup({520, 370}, layoutFor("ipad"), {});
    ASSERT_TRUE(word);
    EXPECT_EQ(*word, 0xFF808080u);
    // The logged word keeps its alpha byte, FF, ahead of 80 for each of red, green and blue,
    // although the text says RGB.
    EXPECT_TRUE(log.contains("touchesMoved: RGB 0xFF808080"));
    EXPECT_TRUE(zones.hasMap());
}

TEST_F(SceneZoneMapTest, MissingPngStopsAtTheScenesSite) {
    SceneZoneMap zones({"Missing_iPad.png", "Missing_iPhone.png", {"CloseUpViewController", 99, "tap"}, true});
    const SceneLayout layout = layoutFor("ipad");
    // EXPECT_DEATH runs the lookup in a child process and matches its stderr, so this process
    // lives on. Zones and layout are built beforehand, so a stop while building them could not
    // pass for the expected one.
    EXPECT_DEATH(zones.lookup({1, 1}, layout, {}), "CloseUpViewController.*pngPath is nil");
}

TEST_F(SoundEffectPlayerTest, FollowsTheMusicSwitchUnlessToldNot) {
    auto delegate = launchScenes();
    delegate->gameInfo()->setMusicOn(false);
    SoundEffectPlayer gated;
    gated.playSound("hallway_pens_sfx.mp3");
    EXPECT_FALSE(gated.audioPlayer());
    SoundEffectPlayer intro({false, false});
    intro.playSound("hallway_pens_sfx.mp3");
    ASSERT_TRUE(intro.audioPlayer());
    EXPECT_TRUE(intro.audioPlayer()->isPlaying());

    // Music is still off, so the first flag must be false here too for a sound to play. The second
    // flag lets a playing sound win: the audio player stays the one made by the first call.
    SoundEffectPlayer bedtime({false, true});
    bedtime.playSound("hallway_pens_sfx.mp3");
    auto first = bedtime.audioPlayer();
    bedtime.playSound("hallway_mouse_sfx.mp3");
    EXPECT_EQ(bedtime.audioPlayer(), first) << "a new sound is dropped while one plays";
    // This player still holds the hallway sound from above, so the null shows that a failed load
    // clears the old audio player.
    intro.playSound("no_such_sound.mp3");
    EXPECT_FALSE(intro.audioPlayer());
}

TEST_F(SoundEffectPlayerTest, VibratesAsASystemSoundOnlyOnIphones) {
    using platform::SystemSound;
    for (const char* device : {"iphone-8", "ipad"}) {
        platform::DeviceProfile::setCurrent(device);
        // The check below compares the whole list of requests, so the second device has to start
        // from an empty one. Both devices make one vibrate request; its kind is what differs.
        SystemSound::clearRequests();
        platform::LogCapture log;
        SoundEffectPlayer::vibratePhone();
        EXPECT_TRUE(log.contains("vibratePhone here")) << device;
        const auto kind = std::string(device) == "ipad" ? SystemSound::Kind::Alert : SystemSound::Kind::System;
        EXPECT_EQ(SystemSound::requests(), (std::vector<SystemSound::Request>{{kind, SystemSound::kVibrate}}))
            << device;
    }
}

TEST_F(WinScreenTest, ClosesSceneButNeverABedtimeOnTop) {
    for (bool bedtimeArrives : {false, true}) {
        SCOPED_TRACE(bedtimeArrives ? "bedtime put on top" : "alone");
        auto delegate = launchScenes();
        auto root = delegate->window()->rootViewController();
        ASSERT_TRUE(root);
        auto scene = platform::ViewController::create();
        root->presentViewController(scene, false);
        run(0);
        auto container = platform::View::create(platform::Rect{0, 0, 200, 100});
        container->setHidden(true);
        scene->view()->addSubview(container);
        SoundEffectPlayer sounds;
        WinScreen win(scene, {});
        bool overlaysHidden = false;
        win.present(container, SceneLayout::load(), sounds, [&] { overlaysHidden = true; });
        EXPECT_FALSE(container->isHidden());
        EXPECT_TRUE(overlaysHidden);
        ASSERT_TRUE(win.bonusPlayer());
        EXPECT_GT(win.bonusPlayer()->rate(), 0);
        ASSERT_TRUE(sounds.audioPlayer()) << WinScreen::kWinSound;
        // Keeping the first bonus player shows whether the second present started anything: a
        // restarted movie would come with a different pointer.
        auto bonus = win.bonusPlayer();
        win.present(container, SceneLayout::load(), sounds);
        EXPECT_EQ(win.bonusPlayer(), bonus) << "nothing while the win movie shows";

        if (bedtimeArrives) {
            scene->presentViewController(platform::ViewController::create(), false);
            run(0);
        }
        // The first wait lets the close begin, the second lets its animated transition end before
        // the presentation chain is checked.
        run(2.0);
        run(platform::ViewController::kAnimatedTransitionDuration);
        if (bedtimeArrives) {
            EXPECT_EQ(root->presentedViewController(), scene);
            EXPECT_TRUE(scene->presentedViewController()) << "bedtime stays";
        } else {
            EXPECT_FALSE(root->presentedViewController()) << "the scene closes";
        }
        clean();
    }
}

TEST_F(WinScreenTest, PresentBonusEarnsOneFishAndSavesIt) {
    auto delegate = launchScenes();
    auto card = platform::View::create(platform::Rect{0, 0, 10, 10});
    bool turned = false;
    WinScreen::presentBonus(card, [&] { turned = true; });
    EXPECT_TRUE(turned);
    EXPECT_EQ(delegate->gameInfo()->nrOfFishes(), 1);
    // Dropping the current object makes the next currentGameInfo start anew, so the count of 1 has
    // to come from what presentBonus saved.
    GameInfo::resetCurrentGameInfo();
    EXPECT_EQ(GameInfo::currentGameInfo()->nrOfFishes(), 1) << "saved";
}

TEST_F(SceneRandomTest, DrawsCoverTheRangeAndShuffleFollowsTheSource) {
    std::set<int> seen;
    // A fixed seed repeats the same 200 draws on each run, so the result does not hang on chance.
    // Comparing the whole set proves that both ends, 1 and 5, are included and that nothing falls
    // outside them.
    platform::Random::shared().seed(7);
    for (int i = 0; i < 200; ++i) seen.insert(SceneRandom::randomNumberBetween(1, 5));
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(SceneRandom::randomNumberBetween(3, 3), 3);

    // A source stuck at 1 makes the shuffle predictable: the first item ends up last and the
    // others move up one place. It also replaces the seeded draws used above.
    platform::Random::shared().setSource([] { return 1u; });  // every draw j = 1
    std::vector<int> items{1, 2, 3, 4};
    SceneRandom::shuffle(items);
    EXPECT_EQ(items, (std::vector<int>{2, 3, 4, 1}));
    // An index of 1 would lie past the end of a one-item list, so this shows the constant source
    // does no harm there.
    std::vector<int> one{9};
    SceneRandom::shuffle(one);
    EXPECT_EQ(one, std::vector<int>{9});
}
