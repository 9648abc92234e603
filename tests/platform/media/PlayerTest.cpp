// The movie player and its items under the manual clock: the end-of-item rule, rate, seek, frames, sound
// and bad movies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/media/Player.h"
#include "tests/platform/media/MovieTestSupport.h"

using platform::LogCapture;
using platform::MediaClock;
using platform::NotificationCenter;

namespace {

// Every end-of-item notification, with the media time it came at.
struct EndLog {
    // The item is held as an untyped shared pointer, as the notification carries it. Holding it
    // keeps the item alive, so comparing it with another pointer later stays meaningful.
    struct End {
        std::shared_ptr<void> item;
        double at;
        bool onMain;
    };
    // The observer captures this, so a log must stay where it was built and not be copied or
    // moved. No particular item is asked for here, so tests that care whose end it was compare the
    // item field.
    EndLog() {
        token = NotificationCenter::defaultCenter().addObserver(
            platform::PlayerItem::didPlayToEndNotification, [this](const platform::Notification& note) {
                ends.push_back({note.object, MediaClock::now(), platform::isMainThread()});
            });
    }
    std::vector<End> ends;
    // Declared after ends, so it is destroyed before the vector that the observer writes to.
    NotificationCenter::Token token;
};

// At the default 24 frames a second, 6 frames last 0.25 s and 12 last 0.5 s. Both are exact in
// binary, which lets several tests compare times with plain equality.
testmovies::MovieSpec frames(int count, int fps = 24, const char* codec = "libx264") {
    testmovies::MovieSpec spec;
    spec.codec = codec;
    spec.frames = count;
    spec.fps = fps;
    return spec;
}

// Peak of the left channel over the next `frames` frames the mixer renders.
float mixedPeak(int frames = 4096) {
    // The output is interleaved stereo: two floats for each frame, with the left sample of frame i
    // at 2 * i.
    std::vector<float> out(size_t(frames) * 2);
    platform::AudioMixer::shared().render(out.data(), frames);
    float peak = 0;
    for (int i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(out[2 * i]));
    return peak;
}

}  // namespace

// The empty fixtures only name the test suites. They hide nothing as long as the player classes
// are written with platform:: in front.
class PlayerItem : public MovieTest {};
class Player : public MovieTest {};

