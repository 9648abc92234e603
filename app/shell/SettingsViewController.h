// The parents' settings ("settingsView"), reached from the hallway only through the parental gate: the
// sleep-timer and music switches, the minutes before bedtime, the privacy page, the recommendation share
// sheet and the rating prompt. Taps are read from the settings zone map.
//
// Rules:
// - Every change is saved in the record at once. The sleep timer is armed (minutes × 60 s, from the moment
//   of the tap, even when the same minutes are chosen again) or stopped (0) through the delegate's setTimer.
// - Loading shows the saved state: the music image by the saved switch, the ring at the saved minutes, or
//   the "off" image without a ring when the minutes are 0.
// - Choosing minutes while the screen shows the timer off also switches the display to on (image, ring and
//   switch), so the next toggle turns the timer off as the parent sees it.
// - The music switch posts "STARTMUSIC" or "STOPMUSIC" with the screen as object (the hallway listens).
// - The background picture shows the device class's whole design where the items of that design are placed
//   (the iPad Pro's: its screen), so the minutes it draws lie under the ring and the timer picture; taps are
//   read from the zone map where the picture shows it.
// - Leaving (exit zone or exit button) dismisses the screen without animation; nothing is undone.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/shell/SceneLayout.h"
#include "app/shell/SceneZoneMap.h"
#include "platform/ui/ViewController.h"

class AppDelegate;

namespace platform {
class Button;
class ImageView;
class Label;
class TapGestureRecognizer;
}  // namespace platform

class SettingsViewController : public platform::ViewController {
public:
    static constexpr const char* kIdentifier = "settingsView";
    static constexpr const char* kPrivacyUrl = "https://www.purrwick.org/privacy";
    static constexpr const char* kAppStoreUrl = "https://apps.purrwick.org/purrwick";
    static constexpr const char* kStickersUrl = "https://apps.purrwick.org/purrwick-stickers";

    enum Zone : uint32_t {
        kZoneSleepTimer = 0xFF0000FF,
        kZoneMusic = 0xFF00FF00,
        kZonePrivacy1 = 0xFF3535FF,
        kZonePrivacy2 = 0xFF3A3AFF,
        kZone5 = 0xFFFFFFFF,
        kZone10 = 0xFFD9D9D9,
        kZone15a = 0xFF9C9C9C,
        kZone15b = 0xFFB3B3B3,
        kZone20 = 0xFF8C8C8C,
        kZone25 = 0xFF676767,
        kZone30 = 0xFF404040,
        kZoneExit = 0xFFFF0000,
    };

    static std::shared_ptr<SettingsViewController> create();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool prefersHomeIndicatorAutoHidden() const override { return true; }

    void handleSingleTapGesture(platform::TapGestureRecognizer& recognizer);
    // A tap at a point of the view that carries the recogniser.
    void handleTap(platform::Point location);
    void Pressed15(AppDelegate& delegate);
    void Pressed20(AppDelegate& delegate);
    void setFrameForSelection(int minutes);
    void recommentBtnPressed(platform::Button& sender);
    void rateBtnPressed(platform::Button& sender);
    void exitButtonPressed(platform::Button& sender);
    static void openScheme(const std::string& url);

    bool sleepTimerOn() const { return sleepTimerOn_; }
    bool musicOn() const { return musicOn_; }
    const SceneLayout& layout() const { return layout_; }
    std::shared_ptr<platform::View> tapView();
    const std::shared_ptr<platform::ImageView>& backgroundImgView() const { return backgroundImgView_; }
    const std::shared_ptr<platform::ImageView>& settingsImgView() const { return settingsImgView_; }
    const std::shared_ptr<platform::ImageView>& sleepTimerImgView() const { return sleepTimerImgView_; }
    const std::shared_ptr<platform::ImageView>& musicImgView() const { return musicImgView_; }
    const std::shared_ptr<platform::ImageView>& selectionImgView() const { return selectionImgView_; }
    const std::shared_ptr<platform::Button>& exitBtn() const { return exitBtn_; }
    const std::shared_ptr<platform::Button>& recommendBtn() const { return recommendBtn_; }
    const std::shared_ptr<platform::ImageView>& privacyPolicyImgView() const { return privacyPolicyImgView_; }
    const std::shared_ptr<platform::Label>& privacyLabel() const { return privacyLabel_; }
    // Where the ring sits for a minute choice (5 to 30), in the scene view.
    platform::Rect ringFrame(int minutes) const;

private:
    SettingsViewController() = default;
    platform::Rect place(const PerDeviceClass<platform::Rect>& design) const;
    void toggleSleepTimer();
    void toggleMusic();
    void chooseMinutes(int minutes);
    void showSleepTimer(bool on);
    void close();

    SceneLayout layout_;
    SceneZoneMap zones_{SceneZoneMap::Config{"Setting_Zones_iPad.png",
                                             "Setting_Zones_iPhone.png",
                                             {"SettingsViewController", 212, "handleSingleTapGesture"},
                                             true}};
    bool sleepTimerOn_ = false;
    bool musicOn_ = true;
    std::shared_ptr<platform::ImageView> backgroundImgView_;
    std::shared_ptr<platform::ImageView> settingsImgView_;
    std::shared_ptr<platform::ImageView> sleepTimerImgView_;
    std::shared_ptr<platform::ImageView> musicImgView_;
    std::shared_ptr<platform::ImageView> selectionImgView_;
    std::shared_ptr<platform::ImageView> privacyPolicyImgView_;
    std::shared_ptr<platform::Label> privacyLabel_;
    std::shared_ptr<platform::Button> recommendBtn_;
    std::shared_ptr<platform::Button> rateBtn_;
    std::shared_ptr<platform::Button> exitBtn_;
};
