// Falling eggs and balloons: a doll tap drops an egg (or the bunny) that the animation player draws in a
// view covering the scene; at the animation's end the view becomes a balloon near the top of the room.
// A tap pops a balloon, a drag moves it and the release lets it drift up to the top edge.
#include "app/scenes/bedroom/BedroomBalloons.h"

#include <algorithm>

#include "app/scenes/bedroom/BedroomViewController.h"
#include "app/shell/BundleResources.h"
#include "app/shell/SceneRandom.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/layers/KeyframeAnimation.h"
#include "platform/layers/Transaction.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"

namespace bedroom {

namespace {

using F = BalloonFactor;

// iPad Pro, other iPad, 6-Plus class zoomed and standard, 1334-pixel iPhone, any other iPhone.
constexpr BalloonPlace kPlaces[] = {
    {"ipadpro", {175, 190}, F::One, F::One, {1281, 94}, F::One, F::One, false},
    {"ipad4", {131, 142}, F::ScaleForIphone, F::ScaleForIphoneHeight, {960, 70}, F::ScaleForIphone,
     F::ScaleForIphoneHeight, true},
    {"iphone6zoom", {285, 309}, F::ScaleForIphone, F::ScaleForIphone, {632, 51}, F::One, F::One, false},
    {"iphone6plus", {285, 309}, F::ScaleForZoomed, F::ScaleForZoomed, {691, 51}, F::One, F::One, false},
    {"iphone6", {146, 159}, F::ScaleForIphone, F::ScaleForIphoneHeight, {626, 44}, F::One, F::One, false},
    {"iphone5", {146, 159}, F::ScaleForIphone, F::ScaleForIphoneHeight, {532, 38}, F::One, F::One, false},
};

// An enum value outside the four names falls through the switch to the final return, so the table
// number is used unscaled.
double factor(const SceneLayout& layout, BalloonFactor f) {
    switch (f) {
        case F::One: return 1;
        case F::ScaleForIphone: return layout.factors().scaleForIphone;
        case F::ScaleForIphoneHeight: return layout.factors().scaleForIphoneHeight;
        case F::ScaleForZoomed: return layout.scaleForZoomed();
    }
    return 1;
}

}  // namespace

// The indices follow the order of kPlaces, so a row added or moved there must be matched here.
const BalloonPlace& balloonPlace(const SceneLayout& layout) {
    switch (layout.deviceClass()) {
        case DeviceClass::IpadPro: return kPlaces[0];
        case DeviceClass::Ipad: return kPlaces[1];
        case DeviceClass::SixPlus: return SceneLayout::isIphone6PlusZoomed(layout.device()) ? kPlaces[2] : kPlaces[3];
        case DeviceClass::Iphone: break;
    }
    // The product is the scene's width in pixels: 667 points at scale 2 give 1334 and pick the
    // "iphone6" row. The comparison is exact, so every other width in the Iphone class takes the
    // "iphone5" row.
    return layout.boundsWidth() * layout.device().scale == 1334 ? kPlaces[4] : kPlaces[5];
}

// The word comes from the same row as the balloon's size and place, so the item and the balloon it
// turns into agree on the device class. On an iPad Pro, 0 gives "bunnyipadpro.kna" and 3 gives
// "egg3ipadpro.kna".
std::string fallingItemFile(int n, const SceneLayout& layout) {
    return (n == 0 ? std::string("bunny") : "egg" + std::to_string(n)) + balloonPlace(layout).word + ".kna";
}

// Balloon pictures come in two variants only, not one per device word; the size differences
// between devices are left to balloonFrame.
std::string balloonImage(int n, const SceneLayout& layout) {
    return std::string("ballon_easter") + (n == 0 ? std::string("Bunny") : "Egg" + std::to_string(n)) +
           (layout.isIpad() ? "_ipad" : "_iPhone");
}

// Scales the row's size and centre, then steps back half the size to reach the origin. On an iPad
// Pro every factor is 1, so size 175 x 190 around centre (1281, 94) gives origin (1193.5, -1).
platform::Rect balloonFrame(const SceneLayout& layout) {
    const BalloonPlace& p = balloonPlace(layout);
    const double w = p.size.width * factor(layout, p.width), h = p.size.height * factor(layout, p.height);
    // The offset comes off in table units, before the height factor is applied, so it is scaled
    // together with the centre.
    const double cy = p.ipadOffset ? p.centre.y - layout.factors().ipad11Y : p.centre.y;
    const double x = p.centre.x * factor(layout, p.x), y = cy * factor(layout, p.y);
    return {x - w / 2, y - h / 2, w, h};
}

}  // namespace bedroom

