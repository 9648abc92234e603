/*
 * Runs a matching puzzle on three picture strips, where input, clip playback and scoring take
 * turns through the one flag canSwipe_. A gesture reaches flip(), which closes the flag, moves the
 * strip's state, starts the clip and schedules the new still. The end of a player item then
 * reaches itemDidFinishPlaying(), which opens the flag and compares the states with the wanted
 * animal. A match moves the queue of animals on at once, while the end of the icon's animation
 * reveals the next icon or starts the win.
 */
#include "app/scenes/animalmix/AnimalMixViewController.h"

#include <algorithm>

#include "app/shell/BundleResources.h"
#include "app/shell/SceneRandom.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"

using platform::Rect;

namespace {

// This table and kTempFiles are indexed by Strip, so their order has to stay head, body, tail.
constexpr const char* kParts[] = {"head", "body", "tail"};
constexpr const char* kTempFiles[] = {"movie.mp4", "movie1.mp4", "movie2.mp4"};
constexpr const char* kStillCall = "changeImgView";

// The animal of each state, per strip: 1 croc, 2 fish, 3 hippo, 4 rooster.
constexpr int kAnimalOfState[3][4] = {{2, 1, 4, 3}, {4, 3, 1, 2}, {1, 3, 2, 4}};
// The forward step from each state, per strip.
constexpr int kForward[3][4] = {{2, 3, 1, 0}, {1, 3, 0, 2}, {1, 3, 0, 2}};
// The states (head, body, tail) that build each animal, 1 to 4.
constexpr int kTargets[4][3] = {{1, 2, 0}, {0, 3, 2}, {3, 1, 1}, {2, 0, 3}};

// The default covers 4 and any number outside 1 to 4, so callers get a usable string in all cases.
const char* animalName(int animal) {
    switch (animal) {
        case 1: return "Croc";
        case 2: return "Fish";
        case 3: return "Hippo";
        default: return "Rooster";
    }
}

// Strip frames in design pixels (x, width) of each class; heights are per class below.
const PerDeviceClass<std::array<double, 6>> kStripX{{0, 1162, 1162, 418, 1580, 1152},
                                                    {0, 435, 435, 158, 593, 431},
                                                    {0, 816, 816, 294, 1110, 810},
                                                    {0, 482, 482, 174, 656, 480}};
const PerDeviceClass<double> kIconSide{146, 109.5, 52, 44};
// Measured from the view's bottom edge up to the lowest icon.
const PerDeviceClass<double> kIconBottom{167, 100, 8, 8};
const PerDeviceClass<platform::Size> kExitSize{{129, 196}, {96.5, 146}, {48.25, 73}, {48.25, 73}};
// Gap between the exit button and the view's right edge.
const PerDeviceClass<double> kExitTrailing{20, 20, 30, 20};
constexpr double kIconLeading = 20;
constexpr double kIconGap = 8;

}  // namespace

std::shared_ptr<AnimalMixViewController> AnimalMixViewController::create() {
    // The constructor is private and std::make_shared cannot reach it, hence the plain new.
    return std::shared_ptr<AnimalMixViewController>(new AnimalMixViewController());
}

// The delayed picture change of flip() holds a bare this, so it has to be cancelled before the
// object goes.
AnimalMixViewController::~AnimalMixViewController() { platform::RunLoop::main().cancelDelayedCalls(this); }

// Forward reads the table; backward searches the same row for the state that leads here, so the
// two directions cannot drift apart. The head goes back from 2 to 0 because kForward[Head][0] is
// 2.
int AnimalMixViewController::nextState(Strip strip, int state, bool up) {
    if (!up) return kForward[strip][state & 3];
    for (int s = 0; s < 4; ++s)
        if (kForward[strip][s] == state) return s;
    // Reached for a state outside 0 to 3 alone, since each row of the table holds all four states
    // once.
    return 0;
}

