/*
 * Stacks the values of successive animations in a map keyed by the first part of the key path: the
 * first write to a key starts from the model value, later ones build on what is there.
 */
#include "platform/layers/AnimatedValues.h"

#include "platform/layers/AnimationValue.h"
#include "platform/layers/Layer.h"

namespace platform {

namespace {

void split(const std::string& keyPath, std::string* key, std::string* sub) {
    auto dot = keyPath.find('.');
    *key = keyPath.substr(0, dot);
    *sub = dot == std::string::npos ? std::string() : keyPath.substr(dot + 1);
}

}  // namespace

LayerValue& AnimatedValues::slot(const std::string& key) {
    auto it = values_.find(key);
    // Only set() comes here, so a key merely read through current() gets no entry and values()
    // holds just the keys written.
    if (it == values_.end()) it = values_.emplace(key, model_.value(key)).first;
    return it->second;
}

LayerValue AnimatedValues::current(const std::string& keyPath) {
    std::string key, sub;
    split(keyPath, &key, &sub);
    auto it = values_.find(key);
    LayerValue whole = it != values_.end() ? it->second : model_.value(key);
    return sub.empty() ? whole : AnimationValue::component(whole, sub);
}

void AnimatedValues::set(const std::string& keyPath, const LayerValue& value, bool additive) {
    // An empty value must not create an entry, as it would count as animated.
    if (keyPath.empty() || std::holds_alternative<std::monostate>(value)) return;
    std::string key, sub;
    split(keyPath, &key, &sub);
    LayerValue& v = slot(key);
    if (sub.empty()) v = additive ? AnimationValue::add(v, value) : value;
    else v = AnimationValue::withComponent(v, sub, value, additive);
}

}  // namespace platform
