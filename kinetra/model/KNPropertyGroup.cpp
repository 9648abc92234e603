/*
 * Keeps a group's sub-properties in a list that owns them and in two indices that only point at
 * them, and releases them again. The member block is made on first need, so a group without
 * members holds just a null pointer. Filing a member drops the cached look-ups, as their results
 * may no longer hold; reserving room and settling leave them alone.
 */
#include "kinetra/model/KNPropertyGroup.h"

#include <cstddef>

#include "kinetra/model/KNProperty.h"

KNPropertyGroup::~KNPropertyGroup() = default;

namespace {

// A freed document's records are cold: each member's record and count are fetched a few members ahead, so
// that freeing one overlaps the wait for the next instead of waiting for each in turn.
constexpr std::size_t fetchAhead = 2;

void fetchRecord(const KNProperty* property) {
    if (!property) return;
    // The count sits just before a record made with its count.
    const char* from = reinterpret_cast<const char*>(property) - 2 * sizeof(void*);
    const char* to = reinterpret_cast<const char*>(property) + sizeof(KNProperty);
    for (const char* line = from; line < to; line += 64) __builtin_prefetch(line);
}

}  // namespace

KNPropertyGroup::Members::~Members() {
    // Release order of the model: the list last to first, then the name map, then the identifier map.
    for (std::size_t i = 1; i <= fetchAhead && i <= list.size(); ++i) fetchRecord(list[list.size() - i].get());
    // With five members, 4 and 3 are fetched before the loop; popping 4 then fetches 2, popping 3
    // fetches 1, popping 2 fetches 0, and the last two pops fetch nothing.
    while (!list.empty()) {
        if (list.size() > fetchAhead) fetchRecord(list[list.size() - 1 - fetchAhead].get());
        list.pop_back();
    }
    byName.clear();
    byID.clear();
}

KNPropertyGroup::Members& KNPropertyGroup::makeMembers() {
    members_.reset(KNSideRecord::make<Members>());
    return *members_;
}

const KNPropertyGroup::Members& KNPropertyGroup::noMembers() {
    static const Members none;
    return none;
}

void KNPropertyGroup::setAEIndex(int index) { aeIndex_ = index; }
int KNPropertyGroup::getAEIndex() { return aeIndex_; }
void KNPropertyGroup::setActive(bool active) {
    if (active != active_) ++activityChanges_;
    active_ = active;
}

void KNPropertyGroup::addProperty(const std::shared_ptr<KNProperty>& property) {
    // The copy is an rvalue and so picks the other overload; passing the reference on would call
    // this one again without end.
    addProperty(std::shared_ptr<KNProperty>(property));
}

void KNPropertyGroup::addProperty(std::shared_ptr<KNProperty>&& property) {
    if (!property) return;
    // Taken now because the move into the list leaves `property` empty.
    KNProperty* added = property.get();
    Members& all = writableMembers();
    all.byName.append(added->nameKey(), KNPropertySlot::member(added));
    all.byID.append(added->getIdentifier(), KNPropertySlot::member(added));
    all.list.push_back(std::move(property));
    added->setParentContainer(this);
}

void KNPropertyGroup::listPropertyByName(const std::shared_ptr<KNProperty>& property) {
    if (!property) return;
    Members& all = writableMembers();
    all.byName.append(property->nameKey(), KNPropertySlot::member(property.get()));
    all.list.push_back(property);
}

void KNPropertyGroup::reserveProperties(std::size_t count) {
    // Returning here keeps a leaf from getting a member block for nothing.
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

const std::vector<KNProperty*>* KNPropertyGroup::cachedLookups(const void* keys) const {
    if (!members_) return nullptr;
    // Compared by address, not by content, so a key list must stay alive and in place. An empty
    // result still counts as cached; null means it was not.
    if (members_->firstKeys == keys) return &members_->firstFound;
    if (!members_->lookups) return nullptr;
    for (const auto& [cachedKeys, found] : *members_->lookups)
        if (cachedKeys == keys) return &found;
    return nullptr;
}

void KNPropertyGroup::cacheLookups(const void* keys, std::vector<KNProperty*> found) const {
    if (!members_) return;
    // A null address marks the first slot as free, so `keys` must not be null. Caching one address
    // twice would leave the earlier result in front, so ask cachedLookups() first.
    if (!members_->firstKeys) {
        members_->firstKeys = keys;
        members_->firstFound = std::move(found);
        return;
    }
    if (!members_->lookups) members_->lookups = std::make_unique<Members::Lookups>();
    members_->lookups->emplace_back(keys, std::move(found));
}
