/*
 * Runs the hide-and-seek round as a loop of eye animations, a one-second countdown and clips.
 * After the intro the eyes close, the screen goes black, a new place is chosen and its still laid
 * under the eyes, and the eyes open again. A right tap or a countdown that runs out starts the
 * next turn, and enough biscuits bring the win screen. The steps are joined by delayed calls,
 * timer ticks and end-of-clip notifications, so each checks the shared state first: hiddenState_,
 * hideTime_, kittenFound_ and presHelp_. Setting hiddenState_ to kSleepState stops the loop for
 * good.
 */
#include "app/scenes/hideandseek/HideAndSeekViewController.h"


#include "app/scenes/hideandseek/HideAndSeekPlaces.h"
#include "app/scenes/hideandseek/MLPSpotlight.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/BundleResources.h"
#include "app/shell/SceneRandom.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/layers/Layer.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/media/PlayerLayer.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"

using platform::Rect;

namespace {
// Keys under which the two delayed steps of a turn are booked on the main run loop.
constexpr const char* kBlackCall = "blackBackground";
constexpr const char* kOpenCall = "didFinishAnimatingImageView1";
constexpr const char* kIntroFile = "movieIntro.mp4";
}  // namespace

// The scene must be owned by a shared_ptr from the start, because viewDidLoad and the delayed
// steps call shared_from_this.
std::shared_ptr<HideAndSeekViewController> HideAndSeekViewController::create() {
    return std::shared_ptr<HideAndSeekViewController>(new HideAndSeekViewController());
}

// The delayed calls are booked with this as their target, so they are cancelled by the same
// pointer. Their blocks hold the scene weakly and do not keep it alive.
HideAndSeekViewController::~HideAndSeekViewController() {
    platform::RunLoop::main().cancelDelayedCalls(this);
    stopCountdownTimer();
    stopMusic();
}

// The order of adding sets the stacking: room picture, help, intro, win screen. The intro view
// must start hidden, since presentIntro returns early when it finds it visible, and it takes no
// touches itself.
void HideAndSeekViewController::makeStoryboardViews() {
    const auto root = view();
    background_ = platform::ImageView::create(root->bounds());
    background_->setImage(BundleResources::cachedImageNamed("subGame_hideSeek_BG_2048"));
    root->addSubview(background_);
    helpImgView_ = platform::ImageView::create(root->bounds());
    root->addSubview(helpImgView_);
    introView_ = platform::View::create(root->bounds());
    introView_->setHidden(true);
    introView_->setUserInteractionEnabled(false);
    root->addSubview(introView_);
    winscreenView_ = platform::View::create(root->bounds());
    winscreenView_->setHidden(true);
    root->addSubview(winscreenView_);
}

