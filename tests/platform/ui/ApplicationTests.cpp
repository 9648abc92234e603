/*
 * Checks how the shared application object moves between its states and in which order it tells
 * its delegate and screens. A journal delegate and recording controllers append to one common
 * list, so a single comparison covers the order across both. Tests launch the application, send it
 * lifecycle events, and read the list and the resulting state. Because the application and
 * storyboards are shared objects, each test depends on the state being put back between launches.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/View.h"

using platform::ApplicationDelegate;
using platform::ApplicationState;
using platform::LaunchOptions;
using platform::LogCapture;
using platform::Storyboard;
using platform::ViewController;
using uitest::UiTest;
using uitest::RecordingController;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Writes one word per callback into a list owned by the test. The list must outlive the delegate,
// since only a raw pointer is kept.
class JournalDelegate : public ApplicationDelegate {
public:
    explicit JournalDelegate(std::vector<std::string>* journal) : journal_(journal) {}
    bool applicationDidFinishLaunchingWithOptions(platform::Application& app, const LaunchOptions&) override {
        journal_->push_back("launch");
        // Looks up the root during the callback itself, which later proves that the storyboard's
        // screen was installed before the delegate heard of the launch. It stays null when there
        // is no main window.
        rootAtLaunch = app.mainWindow() ? app.mainWindow()->rootViewController() : nullptr;
        return true;
    }
    void applicationWillResignActive(platform::Application&) override { journal_->push_back("resign"); }
    void applicationDidEnterBackground(platform::Application&) override { journal_->push_back("background"); }
    void applicationWillEnterForeground(platform::Application&) override { journal_->push_back("foreground"); }
    void applicationDidBecomeActive(platform::Application&) override { journal_->push_back("active"); }
    void applicationDidReceiveMemoryWarning(platform::Application&) override { journal_->push_back("memory"); }
    void applicationWillTerminate(platform::Application&) override { journal_->push_back("terminate"); }
    std::shared_ptr<ViewController> rootAtLaunch;

private:
    std::vector<std::string>* journal_;
};

class Application : public UiTest {
protected:
    // Scene factories registered by a test capture the fixture, so the storyboards are emptied
    // while the fixture is still alive, before the base class tears down.
    void TearDown() override {
        Storyboard::resetAll();
        UiTest::TearDown();
    }
    // Refers to the one shared instance, so whatever a test does to it is seen through every other
    // reference too.
    platform::Application& app = platform::Application::shared();
    std::vector<std::string> journal;
};

}  // namespace

TEST_F(Application, LaunchMakesTheStoryboardsInitialScreenTheRootAndBecomesActive) {
    auto storyboard = Storyboard::main();
    storyboard->registerScene("intro", [this] { return RecordingController::create("Intro", &journal); });
    storyboard->setInitialScene("intro");
    auto delegate = std::make_shared<JournalDelegate>(&journal);
    EXPECT_TRUE(app.launch(delegate));
    // The delegate comes first, then the screen loads and starts to appear, and only then does the
    // application become active. The end of the appearance is not here yet; it needs the settle
    // below.
    EXPECT_THAT(journal, ElementsAre("launch", "Intro.viewDidLoad", "Intro.viewWillAppear", "active"));
    ASSERT_NE(delegate->rootAtLaunch, nullptr);
    EXPECT_EQ(app.keyWindow(), app.mainWindow());
    EXPECT_EQ(app.mainWindow()->rootViewController(), delegate->rootAtLaunch);
    EXPECT_EQ(delegate->rootAtLaunch->storyboard(), storyboard);
    EXPECT_EQ(app.delegate(), delegate);
    EXPECT_EQ(app.state(), ApplicationState::Active);
    settle();
    EXPECT_EQ(journal.back(), "Intro.viewDidAppear");

    LogCapture log;
    // A second launch returns false and logs the reason instead of starting over.
    EXPECT_FALSE(app.launch(delegate));
    EXPECT_TRUE(log.contains("already launched"));
}

TEST_F(Application, LifecycleEventsFollowThePlatformsOrder) {
    // One row of the table: an optional preparation, the event under test, the callbacks expected
    // from that event alone, and the state it must leave behind.
    struct Case {
        const char* name;
        std::function<void(platform::Application&)> before;
        std::function<void(platform::Application&)> event;
        std::vector<std::string> expected;
        ApplicationState after;
    };
    const std::vector<Case> cases = {
        {"resign", nullptr, [](platform::Application& a) { a.resignActive(); }, {"resign"}, ApplicationState::Inactive},
        {"background from active", nullptr, [](platform::Application& a) { a.enterBackground(); },
         {"resign", "background"}, ApplicationState::Background},
        {"restore: foreground then active", [](platform::Application& a) { a.enterBackground(); },
         [](platform::Application& a) { a.becomeActive(); }, {"foreground", "active"}, ApplicationState::Active},
        {"foreground only", [](platform::Application& a) { a.enterBackground(); },
         [](platform::Application& a) { a.enterForeground(); }, {"foreground"}, ApplicationState::Inactive},
        {"interruption", [](platform::Application& a) { a.resignActive(); }, [](platform::Application& a) { a.becomeActive(); },
         {"active"}, ApplicationState::Active},
        {"active twice", nullptr, [](platform::Application& a) { a.becomeActive(); }, {}, ApplicationState::Active},
        {"foreground while active", nullptr, [](platform::Application& a) { a.enterForeground(); }, {},
         ApplicationState::Active},
        {"memory warning", nullptr, [](platform::Application& a) { a.receiveMemoryWarning(); }, {"memory"},
         ApplicationState::Active},
        {"terminate", nullptr, [](platform::Application& a) { a.terminate(); }, {"resign", "background", "terminate"},
         ApplicationState::Terminated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset the next launch would be refused as a repeat, and the row would run
        // against the state left by the one before.
        app.reset();
        app.launch(std::make_shared<JournalDelegate>(&journal));
        if (c.before) c.before(app);
        // Drops the entries of the launch and the preparation. In the restore row, entering the
        // background writes "resign" and "background"; these are cleared, so only "foreground" and
        // "active" remain to compare.
        journal.clear();
        c.event(app);
        EXPECT_EQ(journal, c.expected);
        EXPECT_EQ(app.state(), c.after);
    }
}

TEST_F(Application, EventsBeforeLaunchAndAfterTerminationDoNothing) {
    // Sets the delegate without launching. The empty journal then shows that the events were
    // ignored, not that nobody was listening.
    app.setDelegate(std::make_shared<JournalDelegate>(&journal));
    app.resignActive();
    app.enterBackground();
    app.becomeActive();
    app.receiveMemoryWarning();
    app.terminate();
    EXPECT_THAT(journal, IsEmpty());
    EXPECT_EQ(app.state(), ApplicationState::NotRunning);
}

TEST_F(Application, MemoryWarningsReachTheScreensOfTheKeyWindow) {
    app.launch(std::make_shared<JournalDelegate>(&journal));
    auto root = RecordingController::create("R", &journal);
    auto child = RecordingController::create("K", &journal);
    auto top = RecordingController::create("T", &journal);
    window->setRootViewController(root);
    // The warning goes to the screens of the key window, so this window has to become key before
    // the warning is sent.
    window->makeKeyAndVisible();
    root->addChildViewController(child);
    root->presentViewController(top, false);
    settle();
    // Loading and appearing have filled the journal by now; clearing it leaves the warning's own
    // entries.
    journal.clear();
    app.receiveMemoryWarning();
    // The delegate hears first, then the root, then its child, and the presented screen last.
    EXPECT_THAT(journal, ElementsAre("memory", "R.didReceiveMemoryWarning", "K.didReceiveMemoryWarning",
                                     "T.didReceiveMemoryWarning"));
}
