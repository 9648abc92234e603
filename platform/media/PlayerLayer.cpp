/*
 * Ties a layer's contents to a player's images. setPlayer() swaps the image observer and passes
 * the shown state on to the new player; from then on each image the observer receives becomes the
 * contents.
 */
#include "platform/media/PlayerLayer.h"

namespace platform {

std::shared_ptr<PlayerLayer> PlayerLayer::create(std::shared_ptr<Player> player) {
    std::shared_ptr<PlayerLayer> layer(new PlayerLayer());
    layer->setPlayer(std::move(player));
    return layer;
}

PlayerLayer::PlayerLayer() { setContentsGravity(contentsGravityFor(gravity_)); }

// player_, observer_ and shown_ keep their defaults, so destroying a copy cannot remove the
// original's observer.
PlayerLayer::PlayerLayer(const PlayerLayer& other) : Layer(other), gravity_(other.gravity_) {}

PlayerLayer::~PlayerLayer() {
    if (player_) player_->removeImageObserver(observer_);
}

std::shared_ptr<Layer> PlayerLayer::makeCopy() const { return std::shared_ptr<PlayerLayer>(new PlayerLayer(*this)); }

void PlayerLayer::setPlayer(std::shared_ptr<Player> player) {
    if (player == player_) return;
    if (player_) {
        player_->removeImageObserver(observer_);
        player_->setShown(true);
    }
    player_ = std::move(player);
    observer_ = 0;
    if (!player_) {
        setContents(nullptr);
        return;
    }
    // The destructor removes the observer, so it never reaches a dead layer.
    observer_ = player_->addImageObserver([this](const std::shared_ptr<const Image>& image) { setContents(image); });
    player_->setShown(shown_);
    // Takes over the frame the player already has, so a paused player's picture need not wait for
    // the next observer call.
    setContents(player_->currentImage());
}

void PlayerLayer::setShown(bool shown) {
    shown_ = shown;
    if (player_) player_->setShown(shown);
}

void PlayerLayer::setVideoGravity(VideoGravity gravity) {
    gravity_ = gravity;
    setContentsGravity(contentsGravityFor(gravity));
}

}  // namespace platform
