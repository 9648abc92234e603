/*
 * Runs the hallway scene: a kitten plays random idle clips until a tap on a zone of the picture
 * starts a reaction, another scene or the parental gate. handleTap() turns the point into a zone
 * word and acts on it; when the main clip ends, itemDidFinishPlaying() goes back to idling or on
 * to the bedroom. kittenState_ ties these together: 0 idle, 1 leaving for the bedroom, 2, 7, 10
 * and 11 reactions, 12 media stopped, 13 intro. The gate reports back through
 * closeButtonTouchedUp() and openSettings().
 */
#include "app/shell/HallwayViewController.h"

#include "app/shell/BundleResources.h"
#include "app/shell/GateViewController.h"
#include "app/shell/SceneRandom.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/Player.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"

using platform::Rect;

namespace {

constexpr double kTapGuardSeconds = 2.0;

// The cells run iPad Pro, iPad, 6-Plus, other iPhones, in design coordinates. The iPad cell is
// about 0.75 of the Pro one (400 gives 300, 500 gives 375), so the two should change together.
const PerDeviceClass<Rect> kIdle{{400, 724, 500, 253}, {299.5, 543, 375, 190}, {560, 760, 708, 320}, {332, 450, 418, 190}};
const PerDeviceClass<Rect> kCuckooKitten{
    {400, 572, 500, 452}, {300, 429, 375, 339}, {562, 544, 702, 536}, {334, 322, 416, 318}};
const PerDeviceClass<Rect> kCuckoo{{1100, 174, 200, 224}, {825, 130.5, 150, 168}, {1546, -14, 280, 314}, {914, -7, 166, 186}};
// The 6-Plus cells of these rows are native pixels × scaleForZoomed (see rectangle()); their entry is unused.
const PerDeviceClass<Rect> kGumboots{{1025, 724, 341, 200}, {780, 548, 244, 146}, {}, {850, 440, 286, 170}};
const PerDeviceClass<Rect> kUmbrellas{{262, 509, 463, 400}, {178, 383, 367, 335}, {}, {214, 270, 366, 370}};
const PerDeviceClass<Rect> kPens{{800, 574, 250, 150}, {585, 428, 215, 116}, {}, {660, 310, 246, 170}};
const PerDeviceClass<Rect> kAngryMouse{{952, 724, 148, 100}, {714, 543, 111, 75}, {}, {793, 451, 122, 78}};

// playIdleVideo() draws a number from 1 to 5 for this list, so adding or removing a clip means
// changing that range too.
const char* const kIdleClips[] = {"H_idleAnims_breath_CROP", "H_idleAnims_blink_CROP", "H_idleAnims_flick_CROP",
                                  "H_idleAnims_look_CROP", "H_Anims_nod_CROP"};

}  // namespace

std::shared_ptr<HallwayViewController> HallwayViewController::create() {
    return std::shared_ptr<HallwayViewController>(new HallwayViewController());
}

// On the 6-Plus, four zones are measured from the picture's left edge X, and X is scaled with
// them. With X = 0 the gumboots cell spans 1472 to 2208 across and 828 to 1242 down before
// scaling; the angry mouse uses the same cell.
Rect HallwayViewController::rectangle(Rectangle which) const {
    const double sZ = layout_.scaleForZoomed();
    const double X = layout_.factors().iphoneXWidth;
    const bool native = layout_.isSixPlus();
    auto zoomed = [sZ](double x, double y, double w, double h) { return Rect{sZ * x, sZ * y, sZ * w, sZ * h}; };
    switch (which) {
        case Rectangle::Idle: return layout_.screenRect(kIdle);
        case Rectangle::CuckooKitten: return layout_.screenRect(kCuckooKitten);
        case Rectangle::Cuckoo: return layout_.screenRect(kCuckoo);
        case Rectangle::Gumboots:
            return native ? zoomed(X + 1472, 828, 736, 414) : layout_.screenRect(kGumboots);
        case Rectangle::Umbrellas: return native ? zoomed(X, 516, 1472, 726) : layout_.screenRect(kUmbrellas);
        case Rectangle::Pens: return native ? zoomed(X + 736, 492, 912, 336) : layout_.screenRect(kPens);
        case Rectangle::AngryMouse:
            return native ? zoomed(X + 1472, 828, 736, 414) : layout_.screenRect(kAngryMouse);
    }
    return {};
}

