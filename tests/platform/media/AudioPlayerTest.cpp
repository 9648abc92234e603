/*
 * Tests a player's loading, its timeline and its finish handler. Time comes from MediaClock and
 * moves as the main run loop is run, so a test can cover seconds of play and still compare times
 * to within 1e-9. Most tests take a player of exactly half a second, set its handler, start it,
 * run the loop for a while and then look at the position and at when the handler was called. The
 * loading tests write sound files, sound or damaged, into a scratch folder and check the error and
 * the log line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/media/AudioPlayer.h"
#include "tests/platform/media/AudioTestSupport.h"

using platform::MediaClock;
using platform::RunLoop;

namespace {

// Shares its name with the class under test, so the real player is written with its namespace
// throughout.
class AudioPlayer : public AudioTest {
protected:
    // A 0.5 s wav: its length is exact, so timeline checks can be exact too.
    std::shared_ptr<platform::AudioPlayer> halfSecond() {
        // A fatal assertion cannot be used in a function that returns a value, so this only
        // records the failure; callers assert the pointer again before using it.
        auto player = platform::AudioPlayer::create(tone("half.wav"));
        EXPECT_TRUE(player);
        return player;
    }
};

struct FormatCase {
    const char* name;
    int channels;
    double tolerance;  // mp3 frames round the length
};

TEST_F(AudioPlayer, ReadsEachFormat) {
    // Half a second at 22050 Hz is 11025 whole frames, so wav and caf lengths come out exact,
    // while mp3 gets room for its frame size.
    for (const FormatCase& c : {FormatCase{"tone.mp3", 1, 0.06}, FormatCase{"tone.mp3", 2, 0.06},
                                FormatCase{"tone.wav", 1, 1e-6}, FormatCase{"tone.wav", 2, 1e-6},
                                FormatCase{"tone.caf", 1, 1e-6}}) {
        SCOPED_TRACE(std::string(c.name) + " channels " + std::to_string(c.channels));
        testsounds::Tone spec;
        spec.channels = c.channels;
        spec.sampleRate = 22050;  // resampled to the mixer's rate
        const std::string path = tone(c.name, spec);
        platform::Error error;
        auto player = platform::AudioPlayer::create(path, &error);
        ASSERT_TRUE(player) << error.message;
        EXPECT_NEAR(player->duration(), 0.5, c.tolerance);
        EXPECT_EQ(player->path(), path);
        // Creating a player neither starts it nor moves it.
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(player->currentTime(), 0.0);
    }
}

TEST_F(AudioPlayer, RejectsBadFilesWithALogLine) {
    const std::string mp3 = tone("good.mp3", {2.0});
    const std::string wav = tone("good.wav", {2.0});
    const auto mp3Size = std::filesystem::file_size(mp3);
    const auto wavSize = std::filesystem::file_size(wav);

    struct BadCase {
        const char* label;
        std::string path;
    };
    std::vector<BadCase> cases = {{"missing", scratch / "nothing.mp3"}};
    auto withBytes = [&](const char* label, const std::string& name, const std::string& bytes) {
        testsounds::writeBytes(scratch / name, bytes);
        cases.push_back({label, scratch / name});
    };
    // Cuts a copy, so the good file stays whole and can be cut again at another length. The copy
    // fails if the target exists, so each case needs a file name of its own.
    auto cutFrom = [&](const char* label, const std::string& source, const std::string& name, std::uintmax_t keep) {
        std::filesystem::copy_file(source, scratch / name);
        testsounds::truncateFile(scratch / name, keep);
        cases.push_back({label, scratch / name});
    };
    std::string noise(4096, '\0');
    // Scrambles the index into bytes that look random but are the same on every run, so a failure
    // can be repeated.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
    withBytes("empty", "empty.mp3", "");
    withBytes("text", "text.mp3", "this is a note to self, not a sound\n");
    withBytes("noise", "noise.mp3", noise);
    cutFrom("truncated mp3", mp3, "half.mp3", mp3Size / 2);
    cutFrom("mp3 cut inside its first frames", mp3, "header.mp3", 300);
    // Half of the sound is still there, yet the file is refused as a whole rather than played
    // short.
    cutFrom("truncated wav", wav, "half.wav", wavSize / 2);
    // Keeps the header, which announces sound, and none of the samples.
    cutFrom("wav header only", wav, "header.wav", 44);

    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new capture for each case, so a line logged for an earlier file cannot satisfy the
        // check.
        platform::LogCapture logs;
        platform::Error error;
        EXPECT_FALSE(platform::AudioPlayer::create(c.path, &error));
        EXPECT_EQ(error.domain, "AudioFileDecoder");
        EXPECT_TRUE(logs.contains("AudioFileDecoder: cannot read " + c.path)) << ::testing::PrintToString(logs.lines());
    }
}

TEST_F(AudioPlayer, SaysWhenAFileNamedLikeSoundHoldsNone) {
    std::string picture = "\x89PNG\r\n\x1a\n";
    // Built with a count, because zero bytes inside a plain literal would end the string early.
    picture += std::string(64, '\0');
    testsounds::writeBytes(scratch / "text.mp3", "this is a note to self, not a sound\n");
    testsounds::writeBytes(scratch / "picture.mp3", picture);
    for (const char* name : {"text.mp3", "picture.mp3"}) {
        SCOPED_TRACE(name);
        platform::LogCapture logs;
        platform::Error error;
        EXPECT_FALSE(platform::AudioPlayer::create(scratch / name, &error));
        EXPECT_EQ(error.message, "not an audio file: no audio stream");
        EXPECT_TRUE(logs.contains("cannot read " + (scratch / name) + ": not an audio file: no audio stream"))
            << ::testing::PrintToString(logs.lines());
    }
    // A file that cannot be opened has to report a different reason, since nothing is known about
    // what it holds.
    platform::Error missing;
    EXPECT_FALSE(platform::AudioPlayer::create(scratch / "nothing.mp3", &missing));
    EXPECT_EQ(missing.message.find("not an audio file"), std::string::npos) << "a missing file is not misnamed";
}

TEST_F(AudioPlayer, TimelineFollowsTheMediaClock) {
    auto player = halfSecond();
    ASSERT_TRUE(player);
    std::vector<double> finishedAt;
    // Notes the clock at the moment of the call, which shows when the handler ran and not merely
    // that it did.
    player->setFinishHandler([&](bool ok) {
        EXPECT_TRUE(ok);
        finishedAt.push_back(MediaClock::now());
    });
    const double start = MediaClock::now();
    EXPECT_TRUE(player->play());
    RunLoop::main().runFor(0.2);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 0.2, 1e-9);

    player->pause();
    // The clock goes on for a second while the player stands still at 0.2.
    RunLoop::main().runFor(1.0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 0.2, 1e-9);
    EXPECT_TRUE(finishedAt.empty());

    player->play();  // goes on from 0.2: 0.3 s left
    // 0.2 + 0.29 = 0.49 s played, just short of the end; the next 0.02 s crosses it.
    RunLoop::main().runFor(0.29);
    EXPECT_TRUE(finishedAt.empty());
    RunLoop::main().runFor(0.02);
    ASSERT_EQ(finishedAt.size(), 1u);
    // 0.2 played, 1.0 paused and 0.3 played make 1.5. The handler runs at that very moment inside
    // the loop's run, not when the run ends at 1.51.
    EXPECT_NEAR(finishedAt[0], start + 1.5, 1e-9);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0.0);  // rewound at the end
    // A further two seconds show that the end is reported only once.
    RunLoop::main().runFor(2.0);
    EXPECT_EQ(finishedAt.size(), 1u);
}

TEST_F(AudioPlayer, StopNeitherRewindsNorCallsBack) {
    auto player = halfSecond();
    ASSERT_TRUE(player);
    int calls = 0;
    player->setFinishHandler([&](bool) { ++calls; });
    player->play();
    RunLoop::main().runFor(0.3);
    player->stop();
    // Runs well past the time at which the sound would have ended, so an end still scheduled would
    // show up as a call.
    RunLoop::main().runFor(2.0);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 0.3, 1e-9);
}

TEST_F(AudioPlayer, Loops) {
    struct LoopCase {
        long loops;
        long changeTo;   // set after 0.7 s of play; -2 = unchanged
        double endsAt;   // seconds after play; < 0: never
    };
    // A new count starts from the pass being played. At 0.7 s the second pass has 0.3 s left:
    // changed to 0, play ends with that pass at 1.0; changed to 3, three more passes of 0.5 s
    // follow and it ends at 2.5.
    for (const LoopCase& c : {LoopCase{0, -2, 0.5}, LoopCase{2, -2, 1.5}, LoopCase{-1, -2, -1},
                              LoopCase{-1, 0, 1.0}, LoopCase{1, 3, 0.7 + 0.3 + 1.5}}) {
        SCOPED_TRACE("loops " + std::to_string(c.loops) + " then " + std::to_string(c.changeTo));
        RunLoop::main().reset();
        auto player = halfSecond();
        ASSERT_TRUE(player);
        player->setNumberOfLoops(c.loops);
        double endedAt = -1;
        const double start = MediaClock::now();
        player->setFinishHandler([&](bool) { endedAt = MediaClock::now() - start; });
        player->play();
        if (c.changeTo != -2) {
            RunLoop::main().runFor(0.7);
            player->setNumberOfLoops(c.changeTo);
        }
        // Takes off the time already run, so every case is looked at exactly 20 s after its start.
        RunLoop::main().runFor(20.0 - (MediaClock::now() - start));
        if (c.endsAt < 0) {
            EXPECT_EQ(endedAt, -1);
            EXPECT_TRUE(player->isPlaying());
            EXPECT_NEAR(player->currentTime(), 0.0, 1e-6);  // 20 s is 40 whole passes
        } else {
            EXPECT_NEAR(endedAt, c.endsAt, 1e-9);
        }
    }
}

TEST_F(AudioPlayer, SeekMovesTheEnd) {
    auto player = halfSecond();
    ASSERT_TRUE(player);
    double endedAt = -1;
    const double start = MediaClock::now();
    player->setFinishHandler([&](bool) { endedAt = MediaClock::now() - start; });
    player->setCurrentTime(0.4);
    player->play();
    RunLoop::main().runFor(0.05);
    // At 0.45 the end was 0.05 s away. Going back to 0.1 leaves 0.4 s, so the end moves to 0.05 +
    // 0.4 = 0.45 s after the start, and the old one at 0.1 s must not fire.
    player->setCurrentTime(0.1);
    RunLoop::main().runFor(1.0);
    EXPECT_NEAR(endedAt, 0.45, 1e-9);

    player->setCurrentTime(7.0);  // clamped to the duration
    EXPECT_EQ(player->currentTime(), 0.5);
    player->setCurrentTime(-1.0);
    EXPECT_EQ(player->currentTime(), 0.0);
}

TEST_F(AudioPlayer, ClampsVolumeAndPan) {
    auto player = halfSecond();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->volume(), 1.0f);
    EXPECT_EQ(player->pan(), 0.0f);
    // Each row holds the input, then the volume and the pan expected from it. Volume is kept
    // within 0…1 and pan within −1…1, so −0.3 is silence for one and a valid place for the other.
    // NaN compares false with both limits and would slip through a plain clamp; here it has to
    // become 0.
    for (auto [in, volume, pan] : {std::tuple{0.3f, 0.3f, 0.3f}, std::tuple{1.7f, 1.0f, 1.0f},
                                   std::tuple{-0.3f, 0.0f, -0.3f}, std::tuple{-4.0f, 0.0f, -1.0f},
                                   std::tuple{NAN, 0.0f, 0.0f}}) {
        player->setVolume(in);
        player->setPan(in);
        EXPECT_EQ(player->volume(), volume) << in;
        EXPECT_EQ(player->pan(), pan) << in;
    }
}

TEST_F(AudioPlayer, DestroyedWhilePlayingCallsNothing) {
    auto player = halfSecond();
    ASSERT_TRUE(player);
    int calls = 0;
    player->setFinishHandler([&](bool) { ++calls; });
    player->play();
    EXPECT_EQ(platform::AudioMixer::shared().activeVoiceCount(), 1);
    // The voice has to leave the mixer as the player is destroyed, without waiting for the run
    // loop; the two seconds after it show that no scheduled end is left behind.
    player.reset();
    EXPECT_EQ(platform::AudioMixer::shared().activeVoiceCount(), 0);
    RunLoop::main().runFor(2.0);
    EXPECT_EQ(calls, 0);
}

TEST_F(AudioPlayer, HandlerMayDropThePlayer) {
    auto player = halfSecond();
    ASSERT_TRUE(player);
    bool called = false;
    // The handler gives up the test's only reference while it is being called, so the player can
    // be destroyed in the middle of reporting its own end. It captures by reference so that the
    // reset empties the variable checked below.
    player->setFinishHandler([&](bool) {
        called = true;
        player.reset();
    });
    player->play();
    RunLoop::main().runFor(1.0);
    EXPECT_TRUE(called);
    EXPECT_FALSE(player);
}

}  // namespace
