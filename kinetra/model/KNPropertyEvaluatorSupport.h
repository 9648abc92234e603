// Internal helpers of the kind evaluators: sibling lookups and the locked refresh of a list of siblings.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "kinetra/model/KNProperty.h"

namespace knevaluators {

// Read-only look-ups: writable access to a group's indices drops its cached look-ups.
inline KNProperty* member(const KNPropertyGroup* group, const std::string& name) {
    if (!group) return nullptr;
    auto it = group->getProperties().find(name);
    return it == group->getProperties().end() ? nullptr : it->second.get();
}

inline KNProperty* member(const KNPropertyGroup* group, KNPropertyIdentifier id) {
    if (!group) return nullptr;
    auto it = group->getPropertiesByID().find(id);
    return it == group->getPropertiesByID().end() ? nullptr : it->second.get();
}

// The member of the one name in `name` (a static list: its address names the look-up), looked up once.
inline KNProperty* cachedMember(const KNPropertyGroup* group, const std::vector<std::string>& name) {
    if (!group) return nullptr;
    if (const std::vector<KNProperty*>* found = group->cachedLookups(&name)) return found->front();
    KNProperty* property = member(group, name.front());
    group->cacheLookups(&name, {property});
    return property;
}

inline float firstComponent(const KNProperty* property) { return property->getValue()->value().get(0); }

// A file number as a whole count: truncated toward zero, not-a-number as 0, huge values saturated.
inline long long toInteger(float v) {
    if (std::isnan(v)) return 0;
    constexpr float limit = 4.0e18f;
    return static_cast<long long>(std::fmax(std::fmin(v, limit), -limit));
}

// Locks the listed siblings and sets their time; unlocks them when it goes out of scope. The siblings are
// looked up once per group and list (the lists are the evaluators' static ones, told apart by address): this
// runs for every shape and transform each frame. sibling(i) is the member the i-th key
// of the list names (null when the group has none), for the evaluator to read without a second look-up;
// an evaluator that reads none refreshes the present ones only (the transform's long list is not copied).
class SiblingRefresh {
public:
    enum class Keys { Kept, NotRead };
    SiblingRefresh(KNProperty& property, const std::vector<std::string>& names, double t) { refresh(property, names, t); }
    SiblingRefresh(KNProperty& property, const std::vector<KNPropertyIdentifier>& identifiers, double t,
                   Keys keys = Keys::Kept) {
        refresh(property, identifiers, t, keys);
    }
    ~SiblingRefresh() {
        forEachPresent([](KNProperty* sibling) { sibling->setLock(false); });
    }
    SiblingRefresh(const SiblingRefresh&) = delete;
    SiblingRefresh& operator=(const SiblingRefresh&) = delete;

    KNProperty* sibling(std::size_t keyIndex) const { return keyIndex < count_ ? at(keyIndex) : nullptr; }

private:
    // Longer than every list the evaluators pass; a longer one continues on the heap.
    static constexpr std::size_t kInline = 48;

    // The cached look-up holds the members present (most keys name no member of the group), then the member
    // of each key in key order, so that a frame copies both lists without sorting out the absent ones, and
    // reads the start of the record only when it does not need the keys.
    template <class KeyList>
    void refresh(KNProperty& property, const KeyList& keys, double t, Keys kept = Keys::Kept) {
        KNPropertyGroup* group = property.getParentContainer();
        if (!group) return;
        const std::size_t keyCount = keys.size();
        if (const std::vector<KNProperty*>* found = group->cachedLookups(&keys)) {
            const std::size_t presentCount = found->size() - keyCount;
            KNProperty* const* keyed = found->data() + presentCount;
            if (keyCount <= kInline && presentCount <= kInline) {
                // Element by element: a few pointers, fewer than a library copy's set-up costs.
                for (std::size_t i = 0; i < presentCount; ++i) presentInline_[i] = (*found)[i];
                presentCount_ = presentCount;
                if (kept == Keys::Kept) {
                    std::copy(keyed, keyed + keyCount, inline_.begin());
                    count_ = keyCount;
                }
            } else {
                for (std::size_t i = 0; i < presentCount; ++i) addPresent((*found)[i]);
                if (kept == Keys::Kept)
                    for (std::size_t i = 0; i < keyCount; ++i) add(keyed[i]);
            }
        } else {
            find(*group, keys);
            for (std::size_t i = 0; i < count_; ++i)
                if (KNProperty* sibling = at(i)) addPresent(sibling);
            std::vector<KNProperty*> looked;
            looked.reserve(count_ + presentCount_);
            for (std::size_t i = 0; i < presentCount_; ++i) looked.push_back(present(i));
            for (std::size_t i = 0; i < count_; ++i) looked.push_back(at(i));
            group->cacheLookups(&keys, std::move(looked));
        }
        forEachPresent([](KNProperty* sibling) { sibling->setLock(true); });
        forEachPresent([t](KNProperty* sibling) { sibling->setTime(t); });
    }
    template <class Visit>
    void forEachPresent(Visit visit) const {
        if (presentCount_ <= kInline) {
            for (std::size_t i = 0; i < presentCount_; ++i) visit(presentInline_[i]);
        } else {
            for (std::size_t i = 0; i < presentCount_; ++i) visit(present(i));
        }
    }
    void find(KNPropertyGroup& group, const std::vector<std::string>& names) {
        for (const auto& name : names) add(member(&group, name));
    }
    // A group has few members and a list of identifiers many (most absent): one pass over the members,
    // each placed at its key's position, in place of a search per key.
    void find(KNPropertyGroup& group, const std::vector<KNPropertyIdentifier>& identifiers) {
        for (std::size_t i = 0; i < identifiers.size(); ++i) add(nullptr);
        for (const auto& [id, member] : std::as_const(group).getPropertiesByID()) {
            for (std::size_t i = 0; i < identifiers.size(); ++i)
                if (identifiers[i] == id) place(i, member.get());
        }
    }
    void place(std::size_t i, KNProperty* sibling) {
        if (i < kInline) inline_[i] = sibling;
        else more_[i - kInline] = sibling;
    }
    void addPresent(KNProperty* sibling) {
        if (presentCount_ < kInline) presentInline_[presentCount_] = sibling;
        else presentMore_.push_back(sibling);
        ++presentCount_;
    }
    void add(KNProperty* sibling) {
        if (count_ < kInline) inline_[count_] = sibling;
        else more_.push_back(sibling);
        ++count_;
    }
    KNProperty* at(std::size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }
    KNProperty* present(std::size_t i) const { return i < kInline ? presentInline_[i] : presentMore_[i - kInline]; }

    std::array<KNProperty*, kInline> inline_;
    std::vector<KNProperty*> more_;
    std::size_t count_ = 0;
    std::array<KNProperty*, kInline> presentInline_;
    std::vector<KNProperty*> presentMore_;
    std::size_t presentCount_ = 0;
};

}  // namespace knevaluators
