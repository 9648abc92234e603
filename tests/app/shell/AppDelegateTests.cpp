/*
 * Drives a launched application through activation, interruption and background trips, and checks
 * what its delegate posts, arms, saves and presents. A test gets its delegate from the base
 * fixture's launch and, where notifications matter, attaches a recorder that notes each one
 * together with the state of the sleep timer at that moment. The clock is manual, so running the
 * main loop for 59.9 seconds moves the time without a real wait. Screens are stacked on the
 * storyboard's root to check dismissal and where the low-memory alert lands. The attaching order
 * matters: a recorder made after launch misses the notification that launch itself causes.
 */
#include "app/shell/AppDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/PhotoAlbum.h"
#include "tests/app/shell/AppTestSupport.h"
#include "tests/platform/foundation/InterruptedWrite.h"

using platform::Application;
using platform::ViewController;

namespace {

// Records the app-wide notifications in order, with the sender and whether the sleep timer was armed.
class NotificationLog {
public:
    // The observers capture this, so the log must stay at one address while they are registered;
    // the fixture therefore holds it by unique_ptr.
    explicit NotificationLog(const std::shared_ptr<AppDelegate>& delegate) : delegate_(delegate) {
        for (const char* name : {kApplicationWillResignActive, kApplicationDidBecomeActive, kSleepingTime})
            tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, [this](const platform::Notification& note) {
                    // The three lists grow together, so index i in each of them describes the same
                    // notification.
                    names.push_back(note.name);
                    // Only the address is kept, for comparing identities; the log never reads
                    // through it.
                    senders.push_back(note.object.get());
                    // Read inside the callback, so it shows whether the timer was armed when the
                    // notification went out and not after the call that caused it. The tests on
                    // ordering depend on this.
                    timerArmed.push_back(delegate_->sleepingTimer() != nullptr);
                }));
    }
    int count(const std::string& name) const { return int(std::count(names.begin(), names.end(), name)); }
    void clear() { names.clear(), senders.clear(), timerArmed.clear(); }

    std::vector<std::string> names;
    std::vector<const void*> senders;
    std::vector<bool> timerArmed;

private:
    // A strong reference: the callback asks the delegate for its timer, so the delegate must live
    // as long as the log.
    std::shared_ptr<AppDelegate> delegate_;
    // Declared last, so the tokens are destroyed before the lists the callbacks write to.
    std::vector<platform::NotificationCenter::Token> tokens_;
};

class AppDelegateTest : public AppTestBase {
protected:
    // Launches and records the notifications from then on.
    void launchAndListen() {
        // The log comes second so that the activation during launch is not in it, and the tests
        // can count from zero.
        app = launch();
        log = std::make_unique<NotificationLog>(app);
    }
    int sleepingTimes() const { return log->count(kSleepingTime); }

    // Looked up afresh on each call, so it follows the current key window; it needs a launched
    // application.
    std::shared_ptr<ViewController> root() const { return Application::shared().keyWindow()->rootViewController(); }
    // Presents a plain screen over `presenter` and lets the transition end.
    static std::shared_ptr<ViewController> presentScreen(const std::shared_ptr<ViewController>& presenter) {
        auto screen = ViewController::create();
        presenter->presentViewController(screen, false);
        run(0);
        EXPECT_EQ(presenter->presentedViewController(), screen);
        return screen;
    }

    // Both members outlive TearDown, which resets the application while the delegate is still held
    // here.
    std::shared_ptr<AppDelegate> app;
    std::unique_ptr<NotificationLog> log;
};