TEST_F(PlayerItem, DescribesTheFramesAndDurationOfMovies) {
    struct Case {
        const char* name;
        const char* codec;
        int frames, fps;
        int lead;  // frames before the edit list's start: in the file, never presented
    };
    // The last two cases hide leading frames: d.mp4 presents 12 - 4 = 8 frames, or 8 / 24 s, and
    // e.mov presents 9 - 2 = 7 frames, or 0.28 s.
    const Case cases[] = {{"a.mp4", "libx264", 6, 24, 0}, {"b.mov", "mpeg4", 5, 25, 0}, {"c.avi", "mpeg4", 7, 12, 0},
                          {"d.mp4", "libx264", 12, 24, 4}, {"e.mov", "mpeg4", 9, 25, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testmovies::MovieSpec spec = frames(c.frames, c.fps, c.codec);
        spec.leadFrames = c.lead;
        auto item = platform::PlayerItem::create(movie(c.name, spec));
        ASSERT_EQ(item->status(), platform::PlayerItem::Status::ReadyToPlay) << item->error().message;
        const int presented = c.frames - c.lead;
        // An edit list's length is written in milliseconds.
        EXPECT_NEAR(item->duration(), double(presented) / c.fps, c.lead ? 1e-3 : 1e-9);
        ASSERT_EQ(item->frameTimes().size(), size_t(presented));
        // Times count from the first presented frame, not from the first in the file: in d.mp4 the
        // fifth stored frame has time 0.
        for (int i = 0; i < presented; ++i) EXPECT_NEAR(item->frameTimes()[i], double(i) / c.fps, 1e-9);
        EXPECT_FALSE(item->sound());
    }
}

TEST_F(PlayerItem, BadMoviesFailWithALogLineAndNeverPlay) {
    // Whole movies are written first and then cut, so the damaged files differ from playable ones
    // only in their missing tail.
    const auto mp4 = testmovies::readFile(movie("good.mp4", frames(12)));
    const auto avi = testmovies::readFile(movie("good.avi", frames(12, 24, "mpeg4")));
    testmovies::writeFile(scratch / "empty.mp4", {});
    testmovies::writeFile(scratch / "text.mp4", std::vector<uint8_t>(2000, 'x'));
    testmovies::writeFile(scratch / "cut.mp4",
                          std::vector<uint8_t>(mp4.begin(), mp4.begin() + long(mp4.size() * 6 / 10)));
    testmovies::writeFile(scratch / "cut.avi",
                          std::vector<uint8_t>(avi.begin(), avi.begin() + long(avi.size() * 9 / 10)));
    // A well-formed file with no frames must be told apart from one that cannot be read.
    movie("none.avi", frames(0, 24, "mpeg4"));
    testmovies::MovieSpec sound;
    sound.audioOnly = true;
    movie("sound.mp4", sound);

    struct Case {
        const char* name;
        const char* reason;
    };
    // Reasons are matched as the start or a part of the message, so a message may go on with
    // details. The cut MP4 does not open at all, whereas the cut AVI opens and is refused for
    // ending early.
    const Case cases[] = {{"missing.mp4", "cannot read the movie"},     {"empty.mp4", "cannot read the movie"},
                          {"text.mp4", "cannot read the movie"},        {"cut.mp4", "cannot read the movie"},
                          {"cut.avi", "the movie ends after"},          {"none.avi", "the movie has no frames"},
                          {"sound.mp4", "the movie has no video track"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch / c.name;
        // Both logs are made anew for each case, so a line or an end from an earlier movie cannot
        // satisfy or spoil this one.
        LogCapture logs;
        EndLog ends;
        auto item = platform::PlayerItem::create(path);
        EXPECT_EQ(item->status(), platform::PlayerItem::Status::Failed);
        EXPECT_NE(item->error().message.find(c.reason), std::string::npos) << item->error().message;
        EXPECT_TRUE(logs.contains("PlayerItem: cannot play \"" + path + "\": " + c.reason));
        EXPECT_EQ(item->duration(), 0.0);

        auto player = platform::Player::create(item);
        // Playing a failed item must have no effect: the rate stays 0, time does not move, and two
        // seconds of loop time bring no end.
        player->play();
        loop().runFor(2.0);
        EXPECT_TRUE(ends.ends.empty());
        EXPECT_EQ(player->rate(), 0.0);
        EXPECT_EQ(player->currentTime(), 0.0);
        EXPECT_FALSE(player->currentImage());
    }
}

TEST_F(Player, PostsTheEndOnceOnTheMainLoopExactlyAtTheDuration) {
    loop().runFor(0.3);  // the player starts at a clock that is not 0
    auto player = platform::Player::create(movie("clip.mp4", frames(6)));
    ASSERT_EQ(player->duration(), 0.25);
    EndLog ends;
    player->play();
    // Taken after the play call; the manual clock moves only with the loop, so this is the exact
    // moment playback began.
    const double start = MediaClock::now();
    // Stops just short of the 0.25 s duration, to show that the end does not come early.
    loop().runFor(0.2499);
    EXPECT_TRUE(ends.ends.empty());
    EXPECT_LT(player->currentTime(), 0.25);

    loop().runFor(0.1);
    ASSERT_EQ(ends.ends.size(), 1u);
    EXPECT_EQ(ends.ends[0].item, player->currentItem());
    // The loop ran on to about 0.35 s after the start, yet the notification must carry the exact
    // end time, not the time at which the run finished.
    EXPECT_EQ(ends.ends[0].at, start + 0.25);
    EXPECT_TRUE(ends.ends[0].onMain);
    EXPECT_EQ(player->currentTime(), player->duration());
    EXPECT_EQ(player->rate(), 0.0);

    player->play();  // at the end: nothing more to play
    EXPECT_EQ(player->rate(), 0.0);
    loop().runFor(1.0);
    EXPECT_EQ(ends.ends.size(), 1u);
    EXPECT_EQ(player->currentTime(), player->duration());
}

TEST_F(Player, OnlyTheCurrentItemEnds) {
    auto first = platform::PlayerItem::create(movie("first.mp4", frames(6)));
    // Six frames at 12 a second last 0.5 s, so the two items end at different times and the log
    // can tell them apart.
    auto second = platform::PlayerItem::create(movie("second.mp4", frames(6, 12)));
    EndLog ends;
    auto player = platform::Player::create(first);
    player->play();
    loop().runFor(0.1);
    player->replaceCurrentItem(second);
    EXPECT_EQ(player->currentTime(), 0.0);
    // Replacing the item rewinds the time but keeps the rate, so the second item plays without
    // another play().
    EXPECT_EQ(player->rate(), 1.0);
    loop().runFor(1.0);
    ASSERT_EQ(ends.ends.size(), 1u);
    EXPECT_EQ(ends.ends[0].item, second);
    // The switch happens at 0.1 s and the second item lasts 0.5 s, which gives 0.6. The first item
    // would have ended at 0.25, and the single logged end shows that it did not.
    EXPECT_DOUBLE_EQ(ends.ends[0].at, 0.6);

    // Emptied before its end: nothing ends.
    player->seek(0);
    // The seek back must come first, since play() does nothing while the time is at the end.
    player->play();
    loop().runFor(0.2);
    player->replaceCurrentItem(nullptr);
    loop().runFor(1.0);
    EXPECT_EQ(ends.ends.size(), 1u);
    EXPECT_EQ(player->currentTime(), 0.0);
    EXPECT_FALSE(player->currentImage());
}

TEST_F(Player, RateScalesTimeAndZeroHoldsIt) {
    const std::string path = movie("clip.mp4", frames(6));
    struct Case {
        double rate;
        double endsAt;  // < 0: never
    };
    // The end comes at 0.25 / rate: 0.5 s at half speed and 0.125 s at double speed. Rate 0 never
    // gets there.
    const Case cases[] = {{0.0, -1}, {0.5, 0.5}, {1.0, 0.25}, {2.0, 0.125}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        // The loop and the clock both start over for each case, so the logged times can be
        // compared with endsAt directly, with no offset from the case before.
        loop().reset();
        MediaClock::useManual(0.0);
        EndLog ends;
        auto player = platform::Player::create(path);
        player->setRate(c.rate);
        loop().runFor(0.1);
        // After 0.1 s of clock time the movie stands at 0.05 s at half speed and 0.2 s at double
        // speed.
        EXPECT_DOUBLE_EQ(player->currentTime(), std::min(0.25, 0.1 * c.rate));
        loop().runFor(2.0);
        if (c.endsAt < 0) {
            EXPECT_TRUE(ends.ends.empty());
            EXPECT_EQ(player->currentTime(), 0.0);
        } else {
            ASSERT_EQ(ends.ends.size(), 1u);
            EXPECT_DOUBLE_EQ(ends.ends[0].at, c.endsAt);
        }
    }
}

TEST_F(Player, PauseHoldsTheTimeAndPlayGoesOn) {
    auto player = platform::Player::create(movie("clip.mp4", frames(6)));
    EndLog ends;
    player->play();
    loop().runFor(0.1);
    player->pause();
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.1);
    loop().runFor(5.0);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.1);
    EXPECT_TRUE(ends.ends.empty());
    player->play();
    loop().runFor(1.0);
    ASSERT_EQ(ends.ends.size(), 1u);
    // 0.1 s played, 5 s paused and the remaining 0.15 s add up to 5.25. The end must be timed
    // again from the moment of resuming, not from the first play().
    EXPECT_DOUBLE_EQ(ends.ends[0].at, 5.25);
}

