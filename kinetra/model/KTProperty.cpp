/*
 * Wraps a shared model property and caches what the host reads or sets. Writes go through
 * setValue(), which converts the object, updates the model and then notes the host's object with
 * the layer. Names and sub-property views are filled on first use, and a setter called earlier
 * takes their place.
 */
#include "kinetra/model/KTProperty.h"

#include "kinetra/model/KNHostValues.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNString.h"
#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/model/KTTools.h"

namespace {

// Types whose failed conversion makes setValue() refuse the object; for other types the empty
// result is passed on to the model.
bool hasNumericForm(KTValueType type) {
    return KTValueTypeIsArray(type) || KTValueTypeIsPoint(type) || KTValueTypeIsNumber(type) ||
           KTValueTypeIsInteger(type) || type == KTValueTypeColor;
}

}  // namespace

KTProperty::KTProperty(std::shared_ptr<KNProperty> property) : property_(std::move(property)) {}

const std::string& KTProperty::matchName() {
    if (!matchName_) matchName_ = property_->getName();
    return *matchName_;
}

std::optional<std::string> KTProperty::name() {
    if (name_) return name_;
    if (!property_->getLabel().empty()) {
        name_ = property_->getLabel();
    } else if (!property_->getPropertyList().empty()) {
        // A group without a string leaves name_ unset, so the next call looks again.
        if (auto* text = dynamic_cast<KNString*>(property_->getObjValue())) name_ = text->getString();
    } else {
        name_ = matchName();
    }
    return name_;
}

KTObject KTProperty::value() const {
    // Once an object was accepted, later changes made directly to the model property don't show
    // here.
    if (value_) return *value_;
    return KNValueTransformer::valueFromProperty(property_.get());
}

void KTProperty::setValue(const KTObject& value) {
    const KTValueType type = property_->getValueType();
    if (type == KTValueTypeString) {
        if (!value.isString()) {
            KTTools::logAssertion(__FILE__, __LINE__, "Incompatible value type. Value needs to be a string.");
            return;
        }
        value_ = value;
        property_->setObjValue(KNString::createKNString(value.string()));
        noteHostValue();
        return;
    }
    brisk::optional<BKValue> converted = KNValueTransformer::BKValueFromID(value, type);
    // Leaves before value_ is touched, so value() and the model both keep what they had.
    if (hasNumericForm(type) && !converted.has_value()) return;
    value_ = value;
    property_->setValue(std::move(converted));
    noteHostValue();
}

// Dereferences value_, so setValue() must store the object before calling this.
void KTProperty::noteHostValue() {
    // The layer keeps it for models of the same document made elsewhere (the expressions' worker).
    if (KNLayerInformation* layer = property_->getLayerInformation()) layer->ensureHostValues().note(property_.get(), *value_);
}

const std::vector<std::shared_ptr<KTProperty>>& KTProperty::subProperties() {
    // The optional tells views not yet made from an empty list, so a leaf isn't walked again.
    if (!subProperties_) {
        std::vector<std::shared_ptr<KTProperty>> views;
        for (const auto& child : property_->getPropertyList()) views.push_back(std::make_shared<KTProperty>(child));
        subProperties_ = std::move(views);
    }
    return *subProperties_;
}
