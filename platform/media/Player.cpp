/*
 * Keeps time as an anchor, an item time paired with the clock reading at which it was set, and
 * computes the present from it instead of counting ticks. For a ready item, a new rate or position
 * goes through reanchor(), which moves the anchor, places the sound, shows the frame and books the
 * next frame and the end on the main loop. Each frame call then books its successor, or a retry
 * when the picture is late. Booked calls hold the player weakly, so they never keep it alive.
 */
#include "platform/media/Player.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {
namespace {

// Under the manual clock every frame is waited for; this only bounds a decoder that never answers.
constexpr double kManualFrameWait = 10.0;
// Monotonic clock: how soon a frame that was not decoded in time is asked for again.
constexpr double kLateFrameRetry = 0.004;

}  // namespace

std::shared_ptr<Player> Player::create(std::shared_ptr<PlayerItem> item) {
    std::shared_ptr<Player> player(new Player());
    // Done here and not in the constructor: booking calls needs weak_from_this(), which works only
    // once a shared_ptr owns the player.
    player->replaceCurrentItem(std::move(item));
    return player;
}

std::shared_ptr<Player> Player::create(const std::string& path) { return create(PlayerItem::create(path)); }

Player::Player() {
    applyGains();
    AudioMixer::shared().attach(&voice_);
}

Player::~Player() {
    cancelCalls();
    // The mixer was given the address of voice_, so it must let go before the member is destroyed.
    AudioMixer::shared().detach(&voice_);
}

bool Player::isPlayable() const { return item_ && item_->status() == PlayerItem::Status::ReadyToPlay; }

bool Player::isAdvancing() const { return isPlayable() && rate_ > 0 && !ended_; }

double Player::duration() const { return item_ ? item_->duration() : 0.0; }

double Player::currentTime() const {
    if (!isAdvancing()) return anchorTime_;
    // Anchored at 2 s with rate 2, three clock seconds later gives 2 + 3 × 2 = 8 s, or the
    // duration if that is smaller.
    return std::min(duration(), anchorTime_ + (MediaClock::now() - anchorClock_) * rate_);
}

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
    // Setting the current item again does nothing; in particular it does not rewind.
    if (item == item_) return;
    cancelCalls();
    source_.reset();
    item_ = std::move(item);
    ended_ = false;
    shownIndex_ = -1;
    anchorTime_ = 0;
    anchorClock_ = MediaClock::now();
    if (item_ && item_->status() == PlayerItem::Status::Failed) rate_ = 0;
    {
        // Sound and active flag change in one hold of the mutex, so the new sound is never active
        // at the old cursor. reanchor() sets the cursor later.
        std::lock_guard<std::mutex> guard(AudioMixer::shared().mutex());
        voice_.pcm = isPlayable() ? item_->sound() : nullptr;
        voice_.active = false;
    }
    setImage(nullptr);
    if (isPlayable()) reanchor(0);
}

void Player::setRate(double rate) {
    if (!std::isfinite(rate) || rate < 0) {
        log("Player: refused rate %g", rate);
        return;
    }
    if (item_ && item_->status() == PlayerItem::Status::Failed) return;  // a failed item never plays
    if (ended_ || rate == rate_) return;  // at the end only a seek back lets it play again
    // Read before rate_ changes, or the time already elapsed would be scaled by the new rate: 4 s
    // played at rate 1 would turn into 8 s at rate 2.
    const double time = currentTime();
    rate_ = rate;
    if (isPlayable()) reanchor(time);
}

void Player::seek(double time) {
    if (!isPlayable() || std::isnan(time)) return;
    // Lets setRate() work again. The rate is still 0 after an end, so the player stands at the new
    // time until it is played.
    ended_ = false;
    reanchor(std::clamp(time, 0.0, duration()));
}

void Player::reanchor(double time) {
    cancelCalls();
    anchorTime_ = time;
    anchorClock_ = MediaClock::now();
    updateSound();
    frameDue(frameIndexAt(time));
    // Checked after frameDue(), which may have failed the item; no end is booked then.
    if (!isAdvancing()) return;
    std::weak_ptr<Player> weak = weak_from_this();
    // At 4 s of a 10 s item with rate 2, the end is due in (10 - 4) / 2 = 3 s.
    endCall_ = RunLoop::main().performAfter((duration() - anchorTime_) / rate_,
                                            [weak] {
                                                if (auto self = weak.lock()) self->reachEnd();
                                            },
                                            RunLoopMode::Common);
}

