// The room as a child sees it, rendered headless on an iPad, an iPhone and a notched iPhone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/scenes/bedroom/BedroomBalloons.h"
#include "platform/foundation/Random.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/ImageView.h"
#include "tests/app/scenes/ScreenPicture.h"
#include "tests/app/scenes/bedroom/BedroomSupport.h"

class BedroomPicture : public BedroomScene {};

TEST_F(BedroomPicture, TheRoomShowsItsPictureIdleKittenAndAToyClip) {
    struct Case {
        const char* device;
        bool toyClipFills;  // fitted on notched iPhones
    };
    for (const Case c : {Case{kIpadPro, true}, Case{"iphone-8", true}, Case{"iphone-x", false}}) {
        SCOPED_TRACE(c.device);
        open(c.device);
        run(0.5);
        // The idle kitten fills its window on every device.
        MovieChannel& idle = bedroom->idleChannel();
        expectLayerShowsExactlyIn(*host, idle.controller()->view()->layer(), bedroom->view(),
                                  idle.controller()->view()->frame(), "idle window");
        // Where the placeholder has the window's proportions, fitted and filled look alike.
        EXPECT_EQ(idle.controller()->videoGravity(), platform::VideoGravity::ResizeAspectFill);
        expectScreenShowsArt(*host, std::string("bedroom_idle_") + c.device, 8);
        tapZone("giraffe");
        run(1.0);
        MovieChannel& toy = bedroom->channel();
        const platform::Rect content = clipContentRect(toy.controller()->view()->frame(),
                                                       videoSize(toy.temporaryFilePath()), c.toyClipFills);
        expectLayerShowsExactlyIn(*host, toy.controller()->view()->layer(), bedroom->view(), content, "toy clip",
                                  toy.controller()->view()->frame());
        expectScreenShowsArt(*host, std::string("bedroom_giraffe_") + c.device, 8);
        host.reset();
        bedroom.reset();
    }
}

// Ten balloons float where a finger can reach the newest: on screen, clear of the curtains, on top.
TEST_F(BedroomPicture, TenBalloonsFloatInSightAndTheNewestTakesTheTap) {
    platform::Random::shared().setSource([] { return 7u; });  // the doll blows, egg 7 falls
    for (const char* device : {"ipad", "iphone-x"}) {
        SCOPED_TRACE(device);
        open(device);
        for (int i = 0; i < bedroom::kBalloonLimit; ++i) {
            tapZone("doll");
            run(2.1);
        }
        const auto& balloons = bedroom->balloonsArray();
        ASSERT_EQ(balloons.size(), size_t(bedroom::kBalloonLimit));
        const platform::Rect screen = bedroom->view()->bounds();
        const auto& left = bedroom->layout().curtainLeftForiPhoneX();
        const auto& right = bedroom->layout().curtainRightForiPhoneX();
        const double minX = left ? left->frame().maxX() : 0;
        const double maxX = right ? right->frame().origin.x : screen.size.width;
        // The balloons tuck up against the ceiling: a sliver may pass the top edge, never a tenth of one.
        for (const auto& balloon : balloons) {
            const platform::Rect f = balloon->frame();
            EXPECT_EQ(balloon->tag(), bedroom::kBalloonTag);
            const double w = std::min(f.maxX(), maxX) - std::max(f.origin.x, minX);
            const double h = std::min(f.maxY(), screen.size.height) - std::max(f.origin.y, 0.0);
            EXPECT_GE(w * h, 0.9 * f.size.width * f.size.height) << "in sight: " << w << " x " << h;
        }
        const platform::Rect top = balloons.back()->frame();
        EXPECT_EQ(bedroom->view()->hitTest({top.midX(), top.midY()}), balloons.back());
        expectScreenShowsArt(*host, std::string("bedroom_ten_balloons_") + device, 20);
        host.reset();
        bedroom.reset();
    }
}
