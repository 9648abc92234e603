/*
 * Puts one clip at a time on a scene: each request ends up in place(), which takes a fresh player
 * from the ClipPlayer, hands it to a child controller and stacks that controller's view on the
 * owner's view. controller_ decides the path: null builds a new child, otherwise the same child is
 * detached, refilled and added again. The end observer checks notifications against that same
 * controller, so the player it holds at that moment decides which end counts.
 */
#include "app/shell/MovieChannel.h"


#include "app/shell/SoundEffectPlayer.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

using platform::Player;
using platform::PlayerViewController;

// The parameter has been moved from by the time aspectFill_ and clips_ are built, so they read
// config_; this relies on config_ being declared before both in the class.
MovieChannel::MovieChannel(std::weak_ptr<platform::ViewController> owner, Config config)
    : owner_(std::move(owner)),
      config_(std::move(config)),
      aspectFill_(config_.aspectFillOnIpad && config_.isIpad),
      clips_(config_.tempFileName, config_.failedClipEnds) {}

MovieChannel::~MovieChannel() = default;

std::string MovieChannel::temporaryFilePath() const { return clips_.temporaryFilePath(); }

void MovieChannel::removeStaleFiles() { ClipPlayer::removeStaleFiles(); }

void MovieChannel::play(const std::string& name, const platform::Rect& frame, Source source,
                        std::optional<platform::Color> background) {
    place(name, frame, source, background, true);
}

void MovieChannel::prepare(const std::string& name, const platform::Rect& frame, Source source,
                           std::optional<platform::Color> background) {
    place(name, frame, source, background, false);
}

void MovieChannel::replay() {
    if (player_) clips_.replay();
}

void MovieChannel::place(const std::string& name, const platform::Rect& frame, Source source,
                         std::optional<platform::Color> background, bool start) {
    auto owner = owner_.lock();
    // Once the scene is gone a request does nothing: no player is made, and the name, the current
    // player and the hook are left alone.
    if (!owner) return;
    auto sceneView = owner->view();
    clipName_ = name;
    auto player = clips_.makePlayer(name, source);
    // The music setting is read once per placement; switching music later does not change the
    // volume of a player already placed here.
    if (config_.muteWhenMusicOff && !SoundEffectPlayer::musicOn()) player->setVolume(0);
    const platform::Color backgroundColor = background.value_or(platform::Color::clear());

    if (controller_) {
        controller_->view()->removeFromSuperview();
        controller_->removeFromParentViewController();
        controller_->setPlayer(nullptr);
        player_ = player;
        controller_->setPlayer(player_);
        controller_->view()->setFrame(frame);
        controller_->view()->setBackgroundColor(backgroundColor);
        controller_->setShowsPlaybackControls(false);
        controller_->view()->setUserInteractionEnabled(false);
        player_->setClosedCaptionDisplayEnabled(false);
        if (start) player_->play();
        if (aspectFill_) applyAspectFill();
        owner->addChildViewController(controller_);
        sceneView->addSubview(controller_->view());
    } else {
        player_ = player;
        auto controller = PlayerViewController::create();
        controller->view()->setBackgroundColor(backgroundColor);
        owner->addChildViewController(controller);
        sceneView->addSubview(controller->view());
        controller->view()->setFrame(frame);
        controller->setPlayer(player_);
        controller->setShowsPlaybackControls(false);
        player_->setClosedCaptionDisplayEnabled(false);
        player_->pause();
        if (start) player_->play();
        controller->view()->setUserInteractionEnabled(false);
        controller_ = controller;
        // controller_ has to be assigned before this, because applyAspectFill() skips a null
        // controller and the new one would keep its default gravity.
        if (aspectFill_) applyAspectFill();
    }
    if (afterPlace_) afterPlace_();
    if (start) clips_.started();
}

void MovieChannel::applyAspectFill() {
    if (player_) player_->setExternalPlaybackVideoGravity(platform::VideoGravity::ResizeAspectFill);
    if (controller_) controller_->setVideoGravity(platform::VideoGravity::ResizeAspectFill);
}

void MovieChannel::observeEnd(std::function<void()> handler) {
    endToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::PlayerItem::didPlayToEndNotification,
        [this, handler = std::move(handler)](const platform::Notification& note) {
            if (isCurrentItem(note)) handler();
        });
}

void MovieChannel::stopObservingEnd() { endToken_.remove(); }

bool MovieChannel::isCurrentItem(const platform::Notification& note) const {
    if (!controller_) return false;
    auto player = controller_->player();
    // Compares the sender's address with the item the controller holds now, so a late notification
    // from a replaced player's item gives false even when both clips had the same name. The check
    // on note.object keeps a null sender from matching a player without an item.
    return player && note.object && note.object.get() == static_cast<void*>(player->currentItem().get());
}

void MovieChannel::tearDown(bool dropController) {
    if (controller_) {
        controller_->view()->removeFromSuperview();
        controller_->removeFromParentViewController();
        controller_->setPlayer(nullptr);
    }
    player_.reset();
    clipName_.clear();
    // Keeping the controller sends the next place() through the reuse branch, with the gravity it
    // had; dropping it makes that call build a new child.
    if (dropController) controller_.reset();
}