TEST_F(Player, RefusesReverseAndNonFiniteRates) {
    auto player = platform::Player::create(movie("clip.mp4", frames(6)));
    // Playing first gives the player a rate of 1, so a refused value can be seen to leave the old
    // rate in place rather than reset it to 0.
    player->play();
    for (double rate : {-1.0, std::nan(""), double(INFINITY)}) {
        LogCapture logs;
        player->setRate(rate);
        EXPECT_EQ(player->rate(), 1.0);
        EXPECT_TRUE(logs.contains("Player: refused rate"));
    }
}

TEST_F(Player, SeekMovesTheTimeShowsItsFrameAndReArmsTheEnd) {
    auto player = platform::Player::create(movie("clip.mp4", frames(12)));  // 0.5 s
    EndLog ends;
    player->play();
    loop().runFor(1.0);
    ASSERT_EQ(ends.ends.size(), 1u);

    player->seek(0.1);  // paused at the end; the seek keeps it paused
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.1);
    // 0.1 s * 24 is 2.4, so frame 2 is on show. The new picture must be there right after the
    // seek, without running the loop.
    EXPECT_EQ(movietest::patternShown(*player->currentImage(), 12), 2);
    player->play();
    loop().runFor(1.0);
    ASSERT_EQ(ends.ends.size(), 2u);
    // Playback resumes at clock time 1.0 from movie time 0.1, leaving 0.4 s of the 0.5 s clip. A
    // second end proves that a seek back allows the item to end again.
    EXPECT_DOUBLE_EQ(ends.ends[1].at, 1.0 + 0.4);

    struct Case {
        double to, time;
        int frame;
    };
    // The frame is the time * 24, rounded down: 0.3 gives 7.2, so frame 7. Targets outside the
    // clip are clamped: -1 goes to 0, and 9 goes to 0.5, where the last frame, 11, is shown
    // because there is no frame 12.
    const Case cases[] = {{0.3, 0.3, 7}, {0.05, 0.05, 1}, {-1.0, 0.0, 0}, {9.0, 0.5, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        player->seek(c.to);
        EXPECT_DOUBLE_EQ(player->currentTime(), c.time);
        EXPECT_EQ(movietest::patternShown(*player->currentImage(), 12), c.frame);
    }
}

