// The application delegate: the one object every screen reaches (AppDelegate::shared()). It starts the
// game in a fixed order, owns the saved record, the device flags, the seven layout factors, the one serial
// queue, the clips prepared at launch and the sleep timer, and turns the platform's lifecycle events into
// the app-wide notifications below (posted on the main thread, object: the delegate, no user info).
//
// Rules:
// - Launch, in this order: the record is loaded, the media-ready flags cleared, the glow list rebuilt, the
//   audio session set to playback and made active (errors ignored), presentHelp set, isPro and isIpad taken
//   from the device, the record's fish count and sleep minutes reset to 0 and saved, the layout factors
//   computed, the serial queue made, the reporting client started.
// - Resign active posts kApplicationWillResignActive first, then disarms the sleep timer. A return from the
//   background re-arms it with the record's minutes × 60 s and posts kApplicationDidBecomeActive; becoming
//   active posts kApplicationDidBecomeActive again. So a return from the background posts it twice, the first
//   time with the timer already armed; an interruption that never reached the background posts it once and
//   leaves the timer off.
// - The sleep timer runs in the common modes (it fires while a finger drags) and counts from its arming.
//   Although repeating, it fires once: the first firing disarms it and posts kSleepingTime.
// - Termination (the window closed, SIGTERM) posts kApplicationWillTerminate, then stops the media job.
// - The low-memory alert is shown at most once per run, over the top-most screen.
// - Main thread only, except the properties marked atomic, which the media job writes from its worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/shell/DeviceClasses.h"
#include "app/shell/GameInfo.h"
#include "app/shell/LaunchMediaJob.h"
#include "app/video/DecodedVideoFrames.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/video/SampleBuffer.h"

namespace platform {
class ViewController;
class Window;
}  // namespace platform

inline constexpr const char* kApplicationWillResignActive = "applicationWillResignActive";
inline constexpr const char* kApplicationDidBecomeActive = "applicationDidBecomeActive";
inline constexpr const char* kSleepingTime = "SLEEPINGTIME";
inline constexpr const char* kApplicationWillTerminate = "applicationWillTerminate";
inline constexpr const char* kMediaLoaded = "MEDIALOADED";

// The main storyboard's initial screen: the intro.
inline constexpr const char* kIntroSceneIdentifier = "introView";

// name, setter: the clips the media job re-encodes at launch, in the order a memory warning drops them.
#define APP_DELEGATE_CLIPS(X)                                                  \
    X(bedbounceIntroToIdleLoopFrames, setBedbounceIntroToIdleLoopFrames)       \
    X(bedbounceIdleLoopFrames, setBedbounceIdleLoopFrames)                     \
    X(bedbounceAirSleepFrames, setBedbounceAirSleepFrames)                     \
    X(bedbounceAirWalkFrames, setBedbounceAirWalkFrames)                       \
    X(bedbounceBigJumpLoopFrames, setBedbounceBigJumpLoopFrames)               \
    X(bedbounceBombFrames, setBedbounceBombFrames)                             \
    X(bedbounceDrillFrames, setBedbounceDrillFrames)                           \
    X(bedbounceLittleJumpFrames, setBedbounceLittleJumpFrames)                 \
    X(rabbitCheersFrames, setRabbitCheersFrames)                               \
    X(rabbitUpFrames, setRabbitUpFrames)                                       \
    X(bedbounceSomersaultFrames, setBedbounceSomersaultFrames)                 \
    X(eyeRollOuterLoopFramesFeeding, setEyeRollOuterLoopFramesFeeding)         \
    X(eyeRollInnerLoopFramesFeeding, setEyeRollInnerLoopFramesFeeding)         \
    X(eyeRollOuterLoopFrames, setEyeRollOuterLoopFrames)                       \
    X(eyeRollInnerLoopFrames, setEyeRollInnerLoopFrames)                       \
    X(pounceToIdleFrames, setPounceToIdleFrames)                               \
    X(introToIdleLoopFrames, setIntroToIdleLoopFrames)                         \
    X(idleLoopFrames, setIdleLoopFrames)                                       \
    X(bodyBackgroundFrames, setBodyBackgroundFrames)                           \
    X(pounceBiteGrabFrames, setPounceBiteGrabFrames)                           \
    X(pouncePawGrabFrames, setPouncePawGrabFrames)                             \
    X(pouncePawStepFrames, setPouncePawStepFrames)                             \
    X(pounceSwipeRightFrames, setPounceSwipeRightFrames)                       \
    X(pounceSwipeLeftFrames, setPounceSwipeLeftFrames)                         \
    X(pounceStandFrames, setPounceStandFrames)

class AppDelegate : public platform::ApplicationDelegate, public std::enable_shared_from_this<AppDelegate> {
public:
    using Frames = std::vector<platform::SampleBufferRef>;

    // Registers the app's screens (storyboard "Main" and the nibs), so the platform finds its initial screen
    // when it launches with this delegate.
    AppDelegate();
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The application's delegate, or null when the application runs none of ours.
    static std::shared_ptr<AppDelegate> shared();
    // The shell's storyboard screens and nibs (safe to call again; it replaces the same entries). The game
    // scenes register themselves (GameScenes), from the program's entry.
    static void registerScreens();
    // The last controller of the presentation chain from the key window's root, or null without one.
    static std::shared_ptr<platform::ViewController> topMostViewController();

    // --- lifecycle ---
    bool applicationDidFinishLaunchingWithOptions(platform::Application& application,
                                                  const platform::LaunchOptions& options) override;
    void applicationWillResignActive(platform::Application& application) override;
    void applicationDidEnterBackground(platform::Application& application) override;
    void applicationWillEnterForeground(platform::Application& application) override;
    void applicationDidBecomeActive(platform::Application& application) override;
    void applicationWillTerminate(platform::Application& application) override;
    void applicationDidReceiveMemoryWarning(platform::Application& application) override;

