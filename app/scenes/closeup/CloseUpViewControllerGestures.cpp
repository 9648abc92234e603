// The close-up scene's inputs: recognisers and playfield, the input gate, the wake rule, the tap and stroke
// maps, the pinch slope and the microphone's blow detection.
#include <cmath>
#include <cstdio>

#include "app/scenes/closeup/CloseUpViewController.h"
#include "app/shell/SceneRandom.h"
#include "app/video/ZoneMap.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Timer.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Player.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"

using platform::DeviceProfile;
using platform::Point;

namespace {

constexpr std::uint32_t kFormatAppleLossless = 0x616C6163;  // 'alac'

// Both tests ask for exact sizes, so a screen of another size passes neither. They steer the exit
// button's margin and the playfield ladder below, and isNotched also picks the size of the stroke
// map.
bool isNotched(const DeviceProfile& d) { return d.nativeBounds.height == 2436 || d.nativeBounds.height == 2532; }
bool isWide(const DeviceProfile& d) { return d.bounds.width == 896 || d.bounds.width == 926; }

}  // namespace

// Needs a controller already held by a shared_ptr, because shared_from_this supplies the target.
// Left and right swipes share the stroke action, while up and down each have their own.
void CloseUpViewController::makeGestureRecognizers() {
    auto self = std::static_pointer_cast<CloseUpViewController>(shared_from_this());
    const auto sceneView = view();
    auto swipe = [&](unsigned direction, void (CloseUpViewController::*action)(platform::SwipeGestureRecognizer&)) {
        auto recognizer = platform::SwipeGestureRecognizer::create();
        recognizer->setDirection(direction);
        recognizer->addTarget(self, action);
        sceneView->addGestureRecognizer(recognizer);
    };
    swipe(platform::SwipeDirectionDown, &CloseUpViewController::handleSwipeDownGesture);
    swipe(platform::SwipeDirectionUp, &CloseUpViewController::handleSwipeUpGesture);
    swipe(platform::SwipeDirectionLeft, &CloseUpViewController::handleSwipeGesture);
    swipe(platform::SwipeDirectionRight, &CloseUpViewController::handleSwipeGesture);
    auto pinch = platform::PinchGestureRecognizer::create();
    pinch->addTarget(self, &CloseUpViewController::handlePinchGesture);
    sceneView->addGestureRecognizer(pinch);

    auto tap = platform::TapGestureRecognizer::create();
    tap->addTarget(self, &CloseUpViewController::handleSingleTapGesture);
    if (layout_.isIpad()) {
        sceneView->addGestureRecognizer(tap);
        return;
    }
    const DeviceProfile& device = layout_.device();
    // iPads have returned by now and keep the default margin of 10.
    if (isNotched(device) || isWide(device)) exitBtnTrailing_ = 30;
    const std::vector<PlayfieldStep> ladder{
        {isNotched, PlayfieldRung::Notched667},
        {isWide, PlayfieldRung::Wide736},
        {[](const DeviceProfile& d) { return DeviceClasses::iPhone6PlusDevice(d); }, PlayfieldRung::SixPlus1920},
        {{}, PlayfieldRung::Generic},
    };
    layout_.addPlayfield(sceneView, ladder)->addGestureRecognizer(tap);
}

// Sleep, idle and a stopped or absent player let input through at once, so a halted clip cannot
// lock the scene. While a clip plays, states 3, 10 and 12 refuse input throughout, and the others
// accept it after one second: a stroke clip (2) refuses at 0.8 s and accepts at 1.2 s.
bool CloseUpViewController::inputGate() const {
    const auto& player = channel_->player();
    const double t = player ? player->currentTime() : 0;
    if (kittenState_ == 11 && isSleeping_) return true;
    if (!player || !(player->rate() > 0) || kittenState_ == 0) return true;
    if (kittenState_ == 3 || kittenState_ == 10 || kittenState_ == 12) return false;
    return static_cast<float>(t) >= 1.0f;
}

// Callers ask this after the gate and before their own reaction. Returning true in 16 swallows an
// input that the gate lets through once the blow clip is a second old.
bool CloseUpViewController::wakeRule(bool restartTimer) {
    if (kittenState_ == 11 && isSleeping_) {
        startReaction(12, "CU_LayDownC_COMP", "CU_LayDownC_sfx.mp3", restartTimer);
        return true;
    }
    return kittenState_ == 16;
}

void CloseUpViewController::handleSingleTapGesture(platform::TapGestureRecognizer& recognizer) {
    handleTap(recognizer.state(), recognizer.locationInView(tapView()));
}