TEST_F(Player, ShowsTheFrameOfTheCurrentTime) {
    auto player = platform::Player::create(movie("clip.mp4", frames(12)));
    ASSERT_TRUE(player->currentImage());  // the first frame, before playing
    EXPECT_EQ(movietest::patternShown(*player->currentImage(), 12), 0);
    std::vector<int> seen;
    // Registering does not report the picture already on show, so the list below starts at 1. A
    // missing picture would be recorded as -1 and break the expected sequence.
    player->addImageObserver([&](const std::shared_ptr<const platform::Image>& image) {
        seen.push_back(image ? movietest::patternShown(*image, 12) : -1);
    });
    player->play();
    for (int i = 0; i < 12; ++i) {
        // The half step puts the first check at 1/48 s, and whole steps keep the others mid-frame,
        // away from the borders where rounding could pick a neighbour.
        loop().runFor(i == 0 ? 1.0 / 48 : 1.0 / 24);  // the middle of each frame
        EXPECT_EQ(movietest::patternShown(*player->currentImage(), 12), i);
    }
    // Each change is reported once and in order, with no repeats while a frame stays on show.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(Player, PlaysOnlyTheFramesTheEditListPresentsAndEndsAfterThem) {
    testmovies::MovieSpec spec = frames(12);
    spec.leadFrames = 4;
    EndLog ends;
    auto player = platform::Player::create(movie("cut.mp4", spec));
    ASSERT_TRUE(player->currentImage());
    // Patterns are numbered by position in the file, so after four hidden frames the first picture
    // shows pattern 4 while the movie time is still 0.
    EXPECT_EQ(movietest::patternShown(*player->currentImage(), 12), 4);
    std::vector<int> seen;
    player->addImageObserver([&](const std::shared_ptr<const platform::Image>& image) {
        seen.push_back(image ? movietest::patternShown(*image, 12) : -1);
    });
    player->play();
    loop().runFor(1.0);
    // The observer joins after pattern 4 is on show, so only the seven later changes are recorded.
    EXPECT_EQ(seen, (std::vector<int>{5, 6, 7, 8, 9, 10, 11}));
    ASSERT_EQ(ends.ends.size(), 1u);
    EXPECT_NEAR(ends.ends[0].at, 8.0 / 24, 1e-3);  // the edit's length is in milliseconds
    EXPECT_EQ(ends.ends[0].at, player->duration());
    EXPECT_EQ(player->currentTime(), player->duration());
}

