// A scene's movie channel: plays a clip in a child player view over a rectangle of the scene view, and
// reports the end of its current clip. A scene owns one per channel (the hallway two: "movie.mp4" and
// "movie1.mp4"), made in viewDidLoad with the scene as owner.
//
// Rules:
// - Source and clips that cannot play: the channel's ClipPlayer (Config::tempFileName) makes every player.
//   A clip whose asset is missing, whose movie cannot be written, read or decoded ends as a one-second clip
//   would (ClipPlayer.h), so a scene waiting for its end goes on; with Config::failedClipEnds off it never
//   ends. A prepared clip counts only once it is played or replayed.
// - First clip: a new PlayerViewController becomes the owner's child, its view goes on top of the scene
//   view with the rectangle as frame, the background (clear unless given), no playback controls, no user
//   interaction, captions off; the player is paused, then played. Later clips: the child's view and the
//   child are removed, its player cleared, a new player made and given to it, frame set, played, and the
//   same child added again on top. Players are never reused.
// - Gravity is the channel's own setting: with aspect-fill set each placement sets the player's external
//   gravity and the controller's to aspect-fill; without it a placement sets none, so a new controller
//   shows the platform's default (the clip fitted) and a reused one keeps what it had. The setting starts
//   as Config::aspectFillOnIpad on iPads (Config::isIpad); a scene whose rule depends on the clip or the
//   device sets it before each clip (setAspectFill). With Config::muteWhenMusicOff the new player's volume
//   is 0 while the record's music is off.
// - prepare() places a clip like play() but leaves its player paused at the start; replay() seeks the
//   current player to 0 and plays it (a clip made once and replayed without file work).
// - After each placement the afterPlace hook runs (scenes raise their curtains, buttons, overlays).
// - End. observeEnd(handler) listens to the platform's end-of-item notification for every sender; the
//   handler runs only when the item that ended is the current item of the child controller's player (so of
//   two quick clips only the second ends, and a torn-down channel never ends). stopObservingEnd() or the
//   channel's destruction ends the observation.
// - tearDown(): the child's view and the child are removed and its player cleared; the controller is kept
//   for the next clip unless dropped. The channel's player() is cleared with it.
// - Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/ClipPlayer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace platform {
class Player;
class PlayerViewController;
class ViewController;
}  // namespace platform

class MovieChannel {
public:
    using Source = ClipPlayer::Source;

    struct Config {
        std::string tempFileName = "movie.mp4";
        bool aspectFillOnIpad = true;
        bool muteWhenMusicOff = false;
        bool isIpad = false;  // the scene's device flag
        bool failedClipEnds = true;
    };

    MovieChannel(std::weak_ptr<platform::ViewController> owner, Config config);
    ~MovieChannel();
    MovieChannel(const MovieChannel&) = delete;
    MovieChannel& operator=(const MovieChannel&) = delete;

    // changePlayerItem:frame: — plays `name` over `frame` (scene view coordinates).
    void play(const std::string& name, const platform::Rect& frame, Source source = Source::DataAsset,
              std::optional<platform::Color> background = std::nullopt);
    void prepare(const std::string& name, const platform::Rect& frame, Source source = Source::DataAsset,
                 std::optional<platform::Color> background = std::nullopt);
    void replay();
    void setAfterPlace(std::function<void()> hook) { afterPlace_ = std::move(hook); }
    // Aspect-fill for the clips placed from now on.
    void setAspectFill(bool fill) { aspectFill_ = fill; }

    void observeEnd(std::function<void()> handler);
    void stopObservingEnd();
    // True when the notification's object is the current item of the child controller's player.
    bool isCurrentItem(const platform::Notification& note) const;

    // With dropController the next clip starts a new controller (the intro's tear-down).
    void tearDown(bool dropController = false);
    // Aspect-fill on the current player and the controller (the intro sets it late).
    void applyAspectFill();

    const std::shared_ptr<platform::Player>& player() const { return player_; }
    // The name the current clip was asked for ("" after tearDown()).
    const std::string& clipName() const { return clipName_; }
    const std::shared_ptr<platform::PlayerViewController>& controller() const { return controller_; }
    // The file data-asset clips are written to: "<pid>-<tempFileName>" in the container's tmp, so no other
    // process ever plays or replaces it.
    std::string temporaryFilePath() const;
    // Removes the clip files that earlier runs left in tmp (files of other processes' ids) and the temporaries
    // of writes into tmp cut short. Call at launch, while the data folder is ours alone.
    static void removeStaleFiles();

private:
    void place(const std::string& name, const platform::Rect& frame, Source source,
               std::optional<platform::Color> background, bool start);

    std::weak_ptr<platform::ViewController> owner_;
    Config config_;
    bool aspectFill_;
    std::shared_ptr<platform::Player> player_;
    std::shared_ptr<platform::PlayerViewController> controller_;
    std::function<void()> afterPlace_;
    std::string clipName_;
    ClipPlayer clips_;
    platform::NotificationCenter::Token endToken_;
};
