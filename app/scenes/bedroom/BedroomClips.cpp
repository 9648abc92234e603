/*
 * Switches the kitten between a randomly chosen idle clip and action clips, with kittenState_
 * deciding what may play and what follows. Both ways of starting a clip stop a visible dance first
 * and then put the child's picture and the glows back above the video. When an action clip ends,
 * itemDidFinishPlaying reads the state and either opens another scene, leaves the room or goes
 * back to the idle clip. The state therefore has to be right before a clip ends, and has to be
 * cleared before the idle clip is asked for.
 */
#include "app/scenes/bedroom/BedroomViewController.h"
#include "app/shell/SceneRandom.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Timer.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

using platform::Rect;

namespace {

// The clips that the idle loop never replaces while they, a game or the dance run.
bool keepsIdleClip(int state) {
    // 2, 3 and 8 open another scene when their clip ends, 22 leaves the room, and 11 to 13 are the
    // parts of the dance. In all the listed states playIdleVideo returns without changing
    // anything.
    switch (state) {
        case 2: case 3: case 6: case 7: case 8: case 11: case 12: case 13: case 17: case 22: case 24: return true;
        default: return false;
    }
}

// The numbers act as weights: of 1 to 12, breathing gets five (1 to 5), blinking two (6 and 10)
// and each other clip one.
const char* idleClip(int n) {
    switch (n) {
        case 6: case 10: return "WIDE_IdleBlink_CROP";
        case 7: return "WIDE_IdleMeow_CROP";
        case 8: return "WIDE_IdleTail_CROP";
        case 9: return "WIDE_IdleTilt_CROP";
        case 11: return "WIDE_IdleWave_CROP";
        case 12: return "WIDE_IdlePawLick_CROP";
        default: return "WIDE_IdleBreath_CROP";
    }
}

void crossDissolveAlpha(const std::shared_ptr<platform::View>& view, double seconds, double alpha) {
    platform::View::transitionWithView(view, seconds, platform::AnimationOptionTransitionCrossDissolve,
                                       [view, alpha] { view->setAlpha(alpha); });
}

}  // namespace

// Offsets such as ipad11Y and iphoneXWidth are applied before scaling, so they are in the same
// units as the numbers beside them.
Rect BedroomViewController::idleFrame() const {
    const LayoutFactors& f = layout_.factors();
    const double sZ = layout_.scaleForZoomed();
    switch (layout_.deviceClass()) {
        case DeviceClass::IpadPro: return {400, 724, 450, 300};
        case DeviceClass::Ipad:
            return {300 * f.scaleForIphone, (543 - f.ipad11Y) * f.scaleForIphoneHeight, 342 * f.scaleForIphone,
                    225 * f.scaleForIphoneHeight};
        case DeviceClass::SixPlus: return {(f.iphoneXWidth + 736) * sZ, 828 * sZ, 737.75 * sZ, 414 * sZ};
        case DeviceClass::Iphone: break;
    }
    return {(f.iphoneXWidth + 332) * f.scaleForIphone, 450 * f.scaleForIphoneHeight, 378 * f.scaleForIphone,
            190 * f.scaleForIphoneHeight};
}

void BedroomViewController::playIdleVideo() {
    if (keepsIdleClip(kittenState_)) return;
    kittenState_ = 0;
    const int n = SceneRandom::randomNumberBetween(1, 12);
    // The sound for the meow is a separate file, so this number has to stay the one that idleClip
    // maps to the meow clip.
    if (n == 7) playSound("WIDE_IdleMeow_sfx.mp3");
    changePlayerIdleItem(formatMedia(idleClip(n)), idleFrame());
    restack();
}

void BedroomViewController::changePlayerIdleItem(const std::string& name, const Rect& frame) {
    if (danceVisible()) stopDanceNow();
    idle_->play(name, frame);
    const auto& action = channel_->controller();
    const auto& idleView = idle_->controller() ? idle_->controller()->view() : nullptr;
    // A view can only be placed below a sibling, hence the test that the action view is a direct
    // child of this scene's view. The idle clip then runs hidden under the action clip.
    if (idleView && action && action->view() && action->view()->superview() == view())
        view()->insertSubviewBelowSubview(idleView, action->view());
    // The order matters: the picture is raised first and the glows after it, so a glow is never
    // covered by the picture.
    view()->bringSubviewToFront(lastDrawImgView_);
    bringGlowToFront();
    crossDissolveAlpha(lastDrawImgView_, 5.0, 1);
}

