// Evaluation of KNProperty over time: the evaluation window, the value at a time from keys, baked frames or
// the static value, and the storing of values with the applier calls for values that changed.
#include <cfloat>

#include "kinetra/model/BKRemap.h"
#include "kinetra/model/KNEvaluationWindow.h"
#include "kinetra/model/KNGradientValue.h"
#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNProperty.h"

namespace {

// The keys around t: the last key before t and the first key at or after it.
struct KeyPair {
    KNKeyFrame* previous = nullptr;
    KNKeyFrame* next = nullptr;
};

KeyPair keysAround(const KNKeyFrameList& keys, double t) {
    KeyPair pair;
    for (const auto& key : keys) {
        if (key->getTime() < t) {
            pair.previous = key.get();
        } else {
            pair.next = key.get();
            break;
        }
    }
    return pair;
}

// Visits the members of a group's map that the list names, in list order; missing ones are skipped.
template <class Map, class Keys, class Visit>
void visitListed(Map& map, const Keys& keys, Visit visit) {
    for (const auto& key : keys) {
        auto it = map.find(key);
        if (it != map.end() && it->second) visit(*it->second);
    }
}

bool nonEmpty(const KNProperty::BakedFrames& frames) { return frames.has_value() && !frames->empty(); }
bool nonEmpty(const KNProperty::BakedObjectFrames& frames) { return frames.has_value() && !frames->empty(); }

}  // namespace

void KNProperty::determineEvaluationTimes() {
    if (expression()) {
        // Starts just above 0, so t = 0 already counts as before the window.
        evaluationWindow_ = std::pair<float, float>(FLT_MIN, FLT_MAX);
        hasEvaluationWindow_ = true;
        return;
    }
    const float start = static_cast<float>(getDelay());
    const float end = static_cast<float>(getDuration()) + start;
    evaluationWindow_ = std::pair<float, float>(start, end);
    hasEvaluationWindow_ = true;
}

bool KNProperty::needsEvaluationForTime(double t) {
    if (!hasEvaluationWindow_) determineEvaluationTimes();
    return knwindow::step(t, evaluationWindow_, beforeWindow_, afterWindow_);
}

void KNProperty::setTime(double t) {
    if (!needsEvaluationForTime(t)) return;
    if ((t != time_ || !applied_) && !holdsAppliedStaticValue()) {
        time_ = t;
        setValue(evaluateAtTime(t));
        if (!currentValue_.has_value()) setObjValue(evaluateObjectAtTime(t));
    }
    time_ = t;
    // Indexed rather than iterated: an applier may file new members while the list is walked.
    if (!members_) return;
    const PropertyList& list = members_->list;
    for (size_t i = list.size(); i-- > 0;) {
        if (i < list.size() && list[i]) list[i]->setTime(t);
    }
}

// A static value once applied evaluates to itself at every time, and storing it again changes nothing: no
// applier runs for an unchanged value, and the first applied value is already kept.
bool KNProperty::holdsAppliedStaticValue() const {
    return applied_ && currentValue_.has_value() && firstApplied_ && keys_.empty() &&
           (!rare_ || (!rare_->expression && !nonEmpty(rare_->bakedFrames) && !nonEmpty(rare_->bakedObjectFrames)));
}

brisk::optional<BKValue> KNProperty::evaluateAtTime(double t) {
    if (!keys_.empty()) {
        const KeyPair pair = keysAround(keys_, t);
        if (!pair.previous) return *pair.next->getValue();
        // After a hold key its value stays up to and including the time of the next key.
        if (!pair.next || pair.previous->getOutInterpolation() == KTKeyFrameInterpolationHold)
            return *pair.previous->getValue();
        if (pair.previous->getObjValue() || pair.next->getObjValue()) return {};
        const double progress = BKRemap::remapValueTo01(t, pair.previous->getTime(), pair.next->getTime());
        return pair.previous->valueAtInterpolationToNextFrame(progress, t);
    }
    if (expression()) return rare_->firstAppliedValue.has_value() ? rare_->firstAppliedValue : currentValue_;
    if (nonEmpty(getBakedFrames())) return interpolateExpressionFramesAtTime(t);
    if (nonEmpty(getBakedObjectFrames())) return {};
    return currentValue_;
}

