// The feeding game ("feedingView"): up to five fish lie in a bowl; the child drags one across the kitten's face
// (its eyes follow the fish through re-encoded eye-roll frames shown one per 1/24 s tick in a display layer
// over the idle clip) and lets go over the mouth: the fish flies in, the saved fish count goes down by one and
// is saved, and the kitten chews (every fifth fish licks its lips when the scene opened with five or more).
// An empty bowl refills from the saved count.
//
// Rules:
// - state: 0 idle, 1 outer eyes, 2 inner eyes, 3 mouth, 4 asleep (bedtime handed over; ticks do nothing),
//   5 bite (set and cleared inside one tick). Zones by single channels of the word, in the order red full
//   (mouth), blue full (inner eyes), green full (outer eyes); anything else is logged as unmatched.
// - While eating (from a bite until a clip ends in state 0 having played to its full duration, or one that
//   cannot play ends) zones and taps do nothing, and a fish let go returns without restarting the idle clip.
// - Zones are read in the playfield's coordinates (the zone map's own), the look angle in the root view's.
// - A let-go outside the mouth, or a cancelled touch, returns the fish to where its drag began; the state
//   falls back to idle at the next tick. The refill brings each fish back to the frame it had at load.
// - A clip reload that lands after the scene has left the screen starts no timer and keeps nothing alive.
// - Main thread only, except the eye-roll reload on the global queue.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/FrameLoop.h"
#include "app/shell/MovieChannel.h"
#include "app/shell/SceneLayout.h"
#include "app/shell/SceneZoneMap.h"
#include "app/shell/SleepHandOff.h"
#include "app/shell/SoundEffectPlayer.h"
#include "app/video/ClipHolds.h"
#include "app/video/DecodedVideoFrames.h"
#include "platform/ui/ViewController.h"

namespace platform {
class AudioPlayer;
class Button;
class ImageView;
class Label;
class TapGestureRecognizer;
class Touch;
}  // namespace platform

class FeedingViewController : public platform::ViewController {
public:
    static constexpr const char* kIdentifier = "feedingView";
    static constexpr const char* kIdleClip = "subGame_feeding_idle";
    static constexpr const char* kChewClip = "subGame_feeding_chew";
    static constexpr const char* kChewSound = "subGame_feeding_chew_sfx.mp3";
    static constexpr const char* kLickClip = "subGame_feeding_lickLips";
    static constexpr const char* kLickSound = "subGame_feeding_lickLips_sfx.mp3";
    static constexpr const char* kPurr = "Kitten_purring_loop.mp3";
    static constexpr const char* kMusic = "RUREVU_BEDROOM_MUSIC_17NOV16.mp3";
    static constexpr int kFishCount = 5;
    static constexpr double kFlyDuration = 0.4;
    static constexpr double kRefillDuration = 4.0;

    static std::shared_ptr<FeedingViewController> create();
    ~FeedingViewController() override;

