// Small builders of properties for the evaluation, evaluator and export tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNProperty.h"

namespace kntest {

// Filled by position in the tests, as in {1, BKValue(100)}, so the order of the members matters
// and new ones belong at the end.
struct Key {
    double time;
    brisk::optional<BKValue> value = {};
    std::vector<BKValue> easing = {};
    brisk::optional<BKValue> spatial = {};
    KTKeyFrameInterpolation in = KTKeyFrameInterpolationDefault;
    KTKeyFrameInterpolation out = KTKeyFrameInterpolationDefault;
    std::shared_ptr<KNObject> object = nullptr;
};

// Keys are linked in the order given and nothing here sorts them, so list them by rising time.
inline std::shared_ptr<KNProperty> property(const std::string& name, const std::vector<Key>& keys = {}) {
    auto p = KNProperty::createKNProperty();
    p->setName(name);
    for (const Key& k : keys) {
        auto key = KNKeyFrame::createKNKeyFrameForProperty(p.get());
        key->setTime(k.time);
        key->setValue(k.value);
        key->setEasingTemporal(k.easing);
        key->setEasingSpatial(k.spatial);
        key->setInInterpolation(k.in);
        key->setOutInterpolation(k.out);
        key->setObjValue(k.object);
        p->addKey(key);
    }
    return p;
}

// A property holding a static value, as the reader leaves it (stored while locked, never applied).
inline std::shared_ptr<KNProperty> staticProperty(const std::string& name, KNPropertyIdentifier id, BKValue v) {
    auto p = property(name);
    p->setIdentifier(id);
    p->setLock(true);
    p->setValue(v);
    p->setLock(false);
    return p;
}

// Has no keys, so its variation comes from the frames alone. An empty vector still counts as set,
// which is not the same as never calling setBakedFrames.
inline std::shared_ptr<KNProperty> bakedProperty(std::vector<BKValue> frames, double rate,
                                                 KNProperty::HoldRanges holds = {}) {
    auto p = property("Opacity");
    p->setBakedFrames(std::move(frames));
    // Narrowed to float: a rate such as 29.97 reads back as the nearest float, not as the double
    // passed in.
    p->setExpressionSampleRate(static_cast<float>(rate));
    p->setExpressionHoldRanges(std::move(holds));
    return p;
}

// Copies the components, so the result outlives the value; a value of size 0 gives an empty
// vector.
inline std::vector<float> components(const BKValue& v) { return std::vector<float>(v.data(), v.data() + v.size()); }

}  // namespace kntest
