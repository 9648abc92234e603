// The animal-mix game ("animalMixView"): three strips (head, body, tail) each show one of four animals; a
// tap or a swipe down flips a strip forward, a swipe up backward, each flip a short clip played over the
// strip. The animals to build are asked for one by one in a shuffled order; building one pays a fish and
// turns its icon into a biscuit; the fourth starts the win movie and the scene closes.
//
// Rules:
// - Strip states 0-3 (head fish, croc, rooster, hippo; body rooster, hippo, croc, fish; tail croc, hippo,
//   fish, rooster); forward cycles head 0→2→1→3→0, body and tail 0→1→3→2→0.
// - A flip: ignored while another runs; the clip is named after the animal being left ("...Down" forward,
//   "...Up" backward, plus the resolution key) and plays in the strip's own channel ("movie.mp4",
//   "movie1.mp4", "movie2.mp4"); the new still follows 0.2 s later; the flip sound plays.
// - Gravity: a strip's first clip makes its controller and shows the platform's default gravity, except the
//   head on iPads (aspect-fill); a reused controller fills (body and tail always, the head unless the iPhone
//   is notched: native height 2436 or 2532, or a left offset).
// - The end of any player item (not only the strips') drops the three strip players but keeps their
//   controllers for the next flips, accepts input again and checks the animal. A clip that cannot play
//   ends all the same (its channel posts its end), so the strips never stay locked.
// - Targets (head, body, tail): croc 1 (1,2,0), fish 2 (0,3,2), hippo 3 (3,1,1), rooster 4 (2,0,3).
// - A match: the win sound, fish + 1 saved, icon k (k: place of the animal in the shuffled order) turns
//   into "icon_biscuit_1" (2.0 s flip); at the flip's end icon k+1 shows, or after the fourth all icons
//   hide and the win movie plays; the scene closes 2.0 s after that.
// - Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/MovieChannel.h"
#include "app/shell/SceneLayout.h"
#include "app/shell/SleepHandOff.h"
#include "app/shell/SoundEffectPlayer.h"
#include "app/shell/WinScreen.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

namespace platform {
class Button;
class GestureRecognizer;
class ImageView;
}  // namespace platform

class AnimalMixViewController : public platform::ViewController {
public:
    static constexpr const char* kIdentifier = "animalMixView";
    static constexpr const char* kFlipSound = "subGame_animaMix_flip_sfx.mp3";
    static constexpr const char* kWinSound = "subGame_animaMix_win_sfx.mp3";
    static constexpr const char* kBiscuitIcon = "icon_biscuit_1";
    static constexpr double kStillDelay = 0.2;

    enum Strip { Head = 0, Body = 1, Tail = 2 };

    static std::shared_ptr<AnimalMixViewController> create();
    ~AnimalMixViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool prefersHomeIndicatorAutoHidden() const override { return true; }

    // --- strips ---
    // Tap or swipe down (forward), swipe up (backward).
    void flip(Strip strip, bool up);
    void headHandleSingleTapGesture(platform::GestureRecognizer&) { flip(Head, false); }
    void bodyHandleSingleTapGesture(platform::GestureRecognizer&) { flip(Body, false); }
    void tailHandleSingleTapGesture(platform::GestureRecognizer&) { flip(Tail, false); }
    void headHandleSwipeUpGesture(platform::GestureRecognizer&) { flip(Head, true); }
    void bodyHandleSwipeUpGesture(platform::GestureRecognizer&) { flip(Body, true); }
    void tailHandleSwipeUpGesture(platform::GestureRecognizer&) { flip(Tail, true); }
    static int nextState(Strip strip, int state, bool up);
    // "subGame_animalMix_<part><Animal>_ipad" / "_iphone" (a jpg of the bundle).
    std::string stillName(Strip strip, int state) const;
    void changeImgView(Strip strip, const std::string& still);
    void itemDidFinishPlaying();

    // --- targets ---
    void checkAnimal();
    void presentCurrentAnimal();
    int64_t nextAnimal();
    void setImageFor(const std::shared_ptr<platform::ImageView>& icon, int64_t animal);
    void presentWinScreen();
    void setUserInteactionEnable(bool enable) { canSwipe_ = enable; }
    // The restart action (no recogniser of the scene sends it).
    void handleSingleTapGesture();
    void exitButtonPressed();
    void closeViewController();

    // --- what tests and pictures read ---
    int state(Strip strip) const { return states_[strip]; }
    bool canSwipe() const { return canSwipe_; }
    int64_t currentAnimal() const { return currentAnimal_; }
    const std::vector<int64_t>& arrayWithAnimals() const { return arrayWithAnimals_; }
    const std::shared_ptr<platform::ImageView>& imgView(Strip strip) const { return strips_[strip]; }
    const std::shared_ptr<platform::ImageView>& animalImgView(int k) const { return icons_.at(static_cast<size_t>(k - 1)); }
    const std::shared_ptr<platform::View>& winscreenView() const { return winscreenView_; }
    const std::shared_ptr<platform::Button>& exitBtn() const { return exitBtn_; }
    MovieChannel& channel(Strip strip) { return *channels_[strip]; }
    const SoundEffectPlayer& sounds() const { return sounds_; }
    const WinScreen& winScreen() const { return *win_; }
    const SceneLayout& layout() const { return layout_; }
    // The frame a strip and its player share.
    platform::Rect stripFrame(Strip strip);
    // The name of the still a strip shows.
    const std::string& stillShown(Strip strip) const { return stills_[strip]; }

private:
    AnimalMixViewController() = default;
    void applyLayout();
    void addStrip(Strip strip);
    void setUpTargets();
    // With dropControllers the next flips make new controllers (the scene is leaving).
    void stopStrips(bool dropControllers);
    bool stripFills(Strip strip) const;

    SceneLayout layout_;
    std::array<std::unique_ptr<MovieChannel>, 3> channels_;
    std::array<std::shared_ptr<platform::ImageView>, 3> strips_;
    std::array<std::string, 3> stills_;
    std::array<int, 3> states_{0, 0, 0};
    std::vector<std::shared_ptr<platform::ImageView>> icons_;
    std::shared_ptr<platform::View> winscreenView_;
    std::shared_ptr<platform::Button> exitBtn_;
    std::unique_ptr<SleepHandOff> handOff_;
    std::unique_ptr<WinScreen> win_;
    SoundEffectPlayer sounds_;
    std::vector<platform::NotificationCenter::Token> tokens_;
    std::vector<int64_t> randomAnimalsArray_;
    std::vector<int64_t> arrayWithAnimals_;
    int64_t currentAnimal_ = -1;
    bool canSwipe_ = false;
};
