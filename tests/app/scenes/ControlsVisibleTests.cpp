// Every control of the hub screens can be seen, also where curtains cover the sides of notched iPhones:
// hiding a control must change the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/BedtimeViewController.h"
#include "app/shell/GateViewController.h"
#include "app/shell/PhotoViewController.h"
#include "app/shell/SettingsViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Storyboard.h"
#include "tests/app/scenes/WalkThroughSupport.h"

namespace {

// The test puts one hub screen at a time over the hallway, collects the buttons in its view tree
// and hides them one after another, comparing a host snapshot taken before with one taken while a
// button is hidden. A button that changes no pixel is covered by something else. Every screen is
// dismissed before the next is presented, and the whole walk is repeated for each device name in
// the parameter list.
void collectButtons(const std::shared_ptr<platform::View>& view, std::vector<std::shared_ptr<platform::Button>>& out) {
    // A hidden view ends the descent, so buttons inside a hidden container are neither counted nor
    // tested.
    if (!view || view->isHidden()) return;
    if (auto button = std::dynamic_pointer_cast<platform::Button>(view)) out.push_back(button);
    for (const auto& child : view->subviews()) collectButtons(child, out);
}

bool samePicture(const platform::Image& a, const platform::Image& b) {
    // Sizes go first: the loops below use the bounds of a, so a smaller b would be read outside
    // its picture.
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixelARGB(x, y) != b.pixelARGB(x, y)) return false;
    return true;
}

class ControlsVisibleTest : public WalkThroughTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Each visible button of the screen on top must show: the picture changes when it is hidden.
    void expectEveryButtonShows(const std::shared_ptr<platform::ViewController>& screen, const std::string& name,
                                size_t expectedButtons) {
        // Gathered once, before anything is hidden, because collectButtons would skip a button
        // that is hidden at that moment.
        std::vector<std::shared_ptr<platform::Button>> buttons;
        collectButtons(screen->view(), buttons);
        // Without this count a screen that lost its buttons would pass, as the loop below would
        // have nothing to test.
        EXPECT_EQ(buttons.size(), expectedButtons) << name;
        host->runFrames(1);
        auto before = host->snapshot();
        // A failed ASSERT leaves this method but not the test that called it, which goes on to
        // dismiss the screen.
        ASSERT_TRUE(before);
        if (const char* keep = std::getenv("PURRWICK_KEEP_SCREENSHOTS"))  // for people to look at
            before->writePNG(std::string(keep) + "/" + name + "-" + GetParam() + ".png");
        for (size_t i = 0; i < buttons.size(); ++i) {
            buttons[i]->setHidden(true);
            host->runFrames(1);
            auto hidden = host->snapshot();
            // The button is shown again and a frame is run before any check can return, so the
            // next round differs from the first snapshot by its own button alone.
            buttons[i]->setHidden(false);
            host->runFrames(1);
            ASSERT_TRUE(hidden);
            EXPECT_FALSE(samePicture(*before, *hidden))
                << name << ": button " << i << " at " << buttons[i]->frame().origin.x << ","
                << buttons[i]->frame().origin.y << " is covered";
        }
    }
    std::shared_ptr<platform::ViewController> present(const std::shared_ptr<platform::ViewController>& screen) {
        hallway()->presentViewController(screen, false);
        run(0);
        host->runFrames(2);
        return screen;
    }
    void dismiss() {
        hallway()->dismissViewControllerAnimated(false);
        run(0);
    }
};

}  // namespace

TEST_P(ControlsVisibleTest, EveryButtonOfTheHubScreensShows) {
    {
        enterHallway(GetParam());
        auto storyboard = platform::Storyboard::main();

        present(storyboard->instantiateViewControllerWithIdentifier(SettingsViewController::kIdentifier));
        expectEveryButtonShows(hallway()->presentedViewController(), "settings", 3);  // exit, recommend, rate
        dismiss();

        present(storyboard->instantiateViewControllerWithIdentifier(PhotoViewController::kIdentifier));
        expectEveryButtonShows(hallway()->presentedViewController(), "album", 1);
        dismiss();

        present(GateViewController::create());
        expectEveryButtonShows(hallway()->presentedViewController(), "gate", 11);  // ten digits and close
        dismiss();

        for (bool timerOn : {false, true}) {
            auto bedtime = std::dynamic_pointer_cast<BedtimeViewController>(
                storyboard->instantiateViewControllerWithIdentifier(BedtimeViewController::kIdentifier));
            // The cast gives null if the storyboard made another class, and the next line would
            // dereference it.
            ASSERT_TRUE(bedtime);
            bedtime->setSleepTimerOn(timerOn);
            present(bedtime);
            expectEveryButtonShows(bedtime, timerOn ? "bedtime with the sleep timer" : "bedtime", 1);
            dismiss();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CurtainedProfilesAndTheIpad, ControlsVisibleTest,
                         ::testing::Values("ipad", "iphone-se", "iphone-8-plus", "iphone-x", "iphone-xr",
                                           "iphone-12", "iphone-14-pro"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // gtest takes letters, digits and underscores in case names, so
                             // "iphone-14-pro" becomes "iphone_14_pro".
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-' || c == '.') c = '_';
                             return name;
                         });