void HideAndSeekViewController::viewDidLoad() {
    auto self = std::static_pointer_cast<HideAndSeekViewController>(shared_from_this());
    std::weak_ptr<platform::ViewController> owner = self;
    makeStoryboardViews();
    const auto root = view();

    // Loaded before all that follows, because the channel's settings, the rectangles and the
    // picture names depend on the device class.
    layout_ = SceneLayout::load();
    handOff_ = std::make_unique<SleepHandOff>(
        owner, SleepHandOff::Config{SleepHandOff::topMostIs<HideAndSeekViewController>(), [this] { stopMedia(); }, true});
    handOff_->observeSleepingTime();
    win_ = std::make_unique<WinScreen>(owner, WinScreen::Config{"win_screen_5biscuits", 2.0});
    channel_ = std::make_unique<MovieChannel>(owner, MovieChannel::Config{"movie.mp4", true, false, layout_.isIpad()});
    // Runs after the channel has placed a clip view. The eyes can serve as the reference for the
    // insertion only while they are a child of the root view, and stopMedia takes them out of it.
    channel_->setAfterPlace([this] {
        // Clip views lie just below the eyes; the curtains stay on top.
        if (eyeImgView_ && eyeImgView_->superview() == view() && channel_->controller())
            view()->insertSubviewBelowSubview(channel_->controller()->view(), eyeImgView_);
        layout_.raiseCurtains(view());
    });

    if (!layout_.isIpad()) background_->setImage(BundleResources::cachedImageNamed("subGame_hideSeek_BG_1136"));
    exitBtn_ = platform::Button::create(HideAndSeekPlaces::exitButtonRect(layout_));
    exitBtn_->addTarget(self, &HideAndSeekViewController::exitButtonPressedBy, platform::ControlEventTouchDown);
    exitBtn_->setBackgroundImage(BundleResources::imageNamed("icon_exit"), 0);

    totalNrOfFishes_ = 0;
    numberOfFishes_ = 0;
    // −2 means no countdown is running. Ticks lower it further, to −3, −4 and so on, so no case of
    // backgroundTimerFired is met until a new place sets −1.
    hideTime_ = -2;

    // Not tied to one player, so the ends of the intro and of the clips arrive at the same
    // handler, which tells them apart by their item.
    endToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::PlayerItem::didPlayToEndNotification,
        [this](const platform::Notification& note) { itemDidFinishPlaying(note); });

    auto tap = platform::TapGestureRecognizer::create();
    tap->addTarget(self, &HideAndSeekViewController::handleSingleTapGesture);
    if (layout_.isIpad()) {
        root->addGestureRecognizer(tap);
        background_->setContentMode(platform::ContentMode::ScaleAspectFill);
    } else {
        // On iPhones the recognizer sits on the playfield rather than the root, so taps beside it
        // start no search.
        auto playfield = layout_.addPlayfield(root, SceneLayout::standardLadder());
        playfield->addGestureRecognizer(tap);
        // The room picture lies where its zones are read.
        background_->setFrame(playfield->frame());
    }

    // The timer may run during the intro, because hideTime_ is still −2 and its ticks do nothing
    // visible.
    startCountdownTimer();
    if (SoundEffectPlayer::musicOn()) {
        audioPlayer_ = platform::AudioPlayer::create(BundleResources::resourcePath() + "/" + kMusic);
        if (audioPlayer_) {
            // −1 repeats the music until it is stopped.
            audioPlayer_->setNumberOfLoops(-1);
            audioPlayer_->play();
        }
    }
    resetPlacesArray();

    // Added after the playfield, so the button lies above it and gets its own touches.
    root->addSubview(exitBtn_);
    catImgView_ = platform::ImageView::create(HideAndSeekPlaces::cardRect(layout_));
    setCard(HideAndSeekPlaces::card('A', layout_), false);
    root->insertSubviewAboveSubview(catImgView_, background_);

    // Comes before the curtains are added, so that they end up over the intro and the eyes.
    presentIntro();
    layout_.addRightCurtainIphoneX(root);
    layout_.addLeftCurtainIphoneX(root);
}

void HideAndSeekViewController::viewWillAppear(bool) { observeActivity(); }

void HideAndSeekViewController::viewDidAppear(bool) { setNeedsUpdateOfHomeIndicatorAutoHidden(); }

void HideAndSeekViewController::viewWillDisappear(bool) {
    stopCountdownTimer();
    handOff_->stopObserving();
    endToken_.remove();
    // Cleared so that the next viewWillAppear registers the activity callbacks again.
    observingActivity_ = false;
    stopMusic();
}

// The flag keeps repeated appearances from registering the callbacks twice.
void HideAndSeekViewController::observeActivity() {
    if (observingActivity_) return;
    observingActivity_ = true;
    handOff_->observeActivity([this] { applicationWillResignActiveNotification(); },
                              [this] { applicationDidBecomeActiveNotification(); });
}

// The view in whose coordinates both the tap and the zone map are read. The two must agree, or a
// tap would find a neighbouring place.
std::shared_ptr<platform::View> HideAndSeekViewController::tapView() {
    return layout_.viewForIphonex() ? layout_.viewForIphonex() : view();
}

// For the bear's peek clip on the 6-Plus class this gives "subGame_hideSeek_bearHidden_CROP_1920".
std::string HideAndSeekViewController::formatMedia(const std::string& name) const {
    return name + "_" + HideAndSeekPlaces::mediaSuffix(layout_);
}

