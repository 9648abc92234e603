// A screen that shows a player: its view is backed by a PlayerLayer that follows the view's frame. Scenes
// use it as a child controller whose view lies over part of theirs. The view starts black, with the main
// screen's bounds.
//
// Once the view has joined a window, its player decodes frames only while the view is in one (see
// Player::setShown): a scene covered by another keeps its clip's time and end but decodes nothing.
// showsPlaybackControls is recorded only: no controls are drawn (scenes turn them off).
// Main thread only.
#pragma once

#include <memory>

#include "platform/media/Player.h"
#include "platform/media/PlayerLayer.h"
#include "platform/ui/ViewController.h"

namespace platform {

class PlayerViewController : public ViewController {
public:
    static std::shared_ptr<PlayerViewController> create();

    std::shared_ptr<Player> player() const { return layer_->player(); }
    void setPlayer(std::shared_ptr<Player> player) { layer_->setPlayer(std::move(player)); }
    bool showsPlaybackControls() const { return showsPlaybackControls_; }
    void setShowsPlaybackControls(bool shows) { showsPlaybackControls_ = shows; }
    VideoGravity videoGravity() const { return layer_->videoGravity(); }
    void setVideoGravity(VideoGravity gravity) { layer_->setVideoGravity(gravity); }

    // The layer behind the view (made with the controller, so a player may be given before the view loads).
    const std::shared_ptr<PlayerLayer>& playerLayer() const { return layer_; }

    void loadView() override;

private:
    PlayerViewController();

    const std::shared_ptr<PlayerLayer> layer_;
    bool showsPlaybackControls_ = true;
};

}  // namespace platform
