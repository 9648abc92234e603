// The catch game ("catBoxView"): feathers, wool balls, mice, fish and water balloons fall down three columns;
// a tap on a column's zone grabs into it and catches what is in its catch zone. Twenty levels from
// CatBoxLevelTable, a level screen before each, win cards, a sand-clock countdown from level 9, a bonus
// round of biscuits after a rainbow fish, and a win screen after level 20.
//
// Rules:
// - Scheduling. Every delayed step (drops, retries, level screen steps, the bonus end, the close) is a
//   delayed call on the main loop with this scene as target and its selector's name, so cancelling by name
//   stops all chains of a kind and cancelling the target stops everything but the countdown timer. Steps
//   hold the scene weakly: a scene that has gone runs nothing.
// - Leaving. Exit, the sleep hand-over, the win screen and viewWillDisappear set `leaving`: the level
//   start that a level reset arranged (it cannot be cancelled) then does nothing, so no drop or countdown
//   outlives the visit. A second playLevel within the 4.85 s of a reset still lets the earlier start run.
// - A drop into an occupied column is sent again one display frame (1/60 s) later.
// - The sand clock resumes only where it stands paused (speed 0); a level start resumes a paused clock.
// - At the end of a bonus round with fewer than 5 countdown seconds the random delay's bound is 0.
// - A clip that cannot play ends as a clip ends (its channel posts the end), so a splash gives the touches
//   back and a special hides again.
// - Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/scenes/catbox/CatBoxLevelTable.h"
#include "app/shell/MovieChannel.h"
#include "app/shell/SceneLayout.h"
#include "app/shell/SceneZoneMap.h"
#include "app/shell/SleepHandOff.h"
#include "app/shell/SoundEffectPlayer.h"
#include "platform/ui/ViewController.h"

namespace platform {
class Button;
class ImageView;
class Label;
class Player;
class PlayerLayer;
class Timer;
}  // namespace platform

class UIImageView_Pause;
class WinScreen;

class CatInTheBoxViewController : public platform::ViewController {
public:
    static constexpr const char* kIdentifier = "catBoxView";
    static constexpr const char* kMusicDefault = "subGame_box_music_default.mp3";
    static constexpr const char* kMusicBonus = "subGame_box_music_bonusLevel.mp3";
    static constexpr const char* kFont = "Playlist-Script";
    static constexpr double kRetryDelay = 1.0 / 60;
    static constexpr int kTagCaught = 10;

    enum Zone : uint32_t { kZoneLeft = 0xFF00FF00, kZoneCenter = 0xFFFF0000, kZoneRight = 0xFF0000FF };
    enum Kind : int64_t { kFeather = 0, kWoolBall, kMouse, kGoldenFish, kRainbowFish, kWaterbomb, kBonus };
    enum Tag : int { kTagBonus = 4, kTagFeather = 5, kTagWoolBall = 6, kTagMouse = 7, kTagGold = 15,
                     kTagRainbow = 16, kTagWater = 17 };

    static std::shared_ptr<CatInTheBoxViewController> create();
    ~CatInTheBoxViewController() override;

    // --- scene (load, lifecycle, activity, bedtime) ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool prefersHomeIndicatorAutoHidden() const override { return true; }
    void applicationWillResignActiveNotification();
    void applicationDidBecomeActiveNotification();
    void removeAllImg();

    // --- level flow ---
    void playLevel();
    void showNumberOfFishes();
    void resetLevel(int unused = 0);
    void dropFeather();
    void dropWoolBall();
    void dropMouse();
    void dropGoldenFish();
    void dropRainbowFish();
    void dropWaterbomb();
    void dropbonus();

    // --- clips ---
    std::string formatMedia(const std::string& base) const { return layout_.formatMedia(base); }
    void playLeft();
    void playMiddle();
    void playRight();
    void playLeftSpecial();
    void playMiddleSpecial();
    void playRightSpecial();
    void playBomb(int column);
    void itemDidFinishPlaying();
    void itemDidFinishPlaying1();
    void itemDidFinishPlaying2();
    void itemDidFinishPlaying3();

    // --- falling objects ---
    void dropObject(int64_t kind);
    void startDropping(const std::shared_ptr<platform::ImageView>& object, float duration);
    static int64_t randomNumberBetween(int64_t minNumber, int64_t maxNumber);
    // The start frame of an object of that size in a column (0 to 2).
    platform::Rect objectFrame(int column, platform::Size designSize) const;