// Any earlier timer is stopped first, since two at once would count down at double speed. The
// block holds the scene weakly, and the common mode keeps the ticks coming while a touch is
// tracked.
void HideAndSeekViewController::startCountdownTimer() {
    stopCountdownTimer();
    std::weak_ptr<HideAndSeekViewController> weak =
        std::static_pointer_cast<HideAndSeekViewController>(shared_from_this());
    hiddenTimer_ = platform::Timer::schedule(
        1.0, true,
        [weak] {
            if (auto self = weak.lock()) self->backgroundTimerFired();
        },
        platform::RunLoopMode::Common);
}

void HideAndSeekViewController::stopCountdownTimer() {
    if (hiddenTimer_) hiddenTimer_->invalidate();
    // The empty pointer is what applicationDidBecomeActiveNotification reads as a stopped
    // countdown.
    hiddenTimer_.reset();
}

void HideAndSeekViewController::stopMusic() {
    if (audioPlayer_) audioPlayer_->stop();
    audioPlayer_.reset();
}

// cardName_ changes at once, even when the picture itself turns over in a two-second flip.
void HideAndSeekViewController::setCard(const std::string& name, bool animated) {
    cardName_ = name;
    if (!animated) {
        catImgView_->setImage(BundleResources::cachedImageNamed(name));
        return;
    }
    std::weak_ptr<platform::ImageView> card = catImgView_;
    platform::View::transitionWithView(catImgView_, 2.0, platform::AnimationOptionTransitionFlipFromBottom, [card, name] {
        if (auto view = card.lock()) view->setImage(BundleResources::cachedImageNamed(name));
    });
}

void HideAndSeekViewController::presentIntro() {
    const auto root = view();
    eyeImgView_ = platform::ImageView::create(root->frame());
    eyeImgView_->setBackgroundColor(platform::Color::clear());
    if (!introView_->isHidden()) return;
    // The player and its layer are built once; a later showing only replays them.
    if (!introPlayer_) {
        // A tutorial that cannot play ends at once all the same: the game must not wait for it.
        introClip_ = std::make_unique<ClipPlayer>(kIntroFile);
        introPlayer_ = introClip_->makePlayer(HideAndSeekPlaces::tutorialAsset(layout_), ClipPlayer::Source::DataAsset);
        if (!SoundEffectPlayer::musicOn()) introPlayer_->setVolume(0);
        introLayer_ = platform::PlayerLayer::create(introPlayer_);
        introLayer_->setBackgroundColor(platform::Color::clear());
        introLayer_->setFrame(root->frame());
        if (layout_.isIpad()) introLayer_->setVideoGravity(platform::VideoGravity::ResizeAspectFill);
        introView_->layer()->insertSublayer(introLayer_, 0);
    }
    introView_->setHidden(false);
    root->bringSubviewToFront(introView_);
    introClip_->replay();
    // From here until blackBackground clears it, taps and the exit button do nothing, and the end
    // of a clip counts as the end of the intro.
    presHelp_ = true;
    // Added after the intro was brought to the front, so the closing eyes can cover it.
    root->addSubview(eyeImgView_);
    if (const auto& right = layout_.curtainRightForiPhoneX()) root->bringSubviewToFront(right);
    if (const auto& left = layout_.curtainLeftForiPhoneX()) root->bringSubviewToFront(left);
}

void HideAndSeekViewController::resetPlacesArray() {
    randomPlacesArray_ = HideAndSeekPlaces::placesFor(layout_);
    SceneRandom::shuffle(randomPlacesArray_);
}

// Deals from a shuffled list and refills it only when empty, so one cycle gives each place once:
// 15 turns on iPads, 12 on iPhones.
int64_t HideAndSeekViewController::nextAnimal() {
    if (randomPlacesArray_.empty()) resetPlacesArray();
    const int64_t place = randomPlacesArray_.front();
    randomPlacesArray_.erase(randomPlacesArray_.begin());
    return place;
}

