/*
 * Drives one music channel and its list of effects on a manual clock. A test calls the channel,
 * moves time on with run(), then compares the channel's own state with the volume of the
 * underlying player and the recorded finish notifications. The channel changes its state at once
 * while fades take their time, so many checks stand just before and just after a boundary. Local
 * shared pointers keep sounds open to inspection after the channel has let go of them.
 */
#include "app/shell/SoundManager.h"

#include <gtest/gtest.h>

#include "tests/app/shell/SoundTestSupport.h"

namespace {

constexpr double kTick = 1.0 / 60.0;

class SoundManagerTest : public SoundTestBase {
protected:
    // GoogleTest builds a new fixture for each test, so no track, volume or duration set here
    // carries over; sharedManager() is a separate object.
    SoundManager channel;
};

TEST_F(SoundManagerTest, StartsWithItsDefaults) {
    EXPECT_FALSE(channel.isPlayingMusic());
    EXPECT_EQ(channel.getUrlName(), "");
    EXPECT_TRUE(channel.currentSounds().empty());
    EXPECT_EQ(channel.musicVolume(), 0.4f);
    EXPECT_EQ(channel.soundVolume(), 0.4f);
    EXPECT_EQ(channel.musicFadeDuration(), 2.0);
    EXPECT_EQ(channel.soundFadeDuration(), 2.0);
    EXPECT_EQ(&SoundManager::sharedManager(), &SoundManager::sharedManager());
}

TEST_F(SoundManagerTest, CrossFadesANewTrackOverTwoSeconds) {
    channel.playMusic("musicA.mp3");
    auto a = channel.currentMusic();
    ASSERT_TRUE(a && a->isPlaying());
    EXPECT_TRUE(a->isLooping());
    EXPECT_EQ(playerVolume(a), 0.0f);
    run(2.0 + kTick);
    EXPECT_FLOAT_EQ(playerVolume(a), 0.4f);

    channel.playMusic("musicB.mp3");
    auto b = channel.currentMusic();
    EXPECT_EQ(channel.getUrlName(), "musicB.mp3");  // at once
    ASSERT_NE(a, b);
    EXPECT_TRUE(b->isPlaying());
    run(1.0);
    // Halfway through the two seconds both players stand at half of 0.4. One step is worth 0.4 /
    // 120, about 0.003, so 0.01 allows for about three steps.
    EXPECT_NEAR(playerVolume(a), 0.2f, 0.01);
    EXPECT_NEAR(playerVolume(b), 0.2f, 0.01);
    // Ends half a step before the two-second mark; the next run ends half a step after it, which
    // brackets the stop.
    run(1.0 - kTick / 2);
    EXPECT_TRUE(a->isPlaying());
    run(kTick);
    EXPECT_FALSE(a->isPlaying());  // silent, so stopped
    EXPECT_EQ(finishCount(a.get()), 1);
    EXPECT_FLOAT_EQ(playerVolume(b), 0.4f);
    EXPECT_EQ(channel.currentMusic(), b);  // the old track's end changes nothing
    run(10.0);
    EXPECT_TRUE(b->isPlaying());
}

TEST_F(SoundManagerTest, SameTrackDoesNothing) {
    for (bool musicOn : {true, false}) {
        SCOPED_TRACE(musicOn ? "music on" : "music off");
        setMusicOn(musicOn);
        // Clears the track of the first pass. Otherwise the second pass would find musicA still
        // current and playing, and with the switch off the check on isPlaying() would fail.
        channel.stopMusic(false);
        channel.playMusic("musicA.mp3");
        auto a = channel.currentMusic();
        run(3.0);
        // The arguments ask for no loop and no fade; isLooping() staying true below shows that the
        // request was dropped whole.
        channel.playMusic("musicA.mp3", false, false);           // a new sound for the same file
        channel.playMusic(Sound::soundNamed("musicA.mp3"));  // and as a sound
        EXPECT_EQ(channel.currentMusic(), a);
        EXPECT_EQ(a->isPlaying(), musicOn);
        EXPECT_TRUE(a->isLooping());
        EXPECT_FLOAT_EQ(a->volume(), 0.4f);
    }
}

TEST_F(SoundManagerTest, MusicSwitchGatesOnlyTheStart) {
    setMusicOn(false);
    channel.playMusic("musicA.mp3");
    auto a = channel.currentMusic();
    // isPlayingMusic() tells whether the channel has a current track, not whether it can be heard.
    EXPECT_TRUE(channel.isPlayingMusic());
    EXPECT_FALSE(a->isPlaying());
    run(2.0 + kTick);
    EXPECT_FLOAT_EQ(a->volume(), 0.4f);  // the fade-in ran anyway
    EXPECT_FALSE(a->isPlaying());

    setMusicOn(true);
    channel.playMusic("musicA.mp3");  // same track: stays silent
    EXPECT_FALSE(a->isPlaying());
    channel.playMusic("musicB.mp3");  // a track that does not play is replaced without a fade
    auto b = channel.currentMusic();
    EXPECT_TRUE(b->isPlaying());
    run(2.5);

    setMusicOn(false);  // a playing track goes on
    run(2.0);
    EXPECT_TRUE(b->isPlaying());
    channel.playMusic("musicC.mp3");  // replaced: the old one fades out, the new one stays silent
    auto c = channel.currentMusic();
    EXPECT_EQ(channel.getUrlName(), "musicC.mp3");
    EXPECT_FALSE(c->isPlaying());
    run(2.0 + kTick);
    EXPECT_FALSE(b->isPlaying());
    EXPECT_EQ(finishCount(b.get()), 1);
    EXPECT_EQ(finishCount(c.get()), 0);
}

TEST_F(SoundManagerTest, StopMusicThenPlayingTheSameFileStartsIt) {
    for (bool fade : {true, false}) {
        SCOPED_TRACE(fade ? "fade out" : "at once");
        // A sound of this pass may live where one of the last pass did: count by address per pass only.
        finishedObjects.clear();
        channel.playMusic("musicA.mp3");
        auto first = channel.currentMusic();
        run(2.5);
        channel.stopMusic(fade);
        EXPECT_FALSE(channel.isPlayingMusic());
        EXPECT_EQ(channel.getUrlName(), "");
        // A fade keeps the old sound playing with the channel already empty; without one it stops
        // within the call.
        EXPECT_EQ(first->isPlaying(), fade);
        channel.playMusic("musicA.mp3");
        auto second = channel.currentMusic();
        ASSERT_TRUE(second);
        EXPECT_NE(second, first);
        EXPECT_TRUE(second->isPlaying());
        // Long enough for the old sound's fade-out to end; its late finish must not clear the
        // second track.
        run(2.0 + kTick);
        EXPECT_FALSE(first->isPlaying());
        EXPECT_EQ(channel.currentMusic(), second);
        channel.stopMusic(false);
        EXPECT_EQ(finishCount(second.get()), 1);
    }
}

TEST_F(SoundManagerTest, TrackThatEndsLeavesTheChannelEmpty) {
    channel.playMusic("musicA.mp3", false, false);
    auto a = channel.currentMusic();
    EXPECT_FLOAT_EQ(playerVolume(a), 0.4f);
    EXPECT_FALSE(a->isLooping());
    channel.setMusicNumberOfLoops(1);  // twice
    // One repeat of the 1.0 s tone gives two passes, 2.0 s in all: still current at 1.99, gone at
    // 2.01.
    run(1.99);
    EXPECT_TRUE(channel.isPlayingMusic());
    run(0.02);
    EXPECT_FALSE(channel.isPlayingMusic());
    EXPECT_EQ(finishCount(a.get()), 1);
}

TEST_F(SoundManagerTest, MissingTrackIsCurrentButSilentAndNeverTheSame) {
    channel.playMusic("nothing.mp3");
    auto missing = channel.currentMusic();
    ASSERT_TRUE(missing);
    EXPECT_TRUE(channel.isPlayingMusic());
    EXPECT_EQ(channel.getUrlName(), "");
    run(5.0);
    EXPECT_EQ(channel.currentMusic(), missing);
    channel.playMusic("nothing.mp3");  // no file, so never the current track's file
    EXPECT_NE(channel.currentMusic(), missing);
}

TEST_F(SoundManagerTest, MusicVolumeAppliesToTheTrack) {
    channel.playMusic("musicA.mp3", true, false);
    channel.setMusicVolume(0.8f);
    EXPECT_EQ(channel.musicVolume(), 0.8f);
    EXPECT_FLOAT_EQ(playerVolume(channel.currentMusic()), 0.8f);
    channel.setMusicFadeDuration(0.5);
    channel.playMusic("musicB.mp3");
    // A fade of the default two seconds would only have reached about 0.2 by now, so this also
    // proves that the new duration is used.
    run(0.5 + kTick);
    EXPECT_FLOAT_EQ(playerVolume(channel.currentMusic()), 0.8f);
}

TEST_F(SoundManagerTest, EffectsFinishWithTheNotification) {
    setMusicOn(false);  // effects ignore the switch
    channel.playSound("short_sfx.wav");
    // The copy keeps the sound alive after the channel drops it, so its address stays its own for
    // finishCount().
    auto sfx = channel.currentSounds();
    ASSERT_EQ(sfx.size(), 1u);
    EXPECT_TRUE(sfx[0]->isPlaying());
    EXPECT_FLOAT_EQ(playerVolume(sfx[0]), 0.4f);
    channel.playSound(sfx[0]);  // already listed: not added twice
    EXPECT_EQ(channel.currentSounds().size(), 1u);
    run(0.49);
    EXPECT_EQ(finishCount(sfx[0].get()), 0);
    run(0.02);
    EXPECT_EQ(finishCount(sfx[0].get()), 1);
    EXPECT_TRUE(channel.currentSounds().empty());
}

TEST_F(SoundManagerTest, EffectsFadeInAndStopByNameOrAll) {
    // The second argument loops, the third fades in. Looping matters here: the tones last 0.5 or
    // 1.0 s, and the checks below come after more than two seconds.
    channel.playSound("chime", true, true);  // chime.caf
    channel.playSound("short_sfx.wav", true);
    channel.playSound("musicA.mp3", true);
    auto list = channel.currentSounds();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(playerVolume(list[0]), 0.0f);
    run(2.0 + kTick);
    EXPECT_FLOAT_EQ(playerVolume(list[0]), 0.4f);

    channel.setSoundVolume(0.7f);
    for (const auto& s : list) EXPECT_FLOAT_EQ(playerVolume(s), 0.7f);

    channel.stopSound("chime", false);  // by name, "caf" added
    EXPECT_FALSE(list[0]->isPlaying());
    channel.stopSound(bundle() + "/short_sfx.wav", false);  // by path
    EXPECT_FALSE(list[1]->isPlaying());
    EXPECT_EQ(channel.currentSounds(), std::vector<std::shared_ptr<Sound>>{list[2]});

    channel.playSound(list[1], true);
    channel.stopAllSounds();  // fading out
    EXPECT_TRUE(channel.currentSounds().empty());
    EXPECT_TRUE(list[2]->isPlaying());
    run(2.0 + kTick);
    EXPECT_FALSE(list[1]->isPlaying());
    EXPECT_FALSE(list[2]->isPlaying());
}

}  // namespace
