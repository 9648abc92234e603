// The layer a host adds to its layer tree to show one animation, and the common base of the two players.
// From a parsed animation it builds the tree of layers (parenting and track mattes through static layers
// of the layer models), sizes itself to the composition, places the composition's layer inside its bounds
// by its contentsGravity, and runs the per-frame expression pass. It also keeps the playback state machine
// that reports to the host through onAnimationEvent.
//
// Layer models refer back to the animation weakly and ask it for its expression engine. Everything here
// runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kinetra/tools/LayerExtras.h"
#include "platform/foundation/Error.h"
#include "platform/graphics/Geometry.h"
#include "platform/layers/FrameMeter.h"
#include "platform/layers/Layer.h"

class KNLayerInformation;
class KTAnimationInformation;
class KTExpressionInterface;
class KTShapeLayer;
class KTShapePathLayer;
class KTTextLayer;

// Where playback stands.
enum KTAnimationState : unsigned {
    KTAnimationStateStart = 0,    // time at or before 0.001 s
    KTAnimationStatePlaying = 1,  // time strictly inside the animation
    KTAnimationStateEnd = 2,      // time at or past maxTime
};

// Codes passed to onAnimationEvent.
enum KTAnimationEvent : unsigned {
    KTAnimationEventStartReached = 0,
    KTAnimationEventEndReached = 1,
    KTAnimationEventPlaying = 2,  // every frame inside the animation
    KTAnimationEventRateChanged = 3,
};

// What happens at an end: stop there, wrap around, or turn round. Other values only report the end.
enum KTPlaybackType : unsigned {
    KTPlaybackTypeOnce = 0,
    KTPlaybackTypeLoop = 1,
    KTPlaybackTypePingPong = 2,
};

// World rotation and scale of the animation layer measure against its composition layer.
class KTAnimation : public platform::Layer, public LayerRootProvider, public platform::FrameMeter::Listener {
public:
    using EventCallback = std::function<void(unsigned event)>;
    using ErrorCallback = std::function<void(const platform::Error& error)>;

    // contentsGravity "resizeAspect".
    static std::shared_ptr<KTAnimation> create();
    ~KTAnimation() override;

    // --- building ---
    // Builds the layer tree of the information. Building twice is the caller's concern.
    virtual void buildWithInformation(const std::shared_ptr<KTAnimationInformation>& information);
    const std::shared_ptr<KTAnimationInformation>& animationInformation() const { return animationInformation_; }
    // The layer of the composition (null before the build, and after a refused one).
    std::shared_ptr<platform::Layer> rootLayer() const override { return rootLayer_; }
    // Why the last build was refused; empty when it was not. A refused build keeps no information and no
    // root layer: its "Parent" links need too many static layers, a frame of its tree costs more than
    // KTRenderBudget allows, or another player that is still alive was built from the same information (the
    // layer models own their layers: one information serves one player at a time).
    const std::string& buildError() const { return buildError_; }
    // Each ancestor puts one static layer into each of its descendants: past this many such layers in all
    // (a "Parent" chain of about 200) the build is refused, since the tree grows as the square of the chain.
    static constexpr size_t kMaxParentLayers = 20000;
    // The static parent layers a build makes (one per ancestor per layer; a walk ends at a missing ID or at a
    // layer already reached), counted only until they pass `limit`.
    static size_t countParentLayers(const KTAnimationInformation& information, size_t limit);
    platform::Size originalSize() const { return originalSize_; }
    // The information's duration; 0 without one.
    double animationDuration() const;
    double maxTime() const;
    // The information's frame rate; 0 without one.
    double frameRate() const;

    // --- playback values (the players add the frame work) ---
    virtual double time() const { return time_; }
    virtual void setTime(double time) { time_ = time; }
    double rate() const { return rate_; }
    virtual void setRate(double rate) { rate_ = rate; }
    virtual double progress() const { return progress_; }
    virtual void setProgress(double progress) { progress_ = progress; }
    unsigned playbackType() const { return playbackType_; }
    void setPlaybackType(unsigned type) { playbackType_ = type; }
    // ceil of frameRate × time in single precision.
    int currentFrame() const;
    // setTime(frame / frameRate); without a frame rate the time stays.
    void setCurrentFrame(int frame);
    virtual void play() {}
    virtual void pause() {}
    virtual bool isPaused() const { return true; }
    void playBackwards() { setRate(-1.0); }

