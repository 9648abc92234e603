// The movie channel: data assets through the channel's own file in the container's tmp folder, the child
// player view reused across clips, and clip ends counted only for the current item.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/shell/MovieChannel.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "tests/app/scenes/SceneTestSupport.h"
#include "tests/platform/foundation/InterruptedWrite.h"

namespace {

constexpr const char* kClipA = "H_pens_2048";          // 4 s
constexpr const char* kClipB = "H_stairZoom_2048";     // 2 s

// A channel with an owner to hold its player view, and `ends` counting the calls of its end
// observer. Tests compare that count to tell an end that counts from one that does not.
class MovieChannelTest : public SceneTestBase {
protected:
    void SetUp() override {
        SceneTestBase::SetUp();
        owner = platform::ViewController::create();
        channel = std::make_unique<MovieChannel>(owner, MovieChannel::Config{"movie.mp4", true, false, true});
        channel->observeEnd([this] { ++ends; });
    }
    void TearDown() override {
        // The channel goes before the owner it was built with.
        channel.reset();
        owner.reset();
        SceneTestBase::TearDown();
    }
    std::shared_ptr<platform::ViewController> owner;
    std::unique_ptr<MovieChannel> channel;
    int ends = 0;
};

}  // namespace

TEST_F(MovieChannelTest, WritesAssetToItsFileInTheContainerTmpAndEndsOnce) {
    channel->play(kClipA, {10, 20, 300, 200});
    const std::string file = channel->temporaryFilePath();
    // The process number in front keeps the files of two runs apart, and lets removeStaleFiles()
    // tell this run's clip from older ones.
    EXPECT_EQ(file, platform::AppContainer::temporaryPath() + "/" + std::to_string(::getpid()) + "-movie.mp4");
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    auto player = channel->player();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->currentItem()->status(), platform::PlayerItem::Status::ReadyToPlay);
    EXPECT_EQ(channel->controller()->view()->frame(), (platform::Rect{10, 20, 300, 200}));
    EXPECT_EQ(channel->controller()->parentViewController(), owner);
    EXPECT_EQ(channel->controller()->videoGravity(), platform::VideoGravity::ResizeAspectFill) << "iPad";
    // A tenth of a second past the end, so that a second report would show up in the count as
    // well.
    run(player->duration() + 0.1);
    EXPECT_EQ(ends, 1);
}

TEST_F(MovieChannelTest, LaunchRemovesOnlyOtherRunsClipFiles) {
    const std::string tmp = platform::AppContainer::temporaryPath();
    channel->play(kClipA, {0, 0, 100, 100});
    // The first two have the form of a number, a dash and a name, as clip files do. "notes.mp4"
    // has no number and "x-1.mp4" does not begin with one, so both must stay.
    for (const char* name : {"1-movie.mp4", "77-movie2.mp4", "notes.mp4", "x-1.mp4"}) std::ofstream(tmp + "/" + name);
    // Leaves behind what a write cut off midway leaves, which the loop below looks for under a
    // leading dot and the file's name.
    ASSERT_TRUE(killMidWrite(tmp + "/77-movie3.mp4"));
    MovieChannel::removeStaleFiles();
    // rfind(..., 0) can match at position 0 alone, so it asks whether the name begins with the
    // prefix.
    for (const auto& entry : std::filesystem::directory_iterator(tmp))
        EXPECT_NE(entry.path().filename().string().rfind(".77-movie3.mp4.", 0), 0u) << "a write cut short";
    EXPECT_TRUE(std::filesystem::exists(channel->temporaryFilePath())) << "this run's clip stays";
    EXPECT_FALSE(std::filesystem::exists(tmp + "/1-movie.mp4"));
    EXPECT_FALSE(std::filesystem::exists(tmp + "/77-movie2.mp4"));
    EXPECT_TRUE(std::filesystem::exists(tmp + "/notes.mp4")) << "not a clip file";
    EXPECT_TRUE(std::filesystem::exists(tmp + "/x-1.mp4"));
}

