// The values one layer presents at one moment: each animation of the layer, in the order they were added,
// writes its value at its key path over what the animations before it left (or the model value), as the
// composition rule of AnimationValue.h says. Keys are kept by their first part ("transform" for
// "transform.scale.x"), ready to be set on the layer's presentation copy.
#pragma once

#include <map>
#include <string>

#include "platform/layers/LayerValue.h"

namespace platform {

class Layer;

class AnimatedValues {
public:
    explicit AnimatedValues(const Layer& model) : model_(model) {}

    // The value at `keyPath` as the animations so far left it.
    LayerValue current(const std::string& keyPath);
    void set(const std::string& keyPath, const LayerValue& value, bool additive);

    const std::map<std::string, LayerValue>& values() const { return values_; }
    bool empty() const { return values_.empty(); }

private:
    LayerValue& slot(const std::string& key);

    const Layer& model_;
    std::map<std::string, LayerValue> values_;
};

}  // namespace platform
