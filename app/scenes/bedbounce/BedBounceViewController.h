// The bed-bounce game ("bedBounceView"): the kitten's clips, re-encoded at launch, shown frame by frame at
// 24 frames per second; gestures queue five tricks that start at the first frame of a bounce; the rabbit
// beside it shows its signs and cheers; every new trick pays a fish and turns a card; five different tricks
// win; the weather behind the bed changes every two minutes with its ambience.
//
// Rules:
// - States: 0 intro (then 1), 1 idle (loops), 7 little jump, 4 bounce (restarts itself), 2 air sleep,
//   3 air walk, 5 bomb, 6 drill, 9 somersault; every clip but 0 and 1 ends in 4.
// - A trick queue of at most one entry (the latest gesture wins), read only at a clip's frame 0 and only
//   while no rabbit clip plays; a bounce that starts with nothing queued squeaks.
// - Gestures (no recogniser waits for another): in idle any tap, circle, swipe or the up swipe jumps
//   (state 7); elsewhere a double tap or circle queues 9, swipes left/right/up/down queue 2/3/6/5.
// - Rabbit: a clip plays exactly while its timer exists; the cheer after a trick, the sign-up clip at the
//   start and after more than 5 s of idle. The fish for a new trick is paid at the first frame of its cheer,
//   once: a trick start arms it and that frame consumes it, so the cheer restarted on return to the app
//   pays nothing.
// - Empty clips end at once: a kitten clip of 0 frames ends on its tick, a rabbit clip on its first tick.
// - Weather: a 1 s countdown (-1 → 120, 0 → 120 and change, else -1) that survives leaving the app; clear
//   → cloudy → rainy → clear, 8.0 s cross-dissolves, "_1136" pictures on iPhones; ambience fades (in: +0.1
//   every 0.1 s, out: -0.1 every 0.01 s, then stop) only with music on. Pending fade steps are cancelled
//   whenever the players are stopped (tear-down, win, sleep), so no stopped player restarts.
// - Resign (top-most): layers dropped, the three timers stopped; becoming active (top-most, not loaded):
//   layers rebuilt, the current clip restarted at frame 0; state, queue and countdown kept.
// - Main thread only, except the clip reload on the app's serial queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/scenes/bedbounce/MDCircleGestureFailureDelegate.h"
#include "app/shell/FrameLoop.h"
#include "app/shell/SceneLayout.h"
#include "app/shell/SleepHandOff.h"
#include "app/shell/SoundEffectPlayer.h"
#include "app/shell/WinScreen.h"
#include "app/video/ClipHolds.h"
#include "app/video/DecodedVideoFrames.h"
#include "platform/ui/ViewController.h"

class AsyncAlphaAssetFrameDecode;
class MDCircleGestureRecognizer;

namespace platform {
class AudioPlayer;
class Button;
class ImageView;
class Label;
class SwipeGestureRecognizer;
class TapGestureRecognizer;
class Timer;
class Touch;
}  // namespace platform

class BedBounceViewController : public platform::ViewController, public MDCircleGestureFailureDelegate {
public:
    static constexpr const char* kIdentifier = "bedBounceView";
    static constexpr const char* kWinCard = "winCard_Fishies_1fish_2048";
    static constexpr const char* kRabbitSign = "rabbitsign1";
    static constexpr double kIdleSignUpDelay = 5.0;
    static constexpr double kCardFlipSeconds = 2.0;
    static constexpr double kWeatherDissolveSeconds = 8.0;

    // The eleven clips as frame pairs, in the order the load takes them from the app delegate.
    struct Clips {
        std::vector<FramePair> littleJump, somersault, airSleep, airWalk, bigJumpLoop, bomb, drill, introToIdleLoop,
            idleLoop, rabbitCheers, rabbitUp;
        ClipHolds holds;  // the frames of these lists stay in memory while the scene has them
    };

    static std::shared_ptr<BedBounceViewController> create();
    ~BedBounceViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool prefersHomeIndicatorAutoHidden() const override { return true; }

    // --- clips and the kitten's loop ---
    void loadMediaOnBackgroundThread();
    void doneLoadMediaOnMainThread();
    void unloadVideos();
    void timerFired();
    static float videoFrameDuration() { return FrameLoop::videoFrameDuration(); }

    // --- inputs ---
    void handleSingle1TapGesture(platform::TapGestureRecognizer& recognizer);
    void handleDoubleTapGesture(platform::TapGestureRecognizer& recognizer);
    void handleCircleGesture(MDCircleGestureRecognizer& recognizer);
    void circleGestureFailed(MDCircleGestureRecognizer& recognizer) override;
    void handleSwipeGesture(platform::SwipeGestureRecognizer& recognizer);
    bool gestureRecognizerShouldReceiveTouch(platform::GestureRecognizer& recognizer,
                                             const platform::Touch& touch) override;
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(platform::GestureRecognizer& recognizer,
                                                                            platform::GestureRecognizer& other) override;
    // The restart action (no recogniser of the scene sends it).
    void handleSingleTapGesture();
    void exitButtonPressed();
    void closeViewController();