void BedroomViewController::startDropping(const std::shared_ptr<platform::ImageView>& item, float /*duration*/) {
    // At ten entries the oldest gives way to the new one. Its entry leaves the array only when the
    // pop has finished, so the new item is appended while the old one is still listed.
    if (balloonsArray_.size() >= bedroom::kBalloonLimit) destroyBalloon(balloonsArray_.front());
    balloonsArray_.push_back(item);
    // The same n picks the falling file here and the balloon picture later, which is why the
    // callback carries it: egg 3 must become the balloon of egg 3.
    const int n = SceneRandom::randomNumberBetween(0, bedroom::kFallingItemCount - 1);
    const std::string file = bedroom::fallingItemFile(n, layout_);
    platform::Error error;
    auto player = KTKinetraAnimation::animationFromBundle(file, &error);
    if (!player) {
        // Left in place, an empty view would count toward ten and keep the lamp from working.
        platform::log("falling item %s not loaded: %s", file.c_str(), error.message.c_str());
        item->removeFromSuperview();
        balloonsArray_.erase(std::remove(balloonsArray_.begin(), balloonsArray_.end(), item), balloonsArray_.end());
        return;
    }
    player->play();
    item->layer()->addSublayer(player);
    // Weak on every side: the view's layer owns the player, so a strong hold would keep the view, the player
    // and its clock alive after the room let them go.
    std::weak_ptr<BedroomViewController> weakSelf = std::static_pointer_cast<BedroomViewController>(shared_from_this());
    std::weak_ptr<platform::ImageView> weakItem = item;
    std::weak_ptr<KTKinetraAnimation> weakPlayer = player;
    player->setOnAnimationEvent([weakSelf, weakItem, weakPlayer, n](unsigned event) {
        // The change to a balloon is queued on the main queue, and the weak pointers are locked
        // only when that block runs. An item or room that has gone in the meantime is simply
        // skipped.
        platform::DispatchQueue::main().async([weakSelf, weakItem, weakPlayer, n, event] {
            if (event != KTAnimationEventEndReached) return;
            auto self = weakSelf.lock();
            auto view = weakItem.lock();
            if (!self || !view) return;
            self->becomeBalloon(view, weakPlayer.lock(), n);
        });
    });
}

