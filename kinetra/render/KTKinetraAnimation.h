// The frame-driven player that hosts use. A display-link clock (BKiAnimationCall) ticks on a thread of its
// own; each tick runs on the main thread and sets the animation's time, which flows through the layer
// models into the layers, then through the expression pass and into host layers that follow animation
// layers; then the playback events are sent.
//
// One frame, inside one transaction with implicit animations off: every layer model's setTime in reading
// order, the expression pass (expressions, transforms, shape-layer rebuilds), the synced host layers; the
// transaction is committed and the clock moved to the frame's time. The events follow, outside it.
//
// The clock's callback holds the player weakly; destroying the player cancels its clock. Removing the player
// from the layer tree does not stop it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kinetra/render/KTAnimation.h"
#include "platform/foundation/Error.h"

class BKiAnimationCall;
class KTSyncedLayer;

class KTKinetraAnimation : public KTAnimation {
public:
    // The player and nothing, or nothing and the reader's error (null when it gave none).
    using ReadyCallback = std::function<void(std::shared_ptr<KTKinetraAnimation> player, const platform::Error* error)>;

    static std::shared_ptr<KTKinetraAnimation> create();
    // A file of the app bundle by name with extension ("egg3ipad4.kna"); null with the reader's error
    // (code 2 for a missing file) when it could not be read.
    static std::shared_ptr<KTKinetraAnimation> animationFromBundle(const std::string& name,
                                                                   platform::Error* error = nullptr);
    static std::shared_ptr<KTKinetraAnimation> animationFromPath(const std::string& path,
                                                                 platform::Error* error = nullptr);
    // Reads on the global queue, builds on the main queue and calls onReady there.
    static void animationFromBundleAsync(const std::string& name, ReadyCallback onReady);
    ~KTKinetraAnimation() override;

    // Only the first build with an information counts; then the clock is made, paused at rate 0.
    void buildWithInformation(const std::shared_ptr<KTAnimationInformation>& information) override;
    // Renders the frame at the time clamped to [0, maxTime] and moves the clock there; the raw value is kept.
    void setTime(double time) override;
    // The stored time clamped to [0, maxTime].
    double time() const override;
    // Starts the clock (its thread on first use) for a rate other than 0, pauses it for 0.
    void setRate(double rate) override;
    void play() override { setRate(1.0); }
    void pause() override { setRate(0); }
    bool isPaused() const override { return rate() == 0; }
    // Time at duration × progress clamped to [0, 1].
    void setProgress(double progress) override;
    // time / maxTime; 0 for an animation without length.
    double progress() const override;
    void evaluateExpressions() override;

    const std::shared_ptr<BKiAnimationCall>& animationCall() const { return animationCall_; }

    // --- host layers that follow animation layers ---
    // Binds the host layer to the first animation layer of that name: code 5 when the host layer is in no
    // tree, code 3 when no layer has the name; binding a host layer twice keeps one binding.
    void parentLayerWithName(const std::string& name, const std::shared_ptr<platform::Layer>& layer,
                             platform::Error* error = nullptr);
    void removeParentFromLayer(const platform::Layer* layer);
    bool isLayerAlreadySynced(const platform::Layer* layer) const;
    std::vector<std::shared_ptr<KTSyncedLayer>>& syncedLayers() { return syncedLayers_; }
    void setSyncedLayers(std::vector<std::shared_ptr<KTSyncedLayer>> layers) { syncedLayers_ = std::move(layers); }
    // Every binding moves its host layer, in order.
    void updateExternalChildren();
    // The transform by which `layer` follows `internalLayer` (see KTSyncedLayer).
    static platform::Transform3D transformFromInternalLayer(const platform::Layer& internalLayer,
                                                            const platform::Layer& layer);

protected:
    KTKinetraAnimation() = default;

private:
    std::shared_ptr<BKiAnimationCall> animationCall_;
    std::vector<std::shared_ptr<KTSyncedLayer>> syncedLayers_;
};
