// The room's taps under the manual clock: the 24 zone words, the clip guard, the map's edge and what a tap
// that interrupts a clip leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/shell/BedtimeViewController.h"
#include "app/shell/SoundManager.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/View.h"
#include "tests/app/scenes/bedroom/BedroomProfiles.h"
#include "tests/app/scenes/bedroom/BedroomSupport.h"

using platform::Rect;

namespace {

// The toys' rectangles in each class's design: iPad Pro, other iPad, 6-Plus class, other iPhone.
using Design = Rect[4];
// Entries are picked by the profile's column number, so the four rectangles in a row must keep the
// order given above. They are design coordinates, not screen frames: the test passes them through
// the profile's placement before comparing.
const Design kJack{{150, 524, 900, 500}, {112.5, 392.5, 675, 375}, {0, 414, 2208, 828}, {124, 284, 748, 356}};
const Design kRabbit{{575, 274, 325, 250}, {431, 205.5, 244, 187}, {736, 0, 736, 828}, {478, 76, 270, 206}};
const Design kGiraffe{{350, 149, 250, 275}, {258.5, 111.75, 192, 204}, {0, 0, 1472, 414}, {288, 0, 212, 198}};
const Design kMouse{{75, 344, 280, 180}, {56, 258, 210, 135}, {0, 0, 736, 828}, {64, 134, 232, 150}};
// The animal-mix case sets design1920, so this row goes through p.design1920 on whichever profile
// runs, while the other toys' rows go through p.design. Its numbers can't be compared directly
// with theirs.
const Design kAnimalMix{{250, 549, 800, 475}, {187.5, 412, 600, 356}, {351, 512, 1124, 568}, {207, 304, 666, 336}};
const Design kBear{{1150, 524, 216, 200}, {862, 393, 162, 150}, {1472, 413.25, 736, 414}, {956, 283, 180, 166}};
const Design kTreeHouse{{880, 224, 120, 150}, {659.5, 168, 90, 111}, {736, 0, 1472, 414}, {730, 2, 100, 136}};
const Design kFiretruck{{200, 624, 1166, 400}, {150, 468, 875, 300}, {0, 414, 2208, 828}, {166, 360, 970, 280}};
const Design kChick{{150, 174, 212, 175.3}, {112.5, 130.5, 159, 131}, {0, 0, 736, 414}, {125, 0, 176, 138}};
const Design kAmbulance{{0, 564, 1366, 460}, {0, 423, 1024, 345}, {0, 414, 2208, 828}, {0, 316, 1136, 324}};

// One row states what must hold straight after a tap on a zone, before the clock moves. The two
// last members have defaults, so rows whose clip fills the whole view can stop after the sound.
struct ZoneCase {
    const char* label;  // in the placeholder maps
    // Zero skips both the found-flag check and the hint-list check; the kitten row uses it because
    // there is no toy to mark there.
    int objectId;       // 0: none
    const char* log;
    // The kitten state as read in the tap's own pass. Rows that open a screen may keep a non-zero
    // state here, such as 15 for the easel.
    int state;
    const char* clip;   // action clip base name, or null
    const char* game;   // presented identifier, or null
    const char* sound;  // effect or balloon sound, or null
    const Design* design = nullptr;  // toy placement; null: the whole view
    bool design1920 = false;         // placed in the 6-Plus class's 1920 design
};

// Random draws are 0: the ball ring hits, the doll's balloon is the bad one.
const ZoneCase kZones[] = {
    {"jack", 16, "jack in the box", 16, "toyAnims_jackScare_CROP", nullptr, "toyAnims_jackScare_sfx.mp3", &kJack},
    {"rabbit", 19, "rabbit", 26, "toyAnims_RABBIT_COMP", nullptr, "toyAnims_RABBIT_sfx.mp3", &kRabbit},
    {"giraffe", 15, "giraffe", 18, "toyAnims_GIRAFFE_COMP", nullptr, "toyAnims_GIRAFFE_sfx.mp3", &kGiraffe},
    {"mouse", 18, "mouse", 10, "toyAnims_MOUSE_COMP", nullptr, "toyAnims_MOUSE_sfx.mp3", &kMouse},
    // Feeding opens without animation: its completion (state 0) comes in the tap's own pass.
    {"bowl", 8, "feeding", 0, nullptr, "feedingView", nullptr},
    {"bed", 1, "bedbounce", 1, nullptr, "bedBounceView", nullptr},
    {"skateboard", 21, "hallway", 22, "toyAnims_skateboard_COMPfade", nullptr, "toyAnims_skateboard_sfx.mp3"},
    {"box", 9, "cat in the box", 8, "toyAnims_box_COMP", nullptr, "toyAnims_box_sfx.mp3"},
    {"hide-and-seek", 2, "hide and seek", 20, nullptr, "hideandseekView", nullptr},
    {"easel", 13, "painting", 15, nullptr, "paintingView", nullptr},
    {"radio", 20, "radio", 0, nullptr, nullptr, nullptr},
    {"animal-mix", 6, "animal mix", 2, "toyAnims_animalMix_CROP", nullptr, "toyAnims_animalMix_sfx.mp3", &kAnimalMix,
     true},
    {"kitten", 0, "closeup", 3, "WIDE_CU_switchCam_COMP", nullptr, nullptr},
    {"chest-bear", 10, "chestbear", 23, "toyAnims_BEAR_COMP", nullptr, "toyAnims_BEAR_sfx.mp3", &kBear},
    {"treehouse", 22, "treehouse", 25, "W_treeHouse_CROP", nullptr, "toyAnims_TumbloWallMotif_sfx.mp3", &kTreeHouse},
    {"firetruck", 14, "firetruck", 21, "toyAnims_firetruck_CROP", nullptr, "toyAnims_firetruck_sfx.mp3", &kFiretruck},
    {"chick", 11, "chick", 9, "toyAnims_CHICK_COMP", nullptr, "toyAnims_CHICK_sfx.mp3", &kChick},
    {"ring", 7, "ball ring", 7, "toyAnims_ballRing_HIT_COMP", nullptr, "toyAnims_ballRing_HIT_sfx.mp3"},
    // The alarm clock shares the giraffe's rectangles.
    {"alarm-clock", 4, "alarm clock", 19, "toyAnims_CLOCK_COMP", nullptr, "toyAnims_CLOCK_sfx.mp3", &kGiraffe},
    {"aeroplane", 3, "aeroplane", 24, "toyAnims_aeroplane_COMP", nullptr, "toyAnims_aeroplane_sfx.mp3"},
    {"ambulance", 5, "ambulance", 17, "toyAnims_ambulance_CROP", nullptr, "toyAnims_ambulance_sfx.mp3", &kAmbulance},
    {"ball", 7, "ball ring", 7, "toyAnims_ballRing_HIT_COMP", nullptr, "toyAnims_ballRing_HIT_sfx.mp3"},
    {"doll", 12, "doll", 14, "subGame_balloon_FART", nullptr, "dollBalloons_badBalloon_sfx.mp3"},
    {"lamp", 17, "bedtime", 0, nullptr, "bedtimeView", nullptr},
};

// The flag list macro expands to one case per flag, so the switch follows the list without being
// edited. An id that has no flag gives false, which makes a mistyped objectId in the table fail
// instead of passing unnoticed.
bool found(const std::shared_ptr<GameInfo>& info, int id) {
    switch (id) {
#define FOUND_CASE(name, setter, n) \
    case n: return info->name();
        GAME_INFO_FLAGS(FOUND_CASE)
#undef FOUND_CASE
        default: return false;
    }
}

// A missing player gives an empty name, so a sound that did not start shows up as a failed
// comparison and not as a null dereference.
std::string fileName(const std::shared_ptr<platform::AudioPlayer>& p) {
    return p ? std::filesystem::path(p->path()).filename().string() : "";
}

class BedroomTaps : public BedroomScene {};

}  // namespace

