/*
 * Tests the gate that puts a sum to the user before it opens a link or hands over to settings,
 * email or saving an image. The fixture presents a gate from a recording presenter, taps its
 * buttons by title and steps the main loop by fractions of a second, so the tests can look at both
 * sides of the half second between the second digit and the delegate call. The shared random
 * source picks the question, so a test has to set it before it makes the gate.
 */
#include "app/shell/GateViewController.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "platform/foundation/Log.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "tests/app/shell/AppTestSupport.h"

using platform::Button;

namespace {

// A screen that opens the gate the way the hallway and the painting scene do, and dismisses it in each
// delegate call, as every presenter must.
class GatePresenter : public platform::ViewController, public CloseButtonDelegate {
public:
    void closeButtonTouchedUp() override { note("close"); }
    void openSettings() override { note("settings"); }
    void sendEmail() override { note("email"); }
    void saveImageOnDisk() override { note("save"); }

    std::vector<std::string> calls;

private:
    // Each call adds one entry, so a delegate call made twice shows up as a second string in
    // calls.
    void note(const char* call) {
        calls.push_back(call);
        dismissViewControllerAnimated(false);
    }
};

// The order is settings, email, saveImage, which the tests rely on in lists such as {false, true,
// false} for email. With all three false a right answer opens the url and then calls close.
struct Flags {
    bool settings = false, email = false, saveImage = false;
};

class GateViewControllerTest : public AppTestBase {
protected:
    // The nib is registered before any gate is created by its name. Question 0 is the default for
    // tests that don't draw their own.
    void SetUp() override {
        AppTestBase::SetUp();
        GateViewController::registerNib();
        presenter = std::make_shared<GatePresenter>();
        window = platform::Window::create();
        window->setRootViewController(presenter);
        window->makeKeyAndVisible();
        drawQuestion(0);
    }

    // The next gate asks questions()[index].
    static void drawQuestion(std::uint32_t index) {
        // The source gives the same number at every call. A number beyond the list wraps round: a
        // draw of 5 asks questions()[1].
        platform::Random::shared().setSource([index] { return index; });
    }

    // Flags, url and delegate are set before the gate is presented. The check that it is up is an
    // EXPECT because ASSERT can't be used in a function that returns a value.
    std::shared_ptr<GateViewController> openGate(Flags flags = {}, const std::string& url = "https://example.org/") {
        auto gate = GateViewController::create(GateViewController::kNibName);
        gate->setUrlString(url);
        gate->setCloseButtonDelegate(presenter);
        gate->setGoToSettings(flags.settings);
        gate->setGoToEmail(flags.email);
        gate->setGoToSaveImage(flags.saveImage);
        gate->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
        gate->setModalTransitionStyle(platform::ModalTransitionStyle::CoverVertical);
        presenter->presentViewController(gate, false);
        run(0);
        EXPECT_EQ(presenter->presentedViewController(), gate);
        return gate;
    }
    // A failed ASSERT here only leaves this helper; the calling test goes on.
    static void tapDigit(const std::shared_ptr<GateViewController>& gate, char digit) {
        auto button = findButton(gate->view(), std::string(1, digit));
        ASSERT_TRUE(button) << "no button for " << digit;
        tap(button);
    }
    // Taps the decimal digits from the left, so 12 taps "1" and then "2". The number must not be
    // negative, since "-" would be looked up as a button.
    static void type(const std::shared_ptr<GateViewController>& gate, int number) {
        for (char digit : std::to_string(number)) tapDigit(gate, digit);
    }
    bool gateIsOpen() const { return presenter->presentedViewController() != nullptr; }

