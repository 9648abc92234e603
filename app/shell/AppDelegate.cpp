/*
 * Carries the app from launch to termination: it registers the screens, resets the record for a
 * new run, and turns platform events into notifications, timer changes and media job calls. The
 * sleep timer's state passes between the lifecycle methods: resigning stores the time left,
 * entering the background clears it, and becoming active uses up what remains. Each arming goes
 * through armSleepTimer, and the firing ends in one notification. The clip caches filled by the
 * media job are flushed here on a memory warning. Launch must come before the queue getters and
 * the record are used, since both are empty until then.
 */
#include "app/shell/AppDelegate.h"

#include "app/shell/BedtimeViewController.h"
#include "app/shell/GateViewController.h"
#include "app/shell/HallwayViewController.h"
#include "app/shell/IntroViewController.h"
#include "app/shell/MovieChannel.h"
#include "app/shell/PhotoViewController.h"
#include "app/shell/SettingsViewController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using platform::Application;

namespace {

constexpr const char* kSerialQueueLabel = "org.purrwick.game.serial";

}  // namespace

AppDelegate::AppDelegate() { registerScreens(); }

AppDelegate::~AppDelegate() {
    if (sleepingTimer_) sleepingTimer_->invalidate();
}

std::shared_ptr<AppDelegate> AppDelegate::shared() {
    return std::dynamic_pointer_cast<AppDelegate>(Application::shared().delegate());
}

// Each entry is a factory that builds its screen when called, so registering creates no screen.
void AppDelegate::registerScreens() {
    auto storyboard = platform::Storyboard::main();
    storyboard->registerScene(kIntroSceneIdentifier, [] { return IntroViewController::create(); });
    storyboard->registerScene(HallwayViewController::kIdentifier, [] { return HallwayViewController::create(); });
    storyboard->registerScene(SettingsViewController::kIdentifier, [] { return SettingsViewController::create(); });
    storyboard->registerScene(BedtimeViewController::kIdentifier, [] { return BedtimeViewController::create(); });
    storyboard->registerScene(PhotoViewController::kIdentifier, [] { return PhotoViewController::create(); });
    // The credits screen has no identifier: nothing in the game opens it.
    storyboard->setInitialScene(kIntroSceneIdentifier);
    GateViewController::registerNib();
}

