// The one-second tick: the glow hint's countdown, the radio playlist's timing and the weather at the window.
#include <gtest/gtest.h>

#include "app/shell/SoundManager.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/ImageView.h"
#include "tests/app/scenes/bedroom/BedroomSupport.h"

namespace {

class BedroomTick : public BedroomScene {
protected:
    // Runs the scene's tick n times (the first tick comes 1 s after the appearance).
    void ticks(int n) { run(n * 1.0 + 1e-3); }
    // A hint logs its steps as the bare lines "1" to "6", so counting the lines equal to "1"
    // counts hints started. The comparison is exact; a longer line containing a 1 does not count.
    int glowSteps(const platform::LogCapture& log) const {
        int count = 0;
        for (const auto& line : log.lines())
            if (line == "1") ++count;
        return count;
    }
};

}  // namespace

TEST_F(BedroomTick, TheGlowHintComesAtTheSecondTickThenEverySixthInSixSteps) {
    open();
    platform::LogCapture log;
    ticks(1);
    EXPECT_EQ(glowSteps(log), 0);
    ticks(1);
    EXPECT_EQ(glowSteps(log), 1) << "tick 2";
    // Steps are 0.6 s apart, so the five after the first need 3.0 s and fit within this wait.
    run(3.6);
    for (const char* step : {"2", "3", "4", "5", "6"}) EXPECT_TRUE(log.contains(step)) << step;
    // Ticks 3-7 count down; tick 8 is the next hint.
    run(8 - 2 - 3.6 - 0.01);
    // The clock stands at about 7.99 s: 2.002 from the two ticks, 3.6 and 2.39. The next 0.02 s
    // crosses tick 8.
    EXPECT_EQ(glowSteps(log), 1);
    run(0.02);
    EXPECT_EQ(glowSteps(log), 2) << "tick 8";
}

TEST_F(BedroomTick, AHintPulsesTheFirstUnfoundToyThreeTimes) {
    open();
    auto info = delegate->gameInfo();
// Marks the toys as found except id 5, leaving one candidate for the hint.
#define FIND_ALL(name, setter, id) info->setter(id != 5);
    GAME_INFO_FLAGS(FIND_ALL)
#undef FIND_ALL
    bedroom->resetGlowArray();
    bedroom->glowMagic();
    EXPECT_EQ(bedroom->glowView(5)->alpha(), 1) << "the ambulance, the only unfound toy";
    EXPECT_EQ(bedroom->glowView(6)->alpha(), 0);
    run(0.6 + 1e-3);
    EXPECT_EQ(bedroom->glowView(5)->alpha(), 0);
    // The toy is found in the dark half of the pulse, so the next bright half at 1.2 s must stay
    // dark.
    info->setAmbulanceBool(true);
    run(0.6);
    EXPECT_EQ(bedroom->glowView(5)->alpha(), 0) << "found during its own hint: no more glow";
    bedroom->resetGlowArray();
    // With nothing left to find, the rebuilt list yields -1.
    EXPECT_EQ(bedroom->nextGlow(), -1);
}

TEST_F(BedroomTick, TheFirstSongStartsAtTick302WithoutDanceOrOverlay) {
    open();
    ticks(301);
    EXPECT_EQ(SoundManager::sharedManager().getUrlName(), BedroomViewController::kMusic);
    ticks(1);
    EXPECT_EQ(SoundManager::sharedManager().getUrlName(), "just-having-fun-nonloop-1m00s.mp3");
    EXPECT_EQ(bedroom->radioTime(), 59);
    EXPECT_EQ(bedroom->kittenState(), 0);
    EXPECT_EQ(bedroom->radioAssetImgView()->alpha(), 0);
}

// Changes fall at ticks 122, 243 and 364, 121 apart; the neighbouring ticks 121 and 242 pin the
// edges.
TEST_F(BedroomTick, TheWeatherTurnsCloudyRainyAndSunnyEvery121Ticks) {
    open();
    struct Step {
        int tick;
        bool cloudy, rainy;
    };
    int at = 0;
    for (const Step& s : {Step{121, false, false}, Step{122, true, false}, Step{242, true, false}, Step{243, false, true}}) {
        SCOPED_TRACE(s.tick);
        // The table holds absolute ticks, so the step is the difference from the last one.
        ticks(s.tick - at);
        at = s.tick;
        EXPECT_EQ(bedroom->isCloudy(), s.cloudy);
        EXPECT_EQ(bedroom->isRainy(), s.rainy);
    }
    ticks(364 - at);
    // Tick 364 merely starts the change; the rainy flag drops once the fade is over.
    EXPECT_TRUE(bedroom->isRainy()) << "fading out";
    run(8.0);
    EXPECT_FALSE(bedroom->isRainy());
    EXPECT_FALSE(bedroom->isCloudy());
    EXPECT_FALSE(bedroom->bedroomBackgroundImg()->image()) << "sunny: no overlay";
}