// Example: the head in state 0 shows animal 2, so an iPad gets "subGame_animalMix_headFish_ipad";
// changeImgView() adds the file extension.
std::string AnimalMixViewController::stillName(Strip strip, int state) const {
    return std::string("subGame_animalMix_") + kParts[strip] + animalName(kAnimalOfState[strip][state & 3]) +
           (layout_.isIpad() ? "_ipad" : "_iphone");
}

// The strips of a row touch without a gap, so a changed width has to move its neighbours too. In
// the first row the head ends at 1162 where the body starts, and the body ends at 1162 + 418 =
// 1580 where the tail starts.
Rect AnimalMixViewController::stripFrame(Strip strip) {
    const LayoutFactors& f = layout_.factors();
    const auto& xw = kStripX.pick(layout_.deviceClass());
    const double x = xw[strip * 2], w = xw[strip * 2 + 1];
    const double viewHeight = view()->bounds().size.height;
    switch (layout_.deviceClass()) {
        case DeviceClass::IpadPro: {
            // This class's numbers are pixels and become points here: at scale 2 the body gets x
            // 581, width 209 and height 1024.
            const double scale = layout_.device().scale;
            return {x / scale, 0, w / scale, 2048 / scale};
        }
        case DeviceClass::Ipad: return {x * f.scaleForIphone, 0, w * f.scaleForIphone, 768 * f.scaleForIphoneHeight};
        case DeviceClass::SixPlus:
            return {(x + f.iphoneXWidth1920) * f.scaleForIphone1920, 0, w * f.scaleForIphone1920, viewHeight};
        case DeviceClass::Iphone: break;
    }
    // The left offset is added before scaling because it is in the same design units as x.
    return {(x + f.iphoneXWidth) * f.scaleForIphone, 0, w * f.scaleForIphone, viewHeight};
}

// --- lifecycle ---

void AnimalMixViewController::viewDidLoad() {
    auto self = std::static_pointer_cast<AnimalMixViewController>(shared_from_this());
    std::weak_ptr<platform::ViewController> owner = self;
    handOff_ = std::make_unique<SleepHandOff>(owner, SleepHandOff::Config{SleepHandOff::topMostIs<AnimalMixViewController>(),
                                                                          [this] {
                                                                              sounds_.stopAndDrop();
                                                                              channels_[Head]->tearDown(true);
                                                                          },
                                                                          true});
    handOff_->observeSleepingTime();
    // The token is kept so that viewWillDisappear() can end the observation by clearing the list.
    tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        platform::PlayerItem::didPlayToEndNotification, [this](const platform::Notification&) { itemDidFinishPlaying(); }));
    layout_ = SceneLayout::load();
    win_ = std::make_unique<WinScreen>(owner, WinScreen::Config{"win_screen_4biscuits", 2.0});
    applyLayout();
    for (Strip strip : {Head, Body, Tail}) {
        channels_[strip] = std::make_unique<MovieChannel>(
            owner, MovieChannel::Config{kTempFiles[strip], true, false, layout_.isIpad()});
        addStrip(strip);
    }
    // A newly placed player can cover views that were there before it, so the order is restored
    // from the bottom up: win view, curtains, exit button, icons.
    channels_[Head]->setAfterPlace([this] {
        auto v = view();
        v->bringSubviewToFront(winscreenView_);
        layout_.raiseCurtains(v);
        v->bringSubviewToFront(exitBtn_);
        for (const auto& icon : icons_) v->bringSubviewToFront(icon);
    });
    // The tail lies at the right end, so the right curtain and the exit button are what its player
    // can cover. The body needs no such step.
    channels_[Tail]->setAfterPlace([this] {
        auto v = view();
        if (const auto& right = layout_.curtainRightForiPhoneX()) v->bringSubviewToFront(right);
        v->bringSubviewToFront(exitBtn_);
    });
    layout_.addRightCurtainIphoneX(view());
    layout_.addLeftCurtainIphoneX(view());
    // The icons stay clear of a notched iPhone's left curtain.
    for (const auto& icon : icons_) {
        Rect f = icon->frame();
        // With a curtain edge of 30 an icon at 20 moves to 38, while one at 50 stays where it is.
        f.origin.x = std::max(f.origin.x, layout_.leftCurtainEdge() + kIconGap);
        icon->setFrame(f);
    }
    // The strips were added after the exit button, the win view and the icons, and would otherwise
    // lie over them.
    view()->bringSubviewToFront(exitBtn_);
    view()->bringSubviewToFront(winscreenView_);
    for (const auto& icon : icons_) view()->bringSubviewToFront(icon);
    // The first icon alone shows at the start; presentCurrentAnimal() uncovers the others one by
    // one.
    for (size_t k = 1; k < icons_.size(); ++k) icons_[k]->setHidden(true);
    setUpTargets();
    // Input opens as the last step, when strips, channels and targets all exist.
    canSwipe_ = true;
}