    // --- events ---
    const EventCallback& onAnimationEvent() const;
    void setOnAnimationEvent(EventCallback callback);
    unsigned animationState() const { return animationState_; }
    // One event pass: the state for the current time, the playback type at an end, then event 3 when the
    // rate differs from the one seen at the previous pass.
    void sendAnimationEvents();
    // Enters a state (its actions run when it is 1 or differs from the stored state).
    void setAnimationState(unsigned state);
    void reportAnimationEvent(unsigned event);
    // Told, with an error of code 6 naming what ran out (also logged), of each frame the compositor stopped
    // at its drawing budget (see platform::FrameMeter) while drawing this animation.
    void setOnFrameError(ErrorCallback callback) { onFrameError_ = std::move(callback); }
    void frameStoppedAtMeter(const platform::FrameMeter& meter) override;
    // Logs the state's name; nothing for other values.
    static void printAnimationState(unsigned state);

    // --- expressions ---
    // The animation's expression engine, made on first use and kept for the animation's life (null while
    // none can be made).
    virtual KTExpressionInterface* expressionInterface();
    virtual bool isCoreAnimation() const { return false; }
    // Expressions of every layer, then transforms, then shape-layer rebuilds; each sweep in reading order.
    virtual void evaluateExpressions();
    // Counts the expression sweeps' starts and ends: odd while one runs (a frame, for the expressions' budget).
    std::uint64_t expressionSweep() const { return expressionSweep_; }

    // --- lookups (null or empty without information) ---
    std::vector<std::shared_ptr<platform::Layer>> getLayersWithName(const std::string& name) const;
    // The first layer of that name, when it is of that class.
    std::shared_ptr<KTTextLayer> getTextLayerWithName(const std::string& name) const;
    std::shared_ptr<KTShapeLayer> getShapeLayerWithName(const std::string& name) const;
    // The path layer of that name of the earliest shape layer that has one.
    std::shared_ptr<KTShapePathLayer> getPathLayerWithName(const std::string& name) const;

    // --- layout ---
    double internalScale() const { return internalScale_; }
    // Places the composition's layer by contentsGravity.
    void layout();
    void layoutSublayers() override;
    void setTransform(const platform::Transform3D& transform) override;
    // "monitor" redisplays the layer.
    bool needsDisplayForKey(const std::string& key) const override;

protected:
    KTAnimation();

private:
    struct MatteLinks;
    void setupParentingRelationships(const MatteLinks& mattes);
    // Takes the built tree apart again, with the reason in buildError, when a frame of it would cost more than
    // KTRenderBudget allows.
    void refusePastRenderBudget();
    // `leadsBack`: following mattes from the layer comes back to it.
    void setupTrackMatte(KNLayerInformation& layer, KNLayerInformation* matte, bool leadsBack);
    void useAsMatteOf(KNLayerInformation& matte, KNLayerInformation& masked);
    void applyPerspective();
    // setTime with `time` and one more event pass, unless already inside such a wrap.
    void wrapTo(double time);

    platform::Size originalSize_;
    double lastRate_ = 0;
    unsigned playbackType_ = KTPlaybackTypeOnce;
    double rate_ = 0;
    double time_ = 0;
    double progress_ = 0;
    std::shared_ptr<KTAnimationInformation> animationInformation_;
    std::shared_ptr<platform::Layer> rootLayer_;
    std::string buildError_;
    // Shared so that a callback that replaces itself while it runs stays alive until it returns.
    std::shared_ptr<const EventCallback> onAnimationEvent_;
    ErrorCallback onFrameError_;
    unsigned animationState_ = KTAnimationStateStart;
    double internalScale_ = 0;
    std::shared_ptr<KTExpressionInterface> expressionInterface_;
    std::uint64_t expressionSweep_ = 0;
    bool wrapping_ = false;
};
