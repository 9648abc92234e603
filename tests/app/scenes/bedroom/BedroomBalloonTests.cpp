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
#include "tests/app/scenes/bedroom/BedroomProfiles.h"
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

class BedroomBalloonsOnEachProfile : public BedroomBalloons,
                                     public ::testing::WithParamInterface<bedroomtest::RoomProfile> {};

TEST_P(BedroomBalloonsOnEachProfile, EggSevenFallsOntoTheBalloonPlaceOfItsClass) {
    const bedroomtest::RoomProfile& p = GetParam();
    // The doll in each class's design: iPad Pro, other iPad, 6-Plus class, other iPhone.
    const platform::Rect doll[] = {
        {125, 574, 225, 200}, {93.5, 430.5, 169, 150}, {0, 414, 736.75, 414}, {104, 324, 188, 166}};
    const std::string image = std::string("ballon_easterEgg7_") + (p.ipadImages ? "ipad" : "iPhone");
    open(p.device);
    EXPECT_EQ(bedroom::fallingItemFile(7, bedroom->layout()), std::string("egg7") + p.eggWord + ".kna");
    tapZone("doll");
    EXPECT_EQ(clip(), std::string("subGame_balloon_PNG_") + p.key + "_5_10_1");
    bedroomtest::expectFrame(bedroom->channel().controller()->view()->frame(), p.design.apply(doll[p.column]),
                             "the doll's balloon clip");
    ASSERT_EQ(bedroom->balloonsArray().size(), 1u);
    auto item = std::dynamic_pointer_cast<platform::ImageView>(bedroom->balloonsArray().front());
    ASSERT_TRUE(item);
    EXPECT_TRUE(fallingPlayer(item));
    EXPECT_NE(item->tag(), bedroom::kBalloonTag);
    run(1.6);
    EXPECT_FALSE(fallingPlayer(item)) << "the player leaves at its end";
    EXPECT_EQ(item->tag(), bedroom::kBalloonTag);
    EXPECT_TRUE(item->isUserInteractionEnabled());
    bedroomtest::expectFrame(item->frame(), p.balloon, "balloon");
    EXPECT_EQ(bedroom::balloonImage(7, bedroom->layout()), image);
    ASSERT_TRUE(item->image());
    EXPECT_TRUE(std::filesystem::exists(BundleResources::resourcePath() + "/" + image + ".png"));
    expectScreenShowsArt(*host, std::string("bedroom-balloon-") + p.device, 20);
}

INSTANTIATE_TEST_SUITE_P(, BedroomBalloonsOnEachProfile, ::testing::ValuesIn(bedroomtest::kRoomProfiles),
                         bedroomtest::profileTestName);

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
