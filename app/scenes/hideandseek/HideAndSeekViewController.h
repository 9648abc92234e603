// Hide and seek ("hideandseekView"): after a tutorial movie the kitten hides in one place of a room picture
// while a 20 s countdown runs under a darkening spotlight; it peeks out with 10 and 5 s left; a tap on its
// place finds it (a giggle, a found clip, a step on the reward card) and every third find earns a biscuit
// worth one fish. After each find and whenever the countdown runs out the kitten moves: the eyes close, the
// screen goes black while footsteps sound and the next place is set up, the eyes open on it. The fifth
// biscuit plays the win movie and closes the scene.
//
// Rules:
// - hiddenState: the place (HideAndSeekPlaces), 15 once handed to bedtime. hideTime: −2 idle, −1 armed (the
//   next tick starts the countdown at 20), 20 … 0 counting; below −1 it keeps falling without effect.
// - Change of place: the closing eyes (19 frames, 2.0 s) unless they are animating or asleep; at 1.9 s the
//   black screen (the tutorial's help picture goes, the next place, footsteps, card A when no find is
//   pending); 1.0 s later the countdown is armed, the clip view goes and the eyes open (7 frames, 0.5 s) on a
//   later turn of the main queue, clearing kittenFound.
// - The place order: a shuffled cycle of the device's places; a place equal to the current one is skipped,
//   so two places in a row always differ (and place 0, the start value, never comes first).
// - Countdown tick (1 s, common modes): −1 starts it and lays a spotlight at the still's centre (30 s fade);
//   10 and 5 peek (not while found); 0 changes the place. It ignores kittenFound.
// - Taps: ignored while the eyes animate, asleep, found or during the tutorial; otherwise the zone map's word
//   names a place and the right place is found (found clip in the place's clip rectangle).
// - A clip end counts only for the child player's current item and outside the tutorial: a found clip's end
//   wins (5 biscuits) or changes the place; a peek's end removes the clip view. The tutorial movie's end (or
//   a child clip's end during the tutorial) clears the delegate's presentHelp and changes the place.
// - The music loop stops whenever the scene disappears (exit, win, bedtime), not only when it is released.
// - Kept as the game has always behaved: the countdown runs on through a found clip (its 0 may start a move
//   before the clip ends) and a tick during the black screen starts it early (the arming restarts it); the
//   spotlight's 30 s fade outlasts the 20 s countdown.
// - When such a move's eyes-open step cuts short the clip of the fifteenth find, that clip never ends, so
//   the win comes there instead.
// - Resign active removes the spotlights and stops the countdown; becoming active with time left lays a
//   spotlight that fades in over the seconds left, and restarts a stopped countdown from where it was.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/ClipPlayer.h"
#include "app/shell/MovieChannel.h"
#include "app/shell/SceneLayout.h"
#include "app/shell/SceneZoneMap.h"
#include "app/shell/SleepHandOff.h"
#include "app/shell/SoundEffectPlayer.h"
#include "app/shell/WinScreen.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

namespace platform {
class AudioPlayer;
class Button;
class ImageView;
class Player;
class PlayerLayer;
class TapGestureRecognizer;
class Timer;
}  // namespace platform

class HideAndSeekViewController : public platform::ViewController {
public:
    static constexpr const char* kIdentifier = "hideandseekView";
    static constexpr const char* kMusic = "HIDE_SEEK_MUSIC.mp3";
    static constexpr const char* kFootsteps = "subGame_hideSeek_footsteps_sfx.mp3";
    static constexpr const char* kDrawerFound = "subGame_hideSeek_drawFound_sfx.mp3";
    static constexpr const char* kGiggle = "subGame_hideSeek_FoundGiggle_2_sfx.mp3";
    static constexpr const char* kBiscuitCard = "icon_biscuit_1";
    static constexpr int kSleepState = 15;
    static constexpr int kBiscuitsToWin = 5;
    static constexpr double kCloseEyesDuration = 2.0;
    static constexpr double kBlackDelay = 1.9;
    static constexpr double kOpenDelay = 1.0;
    static constexpr double kOpenEyesDuration = 0.5;
    static constexpr int kCloseFrames = 19;
    static constexpr int kOpenFrames = 7;

    static std::shared_ptr<HideAndSeekViewController> create();
    ~HideAndSeekViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool prefersHomeIndicatorAutoHidden() const override { return true; }

    void presentIntro();
    void resetPlacesArray();
    int64_t nextAnimal();
    void nextHiddenPlace();
    void changeHiddenPlaceAnimation();
    void blackBackground();
    void didFinishAnimatingImageView1();
    void backgroundTimerFired();
    void displayHiddenVideo();
    void handleSingleTapGesture(platform::TapGestureRecognizer& recognizer);
    // A tap at a point of the tap view (tapView()).
    void handleTap(platform::Point location);
    // The map word under a point of tapView(), read where the scene's picture shows that point.
    std::optional<uint32_t> zoneWordAt(platform::Point location);
    bool checkThePlace(int place);
    void itemDidFinishPlaying(const platform::Notification& note);
    void presentWinScreen();
    void exitButtonPressed();
    void applicationWillResignActiveNotification();
    void applicationDidBecomeActiveNotification();
    std::string formatMedia(const std::string& name) const;

