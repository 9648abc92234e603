#include "kinetra/model/KNPropertyGroup.h"

#include "kinetra/model/KNProperty.h"

KNPropertyGroup::~KNPropertyGroup() = default;

KNPropertyGroup::Members::~Members() {
    // Release order of the model: the list last to first, then the name map, then the identifier map.
    while (!list.empty()) list.pop_back();
    byName.clear();
    byID.clear();
}

KNPropertyGroup::Members& KNPropertyGroup::members() {
    if (!members_) members_.reset(KNSideRecord::make<Members>());
    return *members_;
}

const KNPropertyGroup::Members& KNPropertyGroup::noMembers() {
    static const Members none;
    return none;
}

void KNPropertyGroup::setAEIndex(int index) { aeIndex_ = index; }
int KNPropertyGroup::getAEIndex() { return aeIndex_; }
void KNPropertyGroup::setActive(bool active) { active_ = active; }

void KNPropertyGroup::addProperty(const std::shared_ptr<KNProperty>& property) {
    addProperty(std::shared_ptr<KNProperty>(property));
}

void KNPropertyGroup::addProperty(std::shared_ptr<KNProperty>&& property) {
    if (!property) return;
    KNProperty* added = property.get();
    Members& all = members();
    all.byName.append(added->nameKey(), KNPropertySlot::member(added));
    all.byID.append(added->getIdentifier(), KNPropertySlot::member(added));
    all.list.push_back(std::move(property));
    added->setParentContainer(this);
}

void KNPropertyGroup::listPropertyByName(const std::shared_ptr<KNProperty>& property) {
    if (!property) return;
    Members& all = members();
    all.byName.append(property->nameKey(), KNPropertySlot::member(property.get()));
    all.list.push_back(property);
}

void KNPropertyGroup::reserveProperties(std::size_t count) {
    if (count == 0) return;
    Members& all = members();
    all.list.reserve(all.list.size() + count);
    all.byName.reserve(all.list.size() + count);
    all.byID.reserve(all.list.size() + count);
}

void KNPropertyGroup::settleProperties() const {
    if (!members_) return;
    members_->byName.settle();
    members_->byID.settle();
}