    // --- catching and counting ---
    void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
    // One touch at a point of the root view (screen position); false stops the rest of the event.
    bool handleTouch(platform::Point location);
    void checkLeftCollision() { checkCollision(0); }
    void checkMiddleCollision() { checkCollision(1); }
    void checkRightCollision() { checkCollision(2); }
    void checkNrOfObjects(const std::shared_ptr<platform::ImageView>& object, int part);
    void playSound(const std::string& name) { audioPlayer_.playSound(name); }
    void playSoundGrab(const std::string& name) { audioPlayerGrab_.playSound(name); }
    void playSoundCenter(const std::string& name) { audioPlayer1_.playSound(name); }
    void playSoundCenterGrab(const std::string& name) { audioPlayerGrab1_.playSound(name); }
    void playSoundRight(const std::string& name) { audioPlayer2_.playSound(name); }
    void playSoundRightGrab(const std::string& name) { audioPlayerGrab2_.playSound(name); }
    // The catch zone's point of an object: its presentation position moved down by half its height.
    platform::Point hitPoint(const platform::ImageView& object, int column) const;

    // --- bonus round, countdown, win screen, exit ---
    void startBonusLevel();
    void stopBonusLevel();
    void doMaskAnimation();
    void setTheDropTimer();
    void dropTimerFired();
    void presentWinScreen();
    void closeViewController();
    void exitBtnPressed();

    // See every drop message when it is sent (with its delay) and when it arrives, before its gate.
    void setDropSendObserver(std::function<void(DropMessage, double)> observer) { sendObserver_ = std::move(observer); }
    void setDropMessageObserver(std::function<void(DropMessage)> observer) { dropObserver_ = std::move(observer); }
    SoundEffectPlayer& countingSounds(int part) { return part == 0 ? audioPlayer_ : part == 1 ? audioPlayer1_ : audioPlayer2_; }

    // --- state ---
    int64_t level() const { return level_; }
    void setLevel(int64_t level) { level_ = level; }
    float gapDrop() const { return gapDrop_; }
    int64_t nrOfFeathers() const { return nrOfFeathers_; }
    int64_t nrOfBalls() const { return nrOfBalls_; }
    int64_t nrOfMice() const { return nrOfMice_; }
    void setQuotas(int64_t feathers, int64_t balls, int64_t mice) {
        nrOfFeathers_ = feathers;
        nrOfBalls_ = balls;
        nrOfMice_ = mice;
    }
    int64_t nrOfFeathers20() const { return nrOfFeathers20_; }
    int64_t nrOfBalls20() const { return nrOfBalls20_; }
    int64_t nrOfMice20() const { return nrOfMice20_; }
    int64_t nrOfGold() const { return nrOfGold_; }
    int64_t nrOfRainbows() const { return nrOfRainbows_; }
    int64_t nrOfWaterbaloons() const { return nrOfWaterbaloons_; }
    int64_t numerOfGold() const { return numerOfGold_; }
    int64_t numerOfGoldPerRound() const { return numerOfGoldPerRound_; }
    int64_t dropTimerCount() const { return dropTimerCount_; }
    void setDropTimerCount(int64_t count) { dropTimerCount_ = count; }
    const std::shared_ptr<platform::Timer>& dropTimer() const { return dropTimer_; }
    bool waitForReset() const { return waitForReset_; }
    bool levelReset() const { return levelReset_; }
    bool bonusLevel() const { return bonusLevel_; }
    bool closeView() const { return closeView_; }
    bool leaving() const { return leaving_; }
    const SceneLayout& layout() const { return layout_; }

    // --- views ---
    const std::vector<std::shared_ptr<platform::ImageView>>& column(int c) const { return columns_.at(c); }
    const std::shared_ptr<platform::ImageView>& imageView(int card) const { return cards_.at(card - 1); }
    const std::shared_ptr<UIImageView_Pause>& sandImageView() const { return sandImageView_; }
    const std::shared_ptr<platform::ImageView>& boxLvlImgView() const { return boxLvlImgView_; }
    const std::shared_ptr<platform::Label>& levelLbl() const { return levelLbl_; }
    const std::shared_ptr<platform::Button>& exitBtn() const { return exitBtn_; }
    const std::shared_ptr<platform::ImageView>& rainbowBorderImgView() const { return rainbowBorderImgView_; }
    const std::shared_ptr<platform::ImageView>& timeImgView() const { return timeImgView_; }
    const std::shared_ptr<platform::View>& winScreenView() const { return winScreenView_; }
    const std::shared_ptr<platform::Player>& playerWinScreen() const;
    platform::Rect collisionFrame(int column) const { return collisionFrames_.at(column); }
    platform::Rect clipFrame(int column) const { return clipFrames_.at(column); }
    MovieChannel* grabChannel(int c) const { return grab_.at(c).get(); }
    MovieChannel* specialChannel(int c) const { return special_.at(c).get(); }
    MovieChannel* splashChannel() const { return splash_.get(); }
    MovieChannel* levelChannel() const { return levelScreen_.get(); }
    const SceneZoneMap& zones() const { return zones_; }
    SleepHandOff& sleepHandOff() { return *handOff_; }

private:
    CatInTheBoxViewController() = default;