// Turns the view that carried the animation into the balloon itself, so its entry in
// balloonsArray_ stays valid and keeps its place in the age order.
void BedroomViewController::becomeBalloon(const std::shared_ptr<platform::ImageView>& item,
                                          const std::shared_ptr<KTKinetraAnimation>& player, int n) {
    // The player may already be gone, as the caller passes whatever its weak pointer still yields.
    if (player) player->removeFromSuperlayer();
    const platform::Rect frame = bedroom::balloonFrame(layout_);
    item->setBounds({0, 0, frame.size.width, frame.size.height});
    // Origin plus half the size leads back to the scaled centre of the table row, for an iPad Pro
    // 1193.5 + 87.5 = 1281.
    item->setCenter({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
    item->setImage(BundleResources::imageNamed(bedroom::balloonImage(n, layout_)));
    item->setUserInteractionEnabled(true);
    // The tap handler and the three touch handlers act only on views with this tag; touches on
    // other views go on to the base class.
    item->setTag(bedroom::kBalloonTag);
    auto tap = platform::TapGestureRecognizer::create();
    std::weak_ptr<BedroomViewController> weakSelf = std::static_pointer_cast<BedroomViewController>(shared_from_this());
    tap->addTarget([weakSelf](platform::GestureRecognizer& recognizer) {
        if (auto self = weakSelf.lock()) self->handleSingleTapForBalloonGesture(recognizer);
    });
    item->addGestureRecognizer(tap);
}

// The tag is checked again here, so a recognizer without a view, or on a view that is not a
// balloon, pops nothing.
void BedroomViewController::handleSingleTapForBalloonGesture(platform::GestureRecognizer& recognizer) {
    auto balloon = recognizer.view();
    if (balloon && balloon->tag() == bedroom::kBalloonTag) destroyBalloon(balloon);
}

// Pops in two stages: the transaction's completion block starts a 0.1 s dissolve that swells the
// view to 1.3 times its size, and the end of that plays the sound, removes the view and drops its
// array entry.
void BedroomViewController::destroyBalloon(const std::shared_ptr<platform::View>& balloon) {
    std::weak_ptr<BedroomViewController> weakSelf = std::static_pointer_cast<BedroomViewController>(shared_from_this());
    platform::Transaction::begin();
    // The blocks hold the balloon strongly, so it outlives its other owners until the pop is over,
    // but the room only weakly, so a pop does not keep a closed room alive.
    platform::Transaction::setCompletionBlock([weakSelf, balloon] {
        platform::View::transitionWithView(
            balloon, 0.1, platform::AnimationOptionTransitionCrossDissolve,
            [balloon] { balloon->setTransform(platform::AffineTransform::scale(1.3, 1.3)); },
            [weakSelf, balloon](bool) {
                auto self = weakSelf.lock();
                if (!self) return;
                self->playBalloonSound("dollBalloons_balloonPops_sfx.mp3");
                balloon->removeFromSuperview();
                auto& all = self->balloonsArray_;
                all.erase(std::remove(all.begin(), all.end(), balloon), all.end());
            });
    });
    platform::Transaction::commit();
}

// Remembers how far from the balloon's centre the finger landed. A touch at (510, 210) on a
// balloon centred at (500, 200) stores 10 and 10.
void BedroomViewController::touchesBegan(const platform::TouchSet& touches, const platform::Event& event) {
    auto balloon = touches.empty() ? nullptr : touches.front()->view();
    if (!balloon || balloon->tag() != bedroom::kBalloonTag) return ViewController::touchesBegan(touches, event);
    firstTouchPoint_ = touches.front()->locationInView(view());
    xd_ = static_cast<float>(firstTouchPoint_.x - balloon->center().x);
    yd_ = static_cast<float>(firstTouchPoint_.y - balloon->center().y);
}

void BedroomViewController::touchesMoved(const platform::TouchSet& touches, const platform::Event& event) {
    auto balloon = touches.empty() ? nullptr : touches.front()->view();
    if (!balloon || balloon->tag() != bedroom::kBalloonTag) return ViewController::touchesMoved(touches, event);
    const platform::Point p = touches.front()->locationInView(view());
    // Taking off the stored offset keeps the balloon from jumping to the finger: with offsets of
    // 10, a finger at (600, 300) puts the centre at (590, 290).
    balloon->setCenter({p.x - xd_, p.y - yd_});
    view()->setNeedsLayout();
}

// Starts the drift on release. The path ends at y = h / 2, where a balloon of height h just
// touches the top edge.
void BedroomViewController::touchesEnded(const platform::TouchSet& touches, const platform::Event& event) {
    auto balloon = touches.empty() ? nullptr : touches.front()->view();
    if (!balloon || balloon->tag() != bedroom::kBalloonTag) return ViewController::touchesEnded(touches, event);
    const platform::Rect frame = balloon->frame();
    const double x = frame.origin.x, y = frame.origin.y, h = frame.size.height;
    // Half the centre's height, used for both control points. A frame with y 400 and height 190
    // has its centre at 495 and gives 247.5.
    const double m = (y + h / 2) / 2;
    platform::Path path;
    path.moveTo({x, y});
    // Control points 80 to the left and then 80 to the right bend the way up into an S; the curve
    // itself strays only about 23 points to each side.
    path.cubicTo({x - 80, m}, {x + 80, m}, {x, h / 2});
    auto drift = platform::KeyframeAnimation::create("position");
    drift->setPath(path);
    drift->setDuration(2.0);
    drift->setFillMode(platform::FillMode::Forwards);
    drift->setRemovedOnCompletion(true);
    balloon->layer()->addAnimation(drift, "movingAnimation");
    // The animation is removed after its 2 s and changes only what is shown, so the centre is set
    // to the end of the path now; otherwise the balloon would snap back to where it was released.
    balloon->setCenter({x, h / 2});
}