// Each profile on which a clip's name or place differs: every word, its clip's key and its placement.
class BedroomTapsOnEachProfile : public BedroomScene, public ::testing::WithParamInterface<bedroomtest::RoomProfile> {};

// Runs the whole table on one profile without advancing the clock, so what is checked is the
// immediate effect of the tap. Games that open at the end of a clip, such as the cat in the box,
// therefore still count as not presented here.
TEST_P(BedroomTapsOnEachProfile, EveryZoneWordSavesItsToyAndPlaysOrOpensWhatItNames) {
    const bedroomtest::RoomProfile& p = GetParam();
    for (const ZoneCase& z : kZones) {
        SCOPED_TRACE(z.label);
        // Each row gets its own room: a clip left running by the previous row would make the next
        // tap be ignored, and found flags or kitten states would carry over.
        open(p.device);
        stubGames();
        // Without loaded media the bed marks its toy as found but opens nothing and stays in state
        // 0, so the bed row would fail.
        delegate->setBedbounceMediaLoaded(true);
        auto info = delegate->gameInfo();
        // Capturing starts once the room is open, so a line written while opening can't satisfy
        // the log check below.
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
            // A clip's name is its base name, the profile's key and a fixed ending. The giraffe on
            // the default device, for example, gives toyAnims_GIRAFFE_COMP_2732_5_10_1.
            EXPECT_EQ(clip(), std::string(z.clip) + "_" + p.key + "_5_10_1");
            // The null test must come first, because the two other branches dereference the
            // design. A row without a design expects the clip to cover the room's view; otherwise
            // the profile's column selects the rectangle and its placement turns it into a frame.
            const Rect want = !z.design ? bedroom->view()->frame()
                              : z.design1920 ? p.design1920.apply((*z.design)[p.column])
                                             : p.design.apply((*z.design)[p.column]);
            bedroomtest::expectFrame(bedroom->channel().controller()->view()->frame(), want, "clip placement");
            // Action clips are fitted whole on notched devices and fill their frame on the others.
            // The idle clip does not follow this rule.
            EXPECT_EQ(bedroom->channel().controller()->videoGravity(),
                      p.notched ? platform::VideoGravity::ResizeAspect : platform::VideoGravity::ResizeAspectFill);
        }
        // Bedtime is recognised by its controller class, while the other games are compared by the
        // identifier that presentedGame reports.
        if (z.game && std::string(z.game) == "bedtimeView") {
            EXPECT_TRUE(std::dynamic_pointer_cast<BedtimeViewController>(bedroom->presentedViewController()));
        } else if (z.game) {
            EXPECT_EQ(presentedGame(), z.game);
        } else {
            EXPECT_FALSE(bedroom->presentedViewController());
        }
        // The doll's balloon sound goes through its own sound object, so looking in the room's
        // general one would miss it.
        if (z.sound) {
            const bool balloon = std::string(z.label) == "doll";
            EXPECT_EQ(fileName((balloon ? bedroom->balloonSounds() : bedroom->sounds()).audioPlayer()), z.sound);
        }
        // Dropping host and room here lets the next row open a new one instead of tapping into
        // this one.
        host.reset();
        bedroom.reset();
    }
}

