// The bonus round, the countdown, the win screen and the ways out of the catch game.
#include "app/scenes/catbox/CatInTheBoxViewController.h"

#include <algorithm>
#include <string>

#include "app/scenes/catbox/UIImageView_Pause.h"
#include "app/shell/BundleResources.h"
#include "app/shell/SoundManager.h"
#include "app/shell/WinScreen.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/Path.h"
#include "platform/layers/BasicAnimation.h"
#include "platform/layers/Layer.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TimingFunction.h"
#include "platform/media/Player.h"
#include "platform/text/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

using platform::Rect;

namespace {
// Used both for the delay until stopBonusLevel and for the growth of the time mask, which keeps
// the picture in step with the round.
constexpr double kBonusSeconds = 8.0;
constexpr double kCloseDelay = 4.0;
constexpr int64_t kFishMargin = 5;
// The fish picture and the count label share this rectangle, so the number is centred over the
// fish.
const PerDeviceClass<Rect> kBigFish{
    {130, 188.5, 318, 205.5}, {97.5, 141, 238.5, 154}, {182, 85, 447, 289}, {107, 50, 264, 171}};
const PerDeviceClass<double> kCountFont{76, 60, 46, 30};
}  // namespace

// Interrupts the level without losing it: the countdown timer stops but dropTimerCount_ keeps its
// value, and the quotas are left alone, so stopBonusLevel can carry on from there. It does nothing
// once the win screen is up or while levelReset_ is set.
void CatInTheBoxViewController::startBonusLevel() {
    if (closeView_ || levelReset_) return;
    if (dropTimer_) dropTimer_->invalidate();
    dropTimer_.reset();
    // Old requests go before the bonus drops and the stop call are queued below, so that these are
    // not cancelled with them.
    cancelPreviousRequests(false);
    removeAllImg();
    sandImageView_->pauseAnimations();
    rainbowBorderImgView_->setHidden(false);
    // From here checkNrOfObjects pays a fish for each catch and leaves quotas and cards untouched.
    bonusLevel_ = true;
    SoundManager::sharedManager().playMusic(kMusicBonus, true, false);
    for (int i = 0; i < 3; ++i) send(DropMessage::Bonus, 0);
    later(kBonusSeconds, "stopBonusLevel", [](CatInTheBoxViewController& s) { s.stopBonusLevel(); });
    view()->bringSubviewToFront(timeImgView_);
    doMaskAnimation();
}

void CatInTheBoxViewController::doMaskAnimation() {
    timeImgView_->setHidden(false);
    auto layer = timeImgView_->layer();
    auto mask = platform::ShapeLayer::create();
    // With no fill, only the stroked part of the mask lets the picture show, and at a stroke end
    // of 0 that is nothing.
    mask->setFillColor(std::nullopt);
    mask->setStrokeColor(platform::Color::black());
    // A stroke lies half on either side of its path, so a line as wide as the layer reaches half
    // the width inwards from each edge.
    mask->setLineWidth(layer->bounds().width());
    platform::Path path;
    path.addRect(timeImgView_->frame());
    mask->setPath(path);
    mask->setStrokeEnd(0);
    mask->setFrame(layer->bounds());
    layer->setMask(mask);
    auto stroke = platform::BasicAnimation::create("strokeEnd");
    stroke->setToValue(1.0);
    stroke->setDuration(kBonusSeconds);
    stroke->setTimingFunction(platform::TimingFunction::named("linear"));
    stroke->setAutoreverses(true);
    // The mask's own strokeEnd stays 0, so without this and the next setting the picture would
    // drop back to hidden when the animation ends.
    stroke->setFillMode(platform::FillMode::Forwards);
    stroke->setRemovedOnCompletion(false);
    mask->addAnimation(stroke, "strokeEnd");
}

