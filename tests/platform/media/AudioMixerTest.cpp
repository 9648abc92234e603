/*
 * Pulls samples straight from the shared mixer, with no sound device, and judges them by the peak
 * of each channel. Players made from generated tones feed the mixer while they play, and each
 * render moves them on by the frames asked for, so the order of renders matters. Only the last
 * test opens a device, to have another thread pull samples while players come and go.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <vector>

#include "platform/media/AudioMixer.h"
#include "platform/media/AudioPlayer.h"
#include "tests/platform/media/AudioTestSupport.h"


namespace {

// Largest absolute sample of each channel, so negative half waves count too.
struct Peaks {
    float left = 0;
    float right = 0;
};

// Peaks of each channel over `frames` rendered frames starting at `skip`.
Peaks renderPeaks(int frames, int skip = 0) {
    // Samples are interleaved, left then right, two floats a frame. The skipped frames are
    // rendered as well, not jumped over: they move the voices forward but are left out of the
    // peaks.
    std::vector<float> out(size_t(frames + skip) * 2);
    platform::AudioMixer::shared().render(out.data(), frames + skip);
    Peaks p;
    for (int i = skip; i < frames + skip; ++i) {
        p.left = std::max(p.left, std::fabs(out[2 * i]));
        p.right = std::max(p.right, std::fabs(out[2 * i + 1]));
    }
    return p;
}

// The fixture has the name of the class it tests, which is why the real one is always written with
// its namespace here.
class AudioMixer : public AudioTest {};

TEST_F(AudioMixer, AppliesVolumeAndPan) {
    testsounds::Tone spec;
    spec.amplitude = 0.8;
    auto player = platform::AudioPlayer::create(tone("tone.wav", spec));
    ASSERT_TRUE(player);
    struct Case {
        float volume, pan, left, right;
    };
    // Pan only lowers the opposite channel and never raises the near one: at 0.5 the left drops to
    // 0.8 × (1 − 0.5) = 0.4 and the right stays at 0.8.
    for (const Case& c : {Case{1, 0, 0.8f, 0.8f}, Case{0.5f, 0, 0.4f, 0.4f}, Case{1, -1, 0.8f, 0},
                          Case{1, 1, 0, 0.8f}, Case{1, 0.5f, 0.4f, 0.8f}, Case{0, 0, 0, 0}}) {
        SCOPED_TRACE("volume " + std::to_string(c.volume) + " pan " + std::to_string(c.pan));
        player->setVolume(c.volume);
        player->setPan(c.pan);
        // Stopping keeps the position, so each case is wound back to hear the same first 2048
        // frames.
        player->setCurrentTime(0.0);
        player->play();
        const Peaks p = renderPeaks(2048);
        EXPECT_NEAR(p.left, c.left, 0.01);
        EXPECT_NEAR(p.right, c.right, 0.01);
        player->stop();
    }
    EXPECT_EQ(renderPeaks(512).left, 0.0f);  // stopped players are not mixed
}

TEST_F(AudioMixer, SumsAndClips) {
    testsounds::Tone spec;
    spec.amplitude = 0.8;
    auto a = platform::AudioPlayer::create(tone("a.wav", spec));
    auto b = platform::AudioPlayer::create(tone("b.wav", spec));
    ASSERT_TRUE(a && b);
    a->play();
    b->play();
    const Peaks p = renderPeaks(2048);
    EXPECT_FLOAT_EQ(p.left, 1.0f);  // 1.6 summed, clipped
    // Volumes changed during play apply from the next render: 2 × 0.8 × 0.25 = 0.4, now below the
    // clipping limit.
    a->setVolume(0.25f);
    b->setVolume(0.25f);
    EXPECT_NEAR(renderPeaks(2048).left, 0.4f, 0.01);
}

TEST_F(AudioMixer, VoiceFallsSilentAfterItsLastLoop) {
    testsounds::Tone spec;
    spec.seconds = 0.1;  // 4410 frames at the mixer's rate
    auto player = platform::AudioPlayer::create(tone("short.wav", spec));
    ASSERT_TRUE(player);
    // The count is of repeats after the first pass: 0 gives one pass of 4410 frames, 2 gives
    // three, 13230 frames.
    for (long loops : {0L, 2L}) {
        SCOPED_TRACE(loops);
        player->setNumberOfLoops(loops);
        player->setCurrentTime(0.0);
        player->play();
        const int length = 4410 * int(loops + 1);
        // Skips all but the last 200 frames and so stops exactly at the end of the sound; the next
        // render has to be pure silence, with the voice already dropped before the player is
        // stopped.
        EXPECT_GT(renderPeaks(200, length - 200).left, 0.3f);  // the last frames of the last pass
        EXPECT_EQ(renderPeaks(1000).left, 0.0f);
        EXPECT_EQ(platform::AudioMixer::shared().activeVoiceCount(), 0);
        player->stop();
    }
}

TEST_F(AudioMixer, DrivesTheDeviceWhilePlayersChange) {
    // The dummy driver: a real device thread pulls samples while the main thread changes players.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // SDL chooses its driver when audio is initialised, so the variable has to be set before this
    // call.
    ASSERT_TRUE(platform::AudioMixer::shared().startDevice());
    EXPECT_TRUE(platform::AudioMixer::shared().isDeviceRunning());
    EXPECT_TRUE(platform::AudioMixer::shared().startDevice());  // already running
    for (int i = 0; i < 20; ++i) {
        auto player = platform::AudioPlayer::create(tone("t" + std::to_string(i) + ".wav", {0.05}));
        ASSERT_TRUE(player);
        // Endless looping keeps the voice active until the player is destroyed at the end of the
        // round, so voices are also removed while the device thread is pulling.
        player->setNumberOfLoops(-1);
        player->play();
        player->setPan(-0.5f);
        player->setCurrentTime(0.01);
    }
    platform::AudioMixer::shared().stopDevice();
    EXPECT_FALSE(platform::AudioMixer::shared().isDeviceRunning());
}

}  // namespace
