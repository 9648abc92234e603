// Internal helpers of the kind evaluators: sibling lookups and the locked refresh of a list of siblings.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "kinetra/model/KNProperty.h"

namespace knevaluators {

inline KNProperty* member(KNPropertyGroup* group, const std::string& name) {
    if (!group) return nullptr;
    auto it = group->getProperties().find(name);
    return it == group->getProperties().end() ? nullptr : it->second.get();
}

inline KNProperty* member(KNPropertyGroup* group, KNPropertyIdentifier id) {
    if (!group) return nullptr;
    auto it = group->getPropertiesByID().find(id);
    return it == group->getPropertiesByID().end() ? nullptr : it->second.get();
}

inline float firstComponent(const KNProperty* property) { return property->getValue()->value().get(0); }

// A file number as a whole count: truncated toward zero, not-a-number as 0, huge values saturated.
inline long long toInteger(float v) {
    if (std::isnan(v)) return 0;
    constexpr float limit = 4.0e18f;
    return static_cast<long long>(std::fmax(std::fmin(v, limit), -limit));
}

// Locks the listed siblings and sets their time; unlocks them when it goes out of scope.
class SiblingRefresh {
public:
    SiblingRefresh(KNProperty& property, const std::vector<std::string>& names, double t)
        : property_(property), names_(&names) {
        property_.setLockForProperties(names, true);
        property_.setTimeForProperties(names, t);
    }
    SiblingRefresh(KNProperty& property, const std::vector<KNPropertyIdentifier>& identifiers, double t)
        : property_(property), identifiers_(&identifiers) {
        property_.setLockForPropertiesByID(identifiers, true);
        property_.setTimeForPropertiesByID(identifiers, t);
    }
    ~SiblingRefresh() {
        if (names_) property_.setLockForProperties(*names_, false);
        if (identifiers_) property_.setLockForPropertiesByID(*identifiers_, false);
    }
    SiblingRefresh(const SiblingRefresh&) = delete;
    SiblingRefresh& operator=(const SiblingRefresh&) = delete;

private:
    KNProperty& property_;
    const std::vector<std::string>* names_ = nullptr;
    const std::vector<KNPropertyIdentifier>* identifiers_ = nullptr;
};

}  // namespace knevaluators
