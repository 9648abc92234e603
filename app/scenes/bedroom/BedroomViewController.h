// The kitten's room ("bedroomView"), the hub the games open from. A tap reads the room's zone map and plays
// a toy clip at the toy's place, opens a game, steps the radio, blows a balloon from the doll or sends the
// kitten to bed; found toys are saved, unfound ones glow as hints; a one-second tick times the radio
// playlist, the weather at the window and the glow hint.
//
// Rules:
// - kittenState: 0 idle, 1 bed bounce opening, 2 animal-mix clip, 3 close-up switch clip, 4 close-up return
//   clip, 5 feeding opening, 6 handed to bedtime (final), 7 ball ring, 8 box clip, 9 chick, 10 mouse, 11-13
//   dance in/loop/out, 14 doll, 15 painting opening, 16 jack, 17 ambulance, 18 giraffe, 19 alarm clock,
//   20 hide and seek open, 21 firetruck, 22 skateboard, 23 chest bear, 24 aeroplane, 25 tree house, 26 rabbit.
// - Channels: action ("movie.mp4"; a clip that cannot play counts as ended, see ClipPlayer.h) and idle
//   ("movie15.mp4"; a clip that cannot play is not retried). Only each channel's current item ends it.
// - A game whose identifier is not registered is not reachable: the storyboard logs it and the room goes on
//   as if the game had closed at once (state 0, the action clip gone, the idle clip running).
// - Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/AppDelegate.h"
#include "app/shell/MovieChannel.h"
#include "app/shell/SceneLayout.h"
#include "app/shell/SceneZoneMap.h"
#include "app/shell/SleepHandOff.h"
#include "app/shell/SoundEffectPlayer.h"
#include "platform/ui/ViewController.h"

namespace platform {
class AudioPlayer;
class SampleBufferDisplayLayer;
class Event;
class GestureRecognizer;
class Image;
class ImageView;
class Touch;
class TapGestureRecognizer;
class Timer;
class View;
}  // namespace platform

class KTKinetraAnimation;
struct BedroomZone;

class BedroomViewController : public platform::ViewController {
public:
    static constexpr const char* kIdentifier = "bedroomView";
    static constexpr const char* kMusic = "RUREVU_BEDROOM_MUSIC_17NOV16.mp3";
    static constexpr int kObjectCount = 22;

    static std::shared_ptr<BedroomViewController> create();
    ~BedroomViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool prefersHomeIndicatorAutoHidden() const override { return true; }

    // --- taps ---
    void handleSingleTapGesture(platform::TapGestureRecognizer& recognizer);
    // The tap at a point of tapView().
    void handleTap(platform::Point location);
    // The scene view on iPads, the playfield between the curtains on iPhones.
    std::shared_ptr<platform::View> tapView();
    // The map word under a point of tapView(), or nothing off the map.
    std::optional<uint32_t> zoneWordAt(platform::Point location);
    void playSound(const std::string& fileName) { sounds_.playSound(fileName); }
    void playBalloonSound(const std::string& fileName) { balloonSounds_.playSound(fileName); }

    // --- clips ---
    void playIdleVideo();
    void changePlayerIdleItem(const std::string& name, const platform::Rect& frame);
    void changePlayerItem(const std::string& name, const platform::Rect& frame);
    void changeBackground();
    void itemDidFinishPlaying();
    platform::Rect idleFrame() const;
    // "<name>_<key>_5_10_1".
    std::string formatMedia(const std::string& name) const { return layout_.formatMedia(name, "_5_10_1"); }

    // --- glow hints ---
    // Where the room picture shows an object (found-object id 1 to 22; the ball ring's first zone, the ring), in
    // the scene view: its zone's bounds in the zone picture, drawn in the room picture's design. The glow and
    // the easel's painting are placed from it. Empty when the zone picture cannot be read.
    platform::Rect objectFrame(int objectId);
    void addGlowinObject();
    void bringGlowToFront();
    void glowAlpha0();
    void glowAlpha1(int objectId);
    void resetGlowArray();
    int nextGlow();
    void glowMagic();

    // --- easel ---
    void setupAnimation();

    // --- dance ---
    static float videoFrameDuration() { return 0.041666668f; }
    void setupTimer();
    void timerFired();
    // Takes the dance parts over from the delegate (the radio does it again before each dance).
    void takeDanceFrames();
    bool danceVisible() const;
    bool danceShouldStop() const { return danceShouldStop_; }
    void setDanceShouldStop(bool stop) { danceShouldStop_ = stop; }
    int encodedBufferOffset() const { return encodedBufferOffset_; }
    const std::shared_ptr<platform::Timer>& displayH264Timer() const { return displayH264Timer_; }

    // --- radio, weather, tick ---
    void backgroundTimerFired();
    void setAssetForRadio(int station);
    void canHitRadioSet();
    void setupAudioPlayers();
    void doVolumeFadeIn(const std::shared_ptr<platform::AudioPlayer>& player);
    void doVolumeFadeOut(const std::shared_ptr<platform::AudioPlayer>& player);
    enum class RadioStep { Tap, TapInDance, Timing };
    void stepRadio(RadioStep variant);
    void changeWeather();

    // --- falling items and balloons ---
    // Plays a falling item in `item` (a new view over the scene, already in it); the duration is not used.
    // An item whose file cannot be read leaves the view tree and balloonsArray at once.
    void startDropping(const std::shared_ptr<platform::ImageView>& item, float duration);
    void destroyBalloon(const std::shared_ptr<platform::View>& balloon);
    void handleSingleTapForBalloonGesture(platform::GestureRecognizer& recognizer);
    // Drag a balloon (tag 98); the release lets it drift up to the top edge.
    void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;

