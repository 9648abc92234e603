// The pounce game ("pounceView"): the child drags a toy mouse past a crouching kitten to a piece of cheese.
// The kitten is frame-accurate video from the twelve pounce clips of the launch-time job, shown by a 1/24 s
// frame loop; in the two look states its eyes follow the mouse through a colour-and-alpha overlay (layer1).
// Trap zones of the level's hit map end the drag with one of six catches; the fourth delivery of the mouse
// to the cheese finishes a level (1, 2, then 3 fish); after the third level the win movie closes the scene.
//
// Rules:
// - state: 0 crouch (once), 1 idle, 2 outer look (tail wiggle at half speed, outer eyes), 3 inner look
//   (tail wiggle, inner eyes), 5 bite, 6 paw grab, 7 paw step, 8 swipe left, 9 swipe right (catches, once),
//   10 stand (the exit, once, then the scene is dismissed without animation), 11 pounce (a catch, once).
//   A clip played once ends on the tick that shows its last-but-one entry (currentFrame >= count − 1).
// - A catch blocks the whole application's input (one begin, held in holdsBlock) until its clip ends; a
//   catch with no entries ends at once, and the block is also released when the loop stops (bedtime, the
//   scene disappearing, destruction), so input never stays frozen.
// - The exit cannot be lost: it zeroes the look countdown, and neither the countdown nor a drag leaves 10.
// - A tick whose state has no list (before the hand-over, or the swipe-left clip the iPhone job never makes)
//   enqueues nothing, hides the overlay, keeps the state and logs once; a catch or the stand ends instead.
// - Lifting a finger (or a cancelled touch) outside the ignore states starts the 10-tick look countdown.
// - Touches are measured in the main view on iPads and in the playfield (viewForIphonex, never shown) on
//   iPhones; x below 0 or beyond the width is ignored, x equal to the width is handled.
// - Main thread only, except the clip hand-over's reload on the global queue.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/FrameLoop.h"
#include "app/shell/SceneLayout.h"
#include "app/shell/SceneZoneMap.h"
#include "app/shell/SleepHandOff.h"
#include "app/shell/SoundEffectPlayer.h"
#include "app/shell/WinScreen.h"
#include "app/video/ClipHolds.h"
#include "app/video/DecodedVideoFrames.h"
#include "platform/ui/ViewController.h"

class AsyncAlphaFrameDecode;
class CompositionView;

namespace platform {
class Button;
class Image;
class ImageView;
class Label;
}  // namespace platform

class ViewController : public platform::ViewController {
public:
    static constexpr const char* kIdentifier = "pounceView";

    // Hit-map words.
    enum Zone : uint32_t {
        kZoneOuterLook = 0xFF0BFF00,
        kZoneOuterLook2 = 0xFF0CFF00,
        kZoneInnerLook = 0xFF1600FF,
        kZoneBite = 0xFF00FFFF,
        kZonePawGrab = 0xFFFFFFFF,
        kZonePawStep = 0xFF000000,
        kZoneSwipeLeft = 0xFFFFFF00,
        kZoneSwipeRight = 0xFFFF00FF,
        kZonePounce = 0xFFFF0000,
    };

    // The twelve clip lists, in the order the hand-over reloads them.
    enum Clip {
        kEyeRollOuter,
        kEyeRollInner,
        kPounceToIdle,
        kIntroToIdle,
        kIdleLoop,
        kBodyBackground,
        kBiteGrab,
        kPawGrab,
        kPawStep,
        kSwipeRight,
        kSwipeLeft,
        kStand,
        kClipCount
    };
    // A list the delegate did not have is absent.
    using ClipLists = std::array<std::optional<std::vector<FramePair>>, kClipCount>;

    static constexpr const char* kCheese = "Pounce_Cheese";
    static constexpr const char* kMouse = "Pounce_Mouse";
    static constexpr const char* kEatSound = "subGame_pounce_eat_cheese_sfx.mp3";
    static constexpr const char* kBiteSound = "subGame_pounce_biteGrabB_sfx.mp3";
    static constexpr const char* kPounceSound = "subGame_pounce_Pounce_sfx.mp3";
    static constexpr const char* kPawSound = "subGame_pounce_multiPawHit_sfx.mp3";
    static constexpr int kLookCountdownTicks = 10;

    static std::shared_ptr<ViewController> create();
    ~ViewController() override;

