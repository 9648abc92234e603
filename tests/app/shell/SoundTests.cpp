/*
 * Checks a single sound from finding its file to its release, with time moved by hand. play()
 * makes the sound hold itself, a natural end or stop() reports once through the completion handler
 * and the notification, and the hold goes on the next pass of the main loop. Fades move the
 * player's volume in steps while volume() already reads the target, so the fade tests compare the
 * two. A sound without a player takes the same calls but neither plays nor reports.
 */
#include "app/shell/Sound.h"

#include <gtest/gtest.h>

#include "tests/app/shell/SoundTestSupport.h"

namespace {

// One fade tick, and a little slack for ticks that fall just after a checked time.
constexpr double kTick = 1.0 / 60.0;

class SoundTest : public SoundTestBase {};

TEST_F(SoundTest, FindsItsFile) {
    const std::string absolute = folder / "elsewhere.wav";
    ASSERT_TRUE(testsounds::writeTone(absolute, {0.2}));
    struct Case {
        std::string name;
        std::string url;  // empty: no file found
    };
    // An absolute path is taken as it is, and a bare name is looked up in the bundle with .caf
    // added, so "chime" is found while "musicA" is not, although musicA.mp3 exists. A name without
    // a file still gives a sound, just one without a player.
    for (const Case& c : {Case{absolute, absolute}, Case{"chime", bundle() + "/chime.caf"},
                          Case{"musicA.mp3", bundle() + "/musicA.mp3"}, Case{"musicA", ""}, Case{"nothing.mp3", ""},
                          Case{"", ""}}) {
        SCOPED_TRACE(c.name);
        auto sound = Sound::soundNamed(c.name);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->URL(), c.url);
        EXPECT_EQ(bool(sound->sound()), !c.url.empty());
        EXPECT_EQ(sound->baseVolume(), 1.0f);
        if (!c.url.empty()) {
            EXPECT_EQ(sound->name(), std::filesystem::path(c.url).filename().string());
            EXPECT_EQ(sound->volume(), 1.0f);
        }
    }
}

TEST_F(SoundTest, WithoutAPlayableFileNeverPlaysOrPosts) {
    const std::string notSound = folder / "notes.mp3";
    testsounds::writeBytes(notSound, "just some text");
    // No path, a path with no file, and a file that exists but holds no audio have to end the same
    // way.
    for (const std::string& path : {std::string(), folder / "missing.mp3", notSound}) {
        SCOPED_TRACE(path);
        auto sound = Sound::soundWithContentsOfFile(path);
        ASSERT_TRUE(sound);
        EXPECT_FALSE(sound->sound());
        bool called = false;
        sound->setCompletionHandler([&](bool) { called = true; });
        sound->play();
        EXPECT_FALSE(sound->isPlaying());
        EXPECT_EQ(sound->duration(), 0.0);
        EXPECT_EQ(sound->volume(), 0.0f);
        EXPECT_FALSE(sound->isLooping());
        sound->fadeIn(0.5);
        run(1.0);
        sound->stop();
        // Gives a late callback the chance to show up before the checks.
        run(0.1);
        EXPECT_FALSE(called);
        EXPECT_EQ(finishCount(sound.get()), 0);
    }
}

TEST_F(SoundTest, NobodyHoldsPlaysToItsEnd) {
    auto sound = Sound::soundNamed("short_sfx.wav");
    std::weak_ptr<Sound> weak = sound;
    const Sound* raw = sound.get();
    std::vector<bool> completions;
    sound->setCompletionHandler([&](bool finished) { completions.push_back(finished); });
    sound->play();
    // Drops the only outside owner. From here raw is just a key for finishCount() and is never
    // dereferenced.
    sound.reset();
    run(0.49);
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(weak.lock()->isPlaying());
    EXPECT_EQ(finishCount(raw), 0);
    run(0.02);
    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_EQ(finishCount(raw), 1);
    run(0.0);  // the self-hold goes on the next pass
    EXPECT_TRUE(weak.expired());
}

TEST_F(SoundTest, StopPostsOnceWithNotFinished) {
    auto sound = Sound::soundNamed("musicA.mp3");
    std::vector<bool> completions;
    sound->setCompletionHandler([&](bool finished) { completions.push_back(finished); });
    sound->stop();  // not playing: nothing
    EXPECT_EQ(finishCount(sound.get()), 0);
    sound->play();
    run(0.3);
    sound->stop();
    sound->stop();
    // The handler gets false for a stop and true for a natural end; the second stop() finds
    // nothing playing and adds no entry.
    EXPECT_EQ(completions, std::vector<bool>{false});
    EXPECT_EQ(finishCount(sound.get()), 1);
    EXPECT_NEAR(sound->currentTime(), 0.3, 1e-9);  // stopping does not rewind
}

TEST_F(SoundTest, PlayedAgainRightAfterStopStaysAlive) {
    auto sound = Sound::soundNamed("musicA.mp3");
    std::weak_ptr<Sound> weak = sound;
    sound->setLooping(true);
    sound->play();
    sound->stop();
    sound->play();  // takes a fresh hold before the old one is let go
    sound.reset();
    // Five seconds of a 1.0 s tone need the loop, and they also cover the pass in which the first
    // hold is released.
    run(5.0);
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(weak.lock()->isPlaying());
    weak.lock()->stop();
    run(0.0);
    EXPECT_TRUE(weak.expired());
}

