/*
 * Shows decoded frames in a display layer and drives the scene's tick from timers. start() sets up
 * the timers, the tick is where the scene calls show(), and stop() ends the ticking without
 * touching the layer or the frame position. attach() must come before show(), which otherwise just
 * returns false.
 */
#include "app/shell/FrameLoop.h"

#include "platform/foundation/Timer.h"
#include "platform/media/SampleBufferDisplayLayer.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

FrameLoop::FrameLoop(std::weak_ptr<platform::ViewController> owner, std::function<void()> tick)
    : owner_(std::move(owner)), tick_(std::move(tick)) {}

FrameLoop::~FrameLoop() { stop(); }

void FrameLoop::attach(const std::shared_ptr<platform::View>& sceneView, bool isIpad) {
    if (!layer_) layer_ = platform::SampleBufferDisplayLayer::create();
    layer_->setVideoGravity(isIpad ? platform::VideoGravity::ResizeAspectFill : platform::VideoGravity::ResizeAspect);
    if (sceneView) {
        layer_->setFrame(sceneView->bounds());
        sceneView->layer()->addSublayer(layer_);
    }
}

void FrameLoop::detach() {
    if (!layer_) return;
    layer_->flushAndRemoveImage();
    layer_->removeFromSuperlayer();
    layer_.reset();
    lastShownIndex_ = -1;
}

bool FrameLoop::ownerOnScreen() const {
    auto owner = owner_.lock();
    // isViewLoaded is asked first because view() could otherwise load the view just to answer.
    return owner && owner->isViewLoaded() && owner->view()->window() != nullptr;
}

bool FrameLoop::start() {
    // A second start while running would replace the repeating timer's handle, leaving stop()
    // unable to invalidate the first one.
    if (displayFrameTimer_ || !ownerOnScreen()) return false;
    isMediaLoaded_ = true;
    if (auto label = centerLabel_.lock()) label->setHidden(true);
    currentFrame_ = 0;
    // The timers call through `this`; stop() (at the latest the destructor) invalidates them first.
    kickTimer_ = platform::Timer::schedule(0, false, [this] { tick_(); }, platform::RunLoopMode::Common);
    // Its first tick comes one interval later, so the one-shot timer supplies the opening frame.
    displayFrameTimer_ = platform::Timer::schedule(kVideoFrameDuration, true, [this] { tick_(); },
                                                   platform::RunLoopMode::Common);
    return true;
}

void FrameLoop::stop() {
    if (kickTimer_) kickTimer_->invalidate();
    kickTimer_.reset();
    if (displayFrameTimer_) displayFrameTimer_->invalidate();
    displayFrameTimer_.reset();
}

bool FrameLoop::show(const std::vector<FramePair>& frames, size_t index) {
    if (!layer_) return false;
    // The index test comes first and also covers an empty array, where 0 >= 0 holds.
    if (index >= frames.size() || !frames[index][0]) {
        showNothing();
        return false;
    }
    const platform::SampleBufferRef& frame = frames[index][0];
    // Makes the layer disregard the sample's own timestamp, so the ticks set the pace.
    frame->setSampleAttachment(platform::kSampleAttachmentDisplayImmediately, true);
    layer_->setHidden(false);
    layer_->enqueue(frame);
    layer_->setNeedsDisplay();
    lastShownIndex_ = static_cast<int>(index);
    return true;
}

void FrameLoop::showNothing() {
    if (!layer_) return;
    layer_->flushAndRemoveImage();
    layer_->setHidden(true);
    lastShownIndex_ = -1;
}

// Unlike showNothing(), leaves the layer's hidden state and lastShownIndex_ as they were.
void FrameLoop::flush() {
    if (layer_) layer_->flush();
}