void AnimalMixViewController::applyLayout() {
    auto sceneView = view();
    const Rect bounds = sceneView->bounds();
    const DeviceClass c = layout_.deviceClass();
    sceneView->setBackgroundColor(platform::Color::black());

    const double side = kIconSide.pick(c);
    const LayoutFactors& f = layout_.factors();
    const double left = kIconLeading + (layout_.isIpad() ? 0 : f.iphoneXWidth * f.scaleForIphone);
    const double bottom = bounds.size.height - kIconBottom.pick(c);
    icons_.clear();
    for (int k = 0; k < 4; ++k) {
        // Stacks upward from the bottom margin. With side 44, gap 8 and bottom 312, the first icon
        // starts at 312 - 176 - 24 = 112 and the last at 268, ending exactly at 312.
        const double y = bottom - (4 - k) * side - (3 - k) * kIconGap;
        auto icon = platform::ImageView::create(Rect{left, y, side, side});
        icons_.push_back(icon);
        sceneView->addSubview(icon);
    }
    const platform::Size exit = kExitSize.pick(c);
    exitBtn_ = platform::Button::create(platform::ButtonType::Custom);
    exitBtn_->setImage(BundleResources::imageNamed("Exit_Button"), platform::ControlStateNormal);
    exitBtn_->setFrame({bounds.size.width - kExitTrailing.pick(c) - exit.width, 0, exit.width, exit.height});
    // The scene owns the button, so the handler holds the scene weakly; a strong pointer would
    // keep both alive in a cycle.
    exitBtn_->addTarget(
        [weak = std::weak_ptr<AnimalMixViewController>(
             std::static_pointer_cast<AnimalMixViewController>(shared_from_this()))](platform::Control&) {
            if (auto s = weak.lock()) s->exitButtonPressed();
        },
        platform::ControlEventTouchUpInside);
    sceneView->addSubview(exitBtn_);
    winscreenView_ = platform::View::create(bounds);
    winscreenView_->setHidden(true);
    sceneView->addSubview(winscreenView_);
}

void AnimalMixViewController::addStrip(Strip strip) {
    auto self = std::static_pointer_cast<AnimalMixViewController>(shared_from_this());
    using Handler = void (AnimalMixViewController::*)(platform::GestureRecognizer&);
    // A handler receives just the recogniser, so each strip has its own functions to tell flip()
    // which strip was touched. Both arrays follow the order of Strip.
    static constexpr Handler kForwardHandlers[] = {&AnimalMixViewController::headHandleSingleTapGesture,
                                                   &AnimalMixViewController::bodyHandleSingleTapGesture,
                                                   &AnimalMixViewController::tailHandleSingleTapGesture};
    static constexpr Handler kBackHandlers[] = {&AnimalMixViewController::headHandleSwipeUpGesture,
                                                &AnimalMixViewController::bodyHandleSwipeUpGesture,
                                                &AnimalMixViewController::tailHandleSwipeUpGesture};
    auto tap = platform::TapGestureRecognizer::create();
    tap->addTarget(self, kForwardHandlers[strip]);
    auto down = platform::SwipeGestureRecognizer::create();
    down->setDirection(platform::SwipeDirectionDown);
    down->addTarget(self, kForwardHandlers[strip]);
    auto up = platform::SwipeGestureRecognizer::create();
    up->setDirection(platform::SwipeDirectionUp);
    up->addTarget(self, kBackHandlers[strip]);

    auto imgView = platform::ImageView::create(stripFrame(strip));
    // The head keeps its picture's proportions; body and tail stretch to their strips.
    if (strip == Head) imgView->setContentMode(platform::ContentMode::ScaleAspectFill);
    // Stored before changeImgView(), which sets the picture through strips_.
    strips_[strip] = imgView;
    changeImgView(strip, stillName(strip, 0));
    imgView->setUserInteractionEnabled(true);
    imgView->addGestureRecognizer(tap);
    imgView->addGestureRecognizer(down);
    imgView->addGestureRecognizer(up);
    view()->addSubview(imgView);
}

