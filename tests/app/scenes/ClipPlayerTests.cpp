// The players of the scenes' clips: a clip that cannot play ends as a one-second clip would, from the main
// loop, once, only while it is the current clip; failures in a row are logged once.
#include "app/shell/ClipPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "tests/app/scenes/ClipFaults.h"
#include "tests/app/scenes/SceneTestSupport.h"

namespace {

constexpr const char* kClip = "H_pens_2048";       // 4 s
constexpr const char* kOther = "H_stairZoom_2048"; // 2 s

// Every end-of-item notification: the item and the media time.
struct Ends {
    Ends() {
        token = platform::NotificationCenter::defaultCenter().addObserver(
            platform::PlayerItem::didPlayToEndNotification, [this](const platform::Notification& note) {
                items.push_back(note.object);
                times.push_back(platform::MediaClock::now());
                if (then) then();
            });
    }
    size_t of(const std::shared_ptr<platform::Player>& player) const {
        return size_t(std::count(items.begin(), items.end(), std::static_pointer_cast<void>(player->currentItem())));
    }
    std::vector<std::shared_ptr<void>> items;
    std::vector<double> times;
    std::function<void()> then;
    platform::NotificationCenter::Token token;
};

int linesWith(const platform::LogCapture& log, const std::string& text) {
    const auto lines = log.lines();
    return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; }));
}

class ClipPlayerTest : public SceneTestBase {
protected:
    std::shared_ptr<platform::Player> start(ClipPlayer& clips, const std::string& name) {
        auto player = clips.makePlayer(name, ClipPlayer::Source::DataAsset);
        player->play();
        clips.started();
        return player;
    }
};

}  // namespace

TEST_F(ClipPlayerTest, AClipThatCannotPlayEndsOnceFromTheLoopAsAOneSecondClip) {
    for (ClipFault fault : kClipFaults) {
        SCOPED_TRACE(nameOf(fault));
        ClipFaults faults(folder.path(), fault, {kClip});
        ClipPlayer clips("movie.mp4");
        Ends ends;
        platform::LogCapture log;
        const double startedAt = platform::MediaClock::now();
        auto player = start(clips, kClip);
        run(0);
        EXPECT_TRUE(ends.items.empty()) << "not inline, not at once";
        if (fault == ClipFault::Damaged) {
            run(player->duration());  // it fails at a frame that cannot be decoded, then ends
            ASSERT_EQ(ends.times.size(), 1u);
            EXPECT_GE(ends.times[0], startedAt + ClipPlayer::kFailedClipSeconds);
        } else {
            run(ClipPlayer::kFailedClipSeconds);
            ASSERT_EQ(ends.times.size(), 1u);
            EXPECT_EQ(ends.times[0], startedAt + ClipPlayer::kFailedClipSeconds);
        }
        EXPECT_EQ(player->currentItem()->status(), platform::PlayerItem::Status::Failed);
        EXPECT_EQ(ends.of(player), 1u) << "for the clip's item";
        EXPECT_TRUE(log.contains(std::string("ClipPlayer: ") + kClip + " cannot play (")) << nameOf(fault);
        if (fault == ClipFault::WriteFails) {
            EXPECT_TRUE(log.contains("its movie cannot be written"));
        }
        if (fault == ClipFault::Missing) {
            EXPECT_TRUE(log.contains("no data asset"));
        }
        run(5);
        EXPECT_EQ(ends.items.size(), 1u) << "once";

        // Replayed, it ends again; a clip only made ready does not.
        clips.replay();
        run(player->duration() + ClipPlayer::kFailedClipSeconds);
        EXPECT_EQ(ends.of(player), 2u);
        auto ready = clips.makePlayer(kClip, ClipPlayer::Source::DataAsset);
        run(3);
        EXPECT_EQ(ends.of(ready), 0u);
    }
}

TEST_F(ClipPlayerTest, AFailedClipReplacedOrLetGoNeverEnds) {
    ClipFaults faults(folder.path(), ClipFault::Missing, {kClip});
    ClipPlayer clips("movie.mp4");
    Ends ends;
    auto failed = start(clips, kClip);
    failed->replaceCurrentItem(platform::PlayerItem::create(PURRWICK_BUNDLE_DIR "/intro_2048.mp4"));
    start(clips, kClip).reset();
    run(3);
    EXPECT_TRUE(ends.items.empty()) << "neither the replaced item nor the released player's";

    // A good clip made next: only it ends, at its own end, though the failed clip's player lives on.
    auto bad = start(clips, kClip);
    auto good = start(clips, kOther);
    run(good->duration() + 0.1);
    EXPECT_EQ(ends.items.size(), 1u);
    EXPECT_EQ(ends.of(good), 1u);
    EXPECT_EQ(ends.of(bad), 0u);
}

// A scene that starts a clip at each end over a full disk: one attempt a second, not one a pass, and one
// log line for the run; the first clip that plays closes the run.
TEST_F(ClipPlayerTest, FailuresInARowEndASecondApartAndAreLoggedOnce) {
    ClipPlayer clips("movie.mp4");
    Ends ends;
    platform::LogCapture log;
    std::shared_ptr<platform::Player> player;
    {
        ClipFaults full(folder.path(), ClipFault::WriteFails);
        ends.then = [&] { player = start(clips, kClip); };
        const double t0 = platform::MediaClock::now();
        player = start(clips, kClip);
        run(5.5);
        ASSERT_EQ(ends.times.size(), 5u) << "at 1, 2, ... 5 s";
        for (size_t i = 0; i < ends.times.size(); ++i) EXPECT_DOUBLE_EQ(ends.times[i], t0 + double(i + 1));
        EXPECT_EQ(linesWith(log, std::string("ClipPlayer: ") + kClip + " cannot play"), 1);
        ends.then = nullptr;
    }
    // Room on the disk again: the clip plays and ends at its own end; the next failure is logged anew.
    player = start(clips, kOther);
    run(player->duration() + 0.1);
    EXPECT_EQ(ends.of(player), 1u);
    {
        ClipFaults full(folder.path(), ClipFault::WriteFails);
        start(clips, kClip);
    }
    EXPECT_EQ(linesWith(log, std::string("ClipPlayer: ") + kClip + " cannot play"), 2);
}

TEST_F(ClipPlayerTest, WithFailedClipsEndingOffAFailedClipNeverEnds) {
    ClipFaults faults(folder.path(), ClipFault::Missing, {kClip});
    ClipPlayer clips("movie15.mp4", false);
    Ends ends;
    platform::LogCapture log;
    start(clips, kClip);
    run(5);
    EXPECT_TRUE(ends.items.empty());
    EXPECT_TRUE(log.contains(std::string("ClipPlayer: ") + kClip + " cannot play (no data asset of that name)"));
}