// A tmp linked to a folder elsewhere holds other people's files: none goes, however its name looks.
TEST_F(MovieChannelTest, LaunchLeavesALinkedTmpAsItIs) {
    const std::string tmp = platform::AppContainer::root() + "/tmp", outside = folder / "elsewhere";
    // The real folder has to go first, because the link takes its name.
    std::filesystem::remove_all(tmp);
    std::filesystem::create_directory(outside);
    std::filesystem::create_directory_symlink(outside, tmp);
    // Names shaped like clip files of other runs and like dotted leftovers, so it is the link and
    // not the names that must hold the removal back.
    const char* others[] = {"123-x.mp4", "1-movie.mp4", ".bashrc.old123", ".photos.backup"};
    for (const char* name : others) std::ofstream(outside + "/" + name) << name;
    MovieChannel::removeStaleFiles();
    for (const char* name : others) EXPECT_TRUE(std::filesystem::exists(outside + "/" + name)) << name;
}

TEST_F(MovieChannelTest, MissingAssetNeverReplaysThePreviousClip) {
    channel->play(kClipA, {0, 0, 100, 100});
    // Stops well inside the 4 s clip, so its own end has not been counted when the next play()
    // comes.
    run(0.5);
    channel->play("H_noSuchClip_2048", {0, 0, 100, 100});
    EXPECT_FALSE(std::filesystem::exists(channel->temporaryFilePath())) << "the earlier clip's file is gone";
    ASSERT_TRUE(channel->player());
    EXPECT_EQ(channel->player()->currentItem()->status(), platform::PlayerItem::Status::Failed);
    // Long enough for the rest of the first clip too. A count of 1 therefore means the failed clip
    // ended and the replaced one did not.
    run(10);
    EXPECT_EQ(ends, 1) << "a clip that cannot play ends once, as if played";
}

TEST_F(MovieChannelTest, OnlyTheCurrentItemEndsAndControllerIsReused) {
    int placed = 0;
    channel->setAfterPlace([&] { ++placed; });
    channel->play(kClipB, {0, 0, 100, 100});
    auto controller = channel->controller();
    // Leaves 1.5 s of the 2 s clip, so its end would fall within the run of 2.0 below if it still
    // counted.
    run(0.5);
    channel->play(kClipA, {0, 0, 50, 50});
    EXPECT_EQ(channel->controller(), controller) << "one child controller, a new player";
    EXPECT_EQ(owner->childViewControllers().size(), 1u);
    EXPECT_EQ(owner->view()->subviews().back(), controller->view());
    EXPECT_EQ(placed, 2);
    run(2.0);
    EXPECT_EQ(ends, 0) << "the replaced clip's end does not count";
    // Brings the second clip to 4.5 s, past its length of 4 s.
    run(2.5);
    EXPECT_EQ(ends, 1);

    channel->play(kClipB, {0, 0, 100, 100});
    channel->tearDown();
    EXPECT_FALSE(channel->player());
    EXPECT_TRUE(owner->childViewControllers().empty());
    // Longer than the 2 s clip that was torn down, so an end still pending would have come by now.
    run(5);
    EXPECT_EQ(ends, 1) << "a torn-down channel never ends";
}

TEST_F(MovieChannelTest, BundleFileSourceAndDroppedController) {
    channel->play("intro_2048.mp4", {0, 0, 100, 100}, MovieChannel::Source::BundleFile, platform::Color::black());
    EXPECT_EQ(channel->player()->currentItem()->status(), platform::PlayerItem::Status::ReadyToPlay);
    EXPECT_FALSE(std::filesystem::exists(channel->temporaryFilePath())) << "bundle movies need no copy";
    EXPECT_EQ(channel->controller()->view()->backgroundColor(), platform::Color::black());
    auto first = channel->controller();
    // With true the channel gives up its controller as well, so the next play() has to make
    // another one.
    channel->tearDown(true);
    channel->play("intro_2048.mp4", {0, 0, 100, 100}, MovieChannel::Source::BundleFile);
    EXPECT_NE(channel->controller(), first);
}
