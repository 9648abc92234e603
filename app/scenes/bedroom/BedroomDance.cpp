/*
 * Plays the kitten's dance from encoded frames, one per tick of a repeating timer, on a layer of
 * its own. kittenState_ picks the part: 11 leads in, 12 repeats until danceShouldStop_ is set, and
 * 13 leads out to the idle clip. encodedBufferOffset_ counts within the current part and goes back
 * to 0 at each change. The frames have to be taken before the timer starts.
 */
#include "app/scenes/bedroom/BedroomViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/media/SampleBufferDisplayLayer.h"

void BedroomViewController::takeDanceFrames() {
    auto delegate = AppDelegate::shared();
    if (!delegate) return;
    inEncodedBuffers_ = delegate->inEncodedBuffers();
    loopEncodedBuffers_ = delegate->loopEncodedBuffers();
    outEncodedBuffers_ = delegate->outEncodedBuffers();
}

bool BedroomViewController::danceVisible() const { return sampleBufferLayer_ && !sampleBufferLayer_->isHidden(); }

void BedroomViewController::flushDance() {
    if (sampleBufferLayer_) sampleBufferLayer_->flush();
}

// Leaves kittenState_ alone, so the caller decides what comes next.
void BedroomViewController::stopDanceNow() {
    danceShouldStop_ = false;
    if (displayH264Timer_) displayH264Timer_->invalidate();
    displayH264Timer_.reset();
    if (sampleBufferLayer_) {
        sampleBufferLayer_->flushAndRemoveImage();
        sampleBufferLayer_->setHidden(true);
    }
    encodedBufferOffset_ = 0;
}

void BedroomViewController::setupTimer() {
    // A second call while the dance runs must neither add a timer, which would double the speed,
    // nor restart the part.
    if (displayH264Timer_) return;
    sampleBufferLayer_->setHidden(false);
    std::weak_ptr<BedroomViewController> weak = std::static_pointer_cast<BedroomViewController>(shared_from_this());
    displayH264Timer_ = platform::Timer::schedule(double(videoFrameDuration()), true, [weak] {
        if (auto self = weak.lock()) self->timerFired();
    }, platform::RunLoopMode::Common);
    encodedBufferOffset_ = 0;
}

void BedroomViewController::timerFired() {
    // No kitten clip shows while the kitten dances.
    tearDownAction();
    tearDownIdle();
    const AppDelegate::Frames* part = kittenState_ == 11   ? &inEncodedBuffers_
                                      : kittenState_ == 12 ? &loopEncodedBuffers_
                                      : kittenState_ == 13 ? &outEncodedBuffers_
                                                           : nullptr;
    if (!part) {
        stopDanceNow();
        return;
    }
    const int count = int(part->size());
    // An "in" part too short to lead anywhere goes straight to the loop.
    if (kittenState_ == 11 && encodedBufferOffset_ >= count - 1) {
        kittenState_ = 12;
        encodedBufferOffset_ = 0;
        return;
    }
    if (encodedBufferOffset_ >= count) return;
    if (const auto& frame = (*part)[size_t(encodedBufferOffset_)]) {
        // Makes the layer ignore the frame's own timestamp, so the timer alone sets the pace.
        frame->setSampleAttachment(platform::kSampleAttachmentDisplayImmediately, true);
        sampleBufferLayer_->enqueue(frame);
        sampleBufferLayer_->setNeedsDisplay();
    }
    ++encodedBufferOffset_;
    // With five frames, 0 to 3 are shown and the loop begins on the next tick.
    if (kittenState_ == 11 && encodedBufferOffset_ >= count - 1) {
        kittenState_ = 12;
        encodedBufferOffset_ = 0;
    } else if (kittenState_ == 12 && encodedBufferOffset_ >= count) {
        // A stop request waits for the end of the loop, so the movement is not cut off midway.
        if (danceShouldStop_) kittenState_ = 13;
        encodedBufferOffset_ = 0;
    } else if (kittenState_ == 13 && encodedBufferOffset_ >= count) {
        stopDanceNow();
        balloonSounds_.stopAndDrop();
        sounds_.stopAndDrop();
        // Needed before playIdleVideo, which does nothing in state 13.
        kittenState_ = 0;
        playIdleVideo();
    }
}