TEST_F(Player, ADamagedMovieFailsWhilePlayingAndNeverEnds) {
    auto bytes = testmovies::readFile(movie("good.mp4", frames(12, 24, "mpeg4")));
    // Scrambles the second half of the frames' data; the index stays whole.
    const size_t type =
        size_t(std::search(bytes.begin(), bytes.end(), std::begin("mdat"), std::end("mdat") - 1) - bytes.begin());
    ASSERT_TRUE(type >= 4 && type < bytes.size());
    // An MP4 box starts with a four-byte big-endian size, followed by its four-letter type. The
    // size counts these eight header bytes too, so the box runs from type - 4 to type - 4 + size.
    const size_t size =
        size_t(bytes[type - 4]) << 24 | size_t(bytes[type - 3]) << 16 | size_t(bytes[type - 2]) << 8 | bytes[type - 1];
    // Keeps the loop below within the buffer.
    ASSERT_LE(type - 4 + size, bytes.size());
    // The frame data starts at type + 4. With type 40 and size 1008, the box ends at 1044 and
    // bytes from 548 onwards are changed, one in seven. The first half is left alone, so the
    // damage is met only during playback.
    for (size_t i = type + 4 + size / 2; i < type - 4 + size; i += 7) bytes[i] ^= 0x5A;
    const std::string path = scratch / "damaged.mp4";
    testmovies::writeFile(path, bytes);

    LogCapture logs;
    EndLog ends;
    std::vector<std::shared_ptr<void>> failures;
    auto failureToken = NotificationCenter::defaultCenter().addObserver(
        platform::PlayerItem::failedToPlayToEndNotification,
        [&failures](const platform::Notification& note) { failures.push_back(note.object); });
    auto player = platform::Player::create(path);
    // Opening succeeds because the index is intact; the failure has to come from decoding later
    // frames.
    ASSERT_EQ(player->currentItem()->status(), platform::PlayerItem::Status::ReadyToPlay);
    player->play();
    loop().runFor(2.0);
    EXPECT_EQ(player->currentItem()->status(), platform::PlayerItem::Status::Failed);
    EXPECT_TRUE(logs.contains("PlayerItem: cannot play \"" + path + "\""));
    EXPECT_TRUE(ends.ends.empty());
    ASSERT_EQ(failures.size(), 1u) << "the failure is reported once, for the item";
    // The notification carries an untyped pointer, so the current item is cast to the same type
    // for the comparison.
    EXPECT_EQ(failures[0], std::static_pointer_cast<void>(player->currentItem()));
    EXPECT_EQ(player->rate(), 0.0);
    // Time stops where playback failed and does not jump to the end, in line with the missing end
    // notification.
    EXPECT_LT(player->currentTime(), player->duration());
}

