/*
 * Exercises buttons and the page control with simulated touches and checks which control events
 * come out. The fixture places one button in the window and turns each of its four touch events
 * into a word in a list. Other tests cover per-state titles and images, weakly held targets, page
 * stepping, and the contest between a button and a tap recognizer on the window behind it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/layers/Layer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/TapGestureRecognizer.h"

using platform::Control;
using platform::ControlEventTouchCancel;
using platform::ControlEventTouchDown;
using platform::ControlEventTouchUpInside;
using platform::ControlEventTouchUpOutside;
using platform::ControlEventValueChanged;
using platform::ControlStateDisabled;
using platform::ControlStateHighlighted;
using platform::ControlStateNormal;
using platform::Image;
using platform::Point;
using platform::Rect;
using uitest::UiTest;
using ::testing::ElementsAre;

namespace {

// The button covers x from 100 to 180 and y from 100 to 140. The point (120, 120) used throughout
// is therefore inside it, and (400, 400) is well outside.
class Button : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        button = platform::Button::create(Rect(100, 100, 80, 40));
        window->addSubview(button);
        button->addTarget([this](Control&) { events.push_back("down"); }, ControlEventTouchDown);
        button->addTarget([this](Control&) { events.push_back("up inside"); }, ControlEventTouchUpInside);
        button->addTarget([this](Control&) { events.push_back("up outside"); }, ControlEventTouchUpOutside);
        button->addTarget([this](Control&) { events.push_back("cancel"); }, ControlEventTouchCancel);
    }
    std::shared_ptr<platform::Button> button;
    std::vector<std::string> events;
};

// The digit pad of a screen: its action reads the title of the button that was tapped.
struct DigitPad {
    // Takes the sender as a button, not as a plain control, since the title is what tells one key
    // from another.
    void typed(platform::Button& sender) { input += sender.currentTitle(); }
    std::string input;
};

}  // namespace

TEST_F(Button, SendsTouchDownAndTouchUpInsideOrOutside) {
    down({Point(120, 120)});
    EXPECT_TRUE(button->isHighlighted());
    up({Point(120, 120)});
    EXPECT_FALSE(button->isHighlighted());
    down({Point(120, 120)});
    // Leaving the button with the finger still down ends the highlight at once, and the lift then
    // counts as outside.
    move({Point(400, 400)});
    EXPECT_FALSE(button->isHighlighted());
    up({Point(400, 400)});
    down({Point(120, 120)});
    // A cancelled touch ends with "cancel" and with neither kind of touch up.
    window->cancelAllTouches();
    EXPECT_THAT(events, ElementsAre("down", "up inside", "down", "up outside", "down", "cancel"));
}

TEST_F(Button, ADisabledButtonSwallowsTouchesAndSendsNothing) {
    button->setEnabled(false);
    EXPECT_EQ(button->state(), ControlStateDisabled);
    // The touch is dropped for good: enabling the button afterwards does not deliver it late.
    tap(Point(120, 120));
    EXPECT_TRUE(events.empty());
    button->setEnabled(true);
    tap(Point(120, 120));
    EXPECT_THAT(events, ElementsAre("down", "up inside"));
}

TEST_F(Button, TitlesAndImagesPerStateFallBackToNormal) {
    // The two images differ so that comparing pointers tells which state's image was chosen.
    auto normal = Image::fromPixels(2, 2, std::vector<uint32_t>(4, 0xFF00FF00u));
    auto pressed = Image::fromPixels(2, 2, std::vector<uint32_t>(4, 0xFFFF0000u));
    button->setTitle("7", ControlStateNormal);
    button->setImage(normal, ControlStateNormal);
    button->setBackgroundImage(normal, ControlStateNormal);
    button->setBackgroundImage(pressed, ControlStateHighlighted);
    EXPECT_EQ(button->currentTitle(), "7");
    EXPECT_EQ(button->titleLabel()->text(), "7");
    EXPECT_EQ(button->currentBackgroundImage(), normal);
    button->setHighlighted(true);
    EXPECT_EQ(button->currentTitle(), "7");           // no highlighted title: the normal one
    EXPECT_EQ(button->currentBackgroundImage(), pressed);
    EXPECT_EQ(button->currentImage(), normal);
    // The fallback also works for a state the button is not in. With no title at all the answer is
    // nullopt, not an empty string.
    EXPECT_EQ(button->titleForState(ControlStateDisabled), std::optional<std::string>("7"));
    EXPECT_EQ(platform::Button::create()->titleForState(ControlStateNormal), std::nullopt);
}

TEST_F(Button, ActionsMayTakeTheSenderAsAButtonAndHoldTheirTargetWeakly) {
    auto pad = std::make_shared<DigitPad>();
    auto one = platform::Button::create(Rect(300, 100, 40, 40));
    one->setTitle("1", ControlStateNormal);
    one->addTarget(pad, &DigitPad::typed, ControlEventTouchUpInside);
    button->setTitle("4", ControlStateNormal);
    button->addTarget(pad, &DigitPad::typed, ControlEventTouchUpInside);
    window->addSubview(one);
    tap(Point(310, 110));
    tap(Point(120, 120));
    EXPECT_EQ(pad->input, "14");
    // Removes the action of this button only; the other button still has its own action on the
    // pad.
    button->removeTarget(pad.get(), ControlEventTouchUpInside);
    tap(Point(120, 120));
    EXPECT_EQ(pad->input, "14");
    // This was the last strong reference, because the buttons hold the pad weakly.
    pad.reset();
    tap(Point(310, 110));  // target gone: nothing happens
}

using PageControl = UiTest;

TEST_F(PageControl, KeepsItsPageInRangeAndStepsOnTaps) {
    auto pages = platform::PageControl::create(Rect(0, 600, 1024, 40));
    window->addSubview(pages);
    int changes = 0;
    pages->addTarget([&](Control&) { ++changes; }, ControlEventValueChanged);
    pages->setNumberOfPages(3);
    pages->setCurrentPage(7);
    // Three pages allow indices 0 to 2, so 7 is pulled down to 2, and -1 is later pulled up to 0.
    EXPECT_EQ(pages->currentPage(), 2);
    pages->setCurrentPage(-1);
    EXPECT_EQ(pages->currentPage(), 0);
    // The control is 1024 points wide: a tap at 900 steps forward and one at 100 steps back.
    tap(Point(900, 620));
    EXPECT_EQ(pages->currentPage(), 1);
    tap(Point(100, 620));
    tap(Point(100, 620));  // already first: no change
    EXPECT_EQ(pages->currentPage(), 0);
    // The two taps that moved the page count. Setting the page from code sends no event, nor does
    // the tap at the first page.
    EXPECT_EQ(changes, 2);
    pages->setNumberOfPages(0);
    EXPECT_EQ(pages->currentPage(), 0);
    pages->setHidesForSinglePage(true);
    pages->setNumberOfPages(1);
    // With one page and hiding turned on, no dot layers remain.
    EXPECT_TRUE(pages->layer()->sublayers().empty());
}

TEST_F(Button, ItsTapWinsOverATapRecognizerOfTheScreen) {
    auto screenTap = platform::TapGestureRecognizer::create();
    int screenTaps = 0;
    screenTap->addTarget([&](platform::GestureRecognizer&) { ++screenTaps; });
    window->addGestureRecognizer(screenTap);
    tap(Point(120, 120));   // on the button
    // Proves that the recognizer does work, so the count of 1 means the tap on the button was kept
    // from it.
    tap(Point(600, 600));   // beside it
    EXPECT_THAT(events, ElementsAre("down", "up inside"));
    EXPECT_EQ(screenTaps, 1);
}
