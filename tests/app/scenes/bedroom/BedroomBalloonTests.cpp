// Falling eggs from the doll and the balloons they become: the file per device class, the balloon's size and
// place, the limit of ten, popping, dragging and the lamp.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/scenes/bedroom/BedroomBalloons.h"
#include "app/shell/BundleResources.h"
#include "bundle/KnaWriter.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/layers/Layer.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/ImageView.h"
#include "tests/app/scenes/ScreenPicture.h"
#include "tests/app/scenes/bedroom/BedroomSupport.h"

namespace {

class BedroomBalloons : public BedroomScene {
protected:
    // Every draw 7: the doll blows a balloon (7 of 0..9) and egg 7 falls (7 of 0..14).
    void SetUp() override {
        BedroomScene::SetUp();
        platform::Random::shared().setSource([] { return 7u; });
    }
    std::shared_ptr<KTKinetraAnimation> fallingPlayer(const std::shared_ptr<platform::View>& item) const {
        for (const auto& layer : item->layer()->sublayers())
            if (auto player = std::dynamic_pointer_cast<KTKinetraAnimation>(layer)) return player;
        return nullptr;
    }
    // Past the egg's fall and the clip's uninterruptible 2.0 s.
    void dropAndLand() {
        tapZone("doll");
        run(2.1);
    }
};

TEST_F(BedroomBalloons, EggSevenFallsOntoTheBalloonPlaceOfEachDeviceClass) {
    struct Case {
        const char* device;
        const char* file;
        platform::Rect balloon;  // scene-view points
        const char* image;
    };
    const double sI8 = 1.17429577 / 2, sIH8 = 1.171875 / 2, s8z = 1 / 2.88;
    const double sX = double(0.58714789f), sXH = double(0.5859375f);
    const Case cases[] = {
        {"ipad-pro-12.9", "egg7ipadpro.kna", {1281 - 87.5, 94 - 95, 175, 190}, "ballon_easterEgg7_ipad"},
        {"ipad", "egg7ipad4.kna", {960 - 65.5, 70 - 71, 131, 142}, "ballon_easterEgg7_ipad"},
        {"iphone-8-plus", "egg7iphone6plus.kna", {691 - 47.5, 51 - 51.5, 95, 103}, "ballon_easterEgg7_iPhone"},
        {"iphone-8-plus-zoomed", "egg7iphone6zoom.kna", {632 - 142.5 * s8z, 51 - 154.5 * s8z, 285 * s8z, 309 * s8z},
         "ballon_easterEgg7_iPhone"},
        {"iphone-8", "egg7iphone6.kna", {626 - 73 * sI8, 44 - 79.5 * sIH8, 146 * sI8, 159 * sIH8},
         "ballon_easterEgg7_iPhone"},
        {"iphone-se", "egg7iphone5.kna", {532 - 36.5, 38 - 39.75, 73, 79.5}, "ballon_easterEgg7_iPhone"},
        {"iphone-x", "egg7iphone5.kna", {532 - 73 * sX, 38 - 79.5 * sXH, 146 * sX, 159 * sXH}, "ballon_easterEgg7_iPhone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        open(c.device);
        EXPECT_EQ(bedroom::fallingItemFile(7, bedroom->layout()), c.file);
        tapZone("doll");
        ASSERT_EQ(bedroom->balloonsArray().size(), 1u);
        auto item = std::dynamic_pointer_cast<platform::ImageView>(bedroom->balloonsArray().front());
        ASSERT_TRUE(item);
        EXPECT_TRUE(fallingPlayer(item));
        EXPECT_NE(item->tag(), bedroom::kBalloonTag);
        run(1.6);
        EXPECT_FALSE(fallingPlayer(item)) << "the player leaves at its end";
        EXPECT_EQ(item->tag(), bedroom::kBalloonTag);
        EXPECT_TRUE(item->isUserInteractionEnabled());
        const platform::Rect f = item->frame();
        EXPECT_NEAR(f.origin.x, c.balloon.origin.x, 0.01);
        EXPECT_NEAR(f.origin.y, c.balloon.origin.y, 0.01);
        EXPECT_NEAR(f.size.width, c.balloon.size.width, 0.01);
        EXPECT_NEAR(f.size.height, c.balloon.size.height, 0.01);
        EXPECT_EQ(bedroom::balloonImage(7, bedroom->layout()), c.image);
        ASSERT_TRUE(item->image());
        EXPECT_TRUE(std::filesystem::exists(BundleResources::resourcePath() + "/" + c.image + ".png"));
        expectScreenShowsArt(*host, std::string("bedroom-balloon-") + c.device, 20);
        TearDown();
        SetUp();
    }
}

TEST_F(BedroomBalloons, TheEleventhItemPopsTheOldestAndATapPopsWithItsSound) {
    open();
    for (int i = 0; i < 10; ++i) dropAndLand();
    ASSERT_EQ(bedroom->balloonsArray().size(), 10u);
    auto oldest = bedroom->balloonsArray().front();
    auto second = bedroom->balloonsArray()[1];
    tapZone("doll");
    EXPECT_EQ(bedroom->balloonsArray().size(), 11u) << "the pop ends a moment later";
    run(0.11);
    EXPECT_EQ(bedroom->balloonsArray().size(), 10u);
    EXPECT_FALSE(oldest->superview());
    EXPECT_EQ(bedroom->balloonsArray().front(), second);

    // The balloons share one place; the newest landed one is on top (the eleventh still falls, untouchable).
    auto top = bedroom->balloonsArray()[8];
    const platform::Rect f = top->frame();
    host->tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2}, bedroom->view().get());
    run(0.05);
    EXPECT_TRUE(top->superview()) << "still popping";
    run(0.06);
    EXPECT_FALSE(top->superview());
    EXPECT_EQ(bedroom->balloonsArray().size(), 9u);
    ASSERT_TRUE(bedroom->balloonSounds().audioPlayer());
    EXPECT_EQ(std::filesystem::path(bedroom->balloonSounds().audioPlayer()->path()).filename(),
              "dollBalloons_balloonPops_sfx.mp3");
}