void AnimalMixViewController::viewDidAppear(bool) { setNeedsUpdateOfHomeIndicatorAutoHidden(); }

void AnimalMixViewController::viewWillDisappear(bool) {
    // The observation ends first, so an item that ends during the teardown no longer reaches
    // itemDidFinishPlaying().
    tokens_.clear();
    handOff_->stopObserving();
    stopStrips(true);
}

// Channels are null until viewDidLoad() has made them, so they are tested before use.
void AnimalMixViewController::stopStrips(bool dropControllers) {
    for (auto& channel : channels_)
        if (channel) channel->tearDown(dropControllers);
}

// Has to be asked before the clip plays: the first play makes the controller, and asking
// afterwards would report it as reused.
bool AnimalMixViewController::stripFills(Strip strip) const {
    const bool reused = channels_[strip]->controller() != nullptr;
    if (strip != Head) return reused;
    if (layout_.isIpad()) return true;
    const double h = layout_.device().nativeBounds.height;
    const bool notched = h == 2436 || h == 2532 || layout_.factors().iphoneXWidth > 0;
    return reused && !notched;
}

void AnimalMixViewController::exitButtonPressed() { dismissViewControllerAnimated(true); }

void AnimalMixViewController::closeViewController() { dismissViewControllerAnimated(true); }

// --- strips ---

void AnimalMixViewController::flip(Strip strip, bool up) {
    // One flag serves all three strips, so a running head clip also holds back the body and the
    // tail.
    if (!canSwipe_) return;
    canSwipe_ = false;
    // The old state is kept because the clip shows the animal being left. A forward flip of the
    // head from 0 plays "subGame_animalMix_headFishDown" with its resolution key, moves the state
    // to 2 and later shows the rooster still.
    const int left = states_[strip];
    states_[strip] = nextState(strip, left, up);
    const std::string clip = layout_.formatMedia(std::string("subGame_animalMix_") + kParts[strip] +
                                                 animalName(kAnimalOfState[strip][left]) + (up ? "Up" : "Down"));
    const std::string still = stillName(strip, states_[strip]);
    // The picture beneath changes after the clip has been started; changed at once, the new animal
    // could show before the flip.
    platform::RunLoop::main().performAfter(kStillDelay, this, kStillCall,
                                           [this, strip, still] { changeImgView(strip, still); });
    MovieChannel& channel = *channels_[strip];
    channel.setAspectFill(stripFills(strip));
    channel.play(clip, stripFrame(strip));
    sounds_.playSound(kFlipSound);
}

void AnimalMixViewController::changeImgView(Strip strip, const std::string& still) {
    stills_[strip] = still;
    strips_[strip]->setImage(BundleResources::imageNamed(still + ".jpg"));
}

void AnimalMixViewController::itemDidFinishPlaying() {
    // Passing false keeps the controllers, which is what stripFills() looks for at the next flip.
    stopStrips(false);
    canSwipe_ = true;
    checkAnimal();
    canSwipe_ = true;
}