std::optional<uint32_t> CloseUpViewController::tapZoneWordAt(Point location) {
    return tapZones_.lookup(location, layout_, *tapView(), *backgroundImgView_);
}

void CloseUpViewController::handleTap(GestureState state, Point location) {
    if (!inputGate() || state != GestureState::Ended) return;
    const auto word = tapZoneWordAt(location);
    if (word) tapReaction(*word);
}

// Unlisted words leave in the first switch, before the wake rule is asked, so a tap on them does
// not wake a sleeping kitten. The mouse word also leaves early and goes to the pounce scene
// instead of the wake clip.
void CloseUpViewController::tapReaction(uint32_t word) {
    switch (word) {
        case kTapMouse: pounceShortcut(); return;
        case kTapBlue:
        case kTapGreen:
        case kTapCyan:
        case kTapGrey:
        case kTapRed:
        case kTapYellow:
        case kTapWhite: break;
        default: return;
    }
    if (wakeRule(true)) return;
    switch (word) {
        case kTapBlue: startReaction(1, "CU_IdlePatMe_COMP", "CU_tummyTickle_sfx.mp3"); return;
        case kTapGreen:
            if (SceneRandom::randomNumberBetween(0, 1) == 0)
                startReaction(5, "CU_TouchingTail_COMP", "CU_TouchingTail_sfx.mp3");
            else
                startReaction(6, "CU_ChasingTail_COMP", "CU_ChasingTail_sfx.mp3");
            return;
        case kTapCyan: startReaction(8, "CU_StretchWide_COMP", "CU_StretchWide_sfx.mp3"); return;
        case kTapGrey: startReaction(15, "CU_tummyTickle_COMP", "CU_tummyTickle_sfx.mp3"); return;
        case kTapRed: startReaction(13, "CU_FaceSwat_COMP", "CU_FaceSwat_sfx.mp3"); return;
        case kTapYellow: startReaction(14, "CU_backLeg_COMP", nullptr); return;
        case kTapWhite: startReaction(9, "CU_StretchUp_COMP", "CU_StretchUp_sfx.mp3"); return;
        default: return;
    }
}

void CloseUpViewController::handleSwipeUpGesture(platform::SwipeGestureRecognizer& recognizer) {
    handleSwipeUp(recognizer.state());
}

void CloseUpViewController::handleSwipeUp(GestureState state) {
    if (!inputGate() || state != GestureState::Ended) return;
    if (wakeRule(false)) return;
    startReaction(3, "CU_Jump_COMP", "CU_Jump_sfx.mp3");
}

void CloseUpViewController::handleSwipeDownGesture(platform::SwipeGestureRecognizer& recognizer) {
    handleSwipeDown(recognizer.state());
}

void CloseUpViewController::handleSwipeDown(GestureState state) {
    if (!inputGate() || state != GestureState::Ended) return;
    if (wakeRule(true)) return;
    lieDown();
}

void CloseUpViewController::handleSwipeGesture(platform::SwipeGestureRecognizer& recognizer) {
    handleStroke(recognizer.state(), recognizer.locationInView(view().get()));
}

// The wake rule is asked only inside the blue branch, so a stroke elsewhere on the map does not
// wake the kitten. Red is tested first, so a word that passed both tests would count as red.
void CloseUpViewController::handleStroke(GestureState state, Point location) {
    if (!inputGate() || state != GestureState::Ended) return;
    // Read in scene-view coordinates on every device; on iPhones the map is the notched playfield's size or
    // the whole screen.
    const DeviceProfile& device = layout_.device();
    const platform::Size mapSize = isNotched(device) ? platform::Size{667, 375} : device.bounds;
    const auto word = strokeZones_.lookup(location, layout_, mapSize);
    if (!word) return;
    if (ZoneMap::isRedFull(*word)) return;
    if (ZoneMap::isBlueFull(*word)) {
        if (wakeRule(false)) return;
        startReaction(2, "CU_Stroke_COMP", "CU_Stroke_sfx.mp3");
        return;
    }
    // The mask keeps the green byte: 0xFF00FF00 leaves 0x0000FF00 and returns quietly, while
    // 0xFF7F7F7F would leave 0x00007F00 and be logged.
    if ((*word & 0x0000FF00u) == 0x0000FF00u) return;
    platform::log("UNMATCHED region : RGB 0x%06X", unsigned(*word));
}

void CloseUpViewController::handlePinchGesture(platform::PinchGestureRecognizer& recognizer) {
    const size_t touches = recognizer.numberOfTouches();
    Point p0, p1;
    // With another number of fingers the points keep their defaults, and handlePinch turns the
    // report away before it looks at them.
    if (touches == 2) {
        p0 = recognizer.locationOfTouch(0, view());
        p1 = recognizer.locationOfTouch(1, view());
    }
    handlePinch(recognizer.state(), touches, p0, p1);
}

