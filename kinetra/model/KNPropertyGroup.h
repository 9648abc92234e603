// Container base of layers and properties: sub-properties by identifier, by match name and in file order.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kinetra/model/KNPropertyIdentifier.h"
#include "kinetra/model/KNPropertyIndex.h"

class KNProperty;

class KNPropertyGroup {
public:
    using PropertiesByID = KNPropertyIndex<KNPropertyIdentifier, std::shared_ptr<KNProperty>>;
    // Ordered by the bytes of the match name: the layer's first evaluation pass walks it in that order.
    using PropertiesByName = KNPropertyIndex<std::string, std::shared_ptr<KNProperty>>;
    using PropertyList = std::vector<std::shared_ptr<KNProperty>>;

    KNPropertyGroup() = default;
    KNPropertyGroup(const KNPropertyGroup&) = delete;
    KNPropertyGroup& operator=(const KNPropertyGroup&) = delete;
    virtual ~KNPropertyGroup();

    virtual void setAEIndex(int index);
    virtual int getAEIndex();
    virtual void setActive(bool active);
    bool isActive() const { return active_; }

    PropertiesByID& getPropertiesByID() { return propertiesByID_; }
    PropertiesByName& getProperties() { return propertiesByName_; }
    PropertyList& getPropertyList() { return propertyList_; }

    // Whether this group is a property rather than a layer; cheaper than a cast on the per-frame paths.
    bool isProperty() const { return isProperty_; }

    void setParentContainer(KNPropertyGroup* parent) { parentContainer_ = parent; }
    KNPropertyGroup* getParentContainer() const { return parentContainer_; }

    // Files a sub-property as the reader does: a later one with the same name or identifier replaces the
    // earlier one in the maps, the list keeps both, and this group becomes its parent container.
    void addProperty(const std::shared_ptr<KNProperty>& property);
    // Room for `count` more sub-properties in the list and both indices.
    void reserveProperties(std::size_t count);
    // Sorts both indices once the group is complete, so that later lookups only read.
    void settleProperties() const;

protected:
    bool isProperty_ = false;
    bool active_ = true;
    int aeIndex_ = 0;
    PropertiesByID propertiesByID_;
    PropertiesByName propertiesByName_;
    PropertyList propertyList_;
    KNPropertyGroup* parentContainer_ = nullptr;
};
