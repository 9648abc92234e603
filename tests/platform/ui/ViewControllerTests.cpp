/*
 * Checks presentation, dismissal and child controllers by the order of their callbacks and by the
 * links and views they leave behind. Recording controllers and completion marks write into one
 * journal, so the order between controllers can be compared as well. A test typically shows a
 * root, makes a request, reads what ran inside the call, and then lets settle or advance finish
 * the transition with the did callbacks and the completion. Requests made during a transition wait
 * for it, and refused ones are recognized by their log line. The last test measures the process's
 * memory around the dismissal of a large screen.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "UiTestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

using platform::LogCapture;
using platform::ModalPresentationStyle;
using platform::Point;
using platform::Rect;
using platform::Screen;
using platform::View;
using uitest::UiTest;
using uitest::RecordingController;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Inside the tests the plain name ViewController means this fixture, so the class under test is
// written platform::ViewController.
class ViewController : public UiTest {
protected:
    // A root in the window whose appearance has finished; the journal starts empty.
    std::shared_ptr<RecordingController> showRoot() {
        auto root = RecordingController::create("R", &journal);
        window->setRootViewController(root);
        // Ends the root's own appearance. A presentation asked for before that would wait behind
        // it, and the callbacks expected right after the call would not be there yet.
        settle();
        journal.clear();
        return root;
    }
    std::shared_ptr<RecordingController> make(const std::string& name) {
        return RecordingController::create(name, &journal);
    }
    // Makes a completion that writes into the same journal as the callbacks, so its place among
    // them can be checked.
    std::function<void()> mark(const std::string& what) {
        return [this, what] { journal.push_back(what); };
    }
    // The controllers hold a plain pointer to this vector. It is a member and not a local of a
    // test because TearDown, which lets go of the window, runs before the fixture's members are
    // destroyed.
    std::vector<std::string> journal;
};

// Copies a property at load time, which shows whether the view was loaded before or after the
// property was set.
class LateProperty : public platform::ViewController {
public:
    static std::shared_ptr<LateProperty> create() { return std::shared_ptr<LateProperty>(new LateProperty()); }
    void viewDidLoad() override { seenAtLoad = flag; }
    bool flag = false;
    bool seenAtLoad = false;
};

}  // namespace

TEST_F(ViewController, LoadsItsViewLazilyAfterItsPropertiesAreSet) {
    auto controller = LateProperty::create();
    controller->flag = true;
    EXPECT_FALSE(controller->isViewLoaded());
    // The first call to view() does the loading. Had creation loaded the view, seenAtLoad would
    // have kept the false that flag starts with.
    auto view = controller->view();
    EXPECT_TRUE(controller->isViewLoaded());
    EXPECT_TRUE(controller->seenAtLoad);
    EXPECT_EQ(view->frame(), Screen::mainScreen().bounds());
    EXPECT_EQ(controller->view(), view);  // loaded once
    // The chain goes from a controller's view to the controller, which is how touches on the view
    // can reach it.
    EXPECT_EQ(view->nextResponder(), controller);
}

TEST_F(ViewController, PresentationRunsWillCallbacksNowAndDidCallbacksThenCompletionOnTheNextPass) {
    auto root = showRoot();
    auto b = make("B");
    root->presentViewController(b, false, mark("completion"));
    EXPECT_EQ(root->presentedViewController(), b);
    EXPECT_EQ(b->presentingViewController(), root);
    // These three ran inside the call. The new screen is loaded first, then the one that leaves is
    // told before the one that comes.
    EXPECT_THAT(journal, ElementsAre("B.viewDidLoad", "R.viewWillDisappear", "B.viewWillAppear"));
    journal.clear();
    settle();
    EXPECT_THAT(journal, ElementsAre("R.viewDidDisappear", "B.viewDidAppear", "completion"));
    EXPECT_EQ(b->view()->superview(), window);
    EXPECT_EQ(root->view()->superview(), nullptr);  // covered screens leave the window
    EXPECT_EQ(b->view()->frame(), window->bounds());
}

TEST_F(ViewController, AnimatedTransitionsEndAfterTheirDuration) {
    auto root = showRoot();
    auto b = make("B");
    root->presentViewController(b, true, mark("presented"));
    // Stops 0.01 s before the end, where the did callbacks must still be missing; the next 0.01 s
    // must bring them and the completion.
    advance(platform::ViewController::kAnimatedTransitionDuration - 0.01);
    EXPECT_THAT(journal, ElementsAre("B.viewDidLoad", "R.viewWillDisappear", "B.viewWillAppear"));
    advance(0.01);
    EXPECT_EQ(journal.back(), "presented");
    journal.clear();
    root->dismissViewControllerAnimated(true, mark("dismissed"));
    advance(platform::ViewController::kAnimatedTransitionDuration - 0.01);
    EXPECT_THAT(journal, ElementsAre("B.viewWillDisappear", "R.viewWillAppear"));
    advance(0.01);
    EXPECT_THAT(journal, ElementsAre("B.viewWillDisappear", "R.viewWillAppear", "B.viewDidDisappear",
                                     "R.viewDidAppear", "dismissed"));
}

TEST_F(ViewController, DismissingTheRootsPresentedScreenRemovesTheWholeChainAndCallsTheCompletionOnce) {
    auto root = showRoot();
    // The strong pointers live only in the block below. After it the chain of presentations is
    // what keeps B and C alive, so the weak pointers can show that the dismissal released them.
    std::weak_ptr<platform::ViewController> weakB, weakC;
    {
        auto b = make("B");
        auto c = make("C");
        weakB = b;
        weakC = c;
        root->presentViewController(b, false);
        settle();
        b->presentViewController(c, false);
        settle();
    }
    journal.clear();
    root->dismissViewControllerAnimated(false, mark("completion"));
    // Asked before settle, while the transition is still running and holds C.
    EXPECT_TRUE(weakC.lock()->isBeingDismissed());
    EXPECT_EQ(root->view()->superview(), window);  // back under the top screen during the transition
    settle();
    // Only the top screen and the one left on top hear of it; the screen in between is silently removed.
    EXPECT_THAT(journal, ElementsAre("C.viewWillDisappear", "R.viewWillAppear", "C.viewDidDisappear",
                                     "R.viewDidAppear", "completion"));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(weakB.expired());
    EXPECT_TRUE(weakC.expired());
    ASSERT_EQ(window->subviews().size(), 1u);
    EXPECT_EQ(window->subviews()[0], root->view());
}

TEST_F(ViewController, DismissingFromTheMiddleKeepsTheScreensBelow) {
    auto root = showRoot();
    auto b = make("B");
    auto c = make("C");
    auto d = make("D");
    root->presentViewController(b, false);
    settle();
    b->presentViewController(c, false);
    settle();
    c->presentViewController(d, false);
    settle();
    journal.clear();
    // The chain is R, B, C, D. B presents C, so its call removes everything above B: D, as the top
    // screen, hears of it, C is dropped without callbacks, and B appears again.
    b->dismissViewControllerAnimated(false);
    settle();
    EXPECT_THAT(journal, ElementsAre("D.viewWillDisappear", "B.viewWillAppear", "D.viewDidDisappear",
                                     "B.viewDidAppear"));
    EXPECT_EQ(root->presentedViewController(), b);
    EXPECT_EQ(b->presentedViewController(), nullptr);
    EXPECT_EQ(c->presentingViewController(), nullptr);

    // A screen that presents nothing asks its presenter to dismiss it.
    journal.clear();
    b->dismissViewControllerAnimated(false, mark("completion"));
    settle();
    EXPECT_THAT(journal, ElementsAre("B.viewWillDisappear", "R.viewWillAppear", "B.viewDidDisappear",
                                     "R.viewDidAppear", "completion"));
}

TEST_F(ViewController, APresentationAskedForInsideViewWillAppearStartsAfterThatTransition) {
    auto root = make("R");
    auto b = make("B");
    // The hook runs while the window is still making R appear, so the request arrives in the
    // middle of a transition.
    root->onWillAppear = [&] { root->presentViewController(b, false, mark("completion")); };
    window->setRootViewController(root);
    EXPECT_THAT(journal, ElementsAre("R.viewDidLoad", "R.viewWillAppear"));
    EXPECT_EQ(root->presentedViewController(), nullptr);  // waiting, not linked yet
    // Removed so that another appearance of the root could not ask for B a second time.
    root->onWillAppear = nullptr;
    journal.clear();
    // A single settle is enough for the whole chain: R's appearance ends, the waiting presentation
    // starts, and its own did callbacks and completion follow at the same media time.
    settle();
    EXPECT_THAT(journal, ElementsAre("R.viewDidAppear", "B.viewDidLoad", "R.viewWillDisappear",
                                     "B.viewWillAppear", "R.viewDidDisappear", "B.viewDidAppear", "completion"));
}

TEST_F(ViewController, TheRootMayPresentAgainFromViewWillAppearWhileEverythingAboveIsDismissed) {
    auto root = showRoot();
    auto b = make("B");
    auto c = make("C");
    root->presentViewController(b, false);
    settle();
    b->presentViewController(make("B2"), false);
    settle();
    // When this hook runs the root is still on its way out of presenting B, so the request has to
    // wait for the dismissal. The journal shows it: C is not loaded until R.viewDidAppear has been
    // written.
    root->onWillAppear = [&] { root->presentViewController(c, false, mark("C presented")); };
    journal.clear();
    root->dismissViewControllerAnimated(false);
    settle();
    EXPECT_THAT(journal, ElementsAre("B2.viewWillDisappear", "R.viewWillAppear", "B2.viewDidDisappear",
                                     "R.viewDidAppear", "C.viewDidLoad", "R.viewWillDisappear", "C.viewWillAppear",
                                     "R.viewDidDisappear", "C.viewDidAppear", "C presented"));
    EXPECT_EQ(root->presentedViewController(), c);
}

TEST_F(ViewController, ACompletionThatPresentsAgainStartsAtOnce) {
    auto root = showRoot();
    auto b = make("B");
    auto c = make("C");
    root->presentViewController(b, false, [&] {
        journal.push_back("completion B");
        // B's transition counts as over by the time its completion runs, so this request does not
        // wait. C is loaded and both will callbacks run before the call returns, which puts "after
        // present C" behind them.
        b->presentViewController(c, false, mark("completion C"));
        journal.push_back("after present C");
    });
    settle();
    EXPECT_THAT(journal, ElementsAre("B.viewDidLoad", "R.viewWillDisappear", "B.viewWillAppear",
                                     "R.viewDidDisappear", "B.viewDidAppear", "completion B", "C.viewDidLoad",
                                     "B.viewWillDisappear", "C.viewWillAppear", "after present C",
                                     "B.viewDidDisappear", "C.viewDidAppear", "completion C"));
    EXPECT_EQ(b->presentedViewController(), c);
}

TEST_F(ViewController, RefusedPresentationsChangeNothingAndAreLogged) {
    auto root = showRoot();
    auto b = make("B");
    root->presentViewController(b, false);
    settle();
    // Has no window and presents nothing, so it can act as a presenter that is itself free. A
    // refusal must then come from the screen it was given.
    auto outsider = make("X");
    struct Case {
        const char* name;
        std::shared_ptr<platform::ViewController> presenter;
        std::shared_ptr<platform::ViewController> presented;
        const char* log;
    };
    // Each row breaks the rule named by its message. In the third, B is also already presented,
    // yet the message about presenting itself is the one required, so that case must be told apart
    // from the second.
    const Case cases[] = {
        {"presenter already presenting", root, make("C"), "already presenting another screen"},
        {"screen already presented", outsider, b, "it is already presented"},
        {"screen presents itself", b, b, "cannot present itself"},
        {"window root", outsider, root, "it is a window's root"},
        {"nothing", b, nullptr, "refused to present nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so a message from an earlier row cannot satisfy this one.
        LogCapture log;
        journal.clear();
        bool completed = false;
        c.presenter->presentViewController(c.presented, false, [&] { completed = true; });
        // Gives a request that was wrongly queued the chance to run, so that the checks below
        // would notice it.
        settle();
        EXPECT_TRUE(log.contains(c.log));
        EXPECT_FALSE(completed);
        // An empty journal also means that the refused screen was not even loaded.
        EXPECT_THAT(journal, IsEmpty());
        EXPECT_EQ(root->presentedViewController(), b);
        EXPECT_EQ(b->presentingViewController(), root);
        EXPECT_EQ(outsider->presentedViewController(), nullptr);
    }
}

TEST_F(ViewController, DismissingWithNothingPresentedIsHarmless) {
    auto root = showRoot();
    bool completed = false;
    root->dismissViewControllerAnimated(false, [&] { completed = true; });
    // A controller outside any chain has neither a presented screen nor a presenter to pass the
    // request to. Neither call may run its completion, even after a full second.
    make("Loose")->dismissViewControllerAnimated(true, [&] { completed = true; });
    advance(1);
    EXPECT_FALSE(completed);
    EXPECT_THAT(journal, IsEmpty());
    EXPECT_EQ(root->view()->superview(), window);
}

TEST_F(ViewController, APresenterDismissedWhileItsRequestWaitedIsRefused) {
    auto root = showRoot();
    auto b = make("B");
    auto c = make("C");
    LogCapture log;
    // Three requests without a settle between them. The first starts at once and the others queue,
    // so by the time B's turn comes it is no longer on screen and may not present C.
    root->presentViewController(b, false);
    root->dismissViewControllerAnimated(false);     // waits for the presentation
    b->presentViewController(c, false, mark("C shown"));  // waits behind the dismissal
    advance(1);
    EXPECT_TRUE(log.contains("dismissed meanwhile"));
    // Counts single entries instead of comparing the whole journal, which also holds the callbacks
    // of R and B.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "C.viewDidAppear"), 0);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "C shown"), 0);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(c->presentingViewController(), nullptr);
}

TEST_F(ViewController, OverFullScreenLeavesThePresenterInPlace) {
    auto root = showRoot();
    auto overlay = make("O");
    // Must be set before presenting, since the style decides whether the presenter's view leaves
    // the window and whether the presenter gets appearance callbacks.
    overlay->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    root->presentViewController(overlay, false);
    settle();
    // R has no entries, neither here nor after the dismissal, because it stays visible under the
    // overlay.
    EXPECT_THAT(journal, ElementsAre("O.viewDidLoad", "O.viewWillAppear", "O.viewDidAppear"));
    EXPECT_EQ(root->view()->superview(), window);
    journal.clear();
    root->dismissViewControllerAnimated(false);
    settle();
    EXPECT_THAT(journal, ElementsAre("O.viewWillDisappear", "O.viewDidDisappear"));
}

TEST_F(ViewController, AScreenOutsideAnyWindowPresentsLogically) {
    auto loose = make("L");
    auto b = make("B");
    loose->presentViewController(b, false, mark("completion"));
    settle();
    EXPECT_EQ(b->presentingViewController(), loose);
    // The links are made and the completion runs although there is no window to show B in.
    EXPECT_EQ(b->view()->window(), nullptr);
    EXPECT_EQ(journal.back(), "completion");
}

TEST_F(ViewController, ChildAppearanceFollowsItsViewAndParentMovesAreReported) {
    auto root = showRoot();
    auto child = make("K");
    root->addChildViewController(child);
    EXPECT_EQ(child->parentViewController(), root);
    EXPECT_EQ(root->childViewControllers().size(), 1u);
    // Adding the view to a visible parent brings both the will and the did callback inside the
    // call; no settle is needed. Taking it out works the same way.
    root->view()->addSubview(child->view());
    EXPECT_THAT(journal, ElementsAre("K.viewDidLoad", "K.viewWillAppear", "K.viewDidAppear"));
    journal.clear();
    child->view()->removeFromSuperview();
    EXPECT_THAT(journal, ElementsAre("K.viewWillDisappear", "K.viewDidDisappear"));
    child->removeFromParentViewController();
    EXPECT_EQ(child->parentViewController(), nullptr);
    EXPECT_TRUE(root->childViewControllers().empty());
    // A child cannot be presented.
    root->addChildViewController(child);
    LogCapture log;
    root->presentViewController(child, false);
    // The refusal is logged inside the call, so this needs no settle.
    EXPECT_TRUE(log.contains("child controller"));
}

TEST_F(ViewController, TouchesOnPlainSubviewsReachTheScreensController) {
    auto root = showRoot();
    auto plain = View::create(Rect(100, 100, 50, 50));
    root->view()->addSubview(plain);
    // The tap lands on the plain view, which does not handle it. It goes on to the root's view and
    // from there to that view's controller.
    tap(Point(120, 120));
    EXPECT_THAT(journal, ElementsAre("R.touchesBegan", "R.touchesEnded"));
}

namespace {

// A screen that holds many small blocks, the way a scene holds its pictures and clips.
class HeavyScreen : public platform::ViewController {
public:
    static std::shared_ptr<HeavyScreen> create() { return std::shared_ptr<HeavyScreen>(new HeavyScreen()); }
    // 150000 strings of 1000 characters, about 150 MB. Each is too long to be stored inside the
    // string object, so each has a heap block of its own.
    std::vector<std::string> blocks = std::vector<std::string>(150000, std::string(1000, 'x'));
};

}  // namespace

TEST_F(ViewController, MemoryAScreenFreedGoesBackToTheSystemOnceItsDismissalHasEnded) {
#if defined(__SANITIZE_ADDRESS__)
    // Memory freed by the screen would stay with that allocator, so resident memory would not tell
    // whether it was returned.
    GTEST_SKIP() << "the sanitizer's allocator keeps its own free lists";
#endif
    auto root = showRoot();
    // The test keeps no pointer of its own, so the end of the dismissal can destroy the screen and
    // its blocks.
    root->presentViewController(HeavyScreen::create(), false);
    settle();
    auto pin = std::make_unique<char[]>(1000);  // above the screen's blocks: freeing them cannot shrink the heap
    const std::size_t held = platform::ProcessMemory::residentBytes();
    LogCapture log;
    root->dismissViewControllerAnimated(false);
    settle();
    const std::size_t after = platform::ProcessMemory::residentBytes();
    // At least 100 MiB of the roughly 150 MB must be gone. The margin is added to the left side
    // because the sizes are unsigned: held - after would wrap to a huge number if memory had
    // grown.
    EXPECT_LT(after + 100 * 1048576, held) << "held " << held << ", after " << after;
    EXPECT_TRUE(log.contains("returned freed memory after closing a screen"));
}