void HallwayViewController::viewDidLoad() {
    // Comes first because the background, the channels and the tap set-up below all ask the layout
    // for the device class.
    layout_ = SceneLayout::load();
    auto self = std::static_pointer_cast<HallwayViewController>(shared_from_this());
    std::weak_ptr<platform::ViewController> owner = self;

    handOff_ = std::make_unique<SleepHandOff>(
        owner, SleepHandOff::Config{SleepHandOff::topMostIs<HallwayViewController>(), [this] { stopMedia(); }, false});
    handOff_->observeSleepingTime();

    backgroundImgView_ = platform::ImageView::create(view()->bounds());
    view()->addSubview(backgroundImgView_);
    if (layout_.isIpad()) {
        backgroundImgView_->setContentMode(platform::ContentMode::ScaleAspectFill);
        backgroundImgView_->setImage(BundleResources::imageNamed(kBackgroundIpad));
    } else {
        backgroundImgView_->setImage(BundleResources::imageNamed(kBackgroundIphone));
    }

    // Two channels, because the cuckoo reaction plays two clips at once: the kitten in channel_,
    // the bird in cuckoo_.
    channel_ = std::make_unique<MovieChannel>(owner, MovieChannel::Config{"movie.mp4", true, true, layout_.isIpad()});
    cuckoo_ = std::make_unique<MovieChannel>(owner, MovieChannel::Config{"movie1.mp4", true, false, layout_.isIpad()});
    // A newly placed clip would otherwise lie over the side curtains, so they are raised again
    // after each placement. The bare this avoids a cycle: the channels belong to this controller.
    auto raise = [this] { layout_.raiseCurtains(view()); };
    channel_->setAfterPlace(raise);
    cuckoo_->setAfterPlace(raise);

    auto tap = platform::TapGestureRecognizer::create();
    tap->addTarget(self, &HallwayViewController::handleSingleTapGesture);
    if (layout_.isIpad()) {
        view()->addGestureRecognizer(tap);
    } else {
        auto playfield = layout_.addPlayfield(view(), SceneLayout::standardLadder());
        playfield->addGestureRecognizer(tap);
        // The picture lies where its zones are read.
        backgroundImgView_->setFrame(playfield->frame());
    }

    // stopMedia() leaves state 12, in which taps are dropped; playIdleVideo() is what sets the
    // state back to 0.
    handOff_->observeActivity(nullptr, [this] { playIdleVideo(); });

    layout_.addLeftCurtainIphoneX(view());
    layout_.addRightCurtainIphoneX(view());
}

void HallwayViewController::viewWillAppear(bool) {
    // The view appears again after a full-screen scene closes. Registering the observers a second
    // time would handle each clip end and music notice twice.
    if (!appearedOnce_) {
        appearedOnce_ = true;
        channel_->observeEnd([this] { itemDidFinishPlaying(); });
        cuckoo_->observeEnd([this] { itemDidFinishPlaying2(); });
        auto& center = platform::NotificationCenter::defaultCenter();
        musicTokens_.push_back(center.addObserver("STOPMUSIC", [this](const platform::Notification&) { stopMusic(); }));
        musicTokens_.push_back(center.addObserver("STARTMUSIC", [this](const platform::Notification&) { startMusic(); }));
    }
    // The player is made on first need and loops without end (-1). One that was merely stopped
    // starts again here; one dropped for the intro is created anew.
    if (SoundEffectPlayer::musicOn()) {
        if (!audioPlayer1_) {
            audioPlayer1_ = platform::AudioPlayer::create(BundleResources::resourcePath() + "/" + kMusicLoop);
            if (audioPlayer1_) audioPlayer1_->setNumberOfLoops(-1);
        }
        if (audioPlayer1_) audioPlayer1_->play();
    }
    playIdleVideo();
}

void HallwayViewController::viewDidAppear(bool) { setNeedsUpdateOfHomeIndicatorAutoHidden(); }

// The recognizer's point and the zone lookup must use the same view's coordinates, so both ask
// here.
std::shared_ptr<platform::View> HallwayViewController::tapView() {
    return layout_.viewForIphonex() ? layout_.viewForIphonex() : view();
}

void HallwayViewController::playIdleVideo() {
    kittenState_ = 0;
    const int n = SceneRandom::randomNumberBetween(1, 5);
    changePlayerItem(layout_.formatMedia(kIdleClips[n - 1]), rectangle(Rectangle::Idle));
}

