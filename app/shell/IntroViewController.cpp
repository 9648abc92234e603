/*
 * Runs a sequence of bundled movies as a small state machine on nrOfMov_, which both the end of
 * the current movie (itemDidFinishPlaying) and a tap (HandleSingleTapGesture) move forward. The
 * movies share one MovieChannel, while the title, the hint, the still picture and the skip button
 * are separate views around it. canSkip_ is the second piece of state: it follows the launch job's
 * result, and without it skipBtnPressed does nothing. Both ways out present the hallway, after
 * which viewWillDisappear drops the observers, movie, sounds, button and title, so viewWillAppear
 * has to rebuild what a return needs.
 */
#include "app/shell/IntroViewController.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/BundleResources.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LocalizedStrings.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"

using platform::Rect;

namespace {

constexpr const char* kIntroSound = "intro_musicAndSfx.mp3";
constexpr const char* kBowTieSound = "intro_bowtieTap_sfx.mp3";
constexpr const char* kLoadingImage = "Loading_2048";
constexpr const char* kSkipImage = "Skip_2048";

}  // namespace

std::shared_ptr<IntroViewController> IntroViewController::create() {
    return std::shared_ptr<IntroViewController>(new IntroViewController());
}

// The table is built once, at the first call, and handed out by reference, so callers may keep it.
// The first two entries are the same spot at two scales (1264.5 x 0.75 is about 948), so moving
// the button means changing all four.
const PerDeviceClass<Rect>& IntroViewController::skipFrame() {
    static const PerDeviceClass<Rect> frames{
        {1264.5, 928.5, 65, 59.5}, {948, 696.5, 48.5, 44.5}, {1805, 985, 54, 49}, {1068, 583, 54, 49}};
    return frames;
}

const PerDeviceClass<Rect>& IntroViewController::titleFrame() {
    static const PerDeviceClass<Rect> frames{
        {367, 372, 878, 239}, {275, 279, 658, 179}, {521, 346, 1235, 336}, {306, 206, 731, 199}};
    return frames;
}

const PerDeviceClass<Rect>& IntroViewController::hintFrame() {
    static const PerDeviceClass<Rect> frames{
        {546, 370.5, 300, 250}, {409, 278, 225, 187.5}, {768, 341, 422, 351}, {454, 202, 249, 208}};
    return frames;
}

// The layout's key goes between base and extension: with a key of "2048", "intro_BowTie" becomes
// "intro_BowTie_2048.mp4".
std::string IntroViewController::movieName(const char* base) const {
    return std::string(base) + "_" + layout_.ipadAlikeKey() + ".mp4";
}

void IntroViewController::viewDidLoad() {
    nrOfMov_ = 2;
    layout_ = SceneLayout::load();
    canSkip_ = false;

    // A clip missing from the bundle must not leave the child on a black screen: the sequence goes on.
    channel_ = std::make_unique<MovieChannel>(weak_from_this(), MovieChannel::Config{"movie.mp4", false, false,
                                                                                     layout_.isIpad(), true});
    // Placing a movie can put its view above the existing ones, so the curtains are raised again
    // and the button after them; the reverse order would leave the button under a curtain. The
    // button is null once viewWillDisappear has run.
    channel_->setAfterPlace([this] {
        layout_.raiseCurtains(view());
        if (skipBtn_) view()->bringSubviewToFront(skipBtn_);
    });
    observe();

    // The view keeps the recogniser and this controller keeps the view, so a strong capture would
    // close a cycle and the controller would not be freed.
    std::weak_ptr<IntroViewController> weak = std::static_pointer_cast<IntroViewController>(shared_from_this());
    auto tap = platform::TapGestureRecognizer::create();
    tap->addTarget([weak](platform::GestureRecognizer&) {
        if (auto self = weak.lock()) self->HandleSingleTapGesture();
    });
    view()->addGestureRecognizer(tap);

    static const PerDeviceClass<const char*> stills{"intro_s080_COMP_2048.jpg", "intro_s080_COMP_1648.jpg",
                                                     "intro_s080_COMP_1920.jpg", "intro_s080_COMP_1136.jpg"};
    backgroundImgView_ = platform::ImageView::create(view()->bounds());
    backgroundImgView_->setContentMode(platform::ContentMode::ScaleAspectFill);
    view()->addSubview(backgroundImgView_);
    // Stays hidden until the delayed block of startTitleAnimation shows it; from then on it is the
    // picture beneath the looping hint.
    backgroundImgView_->setHidden(true);
    backgroundImgView_->setImage(BundleResources::imageNamed(stills.pick(layout_.deviceClass())));

    makeSkipButton();
    layout_.addRightCurtainIphoneX(view());
    layout_.addLeftCurtainIphoneX(view());
    view()->addSubview(skipBtn_);
}

