#include "kinetra/model/KNProperty.h"

#include "kinetra/model/KNKeyFrame.h"

std::shared_ptr<KNProperty> KNProperty::createKNProperty() {
    // One allocation for the property and its count.
    struct Made : KNProperty {};
    return std::make_shared<Made>();
}

KNProperty::~KNProperty() = default;

void KNProperty::setName(std::string name) {
    matchName_ = std::move(name);
    chooseAppliers();
}

KNProperty* KNProperty::asProperty(KNPropertyGroup* group) {
    return group && group->isProperty() ? static_cast<KNProperty*>(group) : nullptr;
}

int KNProperty::getIndex() {
    if (indexCache_.has_value()) return indexCache_.value();
    KNPropertyGroup* parent = getParentContainer();
    if (!parent) return 0;
    const auto& list = parent->getPropertyList();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == this) {
            indexCache_ = static_cast<int>(i);
            return static_cast<int>(i);
        }
    }
    return 0;
}

int KNProperty::getIDInLayer() {
    if (idInLayerCache_.has_value()) return idInLayerCache_.value();
    int id = getIndex();
    if (KNProperty* parent = asProperty(getParentContainer())) id = id * 10 + parent->getIDInLayer();
    idInLayerCache_ = id;
    return id;
}

void KNProperty::addKey(std::shared_ptr<KNKeyFrame> key) {
    if (!key) return;
    if (!keys_.empty()) {
        KNKeyFrame* last = keys_.back().get();
        last->setNext(key.get());
        key->setPrevious(last);
    }
    keys_.push_back(std::move(key));
}

bool KNProperty::isTimeVarying() const {
    return !keys_.empty() || (bakedFrames_.has_value() && !bakedFrames_->empty()) ||
           (bakedObjectFrames_.has_value() && !bakedObjectFrames_->empty()) || expression_ != nullptr;
}