    // --- sleep timer ---
    // (Re)arms the timer for that many seconds; less than 1 only disarms.
    // Resigning disarms it; becoming active again without passing through the background (a desktop window
    // losing focus for a while) re-arms it with what was left, if anything was.
    void setTimer(std::int64_t seconds);
    void backgroundSleepingTimerFired(const std::shared_ptr<platform::Timer>& timer);
    const std::shared_ptr<platform::Timer>& sleepingTimer() const { return sleepingTimer_; }

    // Dismisses, at once and without animation, every screen above the window's root.
    void backToHallway();

    // --- the serial queue ---
    void setupSerialQueues();
    // Both out-parameters receive the same queue (either may be null).
    void getQueueConfig(std::shared_ptr<platform::DispatchQueue>* q1, std::shared_ptr<platform::DispatchQueue>* q2) const;

    // The low-memory alert, at most once per run (the media job submits it to the main queue).
    void showLowMemoryAlert();

    // --- the media job (LaunchMediaJob.h) ---
    // Starts the job unless it has finished or is running.
    void kickOffVideoEncoding();
    // Drops the in-memory frames of every clip that has a copy on disk.
    void unloadVideos();
    // Stops a running job at its next clip and returns once it has stopped (when the app ends).
    void stopVideoEncoding() { mediaJob_.stopVideoEncoding(); }
    // Main thread: a job has been started in this run / has prepared every clip / is still running.
    bool startedEncoding() const { return mediaJob_.startedEncoding(); }
    bool finishedEncoding() const { return mediaJob_.finishedEncoding(); }
    bool isEncodingRunning() const { return mediaJob_.isRunning(); }

    // --- properties ---
    // The app's window: the one the platform made at launch, else the key window.
    std::shared_ptr<platform::Window> window() const;
    const std::shared_ptr<GameInfo>& gameInfo() const { return gameInfo_; }

    bool isPro() const { return isPro_.load(); }
    bool isIpad() const { return isIpad_.load(); }
    bool isLoadingErrorDisplayed() const { return isLoadingErrorDisplayed_.load(); }
    bool presentHelp() const { return presentHelp_; }
    void setPresentHelp(bool value) { presentHelp_ = value; }

    const LayoutFactors& layoutFactors() const { return factors_; }

    // Media-ready flags: bed bounce is raised from the job's worker, the other two on the main thread.
    bool bedbounceMediaLoaded() const { return bedbounceMediaLoaded_.load(); }
    void setBedbounceMediaLoaded(bool value) { bedbounceMediaLoaded_.store(value); }
    bool danceMediaLoaded() const { return danceMediaLoaded_; }
    void setDanceMediaLoaded(bool value) { danceMediaLoaded_ = value; }
    bool pounceMediaLoaded() const { return pounceMediaLoaded_; }
    void setPounceMediaLoaded(bool value) { pounceMediaLoaded_ = value; }

    // The clip caches, atomic: the job stores them on its worker while scenes read them.
#define APP_DELEGATE_DECLARE_CLIP(name, setter)                                  \
    std::shared_ptr<DecodedVideoFrames> name() const { return name##_.load(); } \
    void setter(std::shared_ptr<DecodedVideoFrames> frames) { name##_.store(std::move(frames)); }
    APP_DELEGATE_CLIPS(APP_DELEGATE_DECLARE_CLIP)
#undef APP_DELEGATE_DECLARE_CLIP

    // The three dance clips, stored by the job on the main thread together with danceMediaLoaded.
    const Frames& inEncodedBuffers() const { return inEncodedBuffers_; }
    void setInEncodedBuffers(Frames frames) { inEncodedBuffers_ = std::move(frames); }
    const Frames& loopEncodedBuffers() const { return loopEncodedBuffers_; }
    void setLoopEncodedBuffers(Frames frames) { loopEncodedBuffers_ = std::move(frames); }
    const Frames& outEncodedBuffers() const { return outEncodedBuffers_; }
    void setOutEncodedBuffers(Frames frames) { outEncodedBuffers_ = std::move(frames); }

private:
    void post(const char* name);
    void armSleepTimer(double seconds);
    // Starts the crash and usage reporter (the host provides it).
    void startReportingClient();

    std::shared_ptr<GameInfo> gameInfo_;
    std::atomic<bool> isPro_{false};
    std::atomic<bool> isIpad_{false};
    std::atomic<bool> isLoadingErrorDisplayed_{false};
    bool presentHelp_ = false;
    std::shared_ptr<platform::Timer> sleepingTimer_;
    double sleepDue_ = 0;            // media time the armed timer falls due
    double sleepLeftAtResign_ = 0;   // what was left of it when the app last resigned, 0 when none
    double resignedAt_ = 0;
    LayoutFactors factors_;
    std::shared_ptr<platform::DispatchQueue> serialQueue_;

    std::atomic<bool> bedbounceMediaLoaded_{false};
    bool danceMediaLoaded_ = false;
    bool pounceMediaLoaded_ = false;
#define APP_DELEGATE_CLIP_MEMBER(name, setter) std::atomic<std::shared_ptr<DecodedVideoFrames>> name##_;
    APP_DELEGATE_CLIPS(APP_DELEGATE_CLIP_MEMBER)
#undef APP_DELEGATE_CLIP_MEMBER
    Frames inEncodedBuffers_;
    Frames loopEncodedBuffers_;
    Frames outEncodedBuffers_;

    LaunchMediaJob mediaJob_{*this};
};