// The button can be pressed from the start, but until addSkipBtn has set canSkip_ the press ends
// at the first line of skipBtnPressed. It reacts when the finger lands, not when it lifts.
void IntroViewController::makeSkipButton() {
    skipBtn_ = platform::Button::create(layout_.screenRect(skipFrame()));
    skipBtn_->setImage(BundleResources::imageNamed(kLoadingImage), platform::ControlStateNormal);
    std::weak_ptr<IntroViewController> weak = std::static_pointer_cast<IntroViewController>(shared_from_this());
    skipBtn_->addTarget(
        [weak](platform::Control&) {
            if (auto self = weak.lock()) self->skipBtnPressed();
        },
        platform::ControlEventTouchDown);
}

void IntroViewController::observe() {
    // Keeps a repeated call from registering twice. viewWillDisappear and the end of the bow-tie
    // movie clear the flag, so a later call registers again.
    if (observing_) return;
    observing_ = true;
    channel_->observeEnd([this] { itemDidFinishPlaying(); });
    mediaLoadedToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        kMediaLoaded, [this](const platform::Notification&) { addSkipBtn(); });
}

void IntroViewController::viewWillAppear(bool) {
    // This state comes from leaving through the end of the bow-tie movie, which does not ask for
    // canSkip_ and leaves the step at 6. At the first appearance the step is 2, so the block is
    // passed over.
    if (!canSkip_ && nrOfMov_ > 2) {
        // Back from bedtime before "MEDIALOADED" reached this screen: the job may have finished meanwhile;
        // if not, the sequence starts over and listens again instead of leaving the child at a dead end.
        auto delegate = AppDelegate::shared();
        // LaunchMediaJob sets this flag just before it posts the notice, so a notice that came
        // while nothing was observing still shows up here.
        canSkip_ = delegate && delegate->pounceMediaLoaded();
        if (!canSkip_) {
            nrOfMov_ = 2;
            observe();
            if (!skipBtn_) {
                makeSkipButton();
                view()->addSubview(skipBtn_);
            }
        }
    }
    // On a return with canSkip_ set, observe() has not been called again, so the end of the logo
    // movie started below does not lead on to the intro movie.
    if (canSkip_) skipBtnPressed();
    changePlayerItem(kLogoMovie, view()->frame());
}

void IntroViewController::addSkipBtn() {
    if (skipBtn_) skipBtn_->setImage(BundleResources::imageNamed(kSkipImage), platform::ControlStateNormal);
    canSkip_ = true;
}

void IntroViewController::skipBtnPressed() {
    if (!canSkip_) return;
    if (backgroundImgView_) backgroundImgView_->removeFromSuperview();
    if (animationView_) {
        animationView_->stopAnimating();
        animationView_->removeFromSuperview();
        animationView_.reset();
    }
    auto hallway = platform::Storyboard::main()->instantiateViewControllerWithIdentifier(kHallwayIdentifier);
    if (!hallway) return;
    hallway->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(hallway, false, [] {});
}

// Reached from the end of the logo and from a tap during it. Both have set nrOfMov_ to 3
// beforehand, so the end of the movie started here leads to showHint.
void IntroViewController::startIntroMovie() {
    sounds_.playSound(kIntroSound);
    changePlayerItem(movieName("intro"), view()->frame());
    // The localised string is the name of an image, so each language can bring its own title
    // picture.
    auto title = BundleResources::imageNamed(platform::LocalizedStrings::localizedString("intro_title"));
    if (logoImgView_) logoImgView_->removeFromSuperview();
    logoImgView_ = platform::ImageView::create(layout_.screenRect(titleFrame()));
    logoImgView_->setAlpha(0);
    logoImgView_->setImage(title);
    view()->addSubview(logoImgView_);
    startTitleAnimation();
    // The title was just added on top of everything, so the button is lifted back above it.
    if (skipBtn_) view()->bringSubviewToFront(skipBtn_);
}

void IntroViewController::startTitleAnimation() {
    // The delayed block can run after the screen has gone; through weak pointers it then finds no
    // title and keeps no view alive. The title vanishes about 5.5 s after this call: 0.5 + 2.0 +
    // 3.0.
    std::weak_ptr<platform::ImageView> title = logoImgView_;
    std::weak_ptr<platform::ImageView> still = backgroundImgView_;
    platform::View::animate(
        0.5, 2.0, platform::AnimationOptionAllowUserInteraction,
        [title] {
            if (auto t = title.lock()) t->setAlpha(1);
        },
        [title, still](bool) {
            // Held for 3 s, then gone at once; the still picture follows.
            platform::RunLoop::main().performAfter(3.0, [title, still] {
                if (auto t = title.lock()) t->setAlpha(0);
                if (auto s = still.lock()) s->setHidden(false);
            });
        });
}

