// Makes the players of a screen's clips (the movie path every scene goes through: clip, temporary movie,
// player) and keeps a clip that cannot play from stopping the screen. A movie channel owns one; so does a
// scene that plays a clip in a layer of its own.
//
// Rules:
// - Source. A data-asset clip is written, atomically, to this maker's own file in the app container's tmp
//   folder ("<pid>-<fileName>", so no other process ever plays or replaces it) and played from there; a
//   bundle clip is played from the bundle file of that name. Without the asset, or when the write fails,
//   the file is removed first, so an earlier clip never plays in the new one's place.
// - A clip that cannot play ends as a clip of kFailedClipSeconds would, once started (a clip only made
//   ready does not): its asset missing, its file not written (a full disk, a folder the game cannot write),
//   its movie unreadable, or a frame that cannot be decoded while it plays. PlayerItem::didPlayToEndNotification
//   is then posted for its item from the main loop, kFailedClipSeconds after the start (or on the next pass
//   after a failure that comes later), once, if its player is still the last this maker made and the item
//   still that player's current one. The platform's own player never ends a failed item. Ending after a
//   stand-in length rather than at once keeps the order a scene expects between a clip's end and what it
//   timed from the clip's start (a still shown 0.3 s in, a tap guard), and a scene that starts a new clip
//   at each end (an idle loop over a full disk) tries once a second instead of spinning the loop. A
//   replayed clip that had failed ends again the same way.
// - With failedClipsEnd off (a channel whose clips only loop and that nothing waits for) a failed clip never
//   ends.
// - The log names a failure once: the first clip of a run of failures, with the reason; the clips after it
//   that cannot play either are not logged until one plays.
// - Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"

namespace platform {
class Player;
class PlayerItem;
}  // namespace platform

class ClipPlayer {
public:
    enum class Source { DataAsset, BundleFile };
    // How long a clip that cannot play lasts before it ends.
    static constexpr double kFailedClipSeconds = 1.0;

    explicit ClipPlayer(std::string fileName, bool failedClipsEnd = true);
    ~ClipPlayer();
    ClipPlayer(const ClipPlayer&) = delete;
    ClipPlayer& operator=(const ClipPlayer&) = delete;

    // A new player of the clip `name`, paused at its start. A clip that cannot play counts only once it
    // is started.
    std::shared_ptr<platform::Player> makePlayer(const std::string& name, Source source);
    // The last player made was told to play: if its clip cannot play, its end is on its way.
    void started();
    // The last player made starts again from its start (and started()).
    void replay();

    // True when the player's clip cannot play (it failed to load or while playing). Its time stays where it
    // stopped, so a scene that asks whether a clip has played to its end asks this too.
    static bool cannotPlay(const std::shared_ptr<platform::Player>& player);

    // The file data-asset clips are written to.
    std::string temporaryFilePath() const;
    // Removes the clip files that earlier runs left in tmp (files of other processes' ids) and the temporaries
    // of writes into tmp cut short; a tmp linked to a folder elsewhere is left as it is. Call at launch,
    // while the data folder is ours alone.
    static void removeStaleFiles();

private:
    struct Watch;
    // The path to play `name` from; `failure` says why nothing will be there, if so.
    std::string prepareFile(const std::string& name, Source source, std::string& failure) const;

    std::string fileName_;
    std::shared_ptr<Watch> watch_;
    platform::NotificationCenter::Token failureToken_;
};