// A repeat can only come where two cycles meet. If the old one ends with 5 and the new one starts
// 5, 8, the 5 is dropped and 8 is used, so 5 stays out of that cycle. The lists hold no
// duplicates, so the redraw ends.
void HideAndSeekViewController::nextHiddenPlace() {
    int64_t place = nextAnimal();
    while (place == hiddenState_) place = nextAnimal();
    hiddenState_ = static_cast<int>(place);
    if (hiddenImgView_) {
        hiddenImgView_->setImage(nullptr);
        hiddenImgView_->removeFromSuperview();
    }
    hiddenImgView_ = platform::ImageView::create(HideAndSeekPlaces::stillRect(hiddenState_, layout_));
    hiddenImgView_->setImage(BundleResources::cachedImageNamed(HideAndSeekPlaces::stillImageName(hiddenState_, layout_)));
    // The eyes must still be a child of the root view here. They are black at this moment, so the
    // change of place is not seen.
    view()->insertSubviewBelowSubview(hiddenImgView_, eyeImgView_);
    // The next tick starts the new countdown and its spotlight.
    hideTime_ = -1;
}

// Plays count numbered frames once, starting at first. A frame whose file is missing or cannot be
// decoded is left out, and the remaining ones share the same total duration.
void HideAndSeekViewController::playEyes(const char* pattern, int first, int count, double duration) {
    // Read from their files at each use: a full set at full screen is too large to keep.
    std::vector<std::shared_ptr<const platform::Image>> frames;
    for (int i = first; i < first + count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, pattern, i);
        const std::string path = BundleResources::pathForResource(name);
        if (auto image = path.empty() ? nullptr : platform::Image::decodeFile(path)) frames.push_back(std::move(image));
    }
    // Removes the black that blackBackground set, which would otherwise show through the
    // transparent parts of the frames.
    eyeImgView_->setBackgroundColor(platform::Color::clear());
    eyeImgView_->setAnimationImages(std::move(frames));
    eyeImgView_->setAnimationDuration(duration);
    eyeImgView_->setAnimationRepeatCount(1);
    eyeImgView_->startAnimating();
}

// Starts the next turn, whether the intro ended, a found clip ended or the countdown ran out.
// While the eyes are moving a second call is dropped, so one turn does not book two black screens.
void HideAndSeekViewController::changeHiddenPlaceAnimation() {
    if (eyeImgView_->isAnimating() || hiddenState_ == kSleepState) return;
    playEyes("subGame_hideSeek_eyeClose.%d.png", 1, kCloseFrames, kCloseEyesDuration);
    auto self = std::static_pointer_cast<HideAndSeekViewController>(shared_from_this());
    std::weak_ptr<HideAndSeekViewController> weak = self;
    // The black comes 0.1 s before the closing frames run out, so the old room is not uncovered
    // between the two.
    platform::RunLoop::main().performAfter(kCloseEyesDuration - 0.1, this, kBlackCall, [weak] {
        if (auto scene = weak.lock()) scene->blackBackground();
    });
    layout_.raiseCurtains(view());
}

void HideAndSeekViewController::blackBackground() {
    // The scene may have gone to sleep since the call was booked.
    if (hiddenState_ == kSleepState) return;
    // True only on the first turn after the intro; clearing it opens the game to taps and the exit
    // button.
    if (presHelp_) {
        presHelp_ = false;
        helpImgView_->removeFromSuperview();
    }
    // The closing run still has about 0.1 s left, so it is stopped by hand, and its full-screen
    // frames are let go.
    eyeImgView_->stopAnimating();
    eyeImgView_->setAnimationImages({});
    eyeImgView_->setBackgroundColor(platform::Color::black());
    nextHiddenPlace();
    sounds_.playSound(kFootsteps);
    // The count is back at 0 after a third find, so the biscuit card stays until this black screen
    // and then gives way to card A.
    if (numberOfFishes_ == 0) setCard(HideAndSeekPlaces::card('A', layout_), false);
    std::weak_ptr<HideAndSeekViewController> weak =
        std::static_pointer_cast<HideAndSeekViewController>(shared_from_this());
    platform::RunLoop::main().performAfter(kOpenDelay, this, kOpenCall, [weak] {
        if (auto scene = weak.lock()) scene->didFinishAnimatingImageView1();
    });
}

