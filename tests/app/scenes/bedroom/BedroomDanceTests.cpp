// The radio's dance under the manual clock: in, loop and out parts frame by frame, the stop request, and
// taps during the loop.
#include <gtest/gtest.h>

#include "app/shell/SoundManager.h"
#include "tests/app/scenes/bedroom/BedroomSupport.h"

namespace {

// Drives the radio's dance with parts of chosen lengths and checks the kitten's state after exact
// numbers of frames. The state goes from 11 (in part) to 12 (loop), then on a stop request to 13
// (out part) and back to 0. Each test opens the room through openWithDance, taps the radio and
// steps the clock.
class BedroomDance : public BedroomScene {
protected:
    // Opens the room with dance parts of these lengths (frames the layer cannot show still count).
    void openWithDance(size_t in, size_t loop, size_t out) {
        launchGame(kIpadPro);
        // The launch comes first because the parts are set on its delegate, and the room is
        // presented last so that it opens with the media already loaded.
        delegate->setInEncodedBuffers(AppDelegate::Frames(in));
        delegate->setLoopEncodedBuffers(AppDelegate::Frames(loop));
        delegate->setOutEncodedBuffers(AppDelegate::Frames(out));
        delegate->setDanceMediaLoaded(true);
        presentBedroom();
        run(0);
        ASSERT_TRUE(bedroom->isMediaLoaded());
    }
    // The extra 0.1 ms carries the clock just past the nth frame, so rounding cannot leave it one
    // short.
    void frames(int n) { run(n * double(BedroomViewController::videoFrameDuration()) + 1e-4); }
};

}  // namespace

TEST_F(BedroomDance, TheInPartLeadsIntoTheLoopOneFrameEarly) {
    openWithDance(30, 10, 5);
    tapZone("radio");
    ASSERT_EQ(bedroom->kittenState(), 11);
    EXPECT_TRUE(bedroom->danceVisible());
    frames(28);
    EXPECT_EQ(bedroom->kittenState(), 11);
    EXPECT_EQ(bedroom->encodedBufferOffset(), 28);
    frames(1);
    EXPECT_EQ(bedroom->kittenState(), 12) << "in frames 0-28, never 29";
    EXPECT_EQ(bedroom->encodedBufferOffset(), 0);
    frames(1);
    EXPECT_EQ(bedroom->encodedBufferOffset(), 1) << "loop frame 0";
    EXPECT_FALSE(bedroom->channel().player());
    EXPECT_FALSE(bedroom->idleChannel().player()) << "no kitten clip while dancing";
}

TEST_F(BedroomDance, AStopRequestFinishesTheLoopPassThenPlaysTheOutPart) {
    openWithDance(30, 10, 5);
    tapZone("radio");
    // 29 frames use up the in part and 4 go into the loop, leaving 6 of its 10: five more stay in
    // state 12 and the sixth starts the out part.
    frames(29 + 4);
    ASSERT_EQ(bedroom->kittenState(), 12);
    bedroom->setDanceShouldStop(true);
    frames(5);
    EXPECT_EQ(bedroom->kittenState(), 12) << "the pass goes on";
    frames(1);
    EXPECT_EQ(bedroom->kittenState(), 13);
    frames(4);
    EXPECT_EQ(bedroom->kittenState(), 13);
    frames(1);
    EXPECT_EQ(bedroom->kittenState(), 0);
    EXPECT_FALSE(bedroom->displayH264Timer());
    EXPECT_FALSE(bedroom->danceVisible());
    EXPECT_TRUE(bedroom->idleChannel().player()) << "the idle kitten is back";
}

TEST_F(BedroomDance, ShortInPartsStillReachTheLoop) {
    // Leaving one frame early, a part of 2 has one frame to play, a part of 1 none, and 0 has
    // nothing to subtract from.
    for (size_t in : {0u, 1u, 2u}) {
        SCOPED_TRACE(in);
        openWithDance(in, 10, 5);
        tapZone("radio");
        frames(2);
        EXPECT_EQ(bedroom->kittenState(), 12);
        host.reset();
        bedroom.reset();
    }
}

TEST_F(BedroomDance, TapsDuringTheLoop) {
    openWithDance(30, 10, 5);
    tapZone("radio");
    run(1.5);
    ASSERT_EQ(bedroom->kittenState(), 12);
    tapZone("radio");
    EXPECT_EQ(SoundManager::sharedManager().getUrlName(), "just-having-fun-nonloop-1m00s.mp3") << "gate closed";
    // The tap 1.5 s into the dance changed nothing; by 2.5 s the gate is open again and a tap
    // changes the tune.
    run(1.0);
    tapZone("radio");
    EXPECT_EQ(SoundManager::sharedManager().getUrlName(), "happy-piano-and-bells.mp3");
    EXPECT_EQ(bedroom->kittenState(), 12) << "the kitten keeps dancing";
    // Another toy skips the out part: the state goes straight from 12 to 16.
    tapZone("jack");
    EXPECT_FALSE(bedroom->danceVisible()) << "stopped at once";
    EXPECT_FALSE(bedroom->displayH264Timer());
    EXPECT_EQ(bedroom->kittenState(), 16);
    EXPECT_EQ(clip(), "toyAnims_jackScare_CROP_2732_5_10_1");
}
