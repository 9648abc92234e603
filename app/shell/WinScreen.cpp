/*
 * Shows a win movie over a scene and dismisses the scene a little later. The first present()
 * builds the player and its layer, and later calls rewind and reuse them. Each showing arms one
 * delayed close, keyed by this object and kCloseCall, which cancelClose() can find again. The
 * scene is held weakly, so a pending close does not keep it alive. presentBonus() is independent
 * of all this and touches only the saved record and the card.
 */
#include "app/shell/WinScreen.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/BundleResources.h"
#include "app/shell/SceneLayout.h"
#include "app/shell/SoundEffectPlayer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/layers/Layer.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerLayer.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace {
constexpr const char* kCloseCall = "closeViewController";
}

WinScreen::WinScreen(std::weak_ptr<platform::ViewController> owner, Config config)
    : owner_(std::move(owner)), config_(std::move(config)) {}

// The delayed call captures this, so it must be dropped before the object goes.
WinScreen::~WinScreen() { cancelClose(); }

void WinScreen::present(const std::shared_ptr<platform::View>& winscreenView, const SceneLayout& layout,
                        SoundEffectPlayer& sounds, const std::function<void()>& hideOverlays) {
    if (!winscreenView || !winscreenView->isHidden()) return;
    // The player doubles as the mark of a first showing: win sound, muting and layer frame are
    // settled here once.
    if (!bonusPlayer_) {
        // For example, "win_screen_6biscuits" with key "2048" gives
        // "win_screen_6biscuits_2048.mp4".
        const std::string name = config_.movieBase + "_" + layout.ipadAlikeKey() + ".mp4";
        bonusPlayer_ = platform::Player::create(BundleResources::resourceFile(name));
        if (!SoundEffectPlayer::musicOn()) bonusPlayer_->setVolume(0);
        sounds.playSound(kWinSound);
        playerLayer_ = platform::PlayerLayer::create(bonusPlayer_);
        playerLayer_->setBackgroundColor(platform::Color::clear());
        playerLayer_->setFrame(winscreenView->bounds());
        winscreenView->layer()->insertSublayer(playerLayer_, 0);
    }
    if (auto parent = winscreenView->superview()) parent->bringSubviewToFront(winscreenView);
    winscreenView->setHidden(false);
    if (hideOverlays) hideOverlays();
    bonusPlayer_->seek(0);
    bonusPlayer_->play();
    // Drops a close left from an earlier showing, which would otherwise cut this one short.
    cancelClose();
    platform::RunLoop::main().performAfter(config_.closeDelay, this, kCloseCall, [this] { closeViewController(); });
}

void WinScreen::cancelClose() { platform::RunLoop::main().cancelDelayedCalls(this, kCloseCall); }

void WinScreen::closeViewController() {
    auto owner = owner_.lock();
    // A screen put on top meanwhile (bedtime) is not this close's to dismiss.
    if (!owner || owner->presentedViewController()) return;
    owner->dismissViewControllerAnimated(true);
}

void WinScreen::presentBonus(const std::shared_ptr<platform::View>& card, std::function<void()> turn,
                             std::function<void(bool finished)> turned) {
    // The fish is counted and saved before the animation, so it does not depend on the flip or
    // even on a card. Without a record the card still turns; without a card neither callback runs.
    if (auto delegate = AppDelegate::shared(); delegate && delegate->gameInfo()) {
        auto& info = *delegate->gameInfo();
        info.setNrOfFishes(info.nrOfFishes() + 1);
        info.save();
    }
    if (!card) return;
    platform::View::transitionWithView(card, 2.0, platform::AnimationOptionTransitionFlipFromBottom, std::move(turn),
                                       std::move(turned));
}