// Ends the black phase. The intro view is hidden only now, while the black still covers it.
void HideAndSeekViewController::didFinishAnimatingImageView1() {
    introView_->setHidden(true);
    if (hiddenState_ == kSleepState) return;
    // A found clip that a countdown's move cuts short never ends, so the win it was to bring comes now.
    if (kittenFound_ && channel_->player() && totalNrOfFishes_ == kBiscuitsToWin) {
        tearDownPlace();
        presentWinScreen();
        return;
    }
    // Set again because a tick during the black phase may already have turned −1 into 20; the
    // child gets the full count from the moment the eyes open.
    hideTime_ = -1;
    channel_->tearDown();
    // The eyes open on a later turn of the main queue.
    std::weak_ptr<HideAndSeekViewController> weak =
        std::static_pointer_cast<HideAndSeekViewController>(shared_from_this());
    platform::DispatchQueue::main().async([weak] {
        auto self = weak.lock();
        if (!self || self->hiddenState_ == kSleepState) return;
        self->playEyes("subGame_hideSeek_eyeOpen.%d.png", 19, kOpenFrames, kOpenEyesDuration);
        // Cleared after the animation has started, so taps stay blocked first by this flag and
        // then by the moving eyes.
        self->kittenFound_ = false;
    });
}

// One tick per second. The first tick after a new place sets 20 and lights the spotlight. The
// kitten peeks when a tick finds 10 and again at 5, that is 11 and 16 seconds later, and at 0,
// after 21 seconds, it moves on.
void HideAndSeekViewController::backgroundTimerFired() {
    switch (hideTime_) {
        case -1:
            hideTime_ = 20;
            MLPSpotlight::removeSpotlightsInView(view());
            if (hiddenImgView_) MLPSpotlight::addSpotlightInView(view(), hiddenImgView_->center());
            return;
        case 10:
        case 5:
            // These cases must lower the count themselves, or the next tick would find 10 or 5
            // again and restart the peek.
            --hideTime_;
            displayHiddenVideo();
            return;
        case 0:
            changeHiddenPlaceAnimation();
            // Parks the countdown. The closing eyes only book the next place for later, so its −1
            // is not overwritten here.
            hideTime_ = -2;
            return;
        default: --hideTime_; return;
    }
}

void HideAndSeekViewController::playClip(const std::string& name, int place) {
    currentClip_ = name;
    channel_->play(name, HideAndSeekPlaces::clipRect(place, layout_));
}

void HideAndSeekViewController::displayHiddenVideo() {
    // A peek must not replace a found clip. The range check matters because place() would clamp a
    // sleeping or unset state to a real place.
    if (kittenFound_ || hiddenState_ < 0 || hiddenState_ >= HideAndSeekPlaces::kCount) return;
    playClip(formatMedia(HideAndSeekPlaces::place(hiddenState_).peekClip), hiddenState_);
}

void HideAndSeekViewController::handleSingleTapGesture(platform::TapGestureRecognizer& recognizer) {
    handleTap(recognizer.locationInView(tapView()));
}

std::optional<uint32_t> HideAndSeekViewController::zoneWordAt(platform::Point location) {
    return zones_.lookup(location, layout_, *tapView(), *background_);
}

// A tap goes from zone word to place to check. A word that belongs to no place is ignored; a wrong
// place is logged but plays nothing.
void HideAndSeekViewController::handleTap(platform::Point location) {
    if (eyeImgView_->isAnimating() || hiddenState_ == kSleepState || kittenFound_ || presHelp_) return;
    const auto word = zoneWordAt(location);
    if (!word) return;
    const auto place = HideAndSeekPlaces::placeForWord(*word);
    if (!place) return;
    platform::log("%s", HideAndSeekPlaces::place(*place).logged);
    if (checkThePlace(*place)) playClip(formatMedia(HideAndSeekPlaces::place(*place).foundClip), *place);
}

