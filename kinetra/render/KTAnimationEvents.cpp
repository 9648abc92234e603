// KTAnimation: the playback state machine and the reports to the host.
#include "kinetra/render/KTAnimation.h"
#include "kinetra/model/KTTools.h"
#include "platform/foundation/Log.h"

// The static empty function gives the returned reference something to refer to when no callback is
// set.
const KTAnimation::EventCallback& KTAnimation::onAnimationEvent() const {
    static const EventCallback none;
    return onAnimationEvent_ ? *onAnimationEvent_ : none;
}

void KTAnimation::setOnAnimationEvent(EventCallback callback) {
    // An empty function is stored as null, so reportAnimationEvent() needs to test only the
    // pointer.
    onAnimationEvent_ = callback ? std::make_shared<const EventCallback>(std::move(callback)) : nullptr;
}

void KTAnimation::reportAnimationEvent(unsigned event) {
    if (!onAnimationEvent_) return;
    std::shared_ptr<const EventCallback> callback = onAnimationEvent_;
    (*callback)(event);
}

void KTAnimation::frameStoppedAtMeter(const platform::FrameMeter& meter) {
    platform::Error error;
    KTTools::writeError(&error, meter.reason(), KTErrorUnsupportedFormat);
    platform::log("%s", error.message.c_str());
    // A copy: the callback may replace itself.
    if (ErrorCallback callback = onFrameError_) callback(error);
}

void KTAnimation::printAnimationState(unsigned state) {
    switch (state) {
        case KTAnimationStateStart: platform::log("KTAnimationStateStart"); break;
        case KTAnimationStatePlaying: platform::log("KTAnimationStatePlaying"); break;
        case KTAnimationStateEnd: platform::log("KTAnimationStateEnd"); break;
        default: break;
    }
}

// Playing is entered again on each pass inside the animation, End only once until the state
// changes. At time 0 with the state already Start, and a positive length, no state is entered.
void KTAnimation::sendAnimationEvents() {
    const double t = time();
    const double end = maxTime();
    if (t > 0.001 || animationState_ == KTAnimationStateStart) {
        if (t >= end && animationState_ != KTAnimationStateEnd) setAnimationState(KTAnimationStateEnd);
        else if (t > 0 && t < end) setAnimationState(KTAnimationStatePlaying);
    } else {
        setAnimationState(KTAnimationStateStart);
    }
    // Compared after the state step, so a ping-pong turn made there is reported in the same pass.
    if (lastRate_ != rate_) reportAnimationEvent(KTAnimationEventRateChanged);
    lastRate_ = rate_;
}

// The new state is stored only after its actions, so callbacks and a nested pass still see the old
// one. Looping with maxTime 2 and time 2.01: End is reported, wrapTo(0) runs a pass that reports
// Start, then End is stored; the next pass at 0.02 enters Playing.
void KTAnimation::setAnimationState(unsigned state) {
    if (state == KTAnimationStatePlaying || state != animationState_) {
        switch (state) {
            case KTAnimationStateEnd:
                // Pausing comes before the report, so the host's callback finds playback already
                // stopped.
                if (playbackType_ == KTPlaybackTypeOnce && rate() > 0) pause();
                reportAnimationEvent(KTAnimationEventEndReached);
                // The rate is read afresh because the pause or the callback may have changed it; a
                // player whose pause sets it to 0 skips this block.
                if (rate() > 0) {
                    if (playbackType_ == KTPlaybackTypeLoop) wrapTo(0);
                    else if (playbackType_ == KTPlaybackTypePingPong) setRate(-rate());
                }
                break;
            case KTAnimationStatePlaying: reportAnimationEvent(KTAnimationEventPlaying); break;
            case KTAnimationStateStart:
                if (playbackType_ == KTPlaybackTypeOnce && rate() < 0) pause();
                reportAnimationEvent(KTAnimationEventStartReached);
                if (rate() < 0) {
                    if (playbackType_ == KTPlaybackTypeLoop) wrapTo(maxTime());
                    else if (playbackType_ == KTPlaybackTypePingPong) setRate(-rate());
                }
                break;
            default: break;
        }
    }
    animationState_ = state;
}

void KTAnimation::wrapTo(double time) {
    // An animation without length has nowhere to wrap to: its start is its end, and the nested pass would
    // reach the same end again without end. The nested pass never wraps a second time either.
    if (maxTime() <= 0 || wrapping_) return;
    // Stays set through the nested pass, whose own end actions may call back into here.
    wrapping_ = true;
    setTime(time);
    sendAnimationEvents();
    wrapping_ = false;
}