    // --- rabbit, rewards, win, weather ---
    void startRabbitTimer();
    void rabbitTimerFired();
    void presentBonus();
    void presentWinScreen();
    void makeAsyncDecoder();
    // "<name>_<2732|2048|1136>.m4v"
    std::string formatMedia(const std::string& name) const;
    void backgroundTimerFired();
    void doVolumeFadeIn(const std::shared_ptr<platform::AudioPlayer>& player);
    void doVolumeFadeOut(const std::shared_ptr<platform::AudioPlayer>& player);
    void playSound(const std::string& fileName) { sounds_.playSound(fileName); }

    // --- what tests and pictures read ---
    int state() const { return state_; }
    int currentFrame() const { return kitten_ ? kitten_->currentFrame() : -1; }
    int rabbitState() const { return rabbitState_; }
    bool bounceRepeated() const { return bounceRepeated_; }
    bool isVisible() const { return isVisible_; }
    bool isMediaLoaded() const { return isMediaLoaded_; }
    const std::vector<int>& arrayOfFutureStates() const { return arrayOfFutureStates_; }
    int64_t weatherTime() const { return weatherTime_; }
    const std::string& weatherPicture() const { return weatherPicture_; }
    bool rabbitPlaying() const { return rabbit_ && rabbit_->isRunning(); }
    bool kittenRunning() const { return kitten_ && kitten_->isRunning(); }
    const FrameLoop& kittenLoop() const { return *kitten_; }
    const FrameLoop& rabbitLoop() const { return *rabbit_; }
    const Clips& clips() const { return clips_; }
    const std::shared_ptr<platform::Timer>& weatherTimer() const { return weatherTimer_; }
    const std::shared_ptr<platform::ImageView>& imageView(int k) const { return cards_.at(static_cast<size_t>(k - 1)); }
    const std::shared_ptr<platform::ImageView>& rabbitImgView() const { return rabbitImgView_; }
    const std::shared_ptr<platform::ImageView>& weatherBackgroundImgView() const { return weatherBackgroundImgView_; }
    const std::shared_ptr<platform::ImageView>& backgroundImgView() const { return backgroundImgView_; }
    const std::shared_ptr<platform::View>& winscreenView() const { return winscreenView_; }
    const std::shared_ptr<platform::Button>& exitButton() const { return exitButton_; }
    const std::shared_ptr<AsyncAlphaAssetFrameDecode>& frameDecoder1() const { return frameDecoder1_; }
    const std::shared_ptr<platform::AudioPlayer>& audioPlayerSunny() const { return audioPlayerSunny_; }
    const std::shared_ptr<platform::AudioPlayer>& audioPlayerRainny() const { return audioPlayerRainny_; }
    const std::shared_ptr<platform::AudioPlayer>& audioPlayerCloudy() const { return audioPlayerCloudy_; }
    const WinScreen& winScreen() const { return *win_; }
    const SoundEffectPlayer& sounds() const { return sounds_; }
    const SceneLayout& layout() const { return layout_; }
    platform::Rect kittenLayerFrame();
    platform::Rect rabbitLayerFrame();

private:
    BedBounceViewController() = default;

    // 4.101 side
    void applyLayout();
    void makeClipLayers();
    void dropClipLayers();
    void addAllGestures();
    void addUpGesture();
    void removeGestureRecognizers();
    void queueTrick(int trick);
    void jumpFromIdle();
    void startTrick(int trick);
    const std::vector<FramePair>* clipOfState(int state) const;
    void stopTimers();
    void applicationWillResignActiveNotification();
    void applicationDidBecomeActiveNotification();

    // 4.102 side
    void idleCheck();
    void setupAudioPlayers();
    void playAmbienceForPicture();
    void stopAmbience();
    void changeWeather();

    SceneLayout layout_;
    std::unique_ptr<FrameLoop> kitten_;
    std::unique_ptr<FrameLoop> rabbit_;
    std::unique_ptr<SleepHandOff> handOff_;
    std::unique_ptr<WinScreen> win_;
    SoundEffectPlayer sounds_;
    Clips clips_;

    int state_ = 0;
    std::vector<int> arrayOfFutureStates_;
    bool airSleepExecuted_ = false, airWalkExecuted_ = false, bombExecuted_ = false, drillExecuted_ = false,
         somersaultExecuted_ = false;
    int rabbitState_ = 0;
    bool bounceRepeated_ = false;
    bool rewardArmed_ = false;
    bool isVisible_ = false;
    bool isMediaLoaded_ = false;
    bool observingActivity_ = false;
    double rabbitUpTimeStart_ = 0;
    int64_t weatherTime_ = -1;
    std::string weatherPicture_;

    std::shared_ptr<platform::Timer> weatherTimer_;
    std::shared_ptr<AsyncAlphaAssetFrameDecode> frameDecoder1_;
    std::shared_ptr<platform::AudioPlayer> audioPlayerSunny_, audioPlayerRainny_, audioPlayerCloudy_;

    std::shared_ptr<platform::ImageView> backgroundImgView_;
    std::shared_ptr<platform::ImageView> weatherBackgroundImgView_;
    std::vector<std::shared_ptr<platform::ImageView>> cards_;
    std::shared_ptr<platform::ImageView> rabbitImgView_;
    std::shared_ptr<platform::View> winscreenView_;
    std::shared_ptr<platform::Button> exitButton_;
    std::shared_ptr<platform::Label> label_;
};