    // --- platform callbacks ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;
    bool prefersHomeIndicatorAutoHidden() const override { return true; }
    void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) override;
    // The layout pass: places the eye overlay and makes its decoder while resizeNeeded is set.
    void viewWillLayoutSubviews();
    // The eye overlay's frame in a device class, with the class's layout factors and the screen's scale.
    static platform::Rect eyeOverlayFrame(DeviceClass deviceClass, const LayoutFactors& f, double screenScale);

    // --- the game ---
    void exitBtnPressed();
    void touchOrMoveAction(const platform::TouchSet& touches, const platform::Event& event);
    bool isIgnoreState() const;
    bool detectCollision();
    static float getAngle(platform::Point touch, platform::Point kittenCenter);
    void cheeseReset();
    void mouseInitOrReset();
    void flashTrapZones();
    void reinitCheese();
    void blackBackground();
    void resetCheeseLocationsArray();
    int nextCheeseLocation();
    std::shared_ptr<platform::Image> getPounceZoneDifficultyImage(int64_t level) const;
    std::string getTapPounceZoneDifficultyImage(int64_t level) const;
    std::string assetAppendSizeExt(const std::string& name) const;
    void presentWinScreen();
    // The cheese's frame at a place of the table (nullopt above 5).
    std::optional<platform::Rect> cheeseFrame(int place) const;
    platform::Rect mouseStartFrame() const;

    // --- the frame loop ---
    void loadCoreMedia();
    void loadMediaOnBackgroundThread();
    bool doneLoadMediaOnMainThread();
    void timerFired();
    static float videoFrameDuration() { return FrameLoop::kVideoFrameDuration; }
    void unloadVideos();
    void applicationWillResignActiveNotification();
    void applicationDidBecomeActiveNotification();
    // Eye positions for a look angle: outer (state 2) and inner (state 3).
    static int outerEyePosition(int lookAtAngle);
    static int innerEyePosition(int lookAtAngle);
    // The app delegate's twelve clips, reloaded and wrapped (the hand-over's worker side); `holds` keeps
    // their frames in memory for the scene.
    static ClipLists reloadClips(ClipHolds& holds);
    static ClipLists reloadClips();

    // --- state, for the scene's tests and pictures ---
    int state() const { return state_; }
    int64_t level() const { return level_; }
    int64_t round() const { return round_; }
    bool mouseTouched() const { return mouseTouched_; }
    bool presHelp() const { return presHelp_; }
    int lookAtAngle() const { return lookAtAngle_; }
    int lookAtCountdown() const { return lookAtCountdown_; }
    int currentFrame() const { return loop_ ? loop_->currentFrame() : -1; }
    bool isMediaLoaded() const { return loop_ && loop_->isMediaLoaded() && !exitEnded_; }
    bool holdsBlock() const { return holdsBlock_; }
    platform::Point kittenCenterCoord() const { return kittenCenterCoord_; }
    const ClipLists& clips() const { return clips_; }
    // The body frame the last tick enqueued and the overlay pair it asked the decoder for (null: none).
    const platform::SampleBufferRef& lastBodyFrame() const { return lastBodyFrame_; }
    const FramePair& lastOverlayPair() const { return lastOverlayPair_; }
    const std::vector<int>& cheeseLocationsArray() const { return cheeseLocationsArray_; }
    const SceneLayout& layout() const { return layout_; }
    std::optional<platform::Rect> viewForIphonex() const { return viewForIphonex_; }
    FrameLoop& frameLoop() { return *loop_; }
    SoundEffectPlayer& sounds() { return sounds_; }
    WinScreen& winScreen() { return *win_; }
    const std::shared_ptr<platform::ImageView>& mouseImgView() const { return mouseImgView_; }
    const std::shared_ptr<platform::ImageView>& cheeseImgView() const { return cheeseImgView_; }
    const std::shared_ptr<platform::ImageView>& deadZonesImgView() const { return deadZonesImgView_; }
    const std::shared_ptr<platform::ImageView>& helpImgView() const { return helpImgView_; }
    const std::shared_ptr<platform::ImageView>& bonusImgView() const { return bonusImgView_; }
    const std::shared_ptr<platform::Button>& exitBtn() const { return exitBtn_; }
    const std::shared_ptr<platform::View>& winscreenView() const { return winscreenView_; }
    const std::shared_ptr<platform::Label>& centerLabel() const { return centerLabel_; }
    const std::shared_ptr<CompositionView>& layer1() const { return layer1_; }
    const std::shared_ptr<AsyncAlphaFrameDecode>& frameDecoder1() const { return frameDecoder1_; }
    bool hasHitMap() const { return zones_ && zones_->hasMap(); }

private:
    ViewController() = default;
    void makeOutlets();
    void startCatch(int state, const char* sound);
    // The end of a catch clip (or a catch with nothing to show): idle, the block released.
    void endCatch();
    void releaseBlock();
    // Stops the loop and the overlay decoder (disappearance and bedtime).
    void stopFrameLoop();
    void hideMouseCheeseAndOverlay();
    // The list the state shows, after the state's per-tick bookkeeping; null when it has none.
    const std::vector<FramePair>* framesForState();
    void idleBookkeeping();
    void showHelp();
    void levelDone();
    void gameWon();
    std::shared_ptr<platform::Image> piece(const std::string& name) const;
    void flashStep(int step);

    SceneLayout layout_;
    int state_ = 0;
    int64_t level_ = 0;
    int64_t round_ = 0;
    bool mouseTouched_ = false;
    bool presHelp_ = false;
    int lookAtAngle_ = 0;
    int lookAtCountdown_ = 0;
    bool resizeNeeded_ = false;
    bool exitEnded_ = false;
    bool holdsBlock_ = false;
    bool loggedMissingList_ = false;
    bool observingActivity_ = false;
    platform::Point kittenCenterCoord_;

    std::shared_ptr<platform::ImageView> mouseImgView_;
    std::shared_ptr<platform::ImageView> cheeseImgView_;
    std::shared_ptr<platform::ImageView> deadZonesImgView_;
    std::shared_ptr<platform::ImageView> helpImgView_;
    std::shared_ptr<platform::ImageView> bonusImgView_;
    std::shared_ptr<platform::Button> exitBtn_;
    std::shared_ptr<platform::View> winscreenView_;
    std::shared_ptr<platform::Label> centerLabel_;
    std::unique_ptr<SceneZoneMap> zones_;
    std::optional<platform::Rect> viewForIphonex_;
    std::vector<int> cheeseLocationsArray_;

    std::unique_ptr<FrameLoop> loop_;
    std::shared_ptr<CompositionView> layer1_;
    std::shared_ptr<AsyncAlphaFrameDecode> frameDecoder1_;
    ClipLists clips_;
    ClipHolds clipHolds_;
    platform::SampleBufferRef lastBodyFrame_;
    FramePair lastOverlayPair_;

    SoundEffectPlayer sounds_;
    std::unique_ptr<WinScreen> win_;
    std::unique_ptr<SleepHandOff> handOff_;
};