void Player::cancelCalls() {
    cancelFrameCall();
    if (endCall_) RunLoop::main().cancel(endCall_);
    endCall_ = 0;
}

void Player::cancelFrameCall() {
    if (frameCall_) RunLoop::main().cancel(frameCall_);
    frameCall_ = 0;
}

void Player::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    // Only the frame call goes; the end call stays booked, so a hidden player still ends on time.
    cancelFrameCall();
    if (!shown_) {
        source_.reset();
        return;
    }
    if (isPlayable()) frameDue(frameIndexAt(currentTime()));
}

int Player::frameIndexAt(double time) const {
    const auto& times = item_->frameTimes();
    const auto after = std::upper_bound(times.begin(), times.end(), time);
    // With frame times 0, 0.04 and 0.08, time 0.05 finds the third entry, less one gives index 1.
    // A time before the first frame gives 0.
    return std::max(0, static_cast<int>(after - times.begin()) - 1);
}

void Player::scheduleFrame(int index) {
    if (!isAdvancing() || index >= static_cast<int>(item_->frameTimes().size())) return;
    // Worked out from the anchor and not from the previous frame, so delays do not add up.
    // Anchored at clock 100 and item time 2, a frame at 3 s with rate 2 is due at 100.5.
    const double due = anchorClock_ + (item_->frameTimes()[index] - anchorTime_) / rate_;
    callFrameDue(index, due - MediaClock::now());
}

void Player::frameDue(int index) {
    frameCall_ = 0;
    if (!shown_) return;  // setShown(true) picks the timeline up again
    // Never behind the clock (a late loop skips frames), never before the frame the call was made for
    // (rounding of the clock arithmetic). The item's first frame is the exception: late, it is still shown
    // once, then the frame of the time.
    if (shownIndex_ >= 0) index = std::max(index, frameIndexAt(currentTime()));
    if (!showFrame(index)) {
        // Not reached for a failed item, which is no longer playable, so retries stop there.
        if (isPlayable()) callFrameDue(index, kLateFrameRetry);
        return;
    }
    if (isAdvancing()) return scheduleFrame(index + 1);
    // Reached when standing still. If the end overtook a late first frame, that frame has just
    // been shown and the picture of the final time follows in its own call.
    const int now = frameIndexAt(currentTime());
    if (index < now) callFrameDue(now, 0);
}

void Player::callFrameDue(int index, double delay) {
    std::weak_ptr<Player> weak = weak_from_this();
    frameCall_ = RunLoop::main().performAfter(
        delay,
        [weak, index] {
            if (auto self = weak.lock()) self->frameDue(index);
        },
        RunLoopMode::Common);
}

bool Player::showFrame(int index) {
    if (!isPlayable()) return false;
    if (index == shownIndex_) return true;
    // A source only moves forward. Going from frame 50 back to 20 needs a new one starting at 20;
    // going on to 51 reuses the present one.
    if (!source_ || index < source_->firstFrame() || index < shownIndex_)
        source_ = std::make_unique<MovieFrameSource>(item_->asset(), item_->videoTrack(), index);
    std::shared_ptr<const Image> image;
    const bool manual = MediaClock::isManual();
    // Under the running clock the wait is 0, so the main loop does not block on the decoder.
    switch (source_->take(index, manual ? kManualFrameWait : 0.0, &image)) {
        case MovieFrameSource::Result::Ready:
            shownIndex_ = index;
            setImage(std::move(image));
            return true;
        case MovieFrameSource::Result::Pending:
            if (manual)
                failItem(Error{PlayerItem::kErrorDomain, -1, "decoding stalled at frame " + std::to_string(index)});
            return false;
        case MovieFrameSource::Result::Failed: failItem(source_->error()); return false;
    }
    return false;
}