    // Scheduling on the main loop under the selector's name.
    void later(double delay, const char* name, std::function<void(CatInTheBoxViewController&)> step);
    void send(DropMessage message, double delay);
    void perform(DropMessage message);
    void cancelPreviousRequests(bool withBonus);
    void cancelAll();
    void dropItem(int64_t kind, int64_t quota, int64_t allowance);

    // Level flow.
    void levelStart();
    void setLabelFont(double size);

    // Clips.
    void prepareClips();
    void replayGrab(int column);
    void replaySpecial(int column);
    bool guardPlaying(int column, bool special) const;
    void raiseAfterReplay(int column);
    void endSpecial(int column);
    void tearDownPlayers();

    // Catching.
    void checkCollision(int column);
    void catchObject(const std::shared_ptr<platform::ImageView>& object, int column);
    void endOfCatch(const std::shared_ptr<platform::ImageView>& object, int column);
    void endOfFall(const std::shared_ptr<platform::ImageView>& object);
    void removeFromColumns(const std::shared_ptr<platform::ImageView>& object);
    void tickCard(int card, double seconds, bool marks);
    void updateCards();
    void playOnPart(int part, const char* sound);
    void earnFish();

    // Leaving.
    void stopObservingAll();
    void resumeSandClockIfPaused();
    void sleepStop();

    SceneLayout layout_;
    int64_t level_ = 1;
    float gapDrop_ = 0;
    int64_t nrOfFeathers_ = 0, nrOfBalls_ = 0, nrOfMice_ = 0;
    int64_t nrOfFeathers20_ = 0, nrOfBalls20_ = 0, nrOfMice20_ = 0;
    int64_t nrOfGold_ = 0, nrOfRainbows_ = 0, nrOfWaterbaloons_ = 0;
    int64_t numerOfGold_ = 0;
    int64_t numerOfGoldPerRound_ = -1;
    int64_t dropTimerCount_ = 0;
    std::shared_ptr<platform::Timer> dropTimer_;
    bool waitForReset_ = false;
    bool levelReset_ = false;
    bool bonusLevel_ = false;
    bool closeView_ = false;
    bool leaving_ = false;
    bool observingActivity_ = false;
    double fontSize_ = 0;

    std::array<platform::Rect, 3> clipFrames_;
    std::array<platform::Rect, 3> collisionFrames_;
    std::array<std::vector<std::shared_ptr<platform::ImageView>>, 3> columns_;

    std::array<std::shared_ptr<platform::ImageView>, 3> cards_;
    std::shared_ptr<UIImageView_Pause> sandImageView_;
    std::shared_ptr<platform::ImageView> boxLvlImgView_;
    std::shared_ptr<platform::ImageView> backgroundImgView_;
    std::shared_ptr<platform::ImageView> rainbowBorderImgView_;
    std::shared_ptr<platform::ImageView> timeImgView_;
    std::shared_ptr<platform::View> winScreenView_;
    std::shared_ptr<platform::Label> levelLbl_;
    std::shared_ptr<platform::Button> exitBtn_;
    std::shared_ptr<platform::View> viewForIphonex_;

    std::array<std::unique_ptr<MovieChannel>, 3> grab_;
    std::array<std::unique_ptr<MovieChannel>, 3> special_;
    std::unique_ptr<MovieChannel> splash_;
    std::unique_ptr<MovieChannel> levelScreen_;
    bool splashMade_ = false;
    std::unique_ptr<WinScreen> win_;

    SceneZoneMap zones_{SceneZoneMap::Config{"box_zones_iPad2.png", "box_zones_iPhone2.png",
                                             {"CatInTheBoxViewController", 1771, "touchesBegan"}, true}};
    SoundEffectPlayer::Config soundConfig_{true, false, 0.5f};
    SoundEffectPlayer audioPlayer_{soundConfig_}, audioPlayerGrab_{soundConfig_}, audioPlayer1_{soundConfig_},
        audioPlayerGrab1_{soundConfig_}, audioPlayer2_{soundConfig_}, audioPlayerGrab2_{soundConfig_};
    std::unique_ptr<SleepHandOff> handOff_;
    std::function<void(DropMessage)> dropObserver_;
    std::function<void(DropMessage, double)> sendObserver_;
};