TEST_F(SoundTest, ClampsVolume) {
    auto sound = Sound::soundNamed("musicA.mp3");
    for (auto [in, out] : {std::pair{0.25f, 0.25f}, std::pair{1.7f, 1.0f}, std::pair{-0.3f, 0.0f}}) {
        sound->setVolume(in);
        EXPECT_EQ(sound->volume(), out) << in;
        EXPECT_EQ(playerVolume(sound), out) << in;
    }
}

TEST_F(SoundTest, FadesLinearly) {
    struct Case {
        const char* label;
        float from;
        float to;
        double duration;
        bool stops;
    };
    for (const Case& c : {Case{"down to silence stops", 1.0f, 0.0f, 1.0, true},
                          Case{"up", 0.0f, 0.8f, 2.0, false}, Case{"down, not to silence", 0.8f, 0.2f, 0.6, false}}) {
        SCOPED_TRACE(c.label);
        platform::RunLoop::main().reset();
        finishedObjects.clear();  // a freed sound's address may come back
        auto sound = Sound::soundNamed("musicA.mp3");
        sound->setLooping(true);
        sound->setVolume(c.from);
        sound->play();
        sound->fadeTo(c.to, c.duration);
        EXPECT_EQ(sound->volume(), c.to);  // reads the target while fading
        run(c.duration / 2);
        // The player may be off the ideal line by one step. For the fade up that is 0.8 / 120,
        // about 0.007, around a middle of 0.4.
        EXPECT_NEAR(playerVolume(sound), (c.from + c.to) / 2, std::fabs(c.to - c.from) * kTick / c.duration + 1e-6);
        run(c.duration / 2 - kTick / 2);
        EXPECT_TRUE(sound->isPlaying());
        run(kTick);
        EXPECT_EQ(playerVolume(sound), c.to);
        EXPECT_EQ(sound->isPlaying(), !c.stops);
        EXPECT_EQ(finishCount(sound.get()), c.stops ? 1 : 0);
        sound->stop();
    }
}

TEST_F(SoundTest, FadeEdgeCases) {
    auto sound = Sound::soundNamed("musicA.mp3");
    sound->setLooping(true);

    // Fading out a silent sound stops it at the first tick.
    sound->setVolume(0.0f);
    sound->play();
    sound->fadeOut(2.0);
    // The two runs end at 0.99 and 1.01 of a step, so the stop is pinned to the first step and not
    // to the two-second end.
    run(kTick * 0.99);
    EXPECT_TRUE(sound->isPlaying());
    run(kTick * 0.02);
    EXPECT_FALSE(sound->isPlaying());

    // A fade of no length arrives at the first tick.
    sound->setVolume(0.1f);
    sound->play();
    sound->fadeTo(0.9f, 0.0);
    run(kTick * 1.01);
    EXPECT_EQ(playerVolume(sound), 0.9f);
    EXPECT_EQ(sound->volume(), 0.9f);

    // fadeIn starts from silence and ends at 0.4, not 1.0.
    sound->setVolume(1.0f);
    sound->fadeIn(1.0);
    EXPECT_EQ(playerVolume(sound), 0.0f);
    run(1.0 + kTick);
    EXPECT_FLOAT_EQ(playerVolume(sound), 0.4f);

    // setVolume during a fade moves only where it ends; a new fade re-targets the running one.
    sound->fadeTo(1.0f, 1.0);
    // About 0.7 by the end of this run, halfway from 0.4 to 1.0. setVolume() leaves that level
    // alone and the fade heads for 0.2 instead.
    run(0.5);
    const float midway = playerVolume(sound);
    sound->setVolume(0.2f);
    EXPECT_EQ(playerVolume(sound), midway);
    EXPECT_FLOAT_EQ(sound->volume(), 0.2f);
    run(1.0);
    EXPECT_FLOAT_EQ(playerVolume(sound), 0.2f);
    EXPECT_FLOAT_EQ(sound->volume(), 0.2f);
    sound->fadeTo(0.6f, 1.0);
    // From 0.2 towards 0.6 for 0.3 s gives about 0.32. The new fade halves that to about 0.16 in
    // 0.25 s, and 0.02 covers the step error.
    run(0.3);
    sound->fadeTo(0.0f, 0.5);  // from where it stands, towards 0
    const float from = playerVolume(sound);
    run(0.25);
    EXPECT_NEAR(playerVolume(sound), from / 2, 0.02);
    run(0.25 + kTick);
    EXPECT_FALSE(sound->isPlaying());
}

TEST_F(SoundTest, LoopingIsAFlagOnTheLoopCount) {
    auto sound = Sound::soundNamed("short_sfx.wav");
    EXPECT_FALSE(sound->isLooping());
    sound->setLooping(true);
    EXPECT_TRUE(sound->isLooping());
    EXPECT_EQ(sound->sound()->numberOfLoops(), -1);
    sound->play();
    // Three seconds are six passes of the 0.5 s tone. They post nothing, so the single finish
    // below belongs to the last pass.
    run(3.0);
    EXPECT_TRUE(sound->isPlaying());
    sound->setLooping(false);  // plays out the current pass
    EXPECT_EQ(sound->sound()->numberOfLoops(), 0);
    run(0.5);
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_EQ(finishCount(sound.get()), 1);
}

}  // namespace
