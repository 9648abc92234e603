/*
 * Checks a label's two text behaviours: the font size it settles on for a given width, computed
 * without drawing, and where its text lands in a rendered frame. The first test changes one label
 * step by step, so each expectation depends on the settings made above it.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

#include <algorithm>

using platform::Color;
using platform::Font;
using platform::Rect;
using platform::Screen;
using platform::TextAlignment;
using uitest::UiTest;

using Label = UiTest;

TEST_F(Label, ShrinksTextToFitItsWidthDownToTheMinimumScale) {
    auto label = platform::Label::create(Rect(0, 0, 100, 40));
    label->setFont(Font::systemFont(20));
    label->setText("A rather long line of text");
    EXPECT_EQ(label->effectiveFontSize(), 20);  // no shrinking unless asked
    double natural = label->intrinsicContentSize().width;
    ASSERT_GT(natural, 100);

    label->setAdjustsFontSizeToFitWidth(true);
    // The size scales with the width: a natural width of 250 in a 100 wide frame would give 20 *
    // 100 / 250 = 8.
    EXPECT_NEAR(label->effectiveFontSize(), 20 * 100 / natural, 1e-9);
    // 0.9 of 20 sets a floor of 18, which wins over the smaller fitted size.
    label->setMinimumScaleFactor(0.9);
    EXPECT_DOUBLE_EQ(label->effectiveFontSize(), 18);
    label->setText("Hi");
    EXPECT_EQ(label->effectiveFontSize(), 20);  // short text keeps its size
    label->setFrame(Rect(0, 0, 5, 40));
    EXPECT_DOUBLE_EQ(label->effectiveFontSize(), 18);
}

TEST_F(Label, DrawsCentredTextInItsColour) {
    auto label = platform::Label::create(Rect(0, 0, 300, 100));
    label->setText("WWW");
    label->setFont(Font::systemFont(40));
    label->setTextColor(Color(1, 0, 0));
    label->setTextAlignment(TextAlignment::Center);
    window->addSubview(label);
    ASSERT_TRUE(window->renderFrame());
    const auto& frame = window->compositor();
    double scale = Screen::mainScreen().scale();
    // Starting values lie outside the scan, so a row without red leaves redRight at -1 and the
    // assertion below stops the test.
    int redLeft = frame.width(), redRight = -1;
    for (int x = 0; x < static_cast<int>(300 * scale); ++x)
        if ((frame.pixel(x, static_cast<int>(50 * scale)) & 0x00FFFFFFu) == 0xFF0000u) {
            redLeft = std::min(redLeft, x);
            redRight = std::max(redRight, x);
        }
    ASSERT_GE(redRight, 0);
    EXPECT_NEAR((redLeft + redRight) / 2.0, 150 * scale, 6 * scale);
}