TEST_F(AppDelegateTest, LaunchResetsFishAndSleepMinutesAndKeepsTheRest) {
    {
        // The inner scope lets go of the old record before the launch, which must build its own
        // from the file.
        auto saved = GameInfo::currentGameInfo();
        saved->setNrOfFishes(7);
        saved->setTimeForSleep(15);
        saved->setMusicOn(false);
        saved->setBowlBool(true);
        saved->save();
        // Without this the launch would find the record still in memory and the test would not
        // show that it was loaded.
        GameInfo::resetCurrentGameInfo();
    }
    app = launch();
    ASSERT_TRUE(app->gameInfo());
    EXPECT_EQ(app->gameInfo(), GameInfo::currentGameInfo());
    EXPECT_EQ(app->gameInfo()->nrOfFishes(), 0);
    EXPECT_EQ(app->gameInfo()->timeForSleep(), 0);
    // The glow list is built from the loaded flags: the bowl was found.
    const auto& glow = app->gameInfo()->glowOjects();
    // Only the bowl was marked as found, so the other toys still fill the list.
    EXPECT_FALSE(glow.empty());
    // While the bowl is unfound the list holds 8 twice, so a count of 0 shows that the saved flag
    // was read before the list was built.
    EXPECT_EQ(std::count(glow.begin(), glow.end(), 8), 0);

    // Reading the file again shows that the launch also wrote the two zeros to disk, and that
    // music and the bowl survived that write.
    GameInfo::resetCurrentGameInfo();
    auto file = GameInfo::currentGameInfo();
    EXPECT_EQ(file->nrOfFishes(), 0);
    EXPECT_EQ(file->timeForSleep(), 0);
    EXPECT_FALSE(file->musicOn());
    EXPECT_TRUE(file->bowlBool());
}

// Saves that a kill cut short leave temporaries beside their files; each folder the game saves into is
// cleared of them at the next start, before anything else is written, and keeps what was saved whole.
TEST_F(AppDelegateTest, LaunchRemovesWhatSavesCutShortLeftInEveryFolder) {
    namespace fs = std::filesystem;
    const std::string album = platform::PhotoAlbum::folderPath();
    ASSERT_TRUE(platform::AppContainer::makeFolders(album));
    // A complete picture next to the leftovers, to show that the clean-up does not take finished
    // files.
    ASSERT_TRUE(platform::AtomicFile::write(album + "/IMG_0001.png", "kept"));
    const std::string folders[] = {album, platform::AppContainer::documentsPath(),
                                   platform::AppContainer::temporaryPath()};
    for (const auto& folder : folders) ASSERT_TRUE(killMidWrite(folder + "/IMG_0002.png")) << folder;

    app = launch();
    // Searching from position 0 backwards can match only at the start of the name, so the result
    // is 0 just for names that begin with the temporary's prefix; for others it is npos.
    for (const auto& folder : folders)
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_NE(entry.path().filename().string().rfind(".IMG_0002.png.", 0), 0u) << entry.path();
    EXPECT_EQ(platform::PhotoAlbum::pictures(), std::vector<std::string>{album + "/IMG_0001.png"});
}

TEST_F(AppDelegateTest, LaunchSetsUpSessionFlagsQueueAndRoot) {
    app = launch();
    EXPECT_EQ(AppDelegate::shared(), app);

    auto& session = platform::AudioSession::shared();
    EXPECT_EQ(session.category(), platform::AudioSession::Category::Playback);
    EXPECT_TRUE(session.isActive());

    EXPECT_TRUE(app->presentHelp());
    EXPECT_FALSE(app->isLoadingErrorDisplayed());
    EXPECT_FALSE(app->bedbounceMediaLoaded());
    EXPECT_FALSE(app->danceMediaLoaded());
    EXPECT_FALSE(app->pounceMediaLoaded());
    EXPECT_FALSE(app->pounceStandFrames());
    EXPECT_TRUE(app->inEncodedBuffers().empty());
    EXPECT_FALSE(app->sleepingTimer());

    std::shared_ptr<platform::DispatchQueue> q1, q2;
    // Both out-pointers receive the same queue, so work handed to either one runs in a single
    // sequence.
    app->getQueueConfig(&q1, &q2);
    ASSERT_TRUE(q1);
    EXPECT_EQ(q1, q2);
    std::shared_ptr<platform::DispatchQueue> again;
    // A caller may ask for the first queue alone: null is accepted for the second.
    app->getQueueConfig(&again, nullptr);
    EXPECT_EQ(again, q1);

    // The storyboard's initial screen is the window's root, and the window is the delegate's.
    ASSERT_TRUE(app->window());
    EXPECT_EQ(app->window(), Application::shared().keyWindow());
    ASSERT_TRUE(root());
    EXPECT_FALSE(root()->presentedViewController());
    EXPECT_TRUE(platform::Storyboard::main()->hasScene(kIntroSceneIdentifier));

    // The test still holds the delegate, so a null here shows that shared() follows the
    // application and not the object's lifetime.
    Application::shared().reset();
    EXPECT_FALSE(AppDelegate::shared());
}

