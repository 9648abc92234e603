// The intro, the window's root for the whole run: the studio's logo movie, the intro movie with its title,
// a looping bow-tie hint that a tap turns into the bow-tie movie, then the hallway ("hallwayView"). A skip
// button shows "Loading_2048" until the launch-time job posts "MEDIALOADED", then "Skip_2048", and leads to
// the hallway at once; so does a tap once the job has finished, except during the hint and the bow-tie.
//
// Rules:
// - nrOfMov is the step: 2 at load (logo), 3 intro movie, 4 hint, 5 bow-tie, 6 and above: hallway shown.
//   Each end of the current movie advances it; taps set it (see the .cpp for the table).
// - Movies come from bundle files, over the whole view, black background; sounds ignore the music switch.
// - viewWillAppear: with canSkip the hallway is presented first (it starts after this appearance); then the
//   logo plays. viewWillDisappear tears everything down and stops observing.
// - Coming back (backToHallway) before the launch job had finished: the intro does not stay a dead end. It
//   takes canSkip from the job's result (pounceMediaLoaded), and while that is still false it starts its
//   sequence again at step 2 with a new skip button and listens again for the movie ends and "MEDIALOADED".
// - Observes no sleep timer and no activity notification; does not hide the home indicator.
// - Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/shell/MovieChannel.h"
#include "app/shell/SceneLayout.h"
#include "app/shell/SoundEffectPlayer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

namespace platform {
class Button;
class ImageView;
class TapGestureRecognizer;
}  // namespace platform

class IntroViewController : public platform::ViewController {
public:
    static constexpr const char* kLogoMovie = "logoAnim_Tumblodon_2D_6s_1280.mp4";
    static constexpr const char* kHallwayIdentifier = "hallwayView";
    static constexpr int kHintFrames = 35;

    static std::shared_ptr<IntroViewController> create();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void addSkipBtn();
    void skipBtnPressed();
    void itemDidFinishPlaying();
    void HandleSingleTapGesture();
    void hidecat();
    void changePlayerItem(const std::string& movieFile, const platform::Rect& frame);
    void playSound(const std::string& fileName) { sounds_.playSound(fileName); }

    int nrOfMov() const { return nrOfMov_; }
    bool canSkip() const { return canSkip_; }
    const std::shared_ptr<platform::Button>& skipBtn() const { return skipBtn_; }
    const std::shared_ptr<platform::ImageView>& logoImgView() const { return logoImgView_; }
    const std::shared_ptr<platform::ImageView>& animationView() const { return animationView_; }
    const std::shared_ptr<platform::ImageView>& backgroundImgView() const { return backgroundImgView_; }
    const SceneLayout& layout() const { return layout_; }
    MovieChannel& channel() { return *channel_; }
    SoundEffectPlayer& sounds() { return sounds_; }

    // Design frames per device class.
    static const PerDeviceClass<platform::Rect>& skipFrame();
    static const PerDeviceClass<platform::Rect>& titleFrame();
    static const PerDeviceClass<platform::Rect>& hintFrame();

private:
    IntroViewController() = default;
    void observe();
    void makeSkipButton();
    void startIntroMovie();
    void showHint();
    void startTitleAnimation();
    std::string movieName(const char* base) const;

    SceneLayout layout_;
    std::unique_ptr<MovieChannel> channel_;
    SoundEffectPlayer sounds_{SoundEffectPlayer::Config{false, false}};
    platform::NotificationCenter::Token mediaLoadedToken_;
    int nrOfMov_ = 2;
    bool canSkip_ = false;
    bool observing_ = false;
    std::shared_ptr<platform::Button> skipBtn_;
    std::shared_ptr<platform::ImageView> logoImgView_;
    std::shared_ptr<platform::ImageView> animationView_;
    std::shared_ptr<platform::ImageView> backgroundImgView_;
};
