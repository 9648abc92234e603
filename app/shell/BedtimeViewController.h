// The night scene ("bedtimeView"). Two entries, chosen by sleepTimerOn before the view loads:
// - lamp entry (off; the bedroom's lamp): the kitten climbs into bed and sleeps in a loop; stars, Zzz, the
//   kitten and the toy bunny answer taps; the exit button plays the kitten getting up and then closes the
//   screen, animated.
// - sleep-timer entry (on; the top-most scene's hand-off): yawn, then into bed; 70 s after loading (or when
//   the night music ends first) a 5 s fade to black; 5 s later the saved sleep minutes are cleared and a tap
//   on the black screen, like the close button, returns to the hallway (backToHallway).
//
// Rules:
// - kittenState: 0 entering bed, 1 asleep (the sleep clip restarts at the end of any clip, of any channel),
//   2 leaving (the exit button is ignored; the screen closes when the main clip has ended), 3 yawning.
// - A main clip "has ended" when its duration minus its current time is 0 in single precision, or when it
//   cannot play (its end comes all the same, ClipPlayer.h).
// - Channels: main "movie.mp4" (kitten), second "movie2.mp4" (stars, Zzz), third "movie3.mp4" (bunny); none
//   is muted. For 1.0 s after a bunny clip starts, the second and third channels ignore every request.
// - Effect sounds only while music is on, and a new one is dropped while the last still plays.
// - Touches read the bedtime zone map (built at the first touch). On notched and zoomed iPhones they are
//   measured in an unseen playfield; a touch left of it or beyond its width is ignored.
// - The delayed steps belong to this screen's visit: once the screen has been closed (close button, black
//   screen, or its own dismissal) none of them runs, so a late step never clears minutes saved since.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/MovieChannel.h"
#include "app/shell/SceneLayout.h"
#include "app/shell/SceneZoneMap.h"
#include "app/shell/SleepTimerReceiver.h"
#include "app/shell/SoundEffectPlayer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

namespace platform {
class Button;
class ImageView;
class TapGestureRecognizer;
}  // namespace platform

class BedtimeViewController : public platform::ViewController, public SleepTimerReceiver {
public:
    static constexpr const char* kIdentifier = "bedtimeView";
    static constexpr const char* kNightMusic = "RUREVU_BEDROOM_AMBIENCE_NIGHT+MUS.mp3";
    static constexpr double kFinishDelay = 70.0;
    static constexpr double kFadeDuration = 5.0;
    static constexpr double kBlackDelay = 5.0;

    enum Zone : uint32_t {
        kZoneStars = 0xFF0000FF,
        kZoneZzz = 0xFFFF0000,
        kZoneKitten = 0xFFFFFF00,
        kZoneBunny = 0xFFFFFFFF
    };

    static std::shared_ptr<BedtimeViewController> create();
    ~BedtimeViewController() override;

    void setSleepTimerOn(bool on) override { sleepTimerOn_ = on; }
    bool sleepTimerOn() const { return sleepTimerOn_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool prefersHomeIndicatorAutoHidden() const override { return true; }
    void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;

    // A touch at a point of the scene view.
    void handleTouch(platform::Point location);
    void playVideo();
    void hideYawnImgView();
    void didFinishAnimatingImageView();
    void finishBedTime();
    void changebunny();
    void blackBackground();
    void itemDidFinishPlaying();
    void audioPlayerDidFinish(const platform::Notification& note);
    void exitBtnPressed(platform::Button& sender);
    void xBtnPressed();
    void HandleSingleTapGesture(platform::TapGestureRecognizer& recognizer);
    void changePlayerItem(const std::string& name, const platform::Rect& frame);
    void changePlayerItem1(const std::string& name, const platform::Rect& frame);
    void changePlayerItem2(const std::string& name, const platform::Rect& frame);

    int kittenState() const { return kittenState_; }
    bool bunnyAsleep() const { return bunnyAsleep_; }
    bool bunnyIsPlaying() const { return bunnyIsPlaying_; }
    MovieChannel& channel() { return *channel_; }
    MovieChannel& channel1() { return *channel1_; }
    MovieChannel& channel2() { return *channel2_; }
    SoundEffectPlayer& sounds() { return sounds_; }
    const SceneLayout& layout() const { return layout_; }
    const std::shared_ptr<platform::Button>& exitBtn() const { return exitBtn_; }
    const std::shared_ptr<platform::Button>& xBtn() const { return xBtn_; }
    const std::shared_ptr<platform::ImageView>& blackScreen() const { return blackScreen_; }
    const std::shared_ptr<platform::ImageView>& yawnImgView() const { return yawnImgView_; }
    const std::shared_ptr<platform::ImageView>& sleepingCatImgView() const { return sleepingCatImgView_; }
    const std::shared_ptr<platform::ImageView>& easterBunnyImgView() const { return easterBunnyImgView_; }

    enum class Rectangle { Kitten, Bunny, Stars, Zzz };
    platform::Rect rectangle(Rectangle which) const;

private:
    BedtimeViewController() = default;
    void fadeToBlack(bool byMusicEnd);
    // Runs `step` after `delay` s unless the screen has been closed or has gone.
    void later(double delay, const char* name, void (BedtimeViewController::*step)());
    void endVisit();
    // Brings one of the scene view's own subviews to the front.
    void raise(const std::shared_ptr<platform::View>& v);
    void playEffectZone(const char* clip, Rectangle where, const char* sound);
    // The second and third channels: nothing while a bunny clip is starting.
    void playOnSideChannel(MovieChannel& channel, const std::string& name, const platform::Rect& frame);

    bool sleepTimerOn_ = false;
    bool visitOver_ = false;
    int kittenState_ = 0;
    bool bunnyAsleep_ = false;
    bool bunnyIsPlaying_ = false;
    bool channel1Made_ = false;
    SceneLayout layout_;
    SceneZoneMap zones_{SceneZoneMap::Config{
        "Bedtime_Zones_iPad.png", "Bedtime_Zones_iPhone.png", {"BedtimeViewController", 420, "touchesBegan"}, true}};
    std::shared_ptr<platform::View> viewForIphonex_;
    std::unique_ptr<MovieChannel> channel_;
    std::unique_ptr<MovieChannel> channel1_;
    std::unique_ptr<MovieChannel> channel2_;
    SoundEffectPlayer sounds_{SoundEffectPlayer::Config{true, true}};
    std::vector<platform::NotificationCenter::Token> tokens_;
    std::shared_ptr<platform::ImageView> backgroundImgView_;
    std::shared_ptr<platform::ImageView> yawnImgView_;
    std::shared_ptr<platform::ImageView> sleepingCatImgView_;
    std::shared_ptr<platform::ImageView> easterBunnyImgView_;
    std::shared_ptr<platform::ImageView> blackScreen_;
    std::shared_ptr<platform::Button> exitBtn_;
    std::shared_ptr<platform::Button> xBtn_;
};