// --- targets ---

void AnimalMixViewController::setUpTargets() {
    randomAnimalsArray_ = {1, 2, 3, 4};
    SceneRandom::shuffle(randomAnimalsArray_);
    for (size_t k = 0; k < icons_.size() && k < randomAnimalsArray_.size(); ++k)
        setImageFor(icons_[k], randomAnimalsArray_[k]);
    // Copied before nextAnimal() takes the first entry away. With the shuffle {3, 1, 4, 2} the
    // current animal becomes 3, the queue keeps {1, 4, 2}, and arrayWithAnimals_ still holds all
    // four in the order of the icons.
    arrayWithAnimals_ = randomAnimalsArray_;
    currentAnimal_ = nextAnimal();
}

// Returns -1 once the queue is empty, a value that checkAnimal() rejects, so no match is found
// after the fourth animal.
int64_t AnimalMixViewController::nextAnimal() {
    if (randomAnimalsArray_.empty()) return -1;
    const int64_t first = randomAnimalsArray_.front();
    randomAnimalsArray_.erase(randomAnimalsArray_.begin());
    return first;
}

void AnimalMixViewController::setImageFor(const std::shared_ptr<platform::ImageView>& icon, int64_t animal) {
    static const char* const kIcons[] = {"icon_animal_CROC", "icon_animal_FISH", "icon_animal_HIPPO",
                                         "icon_animal_ROOSTER"};
    // An animal outside 1 to 4 leaves the icon's picture as it was; the test also guards the array
    // index below.
    if (animal < 1 || animal > 4) return;
    icon->setImage(BundleResources::imageNamed(kIcons[animal - 1]));
}

void AnimalMixViewController::checkAnimal() {
    if (currentAnimal_ < 1 || currentAnimal_ > 4) return;
    // For animal 1 the states must be 1, 2, 0, which kAnimalOfState maps to 1 in all three strips.
    // The starting states 0, 0, 0 match no target, so a round never begins solved.
    const int* target = kTargets[currentAnimal_ - 1];
    if (states_[Head] == target[0] && states_[Body] == target[1] && states_[Tail] == target[2]) presentCurrentAnimal();
}

void AnimalMixViewController::presentCurrentAnimal() {
    sounds_.playSound(kWinSound);
    const auto found = std::find(arrayWithAnimals_.begin(), arrayWithAnimals_.end(), currentAnimal_);
    // The place counts from 1. For animal 1 in {3, 1, 4, 2} the index is 1 and k is 2, so
    // icons_[1] turns into the biscuit.
    const size_t k = static_cast<size_t>(found - arrayWithAnimals_.begin()) + 1;
    auto icon = k <= icons_.size() ? icons_[k - 1] : nullptr;
    // The animation's end may come after the scene has gone, hence the weak pointer.
    std::weak_ptr<AnimalMixViewController> weak = std::static_pointer_cast<AnimalMixViewController>(shared_from_this());
    WinScreen::presentBonus(
        icon, [icon] { icon->setImage(BundleResources::imageNamed(kBiscuitIcon)); },
        [weak, k](bool) {
            auto self = weak.lock();
            if (!self) return;
            // Since k counts from 1, it is also the index of the following icon: k = 2 uncovers
            // icons_[2], and k = 4 is past the end and means the win.
            if (k < self->icons_.size()) {
                self->icons_[k]->setHidden(false);
                return;
            }
            for (const auto& i : self->icons_) i->setHidden(true);
            self->presentWinScreen();
        });
    // Moves on at once, not at the animation's end, so the animal just built cannot be paid twice.
    // The callback above works on its own copy of k.
    currentAnimal_ = nextAnimal();
}

void AnimalMixViewController::presentWinScreen() { win_->present(winscreenView_, layout_, sounds_); }

void AnimalMixViewController::handleSingleTapGesture() {
    winscreenView_->setHidden(true);
    states_ = {0, 0, 0};
}