// Not just a test: a hit also plays the sound, blocks further taps through kittenFound_ and moves
// the card on. Finds 1 and 2 show cards B and C; find 3 shows the biscuit, adds one to
// totalNrOfFishes_ and starts again at 0, so a win takes 3 × kBiscuitsToWin finds.
bool HideAndSeekViewController::checkThePlace(int place) {
    if (place != hiddenState_) return false;
    // Place 5 has a sound of its own; the others share the giggle.
    sounds_.playSound(place == 5 ? kDrawerFound : kGiggle);
    kittenFound_ = true;
    ++numberOfFishes_;
    if (numberOfFishes_ == 1) {
        setCard(HideAndSeekPlaces::card('B', layout_), true);
    } else if (numberOfFishes_ == 2) {
        setCard(HideAndSeekPlaces::card('C', layout_), true);
    } else if (numberOfFishes_ == 3) {
        // The bonus animation changes the picture itself instead of going through setCard, so the
        // name is recorded here.
        cardName_ = kBiscuitCard;
        std::weak_ptr<platform::ImageView> card = catImgView_;
        WinScreen::presentBonus(catImgView_, [card] {
            if (auto view = card.lock()) view->setImage(BundleResources::cachedImageNamed(kBiscuitCard));
        });
        ++totalNrOfFishes_;
        numberOfFishes_ = 0;
    }
    return true;
}

// Clears the room for the win screen. Stopping the timer matters most, as a tick could otherwise
// start another turn behind it.
void HideAndSeekViewController::tearDownPlace() {
    numberOfFishes_ = 0;
    if (hiddenImgView_) {
        hiddenImgView_->setImage(nullptr);
        hiddenImgView_->removeFromSuperview();
    }
    channel_->tearDown();
    stopCountdownTimer();
}

void HideAndSeekViewController::itemDidFinishPlaying(const platform::Notification& note) {
    // The current item is checked for null first, so that a notification without an object cannot
    // match a player without an item.
    const bool introEnded = introPlayer_ && introPlayer_->currentItem() && note.object == introPlayer_->currentItem();
    const bool clipEnded = channel_->isCurrentItem(note);
    if (presHelp_) {
        if (!introEnded && !clipEnded) return;
        if (auto delegate = AppDelegate::shared()) delegate->setPresentHelp(false);
        // The eyes must lie above the intro before they start to close over it.
        view()->bringSubviewToFront(eyeImgView_);
        changeHiddenPlaceAnimation();
        return;
    }
    if (!clipEnded) return;
    // The end of a found clip leads to the win or the next turn. Any other clip here was a peek,
    // and removing it shows the still image again.
    if (kittenFound_) {
        if (totalNrOfFishes_ == kBiscuitsToWin) {
            tearDownPlace();
            presentWinScreen();
        } else {
            changeHiddenPlaceAnimation();
        }
        return;
    }
    channel_->tearDown();
}

void HideAndSeekViewController::presentWinScreen() { win_->present(winscreenView_, layout_, sounds_); }

void HideAndSeekViewController::exitButtonPressed() {
    if (presHelp_) return;
    // The dismissal is animated on iPhones only.
    dismissViewControllerAnimated(!layout_.isIpad());
}

// Called by the sleep hand-off. The state is set first, because the delayed steps, the queued eye
// opening and the tap handler all test it and then do nothing.
void HideAndSeekViewController::stopMedia() {
    hiddenState_ = kSleepState;
    stopMusic();
    sounds_.stopAndDrop();
    if (hiddenImgView_) {
        hiddenImgView_->setImage(nullptr);
        hiddenImgView_->removeFromSuperview();
    }
    stopCountdownTimer();
    eyeImgView_->stopAnimating();
    // With the eyes out of the root view, the channel's placing callback no longer uses them as a
    // reference.
    eyeImgView_->removeFromSuperview();
    eyeImgView_->setImage(nullptr);
    numberOfFishes_ = 0;
    channel_->tearDown();
}

// hideTime_ keeps its value, so the countdown goes on from the same second when the app returns.
void HideAndSeekViewController::applicationWillResignActiveNotification() {
    MLPSpotlight::removeSpotlightsInView(view());
    stopCountdownTimer();
}

void HideAndSeekViewController::applicationDidBecomeActiveNotification() {
    // Only a running count needs its spotlight back, now for the seconds that remain: 12 left
    // gives 12.0. At −1 the next tick lights it anyway.
    if (hideTime_ > 0) {
        MLPSpotlight::removeSpotlightsInView(view());
        if (hiddenImgView_) MLPSpotlight::addSpotlightInView(view(), hiddenImgView_->center(), double(hideTime_));
    }
    // Restarted whatever the phase, so a resign during the black screen cannot leave the game without ticks.
    if (!hiddenTimer_) startCountdownTimer();
}
