// The close-up scene ("closeUpView"): the kitten fills the screen and answers taps, strokes, swipes, pinches
// and a blow into the microphone with short clips; left alone for 20 s it lies down and sleeps in a loop
// until an input wakes it. A tap on the mouse zone opens the pounce scene ("pounceView").
//
// Rules:
// - kittenState: 0 idle; reactions 1 pat, 2 stroke, 3 jump, 5 tail touch, 6 tail chase, 8 wide stretch,
//   9 upward stretch, 13 face swat, 14 back leg, 15 tummy tickle; 10 lying down, 11 asleep (looping),
//   12 waking; 16 blow; 17 handed to bedtime. Clips are "<name>_<key>_2_4_1" data assets in one movie
//   channel over the scene view; a reaction's end idles again, 10 and 11 end in 11, 12 and 16 in 0.
// - The lying-down still's hidden flag is the "lying" test: idling needs it hidden (and a state other than
//   16), the sleep loop needs it shown. It shows 0.3 s after a state-10 clip replaced another and hides
//   0.3 s after a state-12 clip did.
// - Lie-down timer: 20.0 s, one-shot, common modes; restarted at load, by every reaction start, by a tap,
//   pinch or swipe-down wake and at the end of the blow clip; never by an appearance, the blow, the
//   swipe-down lie-down or a swipe-up or stroke wake. Firing in 10, 11 or 16 does nothing; otherwise the
//   kitten lies down silently (10, isSleeping).
// - Inputs (CloseUpViewControllerGestures.cpp): every tap, swipe and pinch passes the input gate first; an
//   input while asleep (11 with isSleeping) wakes the kitten (12) instead of its reaction; in 16 it does
//   nothing. The blow bypasses both and needs 21 meter ticks in a row above the device's threshold, counted
//   only while a silent idle clip plays (checkBlowMic).
// - The recorder (metering only, nothing stored) is made at each appearance, after the previous one and its
//   meter timer are stopped; each disappearance stops the lie-down timer, the channel, the meter and the
//   still's timer. The audio session stays play-and-record with speaker output afterwards.
// - Exit and the bedtime hand-off happen once (exitBtnPressed); afterwards clip ends are not observed.
// - Activation while on top: the sleep loop while the still shows, else a fresh idle clip (none in 16).
// - Kept as the game has always behaved: after a swipe-up or stroke wake no timer is pending, so the kitten
//   lies down again only after the next reaction; isSleeping stays set when pounce interrupted a sleep; the
//   blue zone plays the pat clip with the tummy-tickle sound.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/shell/MovieChannel.h"
#include "app/shell/SceneLayout.h"
#include "app/shell/SceneZoneMap.h"
#include "app/shell/SleepHandOff.h"
#include "app/shell/SoundEffectPlayer.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"

namespace platform {
class AudioRecorder;
class Button;
class ImageView;
class PinchGestureRecognizer;
class SwipeGestureRecognizer;
class TapGestureRecognizer;
class Timer;
}  // namespace platform

class CloseUpViewController : public platform::ViewController {
public:
    static constexpr const char* kIdentifier = "closeUpView";
    static constexpr const char* kPounceIdentifier = "pounceView";
    static constexpr double kSleepDelay = 20.0;
    static constexpr double kStillDelay = 0.3;
    static constexpr double kMeterInterval = 0.03;
    // tan 15° and tan 75°, as single-precision values.
    static constexpr double kFlatSlope = 0.2679491937160492;
    static constexpr double kSteepSlope = 3.732050895690918;

    // Tap-map words.
    enum TapZone : uint32_t {
        kTapBlue = 0xFF0000FF,
        kTapGreen = 0xFF00FF00,
        kTapCyan = 0xFF00FFFF,
        kTapMouse = 0xFF7F007F,
        kTapGrey = 0xFF7F7F7F,
        kTapRed = 0xFFFF0000,
        kTapYellow = 0xFFFFFF00,
        kTapWhite = 0xFFFFFFFF,
    };

    static std::shared_ptr<CloseUpViewController> create();
    ~CloseUpViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool prefersHomeIndicatorAutoHidden() const override { return true; }

    // --- the kitten ---
    void playIdleVideo();
    void playLayDownB();
    void startSleepingTimer();
    void sleepingTimerFired();
    void hideSleeping();
    void unhideSleeping();
    void itemDidFinishPlaying();
    void applicationDidBecomeActiveNotification();
    void exitButtonPressed();
    void changePlayerItem(const std::string& name);
    std::string formatMedia(const std::string& name) const { return layout_.formatMedia(name, "_2_4_1"); }

