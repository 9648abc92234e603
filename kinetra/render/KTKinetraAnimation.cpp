/*
 * Plays an animation from a clock: a tick calls setTime, which renders the frame and seeks the
 * clock to the clamped time, and the events go out after that. The clock exists only after a
 * successful build, so the methods that use it check for it first. Host layers bound by
 * parentLayerWithName are moved at the end of evaluateExpressions, so a seek by the host and a
 * tick of the clock carry them along in the same way.
 */
#include "kinetra/render/KTKinetraAnimation.h"

#include <algorithm>
#include <optional>

#include "kinetra/clock/BKiAnimationCall.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/model/KTReader.h"
#include "kinetra/model/KTTools.h"
#include "kinetra/render/KTPlayerLoading.h"
#include "kinetra/render/KTSyncedLayer.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/layers/Transaction.h"

std::shared_ptr<KTKinetraAnimation> KTKinetraAnimation::create() {
    // The constructor is protected, so std::make_shared could not reach it.
    return std::shared_ptr<KTKinetraAnimation>(new KTKinetraAnimation());
}

std::shared_ptr<KTKinetraAnimation> KTKinetraAnimation::animationFromBundle(const std::string& name,
                                                                            platform::Error* error) {
    KTReader reader;
    return KTPlayerLoading::playerFor<KTKinetraAnimation>(reader.parseFileFromBundle(name, error), error);
}

std::shared_ptr<KTKinetraAnimation> KTKinetraAnimation::animationFromPath(const std::string& path,
                                                                          platform::Error* error) {
    KTReader reader;
    return KTPlayerLoading::playerFor<KTKinetraAnimation>(reader.parseFileAtPath(path, error), error);
}

void KTKinetraAnimation::animationFromBundleAsync(const std::string& name, ReadyCallback onReady) {
    KTPlayerLoading::loadFromBundleAsync<KTKinetraAnimation>(name, std::move(onReady), 0);
}

KTKinetraAnimation::~KTKinetraAnimation() {
    if (animationCall_) animationCall_->cancel();
}

void KTKinetraAnimation::buildWithInformation(const std::shared_ptr<KTAnimationInformation>& information) {
    // A second build or a null information stops here, so an existing clock is never replaced.
    if (animationInformation() || !information) return;
    KTAnimation::buildWithInformation(information);
    if (!animationInformation()) return;
    // The player owns the clock and the clock keeps this callback, so a strong pointer would form
    // a cycle and the destructor would never run. shared_from_this also requires that a shared_ptr
    // already owns the player, as create() arranges.
    std::weak_ptr<KTKinetraAnimation> weak = std::static_pointer_cast<KTKinetraAnimation>(shared_from_this());
    animationCall_ = BKiAnimationCall::animationCallWithDuration(maxTime(), [weak](BKiAnimationCall& call) {
        // The locked pointer keeps the player alive until the events are sent, even if the frame
        // makes the host drop its last reference.
        std::shared_ptr<KTKinetraAnimation> self = weak.lock();
        if (!self) return;
        self->setTime(call.elapsed());
        self->sendAnimationEvents();
    });
    animationCall_->setUseSeparateThread(true);
    animationCall_->setFrequency(0);
    // Hands over a rate set before the build, when setRate found no clock to tell.
    animationCall_->setSpeed(rate());
}

void KTKinetraAnimation::setTime(double time) {
    KTAnimation::setTime(time);
    const std::shared_ptr<KTAnimationInformation>& information = animationInformation();
    // Returning before begin keeps begin and commit paired.
    if (!information) return;
    platform::Transaction::begin();
    platform::Transaction::setDisableActions(true);
    // With a maxTime of 4, a time of 5 renders 4 and a time of -1 renders 0.
    const double t = std::max(std::min(maxTime(), time), 0.0);
    // Every layer has the new time before the expressions run, so the pass does not mix two
    // frames.
    for (const auto& layer : information->layers()) layer->setTime(t);
    evaluateExpressions();
    platform::Transaction::commit();
    // After a seek by the host, playback goes on from here and not from the clock's old elapsed
    // time.
    if (animationCall_) animationCall_->seekToElapsedTime(t);
}

double KTKinetraAnimation::time() const { return std::max(std::min(maxTime(), KTAnimation::time()), 0.0); }

void KTKinetraAnimation::setRate(double rate) {
    KTAnimation::setRate(rate);
    if (!animationCall_) return;
    animationCall_->setPaused(rate == 0);
    animationCall_->setSpeed(rate);
}

void KTKinetraAnimation::setProgress(double progress) {
    KTAnimation::setProgress(progress);
    if (animationInformation()) setTime(animationDuration() * std::max(std::min(progress, 1.0), 0.0));
}

double KTKinetraAnimation::progress() const {
    const double length = maxTime();
    // The test avoids 0 / 0, which would give NaN.
    return length > 0 ? time() / length : 0;
}

void KTKinetraAnimation::evaluateExpressions() {
    KTAnimation::evaluateExpressions();
    // Comes after the base pass, so the host layers follow this frame's transforms and not the
    // previous frame's.
    updateExternalChildren();
}

// --- host layers ---

void KTKinetraAnimation::updateExternalChildren() {
    // A binding may be removed by what a host layer's move sets off; walk a copy.
    const std::vector<std::shared_ptr<KTSyncedLayer>> bindings = syncedLayers_;
    for (const auto& binding : bindings) binding->syncParentToChild();
}

void KTKinetraAnimation::parentLayerWithName(const std::string& name, const std::shared_ptr<platform::Layer>& layer,
                                             platform::Error* error) {
    if (!layer || !layer->superlayer()) {
        KTTools::writeError(error, KTErrorLayerNotInHierarchy);
        return;
    }
    std::vector<std::shared_ptr<platform::Layer>> found = getLayersWithName(name);
    if (found.empty() || !found.front()) {
        KTTools::writeError(error, KTErrorLayerNotFound);
        return;
    }
    // The first binding stays even when the new call names another animation layer, and no error
    // is written.
    if (isLayerAlreadySynced(layer.get())) return;
    syncedLayers_.push_back(KTSyncedLayer::syncedLayerWithLayer(layer, found.front()));
}

void KTKinetraAnimation::removeParentFromLayer(const platform::Layer* layer) {
    // Matches by address only; a layer without a binding leaves the list as it was.
    auto it = std::find_if(syncedLayers_.begin(), syncedLayers_.end(),
                           [layer](const auto& binding) { return binding->child().get() == layer; });
    if (it != syncedLayers_.end()) syncedLayers_.erase(it);
}

bool KTKinetraAnimation::isLayerAlreadySynced(const platform::Layer* layer) const {
    return std::any_of(syncedLayers_.begin(), syncedLayers_.end(),
                       [layer](const auto& binding) { return binding->child().get() == layer; });
}

platform::Transform3D KTKinetraAnimation::transformFromInternalLayer(const platform::Layer& internalLayer,
                                                                     const platform::Layer& layer) {
    return KTSyncedLayer::transformFromLayer(internalLayer, layer);
}