void IntroViewController::showHint() {
    const std::string base = std::string("intro_BowTie_placement_") + layout_.ipadAlikeKey();
    std::vector<std::shared_ptr<const platform::Image>> frames;
    for (int i = 1; i <= kHintFrames; ++i) {
        char name[96];
        // The number has three digits, so the names end in .001 to .035.
        std::snprintf(name, sizeof name, "%s.%03d", base.c_str(), i);
        auto image = BundleResources::imageNamed(name);
        if (!image) break;  // the hint cycles through the frames before a missing one
        frames.push_back(std::move(image));
    }
    if (animationView_) animationView_->removeFromSuperview();
    animationView_ = platform::ImageView::create(layout_.screenRect(hintFrame()));
    animationView_->setBackgroundColor(platform::Color::clear());
    animationView_->setAnimationImages(std::move(frames));
    // The whole cycle lasts 2 s however many frames were loaded: 35 frames get about 57 ms each,
    // 20 would get 100 ms.
    animationView_->setAnimationDuration(2.0);
    animationView_->setAnimationRepeatCount(-1);
    animationView_->startAnimating();
    view()->addSubview(animationView_);
    // changePlayerItem gave the movie a black background; clearing it keeps that black from
    // covering what lies behind the movie's view.
    if (auto controller = channel_->controller()) controller->view()->setBackgroundColor(platform::Color::clear());
}

void IntroViewController::itemDidFinishPlaying() {
    platform::log("finish");
    const int s = nrOfMov_;
    // The step advances before the switch, so each case names the step that has just ended: at the
    // end of the logo s is 2 while nrOfMov_ is already 3.
    nrOfMov_ = s + 1;
    switch (s) {
        case 2: {
            auto delegate = AppDelegate::shared();
            // While a loading error is displayed no further movie starts. The step is already 3,
            // so a tap can then do no more than skip.
            if (delegate && delegate->isLoadingErrorDisplayed()) {
                platform::log("do not display into since isLoadingErrorDisplayed is true");
                return;
            }
            if (layout_.isIpad()) channel_->applyAspectFill();
            if (skipBtn_) skipBtn_->setHidden(false);
            startIntroMovie();
            return;
        }
        case 3: showHint(); return;
        case 5: {
            channel_->tearDown(true);
            sounds_.stopAndDrop();
            channel_->stopObservingEnd();
            // From here on the job's notice is not heard, so canSkip_ can stay false;
            // viewWillAppear makes up for that by asking the delegate on a return.
            mediaLoadedToken_.remove();
            observing_ = false;
            auto hallway = platform::Storyboard::main()->instantiateViewControllerWithIdentifier(kHallwayIdentifier);
            if (!hallway) return;
            hallway->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
            presentViewController(hallway, false);
            return;
        }
        default: return;
    }
}

void IntroViewController::HandleSingleTapGesture() {
    switch (nrOfMov_) {
        case 2:
            // Sets by hand the step that the end of the logo would have set. If the job has
            // finished, the hallway is then presented over the movie just started.
            nrOfMov_ = 3;
            startIntroMovie();
            if (canSkip_) skipBtnPressed();
            return;
        case 4: {
            nrOfMov_ = 5;
            std::weak_ptr<IntroViewController> weak = std::static_pointer_cast<IntroViewController>(shared_from_this());
            // The still and the hint stay half a second longer, which covers the start of the
            // bow-tie movie.
            platform::RunLoop::main().performAfter(0.5, this, "hidecat", [weak] {
                if (auto self = weak.lock()) self->hidecat();
            });
            playSound(kBowTieSound);
            changePlayerItem(movieName("intro_BowTie"), view()->frame());
            return;
        }
        // Further taps are ignored, so they neither restart the bow-tie movie nor cut it short.
        case 5: return;
        default:
            if (canSkip_) skipBtnPressed();
            return;
    }
}

void IntroViewController::hidecat() {
    if (backgroundImgView_) backgroundImgView_->setHidden(true);
    if (animationView_) animationView_->removeFromSuperview();
}

void IntroViewController::changePlayerItem(const std::string& movieFile, const Rect& frame) {
    channel_->play(movieFile, frame, MovieChannel::Source::BundleFile, platform::Color::black());
}

void IntroViewController::viewWillDisappear(bool) {
    // The observers go first, so nothing that happens during the teardown can move nrOfMov_. The
    // step and canSkip_ are kept, and the button becomes null, which viewWillAppear tests before
    // making a new one.
    channel_->stopObservingEnd();
    mediaLoadedToken_.remove();
    observing_ = false;
    channel_->tearDown(true);
    sounds_.stopAndDrop();
    if (skipBtn_) skipBtn_->removeFromSuperview();
    skipBtn_.reset();
    if (logoImgView_) logoImgView_->removeFromSuperview();
    logoImgView_.reset();
}
