// The pounce scene's frame loop: the clip hand-over from the app delegate, the 1/24 s tick and the eye overlay.
#include <cmath>

#include "app/scenes/pounce/ViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/video/AsyncAlphaFrameDecode.h"
#include "app/video/CompositionView.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "platform/media/SampleBufferDisplayLayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace {
// The label under which this file's assertions are reported.
constexpr const char* kFile = "ViewController";
}

// loop_ is made here, and viewWillAppear, the activity handlers and timerFired use it unchecked,
// so this must run first. The loop gets a weak owner, since a shared one would form a cycle
// through loop_.
void ViewController::loadCoreMedia() {
    std::weak_ptr<platform::ViewController> owner = shared_from_this();
    loop_ = std::make_unique<FrameLoop>(owner, [this] { timerFired(); });
    loop_->attach(view(), layout_.isIpad());
}

void ViewController::viewWillAppear(bool) {
    loadMediaOnBackgroundThread();
    loop_->sampleBufferLayer()->setFrame(view()->frame());
    // The view can appear more than once, and the flag keeps later appearances from registering
    // the two handlers again.
    if (!observingActivity_) {
        observingActivity_ = true;
        handOff_->observeActivity([this] { applicationWillResignActiveNotification(); },
                                  [this] { applicationDidBecomeActiveNotification(); });
    }
    viewWillLayoutSubviews();
}

ViewController::ClipLists ViewController::reloadClips() {
    ClipHolds holds;
    return reloadClips(holds);
}

ViewController::ClipLists ViewController::reloadClips(ClipHolds& holds) {
    if (platform::isMainThread())
        platform::assertionFailed(kFile, __LINE__, "loadMediaOnBackgroundThread", "must be invoked on background thread");
    ClipLists lists;
    auto delegate = AppDelegate::shared();
    if (!delegate) return lists;
    // The index i picks both a source here and a slot in lists, so this order must match the Clip
    // constants. The local shared pointers also keep a clip alive while it is wrapped, even if
    // AppDelegate's cache gets a new one meanwhile.
    const std::shared_ptr<DecodedVideoFrames> sources[kClipCount] = {
        delegate->eyeRollOuterLoopFrames(),  delegate->eyeRollInnerLoopFrames(), delegate->pounceToIdleFrames(),
        delegate->introToIdleLoopFrames(),   delegate->idleLoopFrames(),         delegate->bodyBackgroundFrames(),
        delegate->pounceBiteGrabFrames(),    delegate->pouncePawGrabFrames(),    delegate->pouncePawStepFrames(),
        delegate->pounceSwipeRightFrames(),  delegate->pounceSwipeLeftFrames(),  delegate->pounceStandFrames()};
    for (int i = 0; i < kClipCount; ++i) {
        // A source that take refuses leaves its slot empty, which framesForState later turns into
        // a null list.
        if (!holds.take(sources[i])) continue;
        lists[i] = i == kEyeRollOuter || i == kEyeRollInner ? sources[i]->wrapFrame01Pairs() : sources[i]->wrapFrame0Pairs();
    }
    return lists;
}

void ViewController::loadMediaOnBackgroundThread() {
    using Loaded = std::pair<ClipLists, ClipHolds>;
    // The loading lambda captures nothing, so it works without the scene; the second lambda
    // receives the scene and moves the result in. Lists and holds travel as one pair, so clips_
    // and clipHolds_ come from the same load.
    loop_->reload<ViewController, Loaded>(
        platform::DispatchQueue::global(),
        [] {
            Loaded loaded;
            loaded.first = reloadClips(loaded.second);
            return loaded;
        },
        [](ViewController& scene, Loaded loaded) {
            scene.clips_ = std::move(loaded.first);
            scene.clipHolds_ = std::move(loaded.second);
        });
}

bool ViewController::doneLoadMediaOnMainThread() { return loop_->start(); }

void ViewController::applicationWillResignActiveNotification() { loop_->stop(); }

void ViewController::applicationDidBecomeActiveNotification() {
    doneLoadMediaOnMainThread();
    loop_->flush();
}

void ViewController::stopFrameLoop() {
    loop_->stop();
    if (frameDecoder1_) {
        frameDecoder1_->endSession();
        frameDecoder1_.reset();
    }
    resizeNeeded_ = true;
}

void ViewController::viewWillDisappear(bool) {
    platform::log("viewWillDisappear");
    // A tick that found the lists gone would take the no-frames path in timerFired, which in
    // states 5 to 11 ends a catch or dismisses the screen, so the loop stops before the clips are
    // unloaded.
    stopFrameLoop();
    unloadVideos();
    // A catch cut short by leaving never ends its clip.
    releaseBlock();
}

void ViewController::unloadVideos() {
    for (auto& list : clips_) list.reset();
    clipHolds_.letGo();
}

// Maps the look angle to an entry of the outer eye list: 0 gives 60, 90 gives 30, 180 gives 0, -90
// gives 90 and -180 gives 120. Truncation is toward zero, so 10 gives 60 - 3 = 57.
int ViewController::outerEyePosition(int lookAtAngle) {
    const float a = static_cast<float>(lookAtAngle);
    if (a >= 0) return 60 - static_cast<int>(std::trunc(a / 180.0f * 60.0f));
    return static_cast<int>(std::trunc(a / -180.0f * 60.0f)) + 60;
}

// Angle 0 sits at entry 56, so the two sides need different scales to cover 0 to 120: 180 gives 56
// - 56 = 0 and -180 gives 64 + 56 = 120.
int ViewController::innerEyePosition(int lookAtAngle) {
    const float a = static_cast<float>(lookAtAngle);
    if (a >= 0) return 56 - static_cast<int>(std::trunc(a / 180.0f * 56.0f));
    return static_cast<int>(std::trunc(a / -180.0f * 64.0f)) + 56;
}

