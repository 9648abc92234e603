// The shapes fixture played in the headless host: pictures at 0 %, 50 % and 100 % of its duration against
// stored references (tolerance in HostStageSupport.h), and the event sequence of playing it once.
#include <gtest/gtest.h>

#include <vector>

#include "kinetra/render/KTKinetraAnimation.h"
#include "tests/kinetra/player/HostStageSupport.h"

namespace {

using kphost::expectMatchesReference;
using kphost::kFixtures;

// One rectangle serves as the player's frame and as the area picture() captures, so a change here
// moves both together, and the stored references must then match the new size.
const platform::Rect kPlace(100, 100, 200, 200);

class KTKinetraAnimationHost : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(stage_.launch());
        player_ = KTKinetraAnimation::animationFromPath(kFixtures + "/player-shapes.kna");
        ASSERT_TRUE(player_);
        player_->setFrame(kPlace);
        stage_.rootLayer()->addSublayer(player_);
    }

    std::shared_ptr<platform::Image> picture() { return stage_.picture(kPlace); }

    kphost::Stage stage_;
    std::shared_ptr<KTKinetraAnimation> player_;
};

TEST_F(KTKinetraAnimationHost, PicturesAtStartMiddleAndEnd) {
    struct Case { double progress; const char* reference; };
    const Case cases[] = {{0.0, "player-shapes-000.png"}, {0.5, "player-shapes-050.png"},
                          {1.0, "player-shapes-100.png"}};
    std::vector<std::shared_ptr<platform::Image>> pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        player_->setProgress(c.progress);
        pictures.push_back(picture());
        expectMatchesReference(pictures.back(), c.reference);
    }
    // The trim grows the outline: every picture differs from the one before.
    for (size_t i = 1; i < pictures.size(); ++i) {
        // The scan stops at the first pixel that differs. It reads the earlier picture with the
        // later one's width and height, which relies on both coming from picture() and so from the
        // same rectangle.
        bool differs = false;
        for (int y = 0; y < pictures[i]->height() && !differs; ++y)
            for (int x = 0; x < pictures[i]->width() && !differs; ++x)
                differs = pictures[i]->pixelARGB(x, y) != pictures[i - 1]->pixelARGB(x, y);
        EXPECT_TRUE(differs) << i;
    }
}

TEST_F(KTKinetraAnimationHost, PlaysOnceToTheEnd) {
    std::vector<unsigned> events;
    player_->setOnAnimationEvent([&events](unsigned e) {
        // Code 2 repeats while the animation plays, so a 2 directly after another 2 is dropped: 3,
        // 2, 2, 2, 1, 3 is kept as 3, 2, 1, 3. The expected list then doesn't depend on the number
        // of frames.
        if (!(e == 2 && !events.empty() && events.back() == 2)) events.push_back(e);
    });
    player_->play();
    // The run has to carry playback past the end, otherwise the closing 1 and 3 are missing from
    // the list.
    stage_.host.runFrames(150);
    EXPECT_EQ(events, (std::vector<unsigned>{3, 2, 1, 3}));
    EXPECT_EQ(player_->progress(), 1.0);
    expectMatchesReference(picture(), "player-shapes-100.png");
}

}  // namespace
