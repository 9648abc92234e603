// The hub ("hallwayView"): the kitten idles in short random clips beside a music loop; taps read the
// hallway's zone map and play the kitten's reactions, climb the stairs to the bedroom ("bedroomView"), open
// the photo album ("photoView"), replay the intro movie, or open the parental gate before an outside link or
// the settings screen ("settingsView"). When the sleep timer fires while it is on top it hands the kitten to
// bedtime.
//
// Rules:
// - kittenState: 0 idle, 1 stairs (taps ignored), 2 nod, 7 cuckoo scare, 10 gumboots/umbrellas/pens,
//   11 angry mouse, 12 handed to bedtime (taps ignored), 13 intro replay.
// - Tap gate: states 1 and 12 ignore taps; in any other non-idle state a tap within the first 2 s of the
//   main clip is ignored; in state 13 a later tap only returns to idle (music dropped); otherwise a later tap
//   on a playing clip returns to idle first and then acts on its zone.
// - Channels: main ("movie.mp4"; names containing "intro" come from the bundle on black, muted while music
//   is off) and cuckoo ("movie1.mp4", never muted). Only each channel's current item ends it.
// - The end of the stairs clip presents "bedroomView" (state 0 and the main channel torn down when it is
//   up). While no bedroom is registered the storyboard logs the identifier and the hallway goes back to
//   idle, so it stays usable.
// - The music loop plays at every appearance while the music switch is on; "STARTMUSIC" plays it if it
//   exists, "STOPMUSIC" stops it and the effect player (neither is dropped).
// - Bedtime hand-off (top-most only): state 12, effect player dropped, both channels stopped and removed,
//   "bedtimeView" presented in its sleep-timer mode; no black cover, the music loop plays on.
// - Becoming active while on top replays an idle clip.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/CloseButtonDelegate.h"
#include "app/shell/MovieChannel.h"
#include "app/shell/SceneLayout.h"
#include "app/shell/SceneZoneMap.h"
#include "app/shell/SleepHandOff.h"
#include "app/shell/SoundEffectPlayer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

namespace platform {
class AudioPlayer;
class ImageView;
class TapGestureRecognizer;
}  // namespace platform

class HallwayViewController : public platform::ViewController, public CloseButtonDelegate {
public:
    static constexpr const char* kIdentifier = "hallwayView";
    static constexpr const char* kMusicLoop = "Hallway_Music_Loop.mp3";
    static constexpr const char* kBackgroundIpad = "Hallway_BG_2048";
    static constexpr const char* kBackgroundIphone = "Hallway_BG_1136";
    static constexpr const char* kStudioUrl = "https://www.purrwick.org/studio";
    static constexpr const char* kStoreUrl1 = "https://apps.purrwick.org/kitten-colours";
    static constexpr const char* kStoreUrl2 = "https://apps.purrwick.org/kitten-garden";

    // The zone words of the hallway's map.
    enum Zone : uint32_t {
        kZoneBedroom = 0xFF000080,
        kZoneNod = 0xFF808000,
        kZoneCuckoo = 0xFF008000,
        kZoneBoots = 0xFF008080,
        kZoneUmbrellas = 0xFF800080,
        kZonePens = 0xFF808080,
        kZoneAngryMouse = 0xFF400000,
        kZoneIntro = 0xFFFFFFFF,
        kZonePhotoAlbum2 = 0xFFFF00FF,
        kZonePhotoAlbum4 = 0xFFFFFF00,
        kZoneStudio = 0xFF0000FF,
        kZoneStore = 0xFF00FF00,
        kZoneCredits = 0xFFFF0000,
        kZoneSettings = 0xFF00FFFF,
    };

    static std::shared_ptr<HallwayViewController> create();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool prefersHomeIndicatorAutoHidden() const override { return true; }

    void handleSingleTapGesture(platform::TapGestureRecognizer& recognizer);
    // The tap at a point of the view that carries the recogniser.
    void handleTap(platform::Point location);
    // The map word under a point of tapView(), read where the scene's picture shows that point.
    std::optional<uint32_t> zoneWordAt(platform::Point location);
    void playIdleVideo();
    void changePlayerItem(const std::string& name, const platform::Rect& frame);
    void playCuckoo(const std::string& name, const platform::Rect& frame);
    void itemDidFinishPlaying();
    void itemDidFinishPlaying2();
    void startMusic();
    void stopMusic();
    void playSound(const std::string& fileName) { sounds_.playSound(fileName); }

    // CloseButtonDelegate
    void closeButtonTouchedUp() override;
    void openSettings() override;
    void sendEmail() override { closeButtonTouchedUp(); }
    void saveImageOnDisk() override { closeButtonTouchedUp(); }

    int kittenState() const { return kittenState_; }
    void setKittenState(int state) { kittenState_ = state; }
    MovieChannel& channel() { return *channel_; }
    MovieChannel& cuckooChannel() { return *cuckoo_; }
    SoundEffectPlayer& sounds() { return sounds_; }
    const std::shared_ptr<platform::AudioPlayer>& musicPlayer() const { return audioPlayer1_; }
    const SceneLayout& layout() const { return layout_; }
    const std::shared_ptr<platform::ImageView>& backgroundImgView() const { return backgroundImgView_; }
    // The view taps are measured in: the scene view on iPads, the playfield on iPhones.
    std::shared_ptr<platform::View> tapView();
    SleepHandOff& sleepHandOff() { return *handOff_; }

    enum class Rectangle { Idle, CuckooKitten, Cuckoo, Gumboots, Umbrellas, Pens, AngryMouse };
    platform::Rect rectangle(Rectangle which) const;

private:
    HallwayViewController() = default;
    void playReaction(int state, const char* clip, const char* sound, Rectangle where);
    void presentGate(const std::string& url, bool goToSettings);
    void presentScene(const char* identifier, std::function<void()> completion);
    void stopMedia();

    SceneLayout layout_;
    std::unique_ptr<MovieChannel> channel_;
    std::unique_ptr<MovieChannel> cuckoo_;
    std::unique_ptr<SleepHandOff> handOff_;
    SceneZoneMap zones_{SceneZoneMap::Config{"Hallway_Zones_iPad.png", "Hallway_Zones_iPhone.png",
                                             {"HallwayViewController", 532, "handleSingleTapGesture"}, true}};
    SoundEffectPlayer sounds_;
    std::shared_ptr<platform::AudioPlayer> audioPlayer1_;
    std::shared_ptr<platform::ImageView> backgroundImgView_;
    std::vector<platform::NotificationCenter::Token> musicTokens_;
    bool appearedOnce_ = false;
    int kittenState_ = 0;
};
