// A layer that shows its player's current frame as its contents, fitted by the video gravity
// (ResizeAspect unless set). Without a player, or while the player has no frame, it shows no contents.
// The layer keeps its player alive. Main thread only.
#pragma once

#include <memory>

#include "platform/layers/Layer.h"
#include "platform/media/Player.h"
#include "platform/media/VideoGravity.h"

namespace platform {

class PlayerLayer : public Layer {
public:
    static std::shared_ptr<PlayerLayer> create(std::shared_ptr<Player> player = nullptr);
    ~PlayerLayer() override;

    std::shared_ptr<Player> player() const { return player_; }
    void setPlayer(std::shared_ptr<Player> player);
    VideoGravity videoGravity() const { return gravity_; }
    void setVideoGravity(VideoGravity gravity);

    // Whether the layer is on screen: a layer that is not hides its player (see Player::setShown), and
    // a player it lets go is shown again. True unless set.
    void setShown(bool shown);

    // Copies carry the gravity and the frame shown, not the player.
    std::shared_ptr<Layer> makeCopy() const override;

private:
    PlayerLayer();
    PlayerLayer(const PlayerLayer& other);

    std::shared_ptr<Player> player_;
    Player::ObserverId observer_ = 0;
    VideoGravity gravity_ = VideoGravity::ResizeAspect;
    bool shown_ = true;
};

}  // namespace platform
