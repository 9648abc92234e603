// The credits screen: its picture per device, the curtains of notched iPhones and the tap that closes it;
// and pictures of the settings, bedtime, album and credits screens as the headless host renders them.
#include <gtest/gtest.h>

#include "app/shell/BedtimeViewController.h"
#include "app/shell/BundleResources.h"
#include "app/shell/CreditsViewController.h"
#include "app/shell/PhotoViewController.h"
#include "app/shell/SettingsViewController.h"
#include "app/shell/SoundManager.h"
#include "platform/ui/ImageView.h"
#include "tests/app/scenes/ScreenPicture.h"
#include "tests/app/scenes/WalkThroughSupport.h"

namespace {

// Both tests loop over an iPad and a notched iPhone: they enter the hallway, present screens over
// it and drop the host before the next device. One reads the credits screen's picture and curtain
// and then taps it, the other hands the rendered host to expectScreenShowsArt for four screens in
// turn.
class CreditsViewControllerTest : public WalkThroughTest {
protected:
    // Returning the concrete type lets callers use members such as backgroundImgView() without a
    // cast.
    template <typename Screen>
    std::shared_ptr<Screen> presentOverHallway(const std::shared_ptr<Screen>& screen) {
        hallway()->presentViewController(screen, false);
        run(0);
        return screen;
    }
};

}  // namespace

TEST_F(CreditsViewControllerTest, AnyTapClosesItWithoutAnimation) {
    for (const char* device : {"ipad", "iphone-x"}) {
        SCOPED_TRACE(device);
        enterHallway(device);
        auto credits = presentOverHallway(CreditsViewController::create());
        const bool iphone = std::string(device) != "ipad";
        EXPECT_TRUE(credits->backgroundImgView()->image());
        if (iphone) {
            // Encoded bytes are compared, so the check holds even if the two images are separate
            // objects.
            EXPECT_EQ(credits->backgroundImgView()->image()->encodePNG(),
                      BundleResources::imageNamed(CreditsViewController::kIphonePicture)->encodePNG());
        }
        // Checked both ways: the left curtain must exist on the iPhone and must be null on the
        // iPad.
        EXPECT_EQ(credits->layout().curtainLeftForiPhoneX() != nullptr, iphone);
        host->tap({300, 200});
        // No time is given to the clock here, so a closing that needed animation time would fail
        // the next check.
        run(0);
        EXPECT_FALSE(hallway()->presentedViewController());
        host.reset();
    }
}

TEST_F(CreditsViewControllerTest, ScreensShowTheirArt) {
    for (const char* device : {"ipad", "iphone-x"}) {
        SCOPED_TRACE(device);
        // Keeps the names apart per device, as in "settings-ipad" and "settings-iphone-x".
        const std::string suffix = std::string("-") + device;
        enterHallway(device);
        delegate->gameInfo()->setTimeForSleep(10);
        auto settings = presentOverHallway(SettingsViewController::create());
        expectScreenShowsArt(*host, "settings" + suffix, 12);
        settings->dismissViewControllerAnimated(false);
        run(0);

        auto bedtime = BedtimeViewController::create();
        presentOverHallway(bedtime);
        run(2.5);  // the kitten is going to bed
        expectScreenShowsArt(*host, "bedtime" + suffix, 12);
        bedtime->dismissViewControllerAnimated(false);
        run(0);
        // The sound manager is shared and not owned by the screen, so its music is stopped
        // separately from the dismissal.
        SoundManager::sharedManager().stopMusic(false);

        auto album = presentOverHallway(PhotoViewController::create());
        expectScreenShowsArt(*host, "photo" + suffix, 12);
        album->dismissViewControllerAnimated(false);
        run(0);

        presentOverHallway(CreditsViewController::create());
        expectScreenShowsArt(*host, "credits" + suffix, 8);
        host.reset();
    }
}