    // --- platform callbacks ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool prefersHomeIndicatorAutoHidden() const override { return true; }
    void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) override;

    // --- the scene's operations ---
    void exitBtnPressed();
    void touchOrMoveAction(const platform::Touch& touch);
    static float getAngle(platform::Point finger, platform::Point pivot);
    // The eye-roll entry for a look angle (1 at −180, 30 at 0, 59 at 180).
    static int eyeIndex(int lookAtAngle);
    bool isIgnoreState() const { return isEating_ || state_ == 4; }
    // The bowl picture's name for a saved fish count (with "_iPhone" on iPhones).
    static std::string bowlImageName(int64_t count, bool isIpad);
    void setbowlImg();
    void presentNewFood();
    void timerFired();
    void itemDidFinishPlaying();
    void handleSingleTapGesture(platform::TapGestureRecognizer& recognizer);
    void loadMediaOnBackgroundThread();
    void unloadVideos();
    void changePlayerItem(const std::string& name, const platform::Rect& frame);
    std::string formatMedia(const std::string& name) const { return layout_.formatMedia(name, "_27"); }

    // --- state, for the scene's tests and pictures ---
    int state() const { return state_; }
    int lookAtAngle() const { return lookAtAngle_; }
    int lookAtCountdown() const { return lookAtCountdown_; }
    double redTimeStart() const { return redTimeStart_; }
    bool isEating() const { return isEating_; }
    int numberOfFishes() const { return numberOfFishes_; }
    int64_t nrOfFishesToPresent() const { return nrOfFishesToPresent_; }
    const std::shared_ptr<platform::ImageView>& fish(int i) const { return fish_[i]; }
    const platform::Rect& initialFrameFish(int i) const { return initialFrameFish_[i]; }
    const std::shared_ptr<platform::ImageView>& bowlImg() const { return bowlImg_; }
    const std::string& bowlImageShown() const { return bowlName_; }
    const std::shared_ptr<platform::ImageView>& kittenHeadImgView() const { return kittenHeadImgView_; }
    platform::Point kittenFoodCenterCoord() const { return kittenFoodCenterCoord_; }
    const std::vector<FramePair>& eyeRollOuterLoopFrames() const { return eyeRollOuterLoopFrames_; }
    const std::vector<FramePair>& eyeRollInnerLoopFrames() const { return eyeRollInnerLoopFrames_; }
    // The eye frame the last tick enqueued (null: none).
    const platform::SampleBufferRef& lastEyeFrame() const { return lastEyeFrame_; }
    FrameLoop& frameLoop() { return *loop_; }
    MovieChannel& channel() { return *channel_; }
    SoundEffectPlayer& sounds() { return sounds_; }
    const std::shared_ptr<platform::AudioPlayer>& musicPlayer() const { return musicPlayer_; }
    const SceneLayout& layout() const { return layout_; }
    const std::shared_ptr<platform::Button>& exitBtn() const { return exitBtn_; }
    std::shared_ptr<platform::View> tapView();

private:
    FeedingViewController() = default;
    void makeOutlets();
    void placeForDeviceClass();
    // The fish the touch is on (−1: none).
    int fishOf(const platform::Touch& touch) const;
    void letGoOutsideTheMouth(const platform::TouchSet& touches);
    void fishArrived(int fish);
    void bite();

    SceneLayout layout_;
    int state_ = 0;
    int lookAtAngle_ = 0;
    int lookAtCountdown_ = 0;
    double redTimeStart_ = 0;
    bool isEating_ = false;
    int numberOfFishes_ = 0;
    int64_t nrOfFishesToPresent_ = 0;
    std::array<std::shared_ptr<platform::ImageView>, kFishCount> fish_;
    std::array<platform::Rect, kFishCount> initialFrameFish_;
    platform::Point firstTouchPoint_;
    std::shared_ptr<platform::ImageView> bowlImg_;
    std::string bowlName_;
    std::shared_ptr<platform::ImageView> kittenHeadImgView_;
    platform::Point kittenFoodCenterCoord_;
    std::shared_ptr<platform::ImageView> backgroundImgView_;
    std::shared_ptr<platform::ImageView> backgroundWithoutHeadImgView_;
    std::shared_ptr<platform::Button> exitBtn_;
    std::shared_ptr<platform::Label> centerLabel_;
    std::vector<FramePair> eyeRollOuterLoopFrames_;
    std::vector<FramePair> eyeRollInnerLoopFrames_;
    ClipHolds clipHolds_;
    platform::SampleBufferRef lastEyeFrame_;
    SceneZoneMap zones_{SceneZoneMap::Config{
        "FeedingZones.png", "FeedingZones_iPhone.png", {"FeedingViewController", 0, "touchOrMoveAction"}, false}};

    std::unique_ptr<FrameLoop> loop_;
    std::unique_ptr<MovieChannel> channel_;
    SoundEffectPlayer sounds_;
    std::shared_ptr<platform::AudioPlayer> musicPlayer_;
    std::unique_ptr<SleepHandOff> handOff_;
};
