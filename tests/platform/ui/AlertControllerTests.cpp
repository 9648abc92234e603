/*
 * Drives modal alerts, share sheets, review prompts and link opening through simulated time and
 * taps, then compares the result with the system event log. The fixture puts a plain root screen
 * in the test window. Each test presents from that screen, advances the clock so that transitions
 * finish, and taps buttons at their window positions. Handlers write into local journals, which
 * shows when they run relative to the dismissal.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/StoreReview.h"
#include "platform/ui/View.h"

using platform::ActivityViewController;
using platform::AlertAction;
using platform::AlertActionStyle;
using platform::Application;
using platform::Error;
using platform::LogCapture;
using platform::Point;
using platform::Rect;
using platform::StoreReview;
using platform::SystemEvent;
using platform::View;
using platform::ViewController;
using uitest::UiTest;
using ::testing::ElementsAre;

namespace {

class AlertController : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        root = ViewController::create();
        window->setRootViewController(root);
        settle();
    }
    // The handler keeps the raw journal pointer, so the journal must outlive any moment at which
    // the alert can still call it.
    std::shared_ptr<platform::AlertController> lowMemoryAlert(std::vector<std::string>* journal) {
        auto alert = platform::AlertController::create("Error", "Low memory prevents app from starting.");
        alert->addAction({"Ok", AlertActionStyle::Default, [journal](const AlertAction& a) {
                              journal->push_back("handler " + a.title);
                          }});
        return alert;
    }
    // A null target view asks for window coordinates, which is what the tap helper takes. Call it
    // only once the view has been laid out on screen, or the centre means nothing.
    Point centerOf(const std::shared_ptr<View>& v) { return v->convertPointToView(v->bounds().center(), nullptr); }
    std::shared_ptr<ViewController> root;
};

}  // namespace

TEST_F(AlertController, IsRecordedWhenShownAndCallsItsHandlerAfterItHasGone) {
    std::vector<std::string> journal;
    auto alert = lowMemoryAlert(&journal);
    root->presentViewController(alert, true);
    // Presenting does not record the alert at once. The count is still 0 here and becomes 1 after
    // the clock has moved on.
    EXPECT_EQ(platform::SystemEventLog::count(SystemEvent::Kind::Alert), 0u);  // not yet on screen
    advance(1);
    auto events = platform::SystemEventLog::events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "Error");
    EXPECT_EQ(events[0].detail, "Low memory prevents app from starting.");
    EXPECT_EQ(root->view()->superview(), window);  // the screen below stays

    tap(centerOf(alert->buttonForAction(0)));
    tap(centerOf(alert->buttonForAction(0)));  // a second tap while leaving changes nothing
    // The tap starts the dismissal but the handler waits for its end, so a handler may itself
    // present another screen from the root.
    EXPECT_TRUE(journal.empty());
    advance(1);
    EXPECT_THAT(journal, ElementsAre("handler Ok"));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(AlertController, AnAlertPresentedFromABusyScreenIsRefusedAndNotRecorded) {
    // Occupies the root with another presented screen, without animation, so that the alert below
    // meets a presenter that is already in use.
    root->presentViewController(ViewController::create(), false);
    settle();
    std::vector<std::string> journal;
    LogCapture log;
    root->presentViewController(lowMemoryAlert(&journal), true);
    advance(1);
    EXPECT_TRUE(log.contains("already presenting"));
    EXPECT_EQ(platform::SystemEventLog::count(SystemEvent::Kind::Alert), 0u);

    // From the top-most screen it is shown.
    root->presentedViewController()->presentViewController(lowMemoryAlert(&journal), true);
    advance(1);
    EXPECT_EQ(platform::SystemEventLog::count(SystemEvent::Kind::Alert), 1u);
}

using SystemEventLog = AlertController;

// The alias gives these tests their own suite name while reusing the alert fixture. The log class
// therefore has to be written with its namespace here.
TEST_F(SystemEventLog, RecordsShareSheetsReviewPromptsAndOpenedLinksOnly) {
    auto sheet = ActivityViewController::create({{"My painting", nullptr}, {"", nullptr}, {"from Purrwick", nullptr}});
    sheet->setPopoverSource(root->view(), Rect(512, 192, 1, 1));
    // Starts as true so that the later false proves the completion handler ran with false when the
    // sheet was closed.
    bool completed = true;
    sheet->setCompletionWithItemsHandler([&](bool done) { completed = done; });
    root->presentViewController(sheet, true);
    advance(1);
    tap(centerOf(sheet->closeButton()));
    advance(1);
    EXPECT_FALSE(completed);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    StoreReview::requestReview();
    std::vector<int> results;
    Application::shared().openURL("https://example.org/kitten", [&](bool ok) { results.push_back(ok); });
    Application::shared().openURL("not a link", [&](bool ok) { results.push_back(ok); });
    EXPECT_TRUE(results.empty());  // answered on the next pass
    settle();
    // The bools are stored as ints: 1 for the accepted link, 0 for the string that is not a link.
    EXPECT_THAT(results, ElementsAre(1, 0));

    auto events = platform::SystemEventLog::events();
    // Three records for four requests, because the refused link leaves none. The sheet's empty
    // item is also skipped when its texts are joined by line breaks.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, SystemEvent::Kind::ShareSheet);
    EXPECT_EQ(events[0].detail, "My painting\nfrom Purrwick");
    EXPECT_EQ(events[1].kind, SystemEvent::Kind::ReviewPrompt);
    EXPECT_EQ(events[2].kind, SystemEvent::Kind::OpenURL);
    EXPECT_EQ(events[2].title, "https://example.org/kitten");

    // The notices take no touches and go away.
    size_t before = window->subviews().size();
    advance(3);
    // The earlier size was taken after settling, with the notices still up. Two subviews fewer
    // means both have left the window.
    EXPECT_EQ(window->subviews().size(), before - 2);
}