// The idle kitten plays on a channel of its own, apart from the action clips, and its window comes
// from the profile directly. Its gravity is fill even on notched profiles, where action clips are
// fitted.
TEST_P(BedroomTapsOnEachProfile, TheIdleKittenSitsInItsWindow) {
    const bedroomtest::RoomProfile& p = GetParam();
    open(p.device);
    EXPECT_EQ(idleClip(), std::string("WIDE_IdleBreath_CROP_") + p.key + "_5_10_1");
    bedroomtest::expectFrame(bedroom->idleChannel().controller()->view()->frame(), p.idle, "idle window");
    EXPECT_EQ(bedroom->idleChannel().controller()->videoGravity(), platform::VideoGravity::ResizeAspectFill)
        << "on every device";
}

// The empty first argument leaves the test names without an instantiation prefix.
INSTANTIATE_TEST_SUITE_P(, BedroomTapsOnEachProfile, ::testing::ValuesIn(bedroomtest::kRoomProfiles),
                         bedroomtest::profileTestName);

// On one clock the taps fall at 0, 1.9 and 2.1 s. The mouse tap at 1.9 s would change the state to
// 10 if it were accepted, so a state of 18 shows that it was dropped.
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
    // The same zone is tapped again, so the state stays 18 whether or not the tap is taken. The
    // changed player is what proves that the clip was restarted.
    tapZone("giraffe");
    EXPECT_EQ(bedroom->kittenState(), 18);
    EXPECT_NE(bedroom->channel().player(), first) << "a new giraffe clip after 2.1 s";
    EXPECT_EQ(clip(), "toyAnims_GIRAFFE_COMP_2732_5_10_1");
}