void Player::reachEnd() {
    endCall_ = 0;
    if (!isAdvancing()) return;
    const int last = static_cast<int>(item_->frameTimes().size()) - 1;
    // A first frame still on its way keeps its call: it is shown, then the last.
    const bool first = shownIndex_ < 0;
    const bool shown = shown_ && !first && showFrame(last);
    // Showing the last frame may have failed the item, and a failed item must not post an end.
    if (!shown && !isPlayable()) return;
    if (!first) cancelCalls();
    anchorTime_ = duration();
    anchorClock_ = MediaClock::now();
    rate_ = 0;
    ended_ = true;
    // Runs after rate_ and ended_ are set, because it derives the voice's active flag from them.
    updateSound();
    if (!shown && shown_ && !frameCall_) callFrameDue(last, kLateFrameRetry);  // the last picture comes when decoded
    // A local reference keeps the item alive if an observer replaces it. Posting comes last, so
    // observers meet the finished state and may seek or change items.
    std::shared_ptr<PlayerItem> item = item_;
    NotificationCenter::defaultCenter().post(PlayerItem::didPlayToEndNotification, item);
}

void Player::failItem(const Error& error) {
    // Read before the item fails: once it is not playable, currentTime() falls back to the old
    // anchor.
    const double time = currentTime();
    item_->fail(error.code, error.message);
    cancelCalls();
    source_.reset();
    anchorTime_ = time;
    rate_ = 0;
    updateSound();
    // Posted from the loop, like the end, so no observer runs inside the player's own calls.
    std::weak_ptr<Player> weak = weak_from_this();
    std::weak_ptr<PlayerItem> failed = item_;
    RunLoop::main().performAfter(
        0,
        [weak, failed] {
            auto self = weak.lock();
            auto item = failed.lock();
            if (self && item && self->item_ == item)
                NotificationCenter::defaultCenter().post(PlayerItem::failedToPlayToEndNotification, item);
        },
        RunLoopMode::Common);
}

void Player::updateSound() {
    std::lock_guard<std::mutex> guard(AudioMixer::shared().mutex());
    const auto& pcm = voice_.pcm;
    voice_.loopsLeft = 0;
    // At 1.5 s and 44100 Hz the cursor is 66150. It is capped at the sound's length, since the
    // movie may outlast its sound; the voice then stays inactive.
    voice_.cursor = pcm ? std::min<std::int64_t>(std::llround(anchorTime_ * pcm->sampleRate), pcm->frames()) : 0;
    voice_.active = pcm && isAdvancing() && rate_ == 1.0 && voice_.cursor < pcm->frames();
}

void Player::setVolume(float volume) {
    // NaN is caught first because clamp would let it through.
    volume_ = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    applyGains();
}

void Player::setMuted(bool muted) {
    muted_ = muted;
    applyGains();
}

void Player::applyGains() {
    std::lock_guard<std::mutex> guard(AudioMixer::shared().mutex());
    voice_.gainLeft = voice_.gainRight = muted_ ? 0.0f : volume_;
}

Player::ObserverId Player::addImageObserver(ImageObserver observer) {
    const ObserverId id = nextObserverId_++;
    // Shared ownership lets setImage() copy the list cheaply and keeps a callable alive if it
    // removes itself while running.
    observers_.emplace_back(id, std::make_shared<ImageObserver>(std::move(observer)));
    return id;
}

void Player::removeImageObserver(ObserverId id) {
    observers_.erase(
        std::remove_if(observers_.begin(), observers_.end(), [id](const auto& o) { return o.first == id; }),
        observers_.end());
}

void Player::setImage(std::shared_ptr<const Image> image) {
    if (image == image_) return;
    image_ = std::move(image);
    auto observers = observers_;  // an observer may add or remove observers
    for (const auto& [id, observer] : observers) {
        // An observer removed by an earlier one in this round is no longer called.
        const bool stillThere =
            std::any_of(observers_.begin(), observers_.end(), [id = id](const auto& o) { return o.first == id; });
        // Passes the member, so if an observer changes the picture, those after it get the newer
        // one.
        if (stillThere) (*observer)(image_);
    }
}

}  // namespace platform