TEST_F(Player, VolumeAndMuteScaleTheMoviesSound) {
    testmovies::MovieSpec spec = frames(24);
    spec.toneAmplitude = 0.5;
    auto player = platform::Player::create(movie("tone.mp4", spec));
    ASSERT_TRUE(player->currentItem()->sound());
    EXPECT_EQ(mixedPeak(), 0.0f);  // not playing yet
    player->play();
    loop().runFor(0.1);
    struct Case {
        float volume;
        bool muted;
        float peak;
    };
    // The expected peak is the tone's 0.5 times the volume: 0.5 * 0.5 = 0.25 and 0.5 * 0.2 = 0.1.
    // Volumes are clamped to 0 to 1, so 7 sounds like 1 and -1 is silent. Muting wins over any
    // volume, and unmuting in the next case brings the sound back.
    const Case cases[] = {{1.0f, false, 0.5f}, {0.5f, false, 0.25f}, {0.5f, true, 0.0f},
                          {0.2f, false, 0.1f}, {7.0f, false, 0.5f},  {-1.0f, false, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        player->setVolume(c.volume);
        player->setMuted(c.muted);
        EXPECT_EQ(player->isMuted(), c.muted);
        EXPECT_NEAR(mixedPeak(), c.peak, 0.05f);
    }
    player->setVolume(1.0f);
    player->setMuted(false);
    player->setRate(2.0);  // other rates play silent
    EXPECT_EQ(mixedPeak(), 0.0f);
    // play() returns the rate to 1, which is why the tone is heard again without another
    // setRate().
    player->play();
    EXPECT_GT(mixedPeak(), 0.4f);
    player->pause();
    EXPECT_EQ(mixedPeak(), 0.0f);
    player->play();
    loop().runFor(2.0);  // ended
    EXPECT_EQ(mixedPeak(), 0.0f);
}

TEST_F(Player, PlaysToTheEndUnderTheRealClock) {
    // Production time: frames arrive from the worker when they are ready, not waited for. The clip is
    // short; the wait is bounded.
    const std::string path = movie("clip.mp4", frames(3));  // 0.125 s
    // Switched after the movie is written, so the time spent encoding it does not count as playing
    // time.
    MediaClock::useMonotonic();
    EndLog ends;
    auto player = platform::Player::create(path);
    player->play();
    ASSERT_TRUE(loop().runUntil([&] { return !ends.ends.empty(); }, 10.0));
    EXPECT_EQ(ends.ends.size(), 1u);
    EXPECT_EQ(player->currentTime(), player->duration());
    // The end follows the clock, not the decoder, so the last picture may arrive after the
    // notification and is waited for separately. Until the first frame is decoded there may be no
    // picture at all, hence the null check.
    auto lastShown = [&] { return player->currentImage() && movietest::patternShown(*player->currentImage(), 3) == 2; };
    EXPECT_TRUE(loop().runUntil(lastShown, 10.0));
}

TEST_F(Player, ShowsALateFirstFrameOnceUnderTheRealClock) {
    // Frames a millisecond apart behind six frames before the edit: the first presented frame cannot be
    // decoded by the time the next is due. It is still shown, once, before the player catches up.
    testmovies::MovieSpec spec = frames(14, 1000);
    // Leaves 14 - 6 = 8 presented frames, patterns 6 to 13, which last about 8 ms in all.
    spec.leadFrames = 6;
    const std::string path = movie("late.mp4", spec);
    MediaClock::useMonotonic();
    EndLog ends;
    auto player = platform::Player::create();
    // The player is started while empty and the observer is added before the item. Playback then
    // begins as soon as the item is set, and even its first picture passes through the observer.
    player->play();
    std::vector<int> seen;
    player->addImageObserver([&](const std::shared_ptr<const platform::Image>& image) {
        if (image) seen.push_back(movietest::patternShown(*image, 14));
    });
    player->replaceCurrentItem(platform::PlayerItem::create(path));
    ASSERT_TRUE(loop().runUntil([&] { return !ends.ends.empty(); }, 10.0));
    // Pictures may trail the end of the item, so the test also waits for the last pattern, 13,
    // before it judges the sequence.
    ASSERT_TRUE(loop().runUntil([&] { return !seen.empty() && seen.back() == 13; }, 10.0));
    EXPECT_EQ(seen.front(), 6);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 6), 1);
    // Late frames may be skipped, so the exact list is not fixed, but the pictures must never step
    // backwards.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}