void CatInTheBoxViewController::stopBonusLevel() {
    if (closeView_) return;
    rainbowBorderImgView_->setHidden(true);
    cancelPreviousRequests(true);
    SoundManager::sharedManager().playMusic(kMusicDefault, true, false);
    removeAllImg();
    bonusLevel_ = false;
    // A count of 0 means there is no countdown to resume, so no timer is started.
    if (dropTimerCount_ > 0) {
        setTheDropTimer();
        view()->bringSubviewToFront(sandImageView_);
        resumeSandClockIfPaused();
    }
    // The screen has just been cleared and pending requests cancelled, so one object of each kind
    // is sent to get the drops going again.
    send(DropMessage::Mouse, 0);
    send(DropMessage::Feather, 0);
    send(DropMessage::WoolBall, 0);
    // Whatever is still due falls while 5 countdown seconds remain; with fewer it falls at once.
    const int64_t bound = std::max<int64_t>(0, dropTimerCount_ - kFishMargin);
    // With 12 seconds left the bound is 7, so the delay is drawn from 0 to 7. Each kind draws its
    // own delay.
    if (nrOfGold_ >= 1) send(DropMessage::GoldenFish, static_cast<double>(randomNumberBetween(0, bound)));
    if (nrOfWaterbaloons_ >= 1) send(DropMessage::Waterbomb, static_cast<double>(randomNumberBetween(0, bound)));
    if (nrOfRainbows_ >= 1) send(DropMessage::RainbowFish, static_cast<double>(randomNumberBetween(0, bound)));
}

// Replaces a running timer, so two can't count down at once. The weak pointer keeps the repeating
// timer from holding the controller alive.
void CatInTheBoxViewController::setTheDropTimer() {
    if (dropTimer_) dropTimer_->invalidate();
    std::weak_ptr<CatInTheBoxViewController> weak =
        std::static_pointer_cast<CatInTheBoxViewController>(shared_from_this());
    dropTimer_ = platform::Timer::schedule(1.0, true, [weak] {
        if (auto self = weak.lock()) self->dropTimerFired();
    }, platform::RunLoopMode::Common);
}

void CatInTheBoxViewController::dropTimerFired() {
    // Zero is tested before counting down, so the level restarts one tick after 0 is reached: from
    // 2, the ticks give 1, then 0, then playLevel. level_ is unchanged, so the same level is
    // played again.
    if (dropTimerCount_ == 0) {
        if (dropTimer_) dropTimer_->invalidate();
        dropTimer_.reset();
        playLevel();
        return;
    }
    --dropTimerCount_;
}

void CatInTheBoxViewController::presentWinScreen() {
    // Set first, because it makes a late stopBonusLevel, a new bonus round and the exit button do
    // nothing from now on.
    closeView_ = true;
    auto root = view();
    root->setUserInteractionEnabled(true);
    if (!win_) win_ = std::make_unique<WinScreen>(shared_from_this(), WinScreen::Config{"win_screen_catbox", kCloseDelay});
    const Rect rect = layout_.screenRect(kBigFish);
    auto fish = platform::ImageView::create(rect);
    fish->setImage(BundleResources::imageNamed("win_screen_bigFish"));
    auto count = platform::Label::create(rect);
    count->setText(std::to_string(numerOfGold_));
    count->setTextColor(platform::Color::white());
    count->setTextAlignment(platform::TextAlignment::Center);
    count->setFont(platform::Font::namedOrSystem(kFont, kCountFont.pick(layout_.deviceClass())));
    winScreenView_->addSubview(fish);
    winScreenView_->addSubview(count);
    win_->present(winScreenView_, layout_, audioPlayer_);

    sleepStop();  // the same ending as the hand-over to bedtime
    platform::log("close view");
}

const std::shared_ptr<platform::Player>& CatInTheBoxViewController::playerWinScreen() const {
    // The function returns a reference, so the empty pointer has to outlive the call.
    static const std::shared_ptr<platform::Player> none;
    return win_ ? win_->bonusPlayer() : none;
}

void CatInTheBoxViewController::closeViewController() { dismissViewControllerAnimated(true); }

void CatInTheBoxViewController::exitBtnPressed() {
    if (closeView_) return;
    // Catches may still be in flight; this flag stops endOfCatch from moving on to the next level
    // when they land.
    waitForReset_ = true;
    leaving_ = true;
    cancelAll();
    removeAllImg();
    stopObservingAll();
    dismissViewControllerAnimated(true);
}

// Also covers the ways out that don't pass through exitBtnPressed. After that button the clearing
// and the end of observing run a second time, so both must tolerate being repeated.
void CatInTheBoxViewController::viewWillDisappear(bool) {
    leaving_ = true;
    removeAllImg();
    stopObservingAll();
    if (dropTimer_) dropTimer_->invalidate();
    dropTimer_.reset();
    tearDownPlayers();
    cancelPreviousRequests(false);
}
