// The room's taps under the manual clock: the 24 zone words, the clip guard, the map's edge and what a tap
// that interrupts a clip leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/shell/BedtimeViewController.h"
#include "app/shell/SoundManager.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/View.h"
#include "tests/app/scenes/bedroom/BedroomSupport.h"

using platform::Rect;

namespace {

struct ZoneCase {
    const char* label;  // in the placeholder maps
    int objectId;       // 0: none
    const char* log;
    int state;
    const char* clip;   // action clip base name, or null
    const char* game;   // presented identifier, or null
    const char* sound;  // effect or balloon sound, or null
    Rect ipadProFrame;  // toy placement; empty: the whole view
};

// Random draws are 0: the ball ring hits, the doll's balloon is the bad one.
const ZoneCase kZones[] = {
    {"jack", 16, "jack in the box", 16, "toyAnims_jackScare_CROP", nullptr, "toyAnims_jackScare_sfx.mp3", {150, 524, 900, 500}},
    {"rabbit", 19, "rabbit", 26, "toyAnims_RABBIT_COMP", nullptr, "toyAnims_RABBIT_sfx.mp3", {575, 274, 325, 250}},
    {"giraffe", 15, "giraffe", 18, "toyAnims_GIRAFFE_COMP", nullptr, "toyAnims_GIRAFFE_sfx.mp3", {350, 149, 250, 275}},
    {"mouse", 18, "mouse", 10, "toyAnims_MOUSE_COMP", nullptr, "toyAnims_MOUSE_sfx.mp3", {75, 344, 280, 180}},
    // Feeding opens without animation: its completion (state 0) comes in the tap's own pass.
    {"bowl", 8, "feeding", 0, nullptr, "feedingView", nullptr, {}},
    {"bed", 1, "bedbounce", 1, nullptr, "bedBounceView", nullptr, {}},
    {"skateboard", 21, "hallway", 22, "toyAnims_skateboard_COMPfade", nullptr, "toyAnims_skateboard_sfx.mp3", {}},
    {"box", 9, "cat in the box", 8, "toyAnims_box_COMP", nullptr, "toyAnims_box_sfx.mp3", {}},
    {"hide-and-seek", 2, "hide and seek", 20, nullptr, "hideandseekView", nullptr, {}},
    {"easel", 13, "painting", 15, nullptr, "paintingView", nullptr, {}},
    {"radio", 20, "radio", 0, nullptr, nullptr, nullptr, {}},
    {"animal-mix", 6, "animal mix", 2, "toyAnims_animalMix_CROP", nullptr, "toyAnims_animalMix_sfx.mp3", {250, 549, 800, 475}},
    {"kitten", 0, "closeup", 3, "WIDE_CU_switchCam_COMP", nullptr, nullptr, {}},
    {"chest-bear", 10, "chestbear", 23, "toyAnims_BEAR_COMP", nullptr, "toyAnims_BEAR_sfx.mp3", {1150, 524, 216, 200}},
    {"treehouse", 22, "treehouse", 25, "W_treeHouse_CROP", nullptr, "toyAnims_TumbloWallMotif_sfx.mp3", {880, 224, 120, 150}},
    {"firetruck", 14, "firetruck", 21, "toyAnims_firetruck_CROP", nullptr, "toyAnims_firetruck_sfx.mp3", {200, 624, 1166, 400}},
    {"chick", 11, "chick", 9, "toyAnims_CHICK_COMP", nullptr, "toyAnims_CHICK_sfx.mp3", {150, 174, 212, 175.3}},
    {"ring", 7, "ball ring", 7, "toyAnims_ballRing_HIT_COMP", nullptr, "toyAnims_ballRing_HIT_sfx.mp3", {}},
    {"alarm-clock", 4, "alarm clock", 19, "toyAnims_CLOCK_COMP", nullptr, "toyAnims_CLOCK_sfx.mp3", {350, 149, 250, 275}},
    {"aeroplane", 3, "aeroplane", 24, "toyAnims_aeroplane_COMP", nullptr, "toyAnims_aeroplane_sfx.mp3", {}},
    {"ambulance", 5, "ambulance", 17, "toyAnims_ambulance_CROP", nullptr, "toyAnims_ambulance_sfx.mp3", {0, 564, 1366, 460}},
    {"ball", 7, "ball ring", 7, "toyAnims_ballRing_HIT_COMP", nullptr, "toyAnims_ballRing_HIT_sfx.mp3", {}},
    {"doll", 12, "doll", 14, "subGame_balloon_FART", nullptr, "dollBalloons_badBalloon_sfx.mp3", {}},
    {"lamp", 17, "bedtime", 0, nullptr, "bedtimeView", nullptr, {}},
};

bool found(const std::shared_ptr<GameInfo>& info, int id) {
    switch (id) {
#define FOUND_CASE(name, setter, n) \
    case n: return info->name();
        GAME_INFO_FLAGS(FOUND_CASE)
#undef FOUND_CASE
        default: return false;
    }
}

std::string fileName(const std::shared_ptr<platform::AudioPlayer>& p) {
    return p ? std::filesystem::path(p->path()).filename().string() : "";
}

class BedroomTaps : public BedroomScene {};

}  // namespace