// The name picks the source: a name containing "intro" is a bundle file on black, others are data
// assets on a clear backing. A new data asset must therefore not have "intro" in its name.
void HallwayViewController::changePlayerItem(const std::string& name, const Rect& frame) {
    if (name.find("intro") != std::string::npos)
        channel_->play(name, frame, MovieChannel::Source::BundleFile, platform::Color::black());
    else
        channel_->play(name, frame, MovieChannel::Source::DataAsset, platform::Color::clear());
}

void HallwayViewController::playCuckoo(const std::string& name, const Rect& frame) {
    cuckoo_->play(name, frame, MovieChannel::Source::DataAsset, platform::Color::clear());
}

void HallwayViewController::handleSingleTapGesture(platform::TapGestureRecognizer& recognizer) {
    handleTap(recognizer.locationInView(tapView()));
}

std::optional<uint32_t> HallwayViewController::zoneWordAt(platform::Point location) {
    return zones_.lookup(location, layout_, *tapView(), *backgroundImgView_);
}

void HallwayViewController::handleTap(platform::Point location) {
    // While the stairs clip leads to the bedroom, or media are stopped, a tap must not start
    // another clip.
    if (kittenState_ == 12 || kittenState_ == 1) return;
    const auto& player = channel_->player();
    const double t = player ? player->currentTime() : 0;
    if (kittenState_ != 0) {
        // A reaction cannot be cut short at once: with the umbrellas at 1.3 s the tap is dropped,
        // at 2.5 s it goes on. Without a player there is no such wait.
        if (player && t < kTapGuardSeconds) return;
        // A tap during the intro only ends it; the return keeps the same tap from also triggering
        // the zone beneath.
        if (kittenState_ == 13) {
            sounds_.stopAndDrop();
            if (audioPlayer1_) audioPlayer1_->stop();
            audioPlayer1_.reset();
            playIdleVideo();
            return;
        }
        // There is no return here: the tap ends the running reaction and still counts for its
        // zone. Tapping the pens during the umbrellas goes straight to the pens, while a tap
        // outside the zones leaves the kitten idling.
        if (player && player->rate() > 0) {
            sounds_.stopAndDrop();
            playIdleVideo();
        }
    }
    const auto word = zoneWordAt(location);
    if (!word) return;
    switch (*word) {
        case kZoneBedroom:
            platform::log("bedroom");
            // State 1 blocks further taps and tells itemDidFinishPlaying() to open the bedroom
            // when this clip ends. The music player is stopped but kept, so viewWillAppear() can
            // start it again.
            kittenState_ = 1;
            playSound("hallway_stairsZoomMagic_sfx.mp3");
            changePlayerItem(layout_.formatMedia("H_stairZoom"), view()->frame());
            if (audioPlayer1_) audioPlayer1_->stop();
            return;
        case kZoneNod:
            platform::log("anims nod");
            kittenState_ = 2;
            changePlayerItem(layout_.formatMedia("H_Anims_nod_CROP"), rectangle(Rectangle::Idle));
            return;
        case kZoneCuckoo:
            platform::log("cuckoo");
            playReaction(7, "H_cuckooScare_COMP_KITTEN", "hallway_cuckooScare_sfx.mp3", Rectangle::CuckooKitten);
            playCuckoo(layout_.formatMedia("H_cuckcooScare_COMP_CUCKCOO"), rectangle(Rectangle::Cuckoo));
            return;
        case kZoneBoots:
            platform::log("boots");
            playReaction(10, "H_gumboots", "hallway_gumboots_sfx.mp3", Rectangle::Gumboots);
            return;
        case kZoneUmbrellas:
            platform::log("umbrellas");
            playReaction(10, "H_umbrellas", "hallway_umbrellas_sfx.mp3", Rectangle::Umbrellas);
            return;
        case kZonePens:
            platform::log("pens");
            playReaction(10, "H_pens", "hallway_pens_sfx.mp3", Rectangle::Pens);
            return;
        case kZoneAngryMouse:
            platform::log("angry mouse");
            playReaction(11, "H_angryMouse_CROP", "hallway_mouse_sfx.mp3", Rectangle::AngryMouse);
            return;
        case kZoneIntro:
            platform::log("intro");
            // Old sounds have to go before playSound(), or the intro's own track would be stopped
            // with them.
            sounds_.stopAndDrop();
            if (audioPlayer1_) audioPlayer1_->stop();
            audioPlayer1_.reset();
            kittenState_ = 13;
            playSound("intro_musicAndSfx.mp3");
            changePlayerItem(std::string("intro_") + layout_.ipadAlikeKey() + ".mp4", view()->frame());
            return;
        case kZonePhotoAlbum2:
        case kZonePhotoAlbum4:
            platform::log(*word == kZonePhotoAlbum2 ? "photoalbum2" : "photoalbum4");
            presentScene("photoView", {});
            return;
        case kZoneStudio:
            platform::log("photoalbum3");
            presentGate(kStudioUrl, false);
            return;
        case kZoneStore: presentGate(kStoreUrl1, false); return;
        case kZoneCredits:
            platform::log("credits");
            presentGate(kStoreUrl2, false);
            return;
        case kZoneSettings:
            platform::log("settings");
            presentGate("", true);
            return;
        default: return;
    }
}