void ViewController::idleBookkeeping() {
    if (mouseImgView_ && mouseImgView_->isHidden() && level_ != 3) mouseInitOrReset();
    if (!mouseImgView_) {
        mouseInitOrReset();
        auto delegate = AppDelegate::shared();
        if (delegate && delegate->presentHelp()) showHelp();
    }
    if (level_ != 3) {
        deadZonesImgView_->setHidden(false);
        cheeseImgView_->setHidden(false);
    }
}

// Besides choosing a list this changes the views, so timerFired calls it once per tick. The result
// points into clips_, is null when that clip is not loaded, and holds only until clips_ is
// replaced or reset. State 11 takes the second switch's default.
const std::vector<FramePair>* ViewController::framesForState() {
    auto list = [this](Clip clip) { return clips_[clip] ? &*clips_[clip] : nullptr; };
    switch (state_) {
        case 0: return list(kIntroToIdle);
        case 1: idleBookkeeping(); return list(kIdleLoop);
        case 2:
        case 3: return list(kBodyBackground);
        case 5: case 6: case 7: case 8: case 9: case 10: case 11: hideMouseCheeseAndOverlay(); break;
        default: platform::assertionFailed(kFile, __LINE__, "timerFired", "0");
    }
    switch (state_) {
        case 5: return list(kBiteGrab);
        case 6: return list(kPawGrab);
        case 7: return list(kPawStep);
        case 8: return list(kSwipeLeft);
        case 9: return list(kSwipeRight);
        case 10: return list(kStand);
        default: return list(kPounceToIdle);
    }
}

void ViewController::timerFired() {
    if (presHelp_) return;
    int c = loop_->currentFrame();
    view()->bringSubviewToFront(exitBtn_);
    view()->bringSubviewToFront(bonusImgView_);
    if (c > 0 && frameDecoder1_) frameDecoder1_->render();

    const std::vector<FramePair>* frames = framesForState();
    if (!frames || frames->empty()) {
        if (!loggedMissingList_) {
            loggedMissingList_ = true;
            platform::log("timerFired: no frames for state %d", state_);
        }
        if (layer1_) layer1_->setHidden(true);
        lastBodyFrame_.reset();
        lastOverlayPair_ = {};
        // A catch or the stand with nothing to show ends as its clip would.
        if (state_ >= 5 && state_ <= 9) endCatch();
        if (state_ == 11) endCatch();
        if (state_ == 10) {
            exitEnded_ = true;
            dismissViewControllerAnimated(false);
        }
        // States 0 to 3 simply wait: the counter and the countdown keep their values until a list
        // arrives.
        return;
    }

    // State 2 shows every entry twice: entry c / 2 over twice the count.
    const size_t n = frames->size();
    const size_t count = state_ == 2 ? 2 * n : n;
    // The cast turns a negative counter into a huge number, so one test catches both ends. With 12
    // entries in state 2 the count is 24: counter 7 shows entry 3, and counter 24 starts again at
    // 0.
    if (static_cast<unsigned>(c) >= count) c = 0;
    const size_t index = state_ == 2 ? c / 2 : c;
    loop_->show(*frames, index);
    lastBodyFrame_ = (*frames)[index][0];
    if (frameDecoder1_) frameDecoder1_->setRenderPending(false);

    FramePair candidate = (*frames)[index];
    // The body pair is cleared first, so a missing eye list or a position outside it hides the
    // overlay instead of decoding the body frame as eyes.
    auto eyes = [&](Clip clip, int position) {
        candidate[0] = candidate[1] = nullptr;
        const auto& list = clips_[clip];
        if (list && position >= 0 && static_cast<size_t>(position) < list->size()) candidate = (*list)[position];
    };
    if (state_ == 2) eyes(kEyeRollOuter, outerEyePosition(lookAtAngle_));
    if (state_ == 3) eyes(kEyeRollInner, innerEyePosition(lookAtAngle_));
    if (!candidate[0] || !candidate[1]) {
        if (layer1_) layer1_->setHidden(true);
        lastOverlayPair_ = {};
    } else {
        layer1_->setHidden(false);
        lastOverlayPair_ = candidate;
        if (frameDecoder1_) {
            frameDecoder1_->decode(candidate[0], candidate[1], c);
            frameDecoder1_->setRenderPending(true);
        }
    }

    // A countdown of 3 reaches state 1 on the third tick, and 0 means none is running. State 10
    // cancels it, or it would pull the scene back to idle before the stand has ended.
    if (state_ == 10) {
        lookAtCountdown_ = 0;
    } else if (lookAtCountdown_ == 1) {
        state_ = 1;
        lookAtCountdown_ = 0;
    } else if (lookAtCountdown_ >= 2) {
        --lookAtCountdown_;
    }
    loop_->setCurrentFrame(c + 1);

    // A clip played once ends on its last-but-one entry (at once for a single entry).
    if (loop_->currentFrame() < static_cast<int>(count) - 1) return;
    // States 1, 2 and 3 match no branch and run on until the counter wraps. With 10 entries a clip
    // played once ends after entry 8, when the counter becomes 9, while a loop shows entry 9 too.
    if (state_ >= 5 && state_ <= 9) {
        endCatch();
    } else if (state_ == 0) {
        state_ = 1;
        loop_->setCurrentFrame(0);
    } else if (state_ == 11) {
        endCatch();
    } else if (state_ == 10) {
        exitEnded_ = true;
        dismissViewControllerAnimated(false);
    }
}