void BedroomViewController::changePlayerItem(const std::string& name, const Rect& frame) {
    if (danceVisible()) stopDanceNow();
    channel_->play(name, frame);
    if (kittenState_ == 4) {
        // Cancels a pending timer so that only one is left to hide the close-up still, 0.44 s
        // after the newest clip was started.
        if (timerForBackground_) timerForBackground_->invalidate();
        std::weak_ptr<BedroomViewController> weak = std::static_pointer_cast<BedroomViewController>(shared_from_this());
        timerForBackground_ = platform::Timer::schedule(0.44, false, [weak] {
            if (auto self = weak.lock()) self->changeBackground();
        });
    }
    bringGlowToFront();
    // In these clips the picture is faded out within 1 s; in the others it fades in over 5 s.
    const bool movingCamera = kittenState_ == 7 || kittenState_ == 24 || kittenState_ == 22 ||
                              name.find("WIDE_CU_switchCam_COMP") != std::string::npos;
    view()->bringSubviewToFront(lastDrawImgView_);
    if (movingCamera) {
        if (lastDrawImgView_->alpha() != 0) {
            // Starts the fade from full opacity even if an earlier fade left the alpha in between.
            // A picture that is already at 0 is left alone, as this line would make it flash up.
            lastDrawImgView_->setAlpha(1);
            crossDissolveAlpha(lastDrawImgView_, 1.0, 0);
        }
    } else {
        crossDissolveAlpha(lastDrawImgView_, 5.0, 1);
    }
    raiseCurtains();
}

void BedroomViewController::changeBackground() {
    closeupImgView_->setHidden(true);
    if (timerForBackground_) timerForBackground_->invalidate();
    timerForBackground_.reset();
}

void BedroomViewController::itemDidFinishPlaying() {
    if (!channel_->player()) return;
    platform::log("finish bedroom");
    // State 4 has its own dissolve further down, after the idle clip has been started; state 3
    // shows the close-up still instead.
    if (kittenState_ != 4 && kittenState_ != 3) crossDissolveAlpha(bedroomBackgroundImg_, 3.0, 1);
    switch (kittenState_) {
        case 2: presentScene("animalMixView", true, [this] { kittenState_ = 0; }); return;
        case 3:
            closeupImgView_->setHidden(false);
            lastDrawImgView_->setHidden(true);
            // The clips are torn down only in the completion, not before the close-up scene is
            // presented.
            presentScene("closeUpView", false, [this] {
                tearDownIdle();
                tearDownAction();
            });
            return;
        case 4: {
            flushDance();
            if (timerForBackground_) timerForBackground_->invalidate();
            std::weak_ptr<BedroomViewController> weak = std::static_pointer_cast<BedroomViewController>(shared_from_this());
            timerForBackground_ = platform::Timer::schedule(0.44, false, [weak] {
                if (auto self = weak.lock()) self->changeBackground();
            });
            lastDrawImgView_->setHidden(false);
            tearDownAction();
            kittenState_ = 0;
            playIdleVideo();
            crossDissolveAlpha(bedroomBackgroundImg_, 3.0, 1);
            return;
        }
        case 8: presentScene("catBoxView", true, [this] { kittenState_ = 0; }); return;
        // The dance is moved on by timerFired, not by the end of a clip, so its states must
        // survive this call.
        case 11: case 12: case 13: case 20: return;
        case 22:
            dismissViewControllerAnimated(false, [weak = std::weak_ptr<BedroomViewController>(
                                                       std::static_pointer_cast<BedroomViewController>(shared_from_this()))] {
                if (auto self = weak.lock()) {
                    self->tearDownIdle();
                    self->tearDownAction();
                }
            });
            return;
        default: {
            const auto& idlePlayer = idle_->player();
            // A rate of 0 means the idle clip stands still. If it is still running under the
            // action clip, it is kept and only the action clip goes.
            if (kittenState_ != 0 && (!idlePlayer || idlePlayer->rate() == 0)) {
                // The state must be cleared first: 6, 7, 17 and 24 end up in this branch, and with
                // them playIdleVideo would return at once.
                kittenState_ = 0;
                playIdleVideo();
            }
            tearDownAction();
            return;
        }
    }
}