    // --- inputs (the recognisers' actions, and the same reports given as values) ---
    void handleSingleTapGesture(platform::TapGestureRecognizer& recognizer);
    void handleSwipeGesture(platform::SwipeGestureRecognizer& recognizer);
    void handleSwipeUpGesture(platform::SwipeGestureRecognizer& recognizer);
    void handleSwipeDownGesture(platform::SwipeGestureRecognizer& recognizer);
    void handlePinchGesture(platform::PinchGestureRecognizer& recognizer);
    using GestureState = platform::GestureRecognizerState;
    // `location` in the tap view (tapView()).
    void handleTap(GestureState state, platform::Point location);
    // The tap map's word under a point of tapView(), read where the scene's picture shows that point.
    std::optional<uint32_t> tapZoneWordAt(platform::Point location);
    // `location` in the scene view.
    void handleStroke(GestureState state, platform::Point location);
    void handleSwipeUp(GestureState state);
    void handleSwipeDown(GestureState state);
    // Touch locations in the scene view.
    void handlePinch(GestureState state, size_t numberOfTouches, platform::Point p0, platform::Point p1);
    // True when an input may act now.
    bool inputGate() const;
    void startBlowingFct();
    void levelTimerCallback();

    // --- state ---
    int kittenState() const { return kittenState_; }
    void setKittenState(int state) { kittenState_ = state; }
    bool isSleeping() const { return isSleeping_; }
    void setIsSleeping(bool sleeping) { isSleeping_ = sleeping; }
    bool checkBlowMic() const { return checkBlowMic_; }
    float lowPassResults() const { return lowPassResults_; }
    float blowMinDuration() const { return blowMinDuration_; }
    bool exitBtnPressed() const { return exitBtnPressed_; }
    bool isPro() const { return layout_.isPro(); }
    bool isIpad() const { return layout_.isIpad(); }

    // The clip name last given to changePlayerItem.
    const std::string& currentClip() const { return currentClip_; }
    const SceneLayout& layout() const { return layout_; }
    MovieChannel& channel() { return *channel_; }
    SoundEffectPlayer& sounds() { return sounds_; }
    SleepHandOff& sleepHandOff() { return *handOff_; }
    const SceneZoneMap& tapZones() const { return tapZones_; }
    const SceneZoneMap& strokeZones() const { return strokeZones_; }
    const std::shared_ptr<platform::ImageView>& backgroundImgView() const { return backgroundImgView_; }
    const std::shared_ptr<platform::ImageView>& sleepingCatImgView() const { return sleepingCatImgView_; }
    const std::shared_ptr<platform::ImageView>& mouseImgView() const { return mouseImgView_; }
    const std::shared_ptr<platform::Button>& exitBtn() const { return exitBtn_; }
    const std::shared_ptr<platform::AudioRecorder>& recorder() const { return recorder_; }
    const std::shared_ptr<platform::Timer>& levelTimer() const { return levelTimer_; }
    const std::shared_ptr<platform::Timer>& displaySleepingFrameTimer() const { return displaySleepingFrameTimer_; }
    // The view taps are measured in: the scene view on iPads, the playfield on iPhones.
    std::shared_ptr<platform::View> tapView();
    // Exit button size (width, height) and distance from the trailing edge.
    platform::Rect exitButtonFrame();

private:
    CloseUpViewController() = default;
    void exitButtonPressedBy(platform::Button&) { exitButtonPressed(); }

    // Reaction start: state, clip, listening off, sound (none: effect player dropped), play, timer.
    void startReaction(int state, const char* clip, const char* sound, bool restartTimer = true);
    // The wake rule; true when it used up the input (woken, or the blow clip plays).
    bool wakeRule(bool restartTimer);
    void tapReaction(uint32_t word);
    void pounceShortcut();
    void lieDown();
    void stopMedia();
    void stopMeter();
    void makeGestureRecognizers();

    SceneLayout layout_;
    std::unique_ptr<MovieChannel> channel_;
    std::unique_ptr<SleepHandOff> handOff_;
    SoundEffectPlayer sounds_;
    SceneZoneMap tapZones_{SceneZoneMap::Config{"CU_Tap_Zones.png", "CU_Tap_Zones_iPhone.png",
                                                {"CloseUpViewController", 0, "handleSingleTapGesture"}, true}};
    SceneZoneMap strokeZones_{SceneZoneMap::Config{"CU_Stroke_Zones.png", "CU_Stroke_Zones_iPhone.png",
                                                   {"CloseUpViewController", 0, "handleSwipeGesture"}, false}};
    std::shared_ptr<platform::ImageView> backgroundImgView_;
    std::shared_ptr<platform::ImageView> sleepingCatImgView_;
    std::shared_ptr<platform::ImageView> mouseImgView_;
    std::shared_ptr<platform::Button> exitBtn_;
    std::shared_ptr<platform::AudioRecorder> recorder_;
    std::shared_ptr<platform::Timer> levelTimer_;
    std::shared_ptr<platform::Timer> timerForBackground_;
    std::shared_ptr<platform::Timer> displaySleepingFrameTimer_;
    std::string currentClip_;
    std::string loggedLowPass_;  // the level last logged, as logged
    double exitBtnTrailing_ = 10;
    float lowPassResults_ = 0;
    float blowMinDuration_ = 0;
    int kittenState_ = 0;
    bool checkBlowMic_ = false;
    bool isSleeping_ = false;
    bool exitBtnPressed_ = false;
    bool observingActivity_ = false;
};