TEST_F(AppDelegateTest, LaunchTakesTheDeviceClassAndLayoutFactors) {
    struct Case {
        const char* device;
        bool pro, pad;
        // In the order of the checks below; s1920 is expected of both 1920 scales. For example,
        // iphone-12 gets 390 / 1080, about 0.361, for each of them.
        float sI, sIH, xW, y11, s1920, x1920;
    };
    const Case cases[] = {
        {"ipad-pro-12.9", true, true, 0, 0, 0, 0, 0, 0},
        {"ipad", false, true, 1, 1, 0, 0, 0, 0},
        {"ipad-pro-11", false, true, float(1194.0 / 1024), float(1194.0 / 1024), 0, 27, 0, 0},
        {"iphone-se", false, false, 0.5f, 0.5f, 0, 0, 0, 0},
        {"iphone-12", false, false, float(1.15 / 3), float(1.15 / 3), 240, 0, float(390.0 / 1080), 208},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // Ends the launch of the previous case. The profile has to be set before the next launch,
        // as the delegate takes its class and factors then.
        clean();
        ASSERT_TRUE(platform::DeviceProfile::setCurrent(c.device));
        app = launch();
        EXPECT_EQ(app->isPro(), c.pro);
        EXPECT_EQ(app->isIpad(), c.pad);
        EXPECT_FLOAT_EQ(app->layoutFactors().scaleForIphone, c.sI);
        EXPECT_FLOAT_EQ(app->layoutFactors().scaleForIphoneHeight, c.sIH);
        EXPECT_FLOAT_EQ(app->layoutFactors().iphoneXWidth, c.xW);
        EXPECT_FLOAT_EQ(app->layoutFactors().ipad11Y, c.y11);
        EXPECT_FLOAT_EQ(app->layoutFactors().scaleForIphone1920, c.s1920);
        EXPECT_FLOAT_EQ(app->layoutFactors().scaleForIphoneHeight1920, c.s1920);
        EXPECT_FLOAT_EQ(app->layoutFactors().iphoneXWidth1920, c.x1920);
    }
}

