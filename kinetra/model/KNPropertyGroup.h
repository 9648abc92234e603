// Container base of layers and properties: sub-properties by identifier, by match name and in file order.
// The members live behind one pointer made on the first member: most properties are leaves and hold none.
// A reader's members come from its document's arena, like the records they list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kinetra/model/KNModelArena.h"
#include "kinetra/model/KNPropertyIdentifier.h"
#include "kinetra/model/KNPropertyIndex.h"
#include "kinetra/model/KNPropertyName.h"
#include "kinetra/model/KNPropertySlot.h"

class KNProperty;

class KNPropertyGroup {
public:
    // The indices point at the members the list owns (see KNPropertySlot).
    using PropertiesByID = KNPropertyIndex<KNPropertyIdentifier, KNPropertySlot>;
    // Ordered by the bytes of the match name: the layer's first evaluation pass walks it in that order.
    using PropertiesByName = KNPropertyIndex<KNPropertyName, KNPropertySlot>;
    using PropertyList = std::vector<std::shared_ptr<KNProperty>>;

    KNPropertyGroup() = default;
    KNPropertyGroup(const KNPropertyGroup&) = delete;
    KNPropertyGroup& operator=(const KNPropertyGroup&) = delete;
    virtual ~KNPropertyGroup();

    virtual void setAEIndex(int index);
    virtual int getAEIndex();
    virtual void setActive(bool active);
    bool isActive() const { return active_; }
    // Changes of any group's activity or parent container so far (the model lives on the main thread):
    // what a property derives from the chain of groups above it stays good while this count stays.
    static std::uint32_t activityChanges() { return activityChanges_; }

    // The writable indices make the member block of a leaf; the read-only views of a leaf are shared empties.
    // Handing out a writable index drops the cached look-ups.
    PropertiesByID& getPropertiesByID() { return writableMembers().byID; }
    PropertiesByName& getProperties() { return writableMembers().byName; }
    const PropertiesByID& getPropertiesByID() const { return members_ ? members_->byID : noMembers().byID; }
    const PropertiesByName& getProperties() const { return members_ ? members_->byName : noMembers().byName; }
    const PropertyList& getPropertyList() const { return members_ ? members_->list : noMembers().list; }

    // Whether this group is a property rather than a layer; cheaper than a cast on the per-frame paths.
    bool isProperty() const { return isProperty_; }

    void setParentContainer(KNPropertyGroup* parent) {
        if (parent != parentContainer_) ++activityChanges_;
        parentContainer_ = parent;
    }
    KNPropertyGroup* getParentContainer() const { return parentContainer_; }

    // Files a sub-property as the reader does: a later one with the same name or identifier replaces the
    // earlier one in the maps, the list keeps both, and this group becomes its parent container.
    void addProperty(const std::shared_ptr<KNProperty>& property);
    // The same, taking the caller's count: no atomic increment and decrement for a property just made.
    void addProperty(std::shared_ptr<KNProperty>&& property);
    // Lists a member and files it by name only, leaving its parent container as it is.
    void listPropertyByName(const std::shared_ptr<KNProperty>& property);
    // Room for `count` more sub-properties in the list and both indices.
    void reserveProperties(std::size_t count);
    // Sorts both indices once the group is complete, so that later lookups only read.
    void settleProperties() const;

    // The members a kind evaluator looks up every frame by a fixed list of keys, kept by the list's address
    // (null until cached, or after the members changed): the look-ups run once, not every frame.
    const std::vector<KNProperty*>* cachedLookups(const void* keys) const;
    void cacheLookups(const void* keys, std::vector<KNProperty*> found) const;

protected:
    struct Members {
        Members() = default;
        Members(const Members&) = delete;
        Members& operator=(const Members&) = delete;
        ~Members();

        KNModelArena* arena = nullptr;  // where this record was made, else the heap
        // The first cached look-up, in the record: most groups with a kind evaluator have one key list, and
        // a frame reaches its members with one load less per level.
        mutable const void* firstKeys = nullptr;
        mutable std::vector<KNProperty*> firstFound;
        PropertiesByID byID;
        PropertiesByName byName;
        PropertyList list;
        // Made by the second cached look-up: per further key list, what it found.
        using Lookups = std::vector<std::pair<const void*, std::vector<KNProperty*>>>;
        mutable std::unique_ptr<Lookups> lookups;

        void dropLookups() {
            firstKeys = nullptr;
            firstFound.clear();
            lookups.reset();
        }
    };
    // Inline: evaluation looks members up by identifier every frame.
    Members& members() { return members_ ? *members_ : makeMembers(); }
    Members& writableMembers() {
        Members& all = members();
        all.dropLookups();
        return all;
    }
    Members& makeMembers();
    static const Members& noMembers();

    static inline std::uint32_t activityChanges_ = 0;

    // The flags last: a property's own flags fill the padding after them.
    std::unique_ptr<Members, KNSideRecord> members_;
    KNPropertyGroup* parentContainer_ = nullptr;
    int aeIndex_ = 0;
    bool isProperty_ = false;
    bool active_ = true;
};