std::shared_ptr<KNObject> KNProperty::evaluateObjectAtTime(double t) {
    const BakedObjectFrames& bakedObjectFrames = getBakedObjectFrames();
    if (keys_.empty() && (expression() || (!nonEmpty(getBakedFrames()) && !nonEmpty(bakedObjectFrames))))
        return objectValue();
    if (nonEmpty(bakedObjectFrames)) {
        const std::vector<std::shared_ptr<KNObject>>& frames = bakedObjectFrames.value();
        const KNBakedInterpolation info = getInterpolationInformationAtTime(t, static_cast<int>(frames.size()));
        // The nearer of the two frames: objects do not blend.
        return frames[info.blend && info.factor >= 0.5 ? info.b : info.a];
    }
    const KeyPair pair = keysAround(keys_, t);
    KNObject* previous = pair.previous ? pair.previous->getObjValue() : nullptr;
    KNObject* next = pair.next ? pair.next->getObjValue() : nullptr;
    if (!previous && !next) return nullptr;
    if (!previous) return next->shared_from_this();
    if (!next) return previous->shared_from_this();
    if (pair.previous->getOutInterpolation() == KTKeyFrameInterpolationHold) return previous->shared_from_this();
    if (getValueType() == KTValueTypeGradient) {
        const double progress = BKRemap::remapValueTo01(t, pair.previous->getTime(), pair.next->getTime());
        return KNGradientValue::interpolateFromToAtTime(pair.previous, pair.next, progress);
    }
    // Other objects (text documents) do not interpolate: the layer keeps what it shows.
    return nullptr;
}

void KNProperty::setValue(brisk::optional<BKValue> value) {
    if (value.has_value()) {
        if ((!(value == currentValue_) || !applied_) && !lock_ && hasValueApplier()) {
            currentValue_ = value;
            if (propagateInternalValueToCALayer()) applyValue(value.value(), time_, layerInformation_);
        }
        if (currentValue_.has_value()) {
            if (!firstApplied_) {
                firstApplied_ = true;
                // Only an expression falls back on it: the others keep the fact, not the value.
                if (expression()) rare_->firstAppliedValue = value;
            }
            applied_ = true;
        }
    }
    currentValue_ = std::move(value);
}

void KNProperty::setObjValue(std::shared_ptr<KNObject> object) {
    if ((object != objectValue() || !applied_) && !lock_ && object && hasObjectApplier())
        applyObject(object.get(), time_, layerInformation_);
    if (objectValue() && object) applied_ = true;
    // Most properties hold no object: a null one needs no side record.
    if (object || rare_) writableRare().objectValue = std::move(object);
}

bool KNProperty::propagateInternalValueToCALayer() const {
    const std::uint32_t stamp = (activityChanges() + 1) << 1;
    if ((activeChain_ & ~1u) == stamp) return activeChain_ & 1u;
    bool active = true;
    const KNPropertyGroup* group = this;
    while (group) {
        if (!group->isActive()) {
            active = false;
            break;
        }
        // The layer ends the chain: its own container is no property.
        if (!group->isProperty()) break;
        group = group->getParentContainer();
    }
    activeChain_ = stamp | (active ? 1u : 0u);
    return active;
}

void KNProperty::forcePropagateValue() {
    if (currentValue_.has_value() && layerInformation_ && hasValueApplier() && !applied_) setTime(time_);
    if (!members_) return;
    const PropertyList& list = members_->list;
    for (size_t i = list.size(); i-- > 0;) {
        if (i < list.size() && list[i]) list[i]->forcePropagateValue();
    }
}

void KNProperty::setLockForProperties(const std::vector<std::string>& names, bool lock) {
    if (KNPropertyGroup* parent = getParentContainer())
        visitListed(parent->getProperties(), names, [lock](KNProperty& p) { p.setLock(lock); });
}

void KNProperty::setLockForPropertiesByID(const std::vector<KNPropertyIdentifier>& identifiers, bool lock) {
    if (KNPropertyGroup* parent = getParentContainer())
        visitListed(parent->getPropertiesByID(), identifiers, [lock](KNProperty& p) { p.setLock(lock); });
}

void KNProperty::setTimeForProperties(const std::vector<std::string>& names, double t) {
    if (KNPropertyGroup* parent = getParentContainer())
        visitListed(parent->getProperties(), names, [t](KNProperty& p) { p.setTime(t); });
}

void KNProperty::setTimeForPropertiesByID(const std::vector<KNPropertyIdentifier>& identifiers, double t) {
    if (KNPropertyGroup* parent = getParentContainer())
        visitListed(parent->getPropertiesByID(), identifiers, [t](KNProperty& p) { p.setTime(t); });
}