    std::shared_ptr<GatePresenter> presenter;
    std::shared_ptr<platform::Window> window;
};

TEST_F(GateViewControllerTest, QuestionsAreFourSumsOfTwoDigitsWithTwoDigitResults) {
    const auto& questions = GateViewController::questions();
    ASSERT_EQ(questions.size(), 4u);
    // The whole text has to match, including the space after "=", because the typed digits are
    // appended straight to it.
    const std::regex form("([0-9])\\+([0-9]) = ");
    for (const Sum& sum : questions) {
        SCOPED_TRACE(sum.task());
        std::smatch m;
        ASSERT_TRUE(std::regex_match(sum.task(), m, form));
        EXPECT_EQ(sum.result(), std::stoi(m[1]) + std::stoi(m[2]));
        // The gate judges an answer at its second digit, so a sum below 10 could not be answered.
        EXPECT_GE(sum.result(), 10);
    }
}

TEST_F(GateViewControllerTest, EachGateDrawsOneOfTheFourQuestionsAndShowsIt) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the strings are reloaded.
    std::ofstream(folder / "bundle/Localizable.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>Answer to continue</key><string>Grown-ups: answer to continue</string>\n</dict>\n</plist>\n";
    platform::LocalizedStrings::reload();

    std::set<std::string> asked;
    // Eight draws go through the list twice; draw 6, for example, has to give questions()[2].
    for (std::uint32_t draw = 0; draw < 8; ++draw) {
        SCOPED_TRACE(draw);
        drawQuestion(draw);
        auto gate = openGate();
        const Sum& expected = GateViewController::questions()[draw % 4];
        EXPECT_EQ(gate->question().task(), expected.task());
        EXPECT_EQ(gate->taskLabel()->text(), expected.task());
        EXPECT_EQ(gate->headlineLabel()->text(), "Grown-ups: answer to continue");
        EXPECT_TRUE(gate->usersInput().empty());
        EXPECT_TRUE(gate->prefersHomeIndicatorAutoHidden());
        asked.insert(gate->question().task());
        // The presenter has to be free again before the next round presents its gate.
        presenter->dismissViewControllerAnimated(false);
        run(0);
    }
    EXPECT_EQ(asked.size(), 4u);
}

TEST_F(GateViewControllerTest, FirstDigitOnlyShowsTheInput) {
    drawQuestion(2);
    auto gate = openGate();
    tapDigit(gate, '1');
    // Ten times the usual delay, so a check wrongly started by one digit would have fired by now.
    run(5);
    EXPECT_EQ(gate->taskLabel()->text(), GateViewController::questions()[2].task() + "1");
    EXPECT_TRUE(presenter->calls.empty());
    EXPECT_TRUE(gateIsOpen());
    EXPECT_TRUE(gate->view()->isUserInteractionEnabled());
}

TEST_F(GateViewControllerTest, RightAnswerAsksForTheFlaggedActionAfterHalfASecond) {
    struct Case {
        const char* name;
        Flags flags;
        std::vector<std::string> calls;
        size_t linksOpened;
    };
    // The last row sets two flags at once, and only settings may be called.
    const Case cases[] = {
        {"link", {}, {"close"}, 1},
        {"settings", {true, false, false}, {"settings"}, 0},
        {"email", {false, true, false}, {"email"}, 0},
        {"save image", {false, false, true}, {"save"}, 0},
        {"settings before email", {true, true, false}, {"settings"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter->calls.clear();
        platform::SystemEventLog::clear();
        platform::LogCapture log;
        auto gate = openGate(c.flags, "https://example.org/store");
        type(gate, gate->question().result());
        EXPECT_FALSE(gate->view()->isUserInteractionEnabled());
        // 0.49 stops just short of the half second and the 0.02 below takes the total to 0.51,
        // just past it.
        run(0.49);
        EXPECT_TRUE(presenter->calls.empty());
        run(0.02);
        EXPECT_EQ(presenter->calls, c.calls);
        // This line is logged for each of the actions, even those that open no link.
        EXPECT_TRUE(log.contains("open app store"));
        EXPECT_TRUE(gate->view()->isUserInteractionEnabled());
        run(1);
        EXPECT_FALSE(gateIsOpen());
        const auto events = platform::SystemEventLog::events();
        // An ASSERT, so that events.back() is never read from an empty list.
        ASSERT_EQ(platform::SystemEventLog::count(platform::SystemEvent::Kind::OpenURL), c.linksOpened);
        if (c.linksOpened) {
            EXPECT_EQ(events.back().title, "https://example.org/store");
            EXPECT_TRUE(log.contains("Open https://example.org/store: 1"));
        }
    }
}

TEST_F(GateViewControllerTest, WrongAnswerClosesAfterHalfASecondAndIgnoresTapsMeanwhile) {
    drawQuestion(1);
    auto gate = openGate({true, false, false});
    // Two digits are needed to start the check. Two single digits add up to 18 at most, so 99 is
    // wrong for every question.
    const int wrong = gate->question().result() == 99 ? 98 : 99;
    type(gate, wrong);
    run(0.2);
    tapDigit(gate, '5');
    // If this tap got through, calls would hold "close" twice, or hold it before the delay was
    // over.
    tap(findButton(gate->view(), "X"));
    EXPECT_EQ(gate->usersInput(), std::to_string(wrong));
    EXPECT_TRUE(presenter->calls.empty());
    // Together with the 0.2 above this makes 0.51 seconds. The settings flag is set, yet a wrong
    // answer leads to close.
    run(0.31);
    EXPECT_EQ(presenter->calls, (std::vector<std::string>{"close"}));
    run(1);
    EXPECT_FALSE(gateIsOpen());
    EXPECT_EQ(platform::SystemEventLog::count(platform::SystemEvent::Kind::OpenURL), 0u);
}

TEST_F(GateViewControllerTest, CloseButtonClosesAtOnce) {
    // The close button has to work the same with an empty input and with one digit typed.
    for (int digitsFirst : {0, 1}) {
        SCOPED_TRACE(digitsFirst);
        presenter->calls.clear();
        auto gate = openGate({false, true, false});
        if (digitsFirst) tapDigit(gate, '1');
        auto close = findButton(gate->view(), "X");
        ASSERT_TRUE(close);
        tap(close);
        EXPECT_EQ(presenter->calls, (std::vector<std::string>{"close"}));
        run(1);
        EXPECT_FALSE(gateIsOpen());
        // Counted again after a second, to show that no later call follows the close.
        EXPECT_EQ(presenter->calls.size(), 1u);
    }
}

TEST_F(GateViewControllerTest, GateOutlivesItsPresenterLettingGoWhileChecking) {
    auto gate = openGate({true, false, false});
    type(gate, gate->question().result());
    std::weak_ptr<GateViewController> weak = gate;
    gate.reset();
    // With the test's own pointer reset, this takes away the presenter's hold as well, leaving
    // only the pending check.
    presenter->dismissViewControllerAnimated(false);
    run(0.1);
    EXPECT_FALSE(weak.expired()) << "the pending check keeps the gate";
    run(0.5);
    // The answer still counts although the gate had already been dismissed.
    EXPECT_EQ(presenter->calls, (std::vector<std::string>{"settings"}));
    EXPECT_TRUE(weak.expired());
}

TEST_F(GateViewControllerTest, AGateThatGoesLeavesAnotherGatesQuestionAlone) {
    drawQuestion(0);
    auto asking = openGate({true, false, false});
    // A copy, so the later comparison does not depend on the gate that is being tested.
    const Sum question = asking->question();

    // A second gate, drawn differently, is made and destroyed while the first still waits for its answer.
    drawQuestion(3);
    auto other = GateViewController::create(GateViewController::kNibName);
    // This gate is never presented, so its view is asked for directly.
    other->view();
    EXPECT_EQ(other->question().task(), GateViewController::questions()[3].task());
    std::weak_ptr<GateViewController> weakOther = other;
    other.reset();
    ASSERT_TRUE(weakOther.expired());

    EXPECT_EQ(asking->question().task(), question.task());
    type(asking, question.result());
    run(0.5);
    EXPECT_EQ(presenter->calls, (std::vector<std::string>{"settings"}));
    EXPECT_EQ(GateViewController::questions().size(), 4u);
}

TEST_F(GateViewControllerTest, ButtonsLieOnScreenForEveryDeviceClass) {
    for (const char* device : {"ipad-pro-12.9", "ipad", "ipad-pro-11", "iphone-8-plus", "iphone-12", "iphone-se",
                               "iphone-x"}) {
        SCOPED_TRACE(device);
        // The device has to be set before the gate is created and the screen is measured.
        ASSERT_TRUE(platform::DeviceProfile::setCurrent(device));
        auto gate = GateViewController::create();
        const platform::Rect screen = platform::Screen::mainScreen().bounds();
        gate->view()->setFrame(screen);
        std::vector<platform::Rect> frames;
        for (const char* title : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "X"}) {
            auto button = findButton(gate->view(), title);
            ASSERT_TRUE(button) << title;
            // A button's bounds are in its own coordinates; they are converted to the gate's view,
            // which fills the screen, so that they can be compared.
            const platform::Rect f = button->convertRectToView(button->bounds(), gate->view().get());
            EXPECT_TRUE(screen.contains(f)) << title;
            EXPECT_GE(f.width(), 20.0) << title;
            // Comparing with the earlier buttons only still covers each pair once, 55 pairs for
            // the 11 buttons.
            for (const auto& other : frames) EXPECT_FALSE(f.intersects(other)) << title;
            frames.push_back(f);
        }
    }
}

}  // namespace