std::shared_ptr<platform::ViewController> AppDelegate::topMostViewController() {
    auto window = Application::shared().keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

std::shared_ptr<platform::Window> AppDelegate::window() const {
    auto& application = Application::shared();
    if (auto window = application.mainWindow()) return window;
    return application.keyWindow();
}

// --- lifecycle ---

bool AppDelegate::applicationDidFinishLaunchingWithOptions(platform::Application&, const platform::LaunchOptions&) {
    const platform::DeviceProfile& device = platform::DeviceProfile::current();
    factors_.iphoneXWidth = 0;
    // The record must be loaded before the glow list is built and the counts are reset, as all of
    // these work on gameInfo_.
    gameInfo_ = GameInfo::currentGameInfo();
    MovieChannel::removeStaleFiles();
    platform::PhotoAlbum::removeLeftovers();
    pounceMediaLoaded_ = false;
    danceMediaLoaded_ = false;
    gameInfo_->createGlowObjectsArray();

    // Sound plays whatever the ring switch says; without the category the game simply goes on.
    auto& session = platform::AudioSession::shared();
    session.setCategory(platform::AudioSession::Category::Playback);
    session.setActive(true);

    presentHelp_ = true;
    isPro_ = DeviceClasses::isIpadPro(device);
    isIpad_ = DeviceClasses::isiPad(device);

    // Fish and the sleep timer start every run at 0, whatever was saved.
    gameInfo_->setTimeForSleep(0);
    gameInfo_->setNrOfFishes(0);
    // One save after both resets writes them together. With the minutes at 0, a return to the
    // foreground arms no timer until a screen sets a new value.
    gameInfo_->save();

    factors_.ipad11Y = 0;
    factors_ = DeviceClasses::layoutFactors(device);
    setupSerialQueues();
    startReportingClient();
    return true;
}

void AppDelegate::applicationWillResignActive(platform::Application&) {
    post(kApplicationWillResignActive);
    resignedAt_ = platform::MediaClock::now();
    // The time left is read while sleepingTimer_ is still set, because the lines below clear it.
    // With the timer due at 1000 and a resign at 940, 60 s are kept.
    sleepLeftAtResign_ = sleepingTimer_ ? sleepDue_ - resignedAt_ : 0;
    if (sleepingTimer_) sleepingTimer_->invalidate();
    sleepingTimer_.reset();
    mediaJob_.markInterrupted();
}

// The return from the background arms the whole interval again.
void AppDelegate::applicationDidEnterBackground(platform::Application&) { sleepLeftAtResign_ = 0; }

void AppDelegate::applicationWillEnterForeground(platform::Application&) {
    // Sleep minutes become seconds, so 15 arms 900 s; 0 minutes or no record only disarms. The
    // timer is armed before the post, so observers already find it running.
    setTimer(gameInfo_ ? gameInfo_->timeForSleep() * 60 : 0);
    post(kApplicationDidBecomeActive);
}

void AppDelegate::applicationDidBecomeActive(platform::Application&) {
    // Time spent inactive counts against the timer: with 60 s kept at 940 and a return at 970, it
    // is armed for 30 s. After a return from the background the kept time is 0, so the interval
    // armed by applicationWillEnterForeground stands.
    if (!sleepingTimer_ && sleepLeftAtResign_ > 0) {
        const double left = sleepLeftAtResign_ - (platform::MediaClock::now() - resignedAt_);
        if (left > 0) armSleepTimer(left);
    }
    // Cleared after use, so a later activation cannot arm the same remainder again.
    sleepLeftAtResign_ = 0;
    post(kApplicationDidBecomeActive);
    kickOffVideoEncoding();
}

// The process ends after this: a media job must not run on into its exit.
void AppDelegate::applicationWillTerminate(platform::Application&) {
    post(kApplicationWillTerminate);
    stopVideoEncoding();
}

void AppDelegate::applicationDidReceiveMemoryWarning(platform::Application&) {
    // The clips are flushed first, so that the memory they free is there to be returned by the
    // next call.
    unloadVideos();
    platform::ProcessMemory::returnFreedMemory("a memory warning");
}

void AppDelegate::post(const char* name) {
    // weak_from_this().lock() gives a null object when no shared pointer owns the delegate, where
    // shared_from_this() would throw.
    platform::NotificationCenter::defaultCenter().post(name, std::shared_ptr<void>(weak_from_this().lock()));
}

// --- sleep timer ---

void AppDelegate::setTimer(std::int64_t seconds) {
    if (sleepingTimer_) sleepingTimer_->invalidate();
    sleepingTimer_.reset();
    if (seconds < 1) return;
    armSleepTimer(double(seconds));
}

void AppDelegate::armSleepTimer(double seconds) {
    // Only the armed timer can fire (a replaced one is invalidated), and the delegate invalidates it before
    // it goes, so the callback never outlives the delegate.
    sleepDue_ = platform::MediaClock::now() + seconds;
    // The lambda reads sleepingTimer_ when it fires, not when it is made: the member receives the
    // new timer only after schedule returns.
    sleepingTimer_ = platform::Timer::schedule(
        seconds, true, [this] { backgroundSleepingTimerFired(sleepingTimer_); }, platform::RunLoopMode::Common);
}

// When called from the timer, the parameter is a reference to sleepingTimer_ itself and reads null
// after the reset, so the invalidation has to come first. The reset comes before the post, so an
// observer that calls setTimer keeps the timer it arms.
void AppDelegate::backgroundSleepingTimerFired(const std::shared_ptr<platform::Timer>& timer) {
    if (timer) timer->invalidate();
    if (timer == sleepingTimer_) sleepingTimer_.reset();
    post(kSleepingTime);
}

void AppDelegate::backToHallway() {
    auto appWindow = window();
    auto root = appWindow ? appWindow->rootViewController() : nullptr;
    // Dismissing from the root takes down the whole chain of presented screens in one call.
    if (root && root->presentedViewController()) root->dismissViewControllerAnimated(false);
}

// --- the serial queue ---

void AppDelegate::setupSerialQueues() { serialQueue_ = platform::DispatchQueue::createSerial(kSerialQueueLabel); }

// Work sent to either result waits in the same line, so the two cannot run side by side. Both are
// null until setupSerialQueues has run.
void AppDelegate::getQueueConfig(std::shared_ptr<platform::DispatchQueue>* q1,
                                 std::shared_ptr<platform::DispatchQueue>* q2) const {
    if (q1) *q1 = serialQueue_;
    if (q2) *q2 = serialQueue_;
}

// --- low memory ---

void AppDelegate::showLowMemoryAlert() {
    // exchange sets the flag and returns its old value in one atomic step, so of several callers
    // only the first goes on.
    if (isLoadingErrorDisplayed_.exchange(true)) return;
    auto alert = platform::AlertController::create(
        "Error", "Low memory prevents app from starting. Please close other apps and restart.");
    alert->addAction({"Ok", platform::AlertActionStyle::Default, {}});
    // The root is normally presenting the hallway or a scene; only the top-most screen can present.
    auto presenter = topMostViewController();
    if (!presenter) {
        platform::log("AppDelegate: no screen to show the low-memory alert on");
        return;
    }
    presenter->presentViewController(alert, true);
}

// --- the media job ---

void AppDelegate::kickOffVideoEncoding() { mediaJob_.kickOffVideoEncoding(shared_from_this()); }

void AppDelegate::unloadVideos() {
// The macro is applied to each entry of APP_DELEGATE_CLIPS, so a clip added there is flushed too.
// The local shared pointer keeps a clip alive during its flush even if the worker stores another.
// The three dance buffers are not in that list and stay in memory.
#define APP_DELEGATE_FLUSH_CLIP(name, setter) \
    if (auto frames = name()) frames->flushToDisk();
    APP_DELEGATE_CLIPS(APP_DELEGATE_FLUSH_CLIP)
#undef APP_DELEGATE_FLUSH_CLIP
}

void AppDelegate::startReportingClient() {}