    // --- state ---
    int hiddenState() const { return hiddenState_; }
    int64_t hideTime() const { return hideTime_; }
    void setHideTime(int64_t seconds) { hideTime_ = seconds; }
    bool kittenFound() const { return kittenFound_; }
    bool presHelp() const { return presHelp_; }
    int numberOfFishes() const { return numberOfFishes_; }
    int totalNrOfFishes() const { return totalNrOfFishes_; }
    const std::vector<int64_t>& randomPlacesArray() const { return randomPlacesArray_; }
    const std::shared_ptr<platform::Timer>& hiddenTimer() const { return hiddenTimer_; }
    bool isPro() const { return layout_.isPro(); }
    bool isIpad() const { return layout_.isIpad(); }

    const SceneLayout& layout() const { return layout_; }
    MovieChannel& channel() { return *channel_; }
    SoundEffectPlayer& sounds() { return sounds_; }
    SleepHandOff& sleepHandOff() { return *handOff_; }
    WinScreen& winScreen() { return *win_; }
    const std::shared_ptr<platform::AudioPlayer>& musicPlayer() const { return audioPlayer_; }
    const std::shared_ptr<platform::Player>& introPlayer() const { return introPlayer_; }
    const std::shared_ptr<platform::ImageView>& hiddenImgView() const { return hiddenImgView_; }
    const std::shared_ptr<platform::ImageView>& eyeImgView() const { return eyeImgView_; }
    const std::shared_ptr<platform::ImageView>& catImgView() const { return catImgView_; }
    const std::shared_ptr<platform::ImageView>& helpImgView() const { return helpImgView_; }
    const std::shared_ptr<platform::ImageView>& background() const { return background_; }
    const std::shared_ptr<platform::View>& introView() const { return introView_; }
    const std::shared_ptr<platform::View>& winscreenView() const { return winscreenView_; }
    const std::shared_ptr<platform::Button>& exitBtn() const { return exitBtn_; }
    // The name of the image the reward card shows (or is turning to).
    const std::string& cardName() const { return cardName_; }
    // The clip name last played in the child player.
    const std::string& currentClip() const { return currentClip_; }
    std::shared_ptr<platform::View> tapView();

private:
    HideAndSeekViewController() = default;
    void exitButtonPressedBy(platform::Button&) { exitButtonPressed(); }
    void makeStoryboardViews();
    void playClip(const std::string& name, int place);
    void setCard(const std::string& name, bool animated);
    void startCountdownTimer();
    void stopCountdownTimer();
    void stopMusic();
    void tearDownPlace();
    void stopMedia();
    void observeActivity();
    void playEyes(const char* pattern, int first, int count, double duration);

    SceneLayout layout_;
    std::unique_ptr<MovieChannel> channel_;
    std::unique_ptr<SleepHandOff> handOff_;
    std::unique_ptr<WinScreen> win_;
    SoundEffectPlayer sounds_;
    SceneZoneMap zones_{SceneZoneMap::Config{"HideSeek_Screen_Zones_iPads.png", "HideSeek_Screen_Zones_iPhones.png",
                                             {"HideAndSeekViewController", 0, "handleSingleTapGesture"}, true}};
    std::shared_ptr<platform::AudioPlayer> audioPlayer_;
    std::unique_ptr<ClipPlayer> introClip_;
    std::shared_ptr<platform::Player> introPlayer_;
    std::shared_ptr<platform::PlayerLayer> introLayer_;
    std::shared_ptr<platform::Timer> hiddenTimer_;
    std::shared_ptr<platform::ImageView> background_;
    std::shared_ptr<platform::ImageView> helpImgView_;
    std::shared_ptr<platform::View> introView_;
    std::shared_ptr<platform::View> winscreenView_;
    std::shared_ptr<platform::ImageView> hiddenImgView_;
    std::shared_ptr<platform::ImageView> eyeImgView_;
    std::shared_ptr<platform::ImageView> catImgView_;
    std::shared_ptr<platform::Button> exitBtn_;
    platform::NotificationCenter::Token endToken_;
    std::vector<int64_t> randomPlacesArray_;
    std::string cardName_;
    std::string currentClip_;
    int64_t hideTime_ = -2;
    int hiddenState_ = 0;
    int numberOfFishes_ = 0;
    int totalNrOfFishes_ = 0;
    bool kittenFound_ = false;
    bool presHelp_ = false;
    bool observingActivity_ = false;
};