TEST_F(AppDelegateTest, SerialQueueRunsItsWorkInOrder) {
    app = launch();
    std::shared_ptr<platform::DispatchQueue> q1, q2;
    app->getQueueConfig(&q1, &q2);
    std::vector<int> order;
    std::mutex mutex;
    // Odd numbers go in through q2 and even ones through q1, so two separate queues could mix
    // them, while one serial queue must give 0 to 5.
    for (int i = 0; i < 6; ++i) {
        (i % 2 ? q2 : q1)->async([&, i] {
            // Keeps the vector intact even if the work were to overlap, so that a fault shows as a
            // wrong order and not as a data race.
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
        });
    }
    // The work writes to locals by reference, so it must have finished before they are read or go
    // out of scope.
    ASSERT_TRUE(q1->waitUntilIdle(10));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(AppDelegateTest, FirstActivationPostsBecomeActiveOnceFromTheDelegate) {
    // Built by hand because launch() returns only after the activation, too late for the log to
    // hear it.
    app = std::make_shared<AppDelegate>();
    log = std::make_unique<NotificationLog>(app);
    ASSERT_TRUE(Application::shared().launch(app));
    EXPECT_EQ(log->names, (std::vector<std::string>{kApplicationDidBecomeActive}));
    EXPECT_EQ(log->senders, (std::vector<const void*>{app.get()}));
}

TEST_F(AppDelegateTest, ReturnFromBackgroundPostsBecomeActiveTwiceTheFirstAfterRearming) {
    launchAndListen();
    // The setting is in minutes: 1 here becomes the 60-second interval checked after the return.
    app->gameInfo()->setTimeForSleep(1);
    app->setTimer(60);

    Application::shared().enterBackground();
    EXPECT_EQ(log->names, (std::vector<std::string>{kApplicationWillResignActive}));
    EXPECT_TRUE(log->timerArmed[0]) << "resigning posts before it disarms the timer";
    EXPECT_FALSE(app->sleepingTimer());

    Application::shared().enterForeground();
    Application::shared().becomeActive();
    EXPECT_EQ(log->names, (std::vector<std::string>{kApplicationWillResignActive, kApplicationDidBecomeActive,
                                                   kApplicationDidBecomeActive}));
    // Index 0 is the resigning and index 1 the first becomes-active, so the return arms the timer
    // before it tells anyone.
    EXPECT_TRUE(log->timerArmed[1]) << "the first becomes-active follows the re-arming";
    ASSERT_TRUE(app->sleepingTimer());
    EXPECT_DOUBLE_EQ(app->sleepingTimer()->interval(), 60.0);
    for (const void* sender : log->senders) EXPECT_EQ(sender, app.get());
}

TEST_F(AppDelegateTest, AnInterruptionShorterThanTheTimeLeftKeepsTheTimer) {
    struct Case {
        double away;      // seconds inactive, 20 s after arming a 60 s timer
        double firesAt;   // seconds after arming, or 0 for never
    };
    // After 20 s of a 60 s timer, 40 s are left. Being away 39.5 s leaves half a second and the
    // timer still fires at 60; being away exactly 40 s uses up the rest, and it is not armed
    // again.
    const Case cases[] = {{0, 60}, {15, 60}, {39.5, 60}, {40, 0}, {100, 0}};
    launchAndListen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.away);
        log->clear();
        app->setTimer(60);
        run(20);
        Application::shared().resignActive();
        EXPECT_FALSE(app->sleepingTimer()) << "resigning disarms it";
        run(c.away);
        // No trip to the background here, so the timer goes on with what is left of it and does
        // not start a full interval.
        Application::shared().becomeActive();
        EXPECT_EQ(log->timerArmed.back(), c.firesAt > 0) << "armed before the becomes-active notification";
        const double elapsed = 20 + c.away;
        if (c.firesAt > 0) {
            // Stops 0.01 s short of the due time and then steps 0.01 s past it. For 39.5 s away,
            // elapsed is 59.5, so this runs 0.49 s.
            run(c.firesAt - elapsed - 0.01);
            EXPECT_EQ(sleepingTimes(), 0);
            run(0.02);
            EXPECT_EQ(sleepingTimes(), 1);
        } else {
            // Much longer than the whole interval, so a timer armed again by mistake would show
            // up.
            run(200);
            EXPECT_EQ(sleepingTimes(), 0);
        }
    }
}

TEST_F(AppDelegateTest, SleepTimerPostsOncePerArming) {
    launchAndListen();
    app->setTimer(60);
    // The two runs add up to 60.1 s and so enclose the due time.
    run(59.9);
    EXPECT_EQ(sleepingTimes(), 0);
    run(0.2);
    EXPECT_EQ(sleepingTimes(), 1);
    EXPECT_FALSE(app->sleepingTimer());
    // Ten more intervals without a post show that the timer does not repeat; a further post needs
    // a new setTimer.
    run(600);
    EXPECT_EQ(sleepingTimes(), 1);

    app->setTimer(60);
    run(61);
    EXPECT_EQ(sleepingTimes(), 2);
    EXPECT_EQ(log->senders.back(), app.get());
}

TEST_F(AppDelegateTest, SleepTimerFiresWhileTracking) {
    launchAndListen();
    // In this mode a timer registered for the default mode alone would stay silent.
    platform::RunLoop::main().setCurrentMode(platform::RunLoopMode::Tracking);
    app->setTimer(30);
    run(31);
    EXPECT_EQ(sleepingTimes(), 1);
}

TEST_F(AppDelegateTest, SetTimerBelowOneSecondOnlyDisarms) {
    launchAndListen();
    for (std::int64_t seconds : {0, -5}) {
        SCOPED_TRACE(seconds);
        // Arms a real timer first, so that the next call has something to disarm; the 120 s below
        // would otherwise see it fire at 60.
        app->setTimer(60);
        app->setTimer(seconds);
        EXPECT_FALSE(app->sleepingTimer());
        run(120);
        EXPECT_EQ(sleepingTimes(), 0);
    }
}