    // --- state, for the screens and tests ---
    int kittenState() const { return kittenState_; }
    void setKittenState(int state) { kittenState_ = state; }
    std::int64_t danceTime() const { return danceTime_; }
    void setDanceTime(std::int64_t t) { danceTime_ = t; }
    std::int64_t radioTime() const { return radioTime_; }
    std::int64_t weatherTime() const { return weatherTime_; }
    bool canHitRadio() const { return canHitRadio_; }
    bool isMediaLoaded() const { return isMediaLoaded_; }
    void setMediaLoaded(bool loaded) { isMediaLoaded_ = loaded; }
    const SceneLayout& layout() const { return layout_; }
    MovieChannel& channel() { return *channel_; }
    MovieChannel& idleChannel() { return *idle_; }
    SoundEffectPlayer& sounds() { return sounds_; }
    SoundEffectPlayer& balloonSounds() { return balloonSounds_; }
    SleepHandOff& sleepHandOff() { return *handOff_; }
    const std::vector<int>& randomGlowArray() const;
    const std::shared_ptr<platform::ImageView>& glowView(int objectId) const { return glows_.at(objectId - 1); }
    const std::shared_ptr<platform::ImageView>& backgroundImgView() const { return backgroundImgView_; }
    const std::shared_ptr<platform::ImageView>& closeupImgView() const { return closeupImgView_; }
    const std::shared_ptr<platform::ImageView>& bedroomBackgroundImg() const { return bedroomBackgroundImg_; }
    const std::shared_ptr<platform::ImageView>& radioAssetImgView() const { return radioAssetImgView_; }
    const std::shared_ptr<platform::ImageView>& lastDrawImgView() const { return lastDrawImgView_; }
    std::vector<std::shared_ptr<platform::View>>& balloonsArray() { return balloonsArray_; }
    const std::shared_ptr<platform::Timer>& weatherTimer() const { return weatherTimer_; }
    const std::shared_ptr<platform::Timer>& timerForBackground() const { return timerForBackground_; }
    const std::shared_ptr<platform::AudioPlayer>& ambience(int which) const;  // 0 sunny, 1 rainy, 2 cloudy
    bool isCloudy() const;
    bool isRainy() const;

private:
    BedroomViewController() = default;
    void dispatch(const BedroomZone& zone);
    void markFound(int objectId);
    void restack();
    void fadeBackgroundOut();
    void tearDownAction();
    void tearDownIdle();
    void presentScene(const char* identifier, bool animated, std::function<void()> completion);
    void playToyClip(const BedroomZone& zone);
    void radioZone();
    void dollZone();
    void ballRingZone();
    void lampZone();
    void stopMedia();
    void startBedroomMusic();
    void stopDanceNow();
    void flushDance();
    void loadCoreMedia();
    void raiseCurtains() { layout_.raiseCurtains(view()); }
    void becomeBalloon(const std::shared_ptr<platform::ImageView>& item, const std::shared_ptr<KTKinetraAnimation>& player,
                       int n);

    SceneLayout layout_;
    std::unique_ptr<MovieChannel> channel_;
    std::unique_ptr<MovieChannel> idle_;
    std::unique_ptr<SleepHandOff> handOff_;
    SceneZoneMap zones_{SceneZoneMap::Config{"Bedroom_Screen_Zones.png", "Bedroom_Screen_Zones_iPhone.png",
                                             {"BedroomViewController", 3426, "handleSingleTapGesture"}, true}};
    std::map<uint32_t, platform::Rect> zoneBounds_;
    SoundEffectPlayer sounds_;
    SoundEffectPlayer balloonSounds_;
    int kittenState_ = 0;
    std::int64_t danceTime_ = 1;
    std::int64_t radioTime_ = -1;
    std::int64_t weatherTime_ = -1;
    bool canHitRadio_ = true;
    bool isMediaLoaded_ = false;
    bool appearedOnce_ = false;
    std::string cloudyName_;
    std::string rainyName_;
    std::shared_ptr<const platform::Image> cloudyImage_;
    std::shared_ptr<const platform::Image> rainyImage_;
    std::shared_ptr<platform::ImageView> backgroundImgView_;
    std::shared_ptr<platform::ImageView> bedroomBackgroundImg_;
    std::shared_ptr<platform::ImageView> closeupImgView_;
    std::shared_ptr<platform::ImageView> radioAssetImgView_;
    std::shared_ptr<platform::ImageView> lastDrawImgView_;
    std::vector<std::shared_ptr<platform::ImageView>> glows_;
    std::vector<std::shared_ptr<platform::View>> balloonsArray_;
    std::shared_ptr<platform::AudioPlayer> audioPlayerSunny_;
    std::shared_ptr<platform::AudioPlayer> audioPlayerRainny_;
    std::shared_ptr<platform::AudioPlayer> audioPlayerCloudy_;
    std::shared_ptr<platform::Timer> weatherTimer_;
    std::shared_ptr<platform::Timer> timerForBackground_;
    std::shared_ptr<platform::Timer> vibrateTimer_;
    std::shared_ptr<platform::SampleBufferDisplayLayer> sampleBufferLayer_;
    std::shared_ptr<platform::Timer> displayH264Timer_;
    AppDelegate::Frames inEncodedBuffers_;
    AppDelegate::Frames loopEncodedBuffers_;
    AppDelegate::Frames outEncodedBuffers_;
    int encodedBufferOffset_ = 0;
    bool danceShouldStop_ = false;
    platform::Point firstTouchPoint_;
    float xd_ = 0;
    float yd_ = 0;
};
