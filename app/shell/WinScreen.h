// A game scene's rewards: the win movie that closes the scene (presentWinScreen) and the fish earned with
// the reward card turned (presentBonus).
//
// Rules:
// - present(): nothing while the container (winscreenView) is visible or missing. The first time, a player
//   for the bundle movie "<movieBase>_<key>.mp4" (key "2048" on any iPad, "1920" 6-Plus, "1136" otherwise)
//   is made (muted while the record's music is off), "winScreen_sfx.mp3" plays through the scene's effect
//   player, and a player layer with the container's bounds becomes the container layer's bottom sublayer.
//   Every time: the container comes to the front and shows, the scene hides its overlays (hook), the movie
//   seeks to 0 and plays, and after closeDelay seconds (default 2.0, a delayed call in the default mode) the
//   scene is dismissed with animation.
// - The delayed close acts only while the scene presents nothing: a bedtime screen that the sleep timer put
//   on top meanwhile is never dismissed by it (cancelClose() also drops it).
// - presentBonus(): the record's fish count + 1, saved; then the card turns with a 2.0 s flip-from-bottom
//   transition in which `turn` changes it, and `turned` (optional) runs when the flip ends.
// - Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {
class Player;
class PlayerLayer;
class View;
class ViewController;
}  // namespace platform

class SceneLayout;
class SoundEffectPlayer;

class WinScreen {
public:
    static constexpr const char* kWinSound = "winScreen_sfx.mp3";

    struct Config {
        std::string movieBase = "win_screen_6biscuits";
        double closeDelay = 2.0;
    };

    WinScreen(std::weak_ptr<platform::ViewController> owner, Config config);
    ~WinScreen();
    WinScreen(const WinScreen&) = delete;
    WinScreen& operator=(const WinScreen&) = delete;

    void present(const std::shared_ptr<platform::View>& winscreenView, const SceneLayout& layout,
                 SoundEffectPlayer& sounds, const std::function<void()>& hideOverlays = {});
    void cancelClose();
    const std::shared_ptr<platform::Player>& bonusPlayer() const { return bonusPlayer_; }

    static void presentBonus(const std::shared_ptr<platform::View>& card, std::function<void()> turn,
                             std::function<void(bool finished)> turned = {});

private:
    void closeViewController();

    std::weak_ptr<platform::ViewController> owner_;
    Config config_;
    std::shared_ptr<platform::Player> bonusPlayer_;
    std::shared_ptr<platform::PlayerLayer> playerLayer_;
};