TEST_F(AppDelegateTest, ArmingAgainAndReturningFromTheBackgroundRestartTheFullInterval) {
    launchAndListen();
    app->setTimer(120);
    run(100);
    app->setTimer(120);  // re-armed: counts from now
    // 200 s have now passed since the first arming, so the first timer, due at 120, must have been
    // replaced.
    run(100);
    EXPECT_EQ(sleepingTimes(), 0);

    app->gameInfo()->setTimeForSleep(2);
    Application::shared().enterBackground();
    run(500);  // time in the background does not count
    Application::shared().enterForeground();
    // Only 20 s were left when the application went to the background, so silence for 119 s shows
    // a restart with the full 2 minutes from the setting.
    run(119);
    EXPECT_EQ(sleepingTimes(), 0);
    run(2);
    EXPECT_EQ(sleepingTimes(), 1);
}

TEST_F(AppDelegateTest, ReturnFromBackgroundLeavesTheTimerOffAfterAFreshLaunch) {
    auto saved = GameInfo::currentGameInfo();
    saved->setTimeForSleep(5);
    // The launch resets the saved 5 minutes to 0, which leaves the return from the background with
    // nothing to arm.
    saved->save();
    GameInfo::resetCurrentGameInfo();

    app = launch();
    Application::shared().enterBackground();
    Application::shared().becomeActive();
    EXPECT_FALSE(app->sleepingTimer());
}

TEST_F(AppDelegateTest, BackToHallwayDismissesEveryScreenAboveTheRoot) {
    app = launch();
    auto first = presentScreen(root());
    // Each screen is presented by the one before it, which gives a chain of three above the root.
    auto second = presentScreen(first);
    presentScreen(second);

    app->backToHallway();
    run(0);
    EXPECT_FALSE(root()->presentedViewController());
    // The lowest screen has lost its presenter and its view has left the window, so the chain is
    // taken down from the root and not just shortened at the top.
    EXPECT_FALSE(first->presentingViewController());
    EXPECT_EQ(root()->view()->window(), app->window());
    EXPECT_FALSE(first->view()->window());
}

TEST_F(AppDelegateTest, BackToHallwayWithNothingAboveTheRootChangesNothing) {
    app = launch();
    auto rootView = root()->view();
    app->backToHallway();
    run(1);
    EXPECT_FALSE(root()->presentedViewController());
    EXPECT_EQ(rootView->window(), app->window());
}

TEST_F(AppDelegateTest, LowMemoryAlertShowsOnceOverTheTopMostScreen) {
    app = launch();
    auto hallway = presentScreen(root());
    auto scene = presentScreen(hallway);
    EXPECT_EQ(AppDelegate::topMostViewController(), scene);

    app->showLowMemoryAlert();
    // The second call comes before the loop has run, so the alert must already be marked as shown
    // by the first call and not by its appearance.
    app->showLowMemoryAlert();
    run(1);
    EXPECT_TRUE(app->isLoadingErrorDisplayed());
    auto alert = std::dynamic_pointer_cast<platform::AlertController>(scene->presentedViewController());
    ASSERT_TRUE(alert) << "the alert must be presented by the top-most screen";
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "Low memory prevents app from starting. Please close other apps and restart.");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0].title, "Ok");
    EXPECT_EQ(alert->actions()[0].style, platform::AlertActionStyle::Default);
    // Counts the alerts recorded by the system, which would reveal a second one even if it never
    // became visible.
    EXPECT_EQ(platform::SystemEventLog::count(platform::SystemEvent::Kind::Alert), 1u);

    // Closed with its button, it never comes back in this run.
    ASSERT_TRUE(alert->buttonForAction(0));
    tap(alert->buttonForAction(0));
    run(1);
    EXPECT_FALSE(scene->presentedViewController());
    app->showLowMemoryAlert();
    run(1);
    EXPECT_FALSE(scene->presentedViewController());
    EXPECT_EQ(platform::SystemEventLog::count(platform::SystemEvent::Kind::Alert), 1u);
}

TEST_F(AppDelegateTest, LowMemoryAlertOverTheRootWhenNothingIsPresented) {
    app = launch();
    app->showLowMemoryAlert();
    run(1);
    EXPECT_TRUE(std::dynamic_pointer_cast<platform::AlertController>(root()->presentedViewController()));
    EXPECT_EQ(platform::SystemEventLog::count(platform::SystemEvent::Kind::Alert), 1u);
}

}  // namespace
