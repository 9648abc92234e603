/*
 * Makes players for clips and lets a clip that cannot play still reach an end, so callers waiting
 * for the end notification keep moving. makePlayer prepares the file and records the player in a
 * shared Watch; the caller then starts playback and calls started(). From that moment a failure,
 * found at loading or reported during playback, leads to a delayed end notification if
 * failedClipsEnd is set.
 */
#include "app/shell/ClipPlayer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "app/shell/BundleResources.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"

using platform::Player;
using platform::PlayerItem;

// Kept in a shared_ptr so callbacks can hold it weakly and do nothing once the ClipPlayer is gone.
struct ClipPlayer::Watch : std::enable_shared_from_this<Watch> {
    bool failedClipsEnd = true;
    std::weak_ptr<Player> player;  // the last player made
    std::string clip;              // its clip
    std::string loadFailure;       // why its clip could not be loaded, or ""
    bool started = false;          // told to play since it was made
    double startedAt = 0;          // media time it was last started
    std::weak_ptr<PlayerItem> pending;  // the failed item whose end is on its way
    bool failing = false;  // the last clip could not play: further failures are not logged

    void failed(const std::shared_ptr<Player>& failedPlayer, const std::string& reason) {
        const auto item = failedPlayer->currentItem();
        // An item whose end is already on its way is not given a second one.
        if (!item || pending.lock() == item) return;
        if (!failing)
            platform::log("ClipPlayer: %s cannot play (%s)%s", clip.c_str(), reason.c_str(),
                          failedClipsEnd ? "; it counts as ended" : "");
        failing = true;
        if (!failedClipsEnd) return;
        pending = item;
        // The wait counts from the start of playback, not from the failure. If the limit were 2 s
        // and the clip failed after 0.5 s, the end would come 1.5 s later. It also paces a caller
        // that restarts a broken clip at each end.
        const double delay = std::max(0.0, startedAt + kFailedClipSeconds - platform::MediaClock::now());
        std::weak_ptr<Watch> self = weak_from_this();
        std::weak_ptr<Player> weakPlayer = failedPlayer;
        std::weak_ptr<PlayerItem> weakItem = item;
        platform::RunLoop::main().performAfter(
            delay,
            [self, weakPlayer, weakItem] {
                auto watch = self.lock();
                auto p = weakPlayer.lock();
                auto i = weakItem.lock();
                if (!watch || !p || !i) return;
                // Cleared before posting, because an observer may replay the same item at once and
                // that failure needs an end of its own.
                if (watch->pending.lock() == i) watch->pending.reset();
                // If another clip was made during the wait, the old one stays silent and cannot be
                // taken for the new clip's end.
                if (watch->player.lock() == p && p->currentItem() == i)
                    platform::NotificationCenter::defaultCenter().post(PlayerItem::didPlayToEndNotification, i);
            },
            platform::RunLoopMode::Common);
    }
};

ClipPlayer::ClipPlayer(std::string fileName, bool failedClipsEnd)
    : fileName_(std::move(fileName)), watch_(std::make_shared<Watch>()) {
    watch_->failedClipsEnd = failedClipsEnd;
    std::weak_ptr<Watch> weak = watch_;
    failureToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        PlayerItem::failedToPlayToEndNotification, [weak](const platform::Notification& note) {
            auto watch = weak.lock();
            // Failures before started() are left alone here; started() finds them through the
            // item's status.
            auto player = watch && watch->started ? watch->player.lock() : nullptr;
            const auto item = player ? player->currentItem() : nullptr;
            if (item && note.object.get() == static_cast<void*>(item.get()))
                watch->failed(player, item->error().message);
        });
}

ClipPlayer::~ClipPlayer() = default;

// The process id keeps processes apart, and the file name separates players within one process.
std::string ClipPlayer::temporaryFilePath() const {
    return platform::AppContainer::temporaryPath() + "/" + std::to_string(::getpid()) + "-" + fileName_;
}

void ClipPlayer::removeStaleFiles() {
    const std::string own = std::to_string(::getpid()) + "-";
    const std::string tmp = platform::AppContainer::temporaryPath();
    platform::AtomicFile::removeLeftovers(tmp);
    platform::AppContainer::removeFilesIn(tmp, [&own](std::string_view name) {
        const auto dash = name.find('-');
        // The name must be digits, a dash, then anything ending in .mp4. For process 123,
        // "45-movie.mp4" is removed, while "123-movie.mp4" and "intro-1.mp4" stay.
        const bool pidNamed = dash != std::string_view::npos && dash > 0 &&
                              name.find_first_not_of("0123456789") == dash && name.ends_with(".mp4");
        return pidNamed && !name.starts_with(own);
    });
}

std::string ClipPlayer::prepareFile(const std::string& name, Source source, std::string& failure) const {
    // Existence is not checked for bundle files; a missing one shows up as a failed player item.
    if (source == Source::BundleFile) return BundleResources::resourceFile(name);
    const std::string path = temporaryFilePath();
    auto bytes = BundleResources::dataAsset(name);
    platform::Error error;
    if (!bytes)
        failure = "no data asset of that name";
    else if (!platform::AtomicFile::write(path, *bytes, &error))
        failure = "its movie cannot be written: " + error.message;
    // Removes the previous clip's movie, which would otherwise play in place of the one that
    // failed.
    if (!failure.empty()) std::remove(path.c_str());
    return path;
}

std::shared_ptr<Player> ClipPlayer::makePlayer(const std::string& name, Source source) {
    std::string failure;
    auto player = Player::create(prepareFile(name, source, failure));
    // The Watch refers to the player weakly, so the caller must keep the returned pointer.
    watch_->player = player;
    watch_->clip = name;
    watch_->started = false;
    const auto& item = player->currentItem();
    const bool failed = item && item->status() == PlayerItem::Status::Failed;
    watch_->loadFailure = !failed ? "" : failure.empty() ? item->error().message : failure;
    // Only a clip that loads clears the flag, so a broken clip played in a loop is logged once.
    if (!failed) watch_->failing = false;
    return player;
}

// Call after each start of playback: it sets the time base for the delay and reports a failure
// already found while loading.
void ClipPlayer::started() {
    watch_->started = true;
    watch_->startedAt = platform::MediaClock::now();
    auto player = watch_->player.lock();
    const auto item = player ? player->currentItem() : nullptr;
    if (!item || item->status() != PlayerItem::Status::Failed) return;
    watch_->failed(player, watch_->loadFailure.empty() ? item->error().message : watch_->loadFailure);
}

bool ClipPlayer::cannotPlay(const std::shared_ptr<Player>& player) {
    const auto item = player ? player->currentItem() : nullptr;
    return item && item->status() == PlayerItem::Status::Failed;
}

void ClipPlayer::replay() {
    auto player = watch_->player.lock();
    if (!player) return;
    // Rewinds before playing, since a finished clip stands at its end.
    player->seek(0);
    player->play();
    started();
}