TEST_F(BedroomTaps, EveryZoneWordSavesItsToyAndPlaysOrOpensWhatItNames) {
    for (const char* device : {kIpadPro, "iphone-8"}) {
        for (const ZoneCase& z : kZones) {
            SCOPED_TRACE(std::string(device) + " " + z.label);
            open(device);
            stubGames();
            delegate->setBedbounceMediaLoaded(true);
            auto info = delegate->gameInfo();
            platform::LogCapture log;
            tapZone(z.label);

            if (z.objectId) {
                EXPECT_TRUE(found(info, z.objectId)) << "flag set";
                const auto& ids = bedroom->randomGlowArray();
                EXPECT_EQ(std::count(ids.begin(), ids.end(), z.objectId), 0) << "every copy of the id leaves the hints";
            }
            EXPECT_TRUE(log.contains(z.log));
            EXPECT_EQ(bedroom->kittenState(), z.state);
            if (z.clip) {
                EXPECT_EQ(clip(), bedroom->formatMedia(z.clip));
                const Rect frame = bedroom->channel().controller()->view()->frame();
                if (std::string(device) == kIpadPro) {
                    EXPECT_EQ(clip(), std::string(z.clip) + "_2732_5_10_1");
                    const Rect want = z.ipadProFrame.size.width > 0 ? z.ipadProFrame : bedroom->view()->frame();
                    EXPECT_NEAR(frame.origin.x, want.origin.x, 1e-3);
                    EXPECT_NEAR(frame.origin.y, want.origin.y, 1e-3);
                    EXPECT_NEAR(frame.size.width, want.size.width, 1e-3);
                    EXPECT_NEAR(frame.size.height, want.size.height, 1e-3);
                }
            }
            if (z.game && std::string(z.game) == "bedtimeView") {
                EXPECT_TRUE(std::dynamic_pointer_cast<BedtimeViewController>(bedroom->presentedViewController()));
            } else if (z.game) {
                EXPECT_EQ(presentedGame(), z.game);
            } else {
                EXPECT_FALSE(bedroom->presentedViewController());
            }
            if (z.sound) {
                const bool balloon = std::string(z.label) == "doll";
                EXPECT_EQ(fileName((balloon ? bedroom->balloonSounds() : bedroom->sounds()).audioPlayer()), z.sound);
            }
            host.reset();
            bedroom.reset();
        }
    }
}

TEST_F(BedroomTaps, ARunningClipResistsTwoSecondsThenGivesWayToTheNextZone) {
    open();
    tapZone("giraffe");
    auto first = bedroom->channel().player();
    ASSERT_TRUE(first);
    run(1.9);
    tapZone("mouse");
    EXPECT_EQ(bedroom->kittenState(), 18) << "ignored at 1.9 s";
    EXPECT_EQ(bedroom->channel().player(), first);
    run(0.2);
    tapZone("giraffe");
    EXPECT_EQ(bedroom->kittenState(), 18);
    EXPECT_NE(bedroom->channel().player(), first) << "a new giraffe clip after 2.1 s";
    EXPECT_EQ(clip(), "toyAnims_GIRAFFE_COMP_2732_5_10_1");
}

TEST_F(BedroomTaps, GuardedStatesOnlyRestartTheGlowCountdown) {
    open();
    for (int state : {4, 11, 13, 20, 6}) {
        SCOPED_TRACE(state);
        bedroom->setKittenState(state);
        bedroom->setDanceTime(2);
        tapZone("giraffe");
        EXPECT_EQ(bedroom->danceTime(), state == 6 ? 2 : 5);
        EXPECT_EQ(bedroom->kittenState(), state);
        EXPECT_FALSE(bedroom->channel().player());
    }
}

TEST_F(BedroomTaps, NoZoneAfterAnInterruptedClipLeavesTheIdleKitten) {
    open();
    tapZone("ambulance");
    ASSERT_EQ(bedroom->kittenState(), 17);
    run(2.1);
    // Off every zone of the placeholder map (the gap left of the first column), then past the map's edge.
    host->tap({2, 2}, bedroom->tapView().get());
    EXPECT_EQ(bedroom->kittenState(), 0);
    EXPECT_FALSE(bedroom->channel().player());
    EXPECT_EQ(idleClip(), "WIDE_IdleBreath_CROP_2732_5_10_1");
    EXPECT_FALSE(bedroom->zoneWordAt({1367, 100}));
    EXPECT_FALSE(bedroom->zoneWordAt({-1, 100}));
    EXPECT_TRUE(bedroom->zoneWordAt({1365.9, 1023.9}));
}

TEST_F(BedroomTaps, TheLampWaitsForTheBalloonsToGo) {
    open();
    bedroom->balloonsArray().push_back(platform::View::create());
    tapZone("lamp");
    EXPECT_FALSE(bedroom->presentedViewController());
    bedroom->balloonsArray().clear();
    tapZone("lamp");
    EXPECT_TRUE(std::dynamic_pointer_cast<BedtimeViewController>(bedroom->presentedViewController()));
}

TEST_F(BedroomTaps, BedBounceBeforeItsClipsCountsAsFoundButOpensNothing) {
    open();
    stubGames();
    tapZone("bed");
    EXPECT_TRUE(delegate->gameInfo()->bedbounceBool());
    EXPECT_EQ(bedroom->kittenState(), 0);
    EXPECT_FALSE(bedroom->presentedViewController());
}

TEST_F(BedroomTaps, TheRadioGateHoldsTwoSeconds) {
    open();
    tapZone("radio");
    EXPECT_EQ(SoundManager::sharedManager().getUrlName(), "just-having-fun-nonloop-1m00s.mp3");
    EXPECT_FALSE(bedroom->canHitRadio());
    run(1.5);
    tapZone("radio");
    EXPECT_EQ(SoundManager::sharedManager().getUrlName(), "just-having-fun-nonloop-1m00s.mp3") << "ignored at 1.5 s";
    run(1.0);
    tapZone("radio");
    EXPECT_EQ(SoundManager::sharedManager().getUrlName(), "happy-piano-and-bells.mp3") << "taken at 2.5 s";
    EXPECT_EQ(bedroom->radioTime(), 127);
}
