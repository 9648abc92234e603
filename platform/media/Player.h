// Plays one PlayerItem at a time: a timeline on the media clock, the frames shown at their times, the
// sound through the AudioMixer, and the end-of-item notification.
//
// Rules:
// - Time. currentTime() = the time at the last change (play, pause, rate, seek, new item) + the media
//   time since then × rate, never past the duration. Under the manual clock RunLoop::main().runFor()
//   moves it, shows the frames and posts the end at exact media times.
// - The end. When the current time reaches the item's duration, a call on the main loop (Common modes,
//   at exactly that media time) sets the current time to exactly the duration, the rate to 0, and posts
//   PlayerItem::didPlayToEndNotification with the item as object, once. Only the current item ends: a
//   replaced item's pending end is dropped. A failed item never plays and never ends. At the end the
//   rate stays 0 (play() is ignored) until a seek moves the time back. A player released before the end
//   posts nothing.
// - Frames. The frame whose time is the largest at or before the current time is shown (currentImage(),
//   the image observers); a new ready item shows its first frame at once, playing or not. Frames are
//   decoded ahead on a worker thread (MovieFrameSource). Under the manual clock each frame is waited for,
//   so tests see exactly the frame of the time; under the monotonic clock a frame that is late is shown
//   when it arrives, and frames behind the clock are skipped, except a late first frame, which is shown
//   once. A frame that cannot be decoded fails the item (logged) and stops the player; on the next pass of
//   the main loop PlayerItem::failedToPlayToEndNotification is posted with the item, once, if it is still
//   the current item.
// - Shown. Frames are decoded only while the player is shown (the default; a player view that leaves its
//   window hides its player until it joins one again). A player not shown keeps its timeline, sound and end
//   exactly as when shown and keeps its last picture, but decodes nothing and drops its decoder; shown
//   again, it shows the frame of the current time at once and goes on from there.
// - Rate. play() is setRate(1), pause() setRate(0). A negative or non-finite rate is refused (logged). The
//   rate may be set without an item; the next ready item then plays at it.
// - Sound. The item's sound plays through the AudioMixer at volume × (muted ? 0 : 1), in step with the
//   timeline, at rate 1 only: at other rates the movie plays silent.
// - Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/media/AudioMixer.h"
#include "platform/media/MovieFrameSource.h"
#include "platform/media/PlayerItem.h"
#include "platform/media/VideoGravity.h"

namespace platform {

class Player : public std::enable_shared_from_this<Player> {
public:
    using ImageObserver = std::function<void(const std::shared_ptr<const Image>& image)>;
    using ObserverId = std::uint64_t;

    static std::shared_ptr<Player> create(std::shared_ptr<PlayerItem> item = nullptr);
    // A player of a new item for the movie at that path.
    static std::shared_ptr<Player> create(const std::string& path);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    std::shared_ptr<PlayerItem> currentItem() const { return item_; }
    // The new item starts at 0 with the player's rate; null leaves the player empty.
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);

    void play() { setRate(1.0); }
    void pause() { setRate(0.0); }
    double rate() const { return rate_; }
    void setRate(double rate);

    // Seconds on the current item's timeline; 0 without a ready item.
    double currentTime() const;
    double duration() const;
    // Clamped to [0, duration]; re-arms the end.
    void seek(double time);

    float volume() const { return volume_; }
    void setVolume(float volume);  // clamped to [0, 1]
    bool isMuted() const { return muted_; }
    void setMuted(bool muted);

    // Recorded only: movies carry no captions here and there is no external screen.
    bool isClosedCaptionDisplayEnabled() const { return closedCaptions_; }
    void setClosedCaptionDisplayEnabled(bool enabled) { closedCaptions_ = enabled; }
    VideoGravity externalPlaybackVideoGravity() const { return externalGravity_; }
    void setExternalPlaybackVideoGravity(VideoGravity gravity) { externalGravity_ = gravity; }

    void setShown(bool shown);

    // The frame shown now (null without a ready item). Observers hear every change, in the order they
    // were added.
    std::shared_ptr<const Image> currentImage() const { return image_; }
    ObserverId addImageObserver(ImageObserver observer);
    void removeImageObserver(ObserverId id);

private:
    Player();
    bool isPlayable() const;
    bool isAdvancing() const;
    // Restarts the timeline at `time` now: shows its frame and schedules the next frame and the end.
    void reanchor(double time);
    void cancelCalls();
    void cancelFrameCall();
    void scheduleFrame(int index);
    void frameDue(int index);
    void callFrameDue(int index, double delay);
    // Shows frame `index`; false when it is not decoded yet (monotonic clock) or the item failed.
    bool showFrame(int index);
    int frameIndexAt(double time) const;
    void reachEnd();
    void failItem(const Error& error);
    void setImage(std::shared_ptr<const Image> image);
    void updateSound();
    void applyGains();

    std::shared_ptr<PlayerItem> item_;
    double rate_ = 0;
    double anchorTime_ = 0;   // item time at the last change
    double anchorClock_ = 0;  // media time of the last change
    bool ended_ = false;      // the end was posted; a seek re-arms it
    bool shown_ = true;
    RunLoop::CallId frameCall_ = 0;
    RunLoop::CallId endCall_ = 0;
    std::unique_ptr<MovieFrameSource> source_;
    int shownIndex_ = -1;
    std::shared_ptr<const Image> image_;
    std::vector<std::pair<ObserverId, std::shared_ptr<ImageObserver>>> observers_;
    ObserverId nextObserverId_ = 1;
    AudioVoice voice_;
    float volume_ = 1.0f;
    bool muted_ = false;
    bool closedCaptions_ = false;
    VideoGravity externalGravity_ = VideoGravity::ResizeAspect;
};

}  // namespace platform