// handleTap() treats states 7, 10 and 11 alike; what matters there is that they are not 0, 1, 12
// or 13.
void HallwayViewController::playReaction(int state, const char* clip, const char* sound, Rectangle where) {
    kittenState_ = state;
    playSound(sound);
    changePlayerItem(layout_.formatMedia(clip), rectangle(where));
}

// An unknown identifier returns without running the completion, so a caller must not count on it
// for resetting its state.
void HallwayViewController::presentScene(const char* identifier, std::function<void()> completion) {
    auto storyboard = this->storyboard() ? this->storyboard() : platform::Storyboard::main();
    auto scene = storyboard->instantiateViewControllerWithIdentifier(identifier);
    if (!scene) return;
    scene->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(scene, false, std::move(completion));
}

// With goToSettings the url is not passed on, as the gate tests that flag first and never reaches
// its link.
void HallwayViewController::presentGate(const std::string& url, bool goToSettings) {
    auto gate = GateViewController::create();
    if (!goToSettings) gate->setUrlString(url);
    gate->setCloseButtonDelegate(std::static_pointer_cast<HallwayViewController>(shared_from_this()));
    gate->setGoToSettings(goToSettings);
    gate->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(gate, false);
}

void HallwayViewController::itemDidFinishPlaying() {
    platform::log("finish hallway");
    if (kittenState_ != 1) {
        playIdleVideo();
        return;
    }
    auto storyboard = this->storyboard() ? this->storyboard() : platform::Storyboard::main();
    // Checked beforehand because presentScene() would return silently and leave state 1, in which
    // handleTap() drops every tap.
    if (!storyboard->hasScene("bedroomView")) {
        // No bedroom yet: the lookup logs it, and the hallway stays usable.
        storyboard->instantiateViewControllerWithIdentifier("bedroomView");
        playIdleVideo();
        return;
    }
    std::weak_ptr<HallwayViewController> weak = std::static_pointer_cast<HallwayViewController>(shared_from_this());
    // The channel is torn down only once the bedroom is presented, so the stairs clip stays in
    // place until then. The weak pointer keeps the completion from prolonging the hallway's life.
    presentScene("bedroomView", [weak] {
        if (auto self = weak.lock()) {
            self->kittenState_ = 0;
            self->channel_->tearDown();
        }
    });
}

// Removes only the bird's clip; the kitten's own clip in channel_ decides when idling resumes.
void HallwayViewController::itemDidFinishPlaying2() {
    platform::log("finish hallway2");
    cuckoo_->tearDown();
}

void HallwayViewController::startMusic() {
    if (audioPlayer1_) audioPlayer1_->play();
}

// The player is kept, so startMusic() can start it again; startMusic() does nothing when no player
// was made.
void HallwayViewController::stopMusic() {
    if (audioPlayer1_) audioPlayer1_->stop();
    sounds_.stop();
}

void HallwayViewController::closeButtonTouchedUp() { dismissViewControllerAnimated(false); }

void HallwayViewController::openSettings() {
    std::weak_ptr<HallwayViewController> weak = std::static_pointer_cast<HallwayViewController>(shared_from_this());
    // The settings are presented from the dismissal's completion, because the hallway cannot
    // present a second controller while the gate is still up.
    dismissViewControllerAnimated(false, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->presentScene("settingsView", [weak] {
            if (auto hallway = weak.lock()) {
                hallway->kittenState_ = 0;
                hallway->channel_->tearDown();
            }
        });
    });
}

void HallwayViewController::stopMedia() {
    // Set before the players go, so that taps are ignored until playIdleVideo() runs again.
    kittenState_ = 12;
    sounds_.stopAndDrop();
    if (channel_->player()) channel_->player()->pause();
    channel_->tearDown();
    if (cuckoo_->player()) cuckoo_->player()->pause();
    cuckoo_->tearDown();
}