void CloseUpViewController::handlePinch(GestureState state, size_t numberOfTouches, Point p0, Point p1) {
    // Unlike a tap or swipe, a pinch acts before it ends, while two fingers are still down to
    // measure. Further reports of the same pinch are held back by the gate during the new clip's
    // first second, or for the whole of the wake clip.
    if (state == GestureState::Ended || !inputGate() || numberOfTouches != 2) return;
    // Slope of the line between the fingers, whatever their order. From (100,100) to (300,140) it
    // is 40/200 = 0.2, a wide stretch; from (100,100) to (120,300) it is 10, an upward one; a
    // diagonal gives 1 and does nothing. Equal x values give infinity, which counts as upward, and
    // two identical points give NaN, which fails both comparisons.
    const double s = std::fabs((p1.y - p0.y) / (p1.x - p0.x));
    if (s <= kFlatSlope) {
        if (!wakeRule(true)) startReaction(8, "CU_StretchWide_COMP", "CU_StretchWide_sfx.mp3");
    } else if (s >= kSteepSlope) {
        if (!wakeRule(true)) startReaction(9, "CU_StretchUp_COMP", "CU_StretchUp_sfx.mp3");
    }
}

// Both failure paths leave recorder_ empty and return before the meter timer is scheduled. A
// recorder that cannot be created returns before the audio session is changed, one that cannot
// record returns after it.
void CloseUpViewController::startBlowingFct() {
    // A second appearance must not leave the first meter timer ticking on an old recorder.
    stopMeter();
    recorder_.reset();
    platform::AudioRecorder::Settings settings;
    settings.sampleRate = 44100.0f;
    settings.formatId = kFormatAppleLossless;
    settings.channels = 1;
    settings.quality = 127;
    platform::Error error;
    recorder_ = platform::AudioRecorder::create("/dev/null", settings, &error);
    if (!recorder_) {
        platform::log("%s", error.message.c_str());
        return;
    }
    recorder_->prepareToRecord();
    auto& session = platform::AudioSession::shared();
    session.setCategory(platform::AudioSession::Category::PlayAndRecord);
    session.overrideOutputAudioPort(platform::AudioSession::PortOverride::Speaker);
    recorder_->setMeteringEnabled(true);
    if (!recorder_->record()) {
        // No microphone: the scene runs without blow detection.
        platform::log("recorder: no audio input, no blow detection");
        recorder_.reset();
        return;
    }
    // The repeating timer holds a weak pointer, so it does not keep the scene alive; a tick after
    // the scene is gone does nothing.
    std::weak_ptr<CloseUpViewController> weak = std::static_pointer_cast<CloseUpViewController>(shared_from_this());
    levelTimer_ = platform::Timer::schedule(kMeterInterval, true, [weak] {
        if (auto self = weak.lock()) self->levelTimerCallback();
    });
}

void CloseUpViewController::levelTimerCallback() {
    if (!checkBlowMic_ || !recorder_) return;
    recorder_->updateMeters();
    const double peak = recorder_->peakPower(0);
    // Decibels to linear amplitude: a peak of 0 dB gives 1, and -20 dB gives 0.1.
    const double amplitude = std::pow(10.0, 0.05 * peak);
    // Smoothing keeps a short click from counting as a blow, as one tick of amplitude 1 adds at
    // most 0.05. Starting from 0 under a steady amplitude of 1, the level after n ticks is 1 -
    // 0.95^n, so it passes 0.6 at tick 18 and 0.7 at tick 24.
    lowPassResults_ = static_cast<float>(0.05 * amplitude + 0.95 * double(lowPassResults_));
    // The meter ticks many times a second and mostly repeats itself: only a new level is worth a line.
    char level[32];
    std::snprintf(level, sizeof level, "%f", double(lowPassResults_));
    if (loggedLowPass_ != level) {
        loggedLowPass_ = level;
        platform::log("lowpassResult is %s", level);
    }
    const double threshold = layout_.isIpad() ? 0.7 : 0.6;
    if (lowPassResults_ > threshold) {
        blowMinDuration_ = static_cast<float>(double(blowMinDuration_) + 0.03);
        platform::log("blowMinDuration = %f", double(blowMinDuration_));
        if (blowMinDuration_ > 0.6) {
            startReaction(16, "CU_micBlow_COMP", "CU_micBlow_sfx.mp3", false);
            blowMinDuration_ = 0;
            checkBlowMic_ = false;
        }
    } else {
        // One tick at or below the threshold discards the time gathered so far.
        blowMinDuration_ = 0;
    }
}
