// The public face of one model property: a host reads and writes it as plain objects (numbers, arrays,
// points, colours, strings) without touching the shared-pointer model. Names and sub-property views are
// read from the model once and kept.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinetra/model/KTObject.h"

class KNProperty;

class KTProperty {
public:
    explicit KTProperty(std::shared_ptr<KNProperty> property);

    std::shared_ptr<KNProperty> property() const { return property_; }

    const std::string& matchName();
    void setMatchName(std::string matchName) { matchName_ = std::move(matchName); }
    // The label, else a group's string object, else a leaf's match name; none for a group without a string.
    std::optional<std::string> name();
    void setName(std::string name) { name_ = std::move(name); }

    // The last object accepted by setValue, else the property's current value converted afresh (null when
    // no conversion applies).
    KTObject value() const;
    // Converts the object to the property's value type and applies it at once; an object of the wrong kind
    // is logged and changes nothing.
    void setValue(const KTObject& value);

    // One view per sub-property in file order, made on the first read.
    const std::vector<std::shared_ptr<KTProperty>>& subProperties();
    void setSubProperties(std::vector<std::shared_ptr<KTProperty>> views) { subProperties_ = std::move(views); }

private:
    void noteHostValue();

    std::shared_ptr<KNProperty> property_;
    std::optional<KTObject> value_;
    std::optional<std::string> matchName_;
    std::optional<std::string> name_;
    std::optional<std::vector<std::shared_ptr<KTProperty>>> subProperties_;
};
