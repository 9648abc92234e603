#include "kinetra/model/KNPropertyGroup.h"

#include "kinetra/model/KNProperty.h"

KNPropertyGroup::~KNPropertyGroup() {
    // Release order of the model: the list last to first, then the name map, then the identifier map.
    while (!propertyList_.empty()) propertyList_.pop_back();
    propertiesByName_.clear();
    propertiesByID_.clear();
}

void KNPropertyGroup::setAEIndex(int index) { aeIndex_ = index; }
int KNPropertyGroup::getAEIndex() { return aeIndex_; }
void KNPropertyGroup::setActive(bool active) { active_ = active; }

void KNPropertyGroup::addProperty(const std::shared_ptr<KNProperty>& property) {
    if (!property) return;
    propertiesByName_.append(property->getName(), property);
    propertiesByID_.append(property->getIdentifier(), property);
    propertyList_.push_back(property);
    property->setParentContainer(this);
}

void KNPropertyGroup::reserveProperties(std::size_t count) {
    propertyList_.reserve(propertyList_.size() + count);
    propertiesByName_.reserve(propertyList_.size() + count);
    propertiesByID_.reserve(propertyList_.size() + count);
}

void KNPropertyGroup::settleProperties() const {
    propertiesByName_.settle();
    propertiesByID_.settle();
}