// The states are forced by the setter with no clip running, so it is the state that holds back the
// tap and not the two-second guard. Starting the countdown at 2 makes a restart to 5 visible;
// state 6 leaves even the countdown alone.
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
    // Passes the two-second guard; a tap before that would be ignored and the ambulance clip would
    // stay.
    run(2.1);
    // Off every zone of the placeholder map (the gap left of the first column), then past the map's edge.
    host->tap({2, 2}, bedroom->tapView().get());
    // A tap that hits no toy still ends the running clip: the state returns to 0, the action
    // channel is emptied and the idle clip is back.
    EXPECT_EQ(bedroom->kittenState(), 0);
    EXPECT_FALSE(bedroom->channel().player());
    EXPECT_EQ(idleClip(), "WIDE_IdleBreath_CROP_2732_5_10_1");
    // The default room is 1366 by 1024 points. Points beyond either side give no word, while
    // (1365.9, 1023.9), just inside the far corner, must still find a map pixel.
    EXPECT_FALSE(bedroom->zoneWordAt({1367, 100}));
    EXPECT_FALSE(bedroom->zoneWordAt({-1, 100}));
    EXPECT_TRUE(bedroom->zoneWordAt({1365.9, 1023.9}));
}

// One view in the balloon list is enough to hold the lamp back. The refused tap leaves nothing
// pending that blocks the second one, which opens bedtime without any time passing.
TEST_F(BedroomTaps, TheLampWaitsForTheBalloonsToGo) {
    open();
    bedroom->balloonsArray().push_back(platform::View::create());
    tapZone("lamp");
    EXPECT_FALSE(bedroom->presentedViewController());
    bedroom->balloonsArray().clear();
    tapZone("lamp");
    EXPECT_TRUE(std::dynamic_pointer_cast<BedtimeViewController>(bedroom->presentedViewController()));
}

// The media flag is deliberately not set here. The games are stubbed, so an empty screen can't be
// put down to a scene that was not registered.
TEST_F(BedroomTaps, BedBounceBeforeItsClipsCountsAsFoundButOpensNothing) {
    open();
    stubGames();
    tapZone("bed");
    EXPECT_TRUE(delegate->gameInfo()->bedbounceBool());
    EXPECT_EQ(bedroom->kittenState(), 0);
    EXPECT_FALSE(bedroom->presentedViewController());
}

// The taps come at 0, 1.5 and 2.5 s. The song name serves as evidence: an accepted tap moves on to
// the next song, and a refused one leaves the name as it was.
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
    // Read with no tick in between, so this is the value the accepted tap itself sets for the new
    // song.
    EXPECT_EQ(bedroom->radioTime(), 127);
}