TEST_F(BedroomBalloons, AReleasedBalloonDriftsUpToTheTopEdge) {
    open();
    dropAndLand();
    auto balloon = bedroom->balloonsArray().front();
    const platform::Point c = balloon->center();
    host->drag({c.x + 10, c.y + 20}, {c.x - 290, c.y + 420}, 10, bedroom->view().get());
    // The finger kept its place on the balloon, so the balloon's corner was at c.x - 300 - w/2 at the release.
    const double w = balloon->frame().size.width, h = balloon->frame().size.height;
    const double x = c.x - 300 - w / 2;
    EXPECT_NEAR(balloon->center().x, x, 1e-6);
    EXPECT_NEAR(balloon->center().y, h / 2, 1e-6);
    EXPECT_TRUE(balloon->layer()->animationForKey("movingAnimation"));
    run(2.1);
    EXPECT_FALSE(balloon->layer()->animationForKey("movingAnimation"));
}

TEST_F(BedroomBalloons, TheLampOpensBedtimeOnlyWithNoBalloonAndAMissingFileLeavesNoView) {
    // An egg file that cannot be read: no view stays, nothing counts toward ten, the lamp works.
    namespace fs = std::filesystem;
    const fs::path bundle = fs::path(folder.path()) / "bundle-without-eggs";
    fs::create_directories(bundle);
    for (const auto& entry : fs::directory_iterator(PURRWICK_BUNDLE_DIR))
        if (entry.path().extension() != ".kna") fs::create_symlink(entry.path(), bundle / entry.path().filename());
    launchGame(kIpadPro, bundle.string());
    presentBedroom();
    auto emptyCovers = [this] {
        int n = 0;
        for (const auto& v : bedroom->view()->subviews()) {
            auto image = std::dynamic_pointer_cast<platform::ImageView>(v);
            n += image && !image->image() && image->frame() == bedroom->view()->frame();
        }
        return n;
    };
    const int covers = emptyCovers();
    tapZone("doll");
    EXPECT_TRUE(bedroom->balloonsArray().empty());
    EXPECT_EQ(emptyCovers(), covers) << "no empty view stays";
    run(2.1);
    tapZone("lamp");
    EXPECT_TRUE(bedroom->presentedViewController());
}

TEST_F(BedroomBalloons, TheEggShowsMidFallAndItsPlayerGoesWithItsView) {
    open();
    const double x = 1281, midY = (-56 + 94) / 2.0;  // egg 7 on the iPad Pro: 88 × 112, from above onto (1281, 94)
    auto eggPixel = [this, x, midY] {
        auto frame = host->snapshot();
        const double scale = frame->width() / bedroom->view()->bounds().size.width;
        return frame->pixelARGB(int(x * scale), int(midY * scale)) & 0xFFFFFFu;
    };
    const unsigned fill = bundle::KnaWriter::colorForName("egg7");
    auto near = [fill](unsigned argb) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((argb >> shift) & 0xFF) - int((fill >> shift) & 0xFF)) > 12) return false;
        return true;
    };
    EXPECT_FALSE(near(eggPixel()));
    tapZone("doll");
    auto item = bedroom->balloonsArray().front();
    std::weak_ptr<KTKinetraAnimation> player = fallingPlayer(item);
    ASSERT_FALSE(player.expired());
    run(0.75);
    EXPECT_TRUE(near(eggPixel())) << std::hex << eggPixel() << " want " << fill;
    expectScreenShowsArt(*host, "bedroom-egg-falling", 20);
    // Start, playing and rate events leave the view as it is; only the end makes the balloon.
    EXPECT_NE(item->tag(), bedroom::kBalloonTag);
    EXPECT_EQ(item->frame(), bedroom->view()->frame());
    run(0.85);
    EXPECT_TRUE(player.expired()) << "the landed egg's player and its clock are gone";

    // An egg still falling when the room goes: its view, player and clock go with it.
    run(0.6);
    tapZone("doll");
    std::weak_ptr<KTKinetraAnimation> falling = fallingPlayer(bedroom->balloonsArray().back());
    std::weak_ptr<platform::View> fallingView = bedroom->balloonsArray().back();
    ASSERT_FALSE(falling.expired());
    run(0.5);
    bedroom->dismissViewControllerAnimated(false);
    run(0.1);
    EXPECT_TRUE(bedroom->balloonsArray().empty());
    EXPECT_TRUE(fallingView.expired());
    EXPECT_TRUE(falling.expired());
}

}  // namespace
