/*
 * Matches each hold() on a clip with one letGo(), on destruction, assignment or request; a clip
 * taken twice is listed and released twice.
 */
#include "app/video/ClipHolds.h"

#include <utility>

ClipHolds::~ClipHolds() { letGo(); }

ClipHolds::ClipHolds(ClipHolds&& other) noexcept : clips_(std::move(other.clips_)) { other.clips_.clear(); }

ClipHolds& ClipHolds::operator=(ClipHolds&& other) noexcept {
    if (this != &other) {
        // The current clips must be released before the list naming them is overwritten.
        letGo();
        clips_ = std::move(other.clips_);
        other.clips_.clear();
    }
    return *this;
}

const std::shared_ptr<DecodedVideoFrames>& ClipHolds::take(const std::shared_ptr<DecodedVideoFrames>& clip) {
    if (clip) {
        clip->hold();
        clips_.push_back(clip);
    }
    return clip;
}

void ClipHolds::letGo() {
    for (const auto& clip : clips_) clip->letGo();
    clips_.clear();
}
