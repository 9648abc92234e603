/*
 * Creates properties on the heap or in an arena and keeps their identity, seldom-used fields and
 * keys. Seldom-used fields sit in a side record made on first need; reads without one get shared
 * defaults, and storing an empty value never creates one. Both name setters first point the match
 * name at its text and then choose the appliers, which depend on it. Index and layer ID are worked
 * out on demand and cached.
 */
#include "kinetra/model/KNProperty.h"

#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNModelArena.h"
#include "kinetra/model/KTShortKeys.h"

namespace {
struct Made : KNProperty {};
}  // namespace

std::shared_ptr<KNProperty> KNProperty::createKNProperty() {
    // One allocation for the property and its count.
    return std::make_shared<Made>();
}

std::shared_ptr<KNProperty> KNProperty::createKNProperty(const std::shared_ptr<KNModelArena>& arena) {
    if (!arena) return createKNProperty();
    // The property and its reference counts share one arena block, so a weak pointer left over
    // also keeps the arena alive.
    return std::allocate_shared<Made>(KNArenaAllocator<Made>(arena));
}

KNProperty::~KNProperty() = default;

const std::string& KNProperty::MatchName::none() {
    static const std::string empty;
    return empty;
}

const KNProperty::Rare& KNProperty::noRare() {
    static const Rare none;
    return none;
}

KNProperty::Rare& KNProperty::writableRare() {
    // Made in the arena only while a load runs on this thread; a field first set later puts the
    // record on the heap.
    if (!rare_) rare_.reset(KNSideRecord::make<Rare>());
    return *rare_;
}

void KNProperty::setName(std::string name) {
    if (const std::string* shared = KTShortKeys::shared().sharedMatchName(name)) {
        matchName_.point(shared);
        if (rare_) rare_->ownName.clear();
    } else if (name.empty()) {
        matchName_.point(nullptr);
    } else {
        Rare& rare = writableRare();
        rare.ownName = std::move(name);
        // The side record stays at one address once made, so this pointer holds for as long as the
        // property does.
        matchName_.point(&rare.ownName);
    }
    chooseAppliers();
}

void KNProperty::setName(const KTShortKey& entry) {
    matchName_.point(&KTShortKeys::shared().sharedMatchName(entry));
    if (rare_) rare_->ownName.clear();
    chooseAppliers();
}

KNPropertyName KNProperty::nameKey() const {
    const std::string& name = matchName_;
    // Compares addresses, not text: only a name stored in this property can change or vanish with
    // it, so only that one needs its own copy in the key.
    if (rare_ && &name == &rare_->ownName) return KNPropertyName(name);
    return KNPropertyName::view(name);
}

void KNProperty::setValueType(KTValueType type) {
    // Types below 255 fit the byte; 255 itself marks that the real type is in the side record.
    if (type < foreignValueType) {
        valueType_ = static_cast<std::uint8_t>(type);
    } else {
        writableRare().valueType = type;
        valueType_ = foreignValueType;
    }
}

void KNProperty::setBakedFrames(BakedFrames frames) {
    // An empty value still has to be written when a side record exists, since it may hold earlier
    // frames to clear.
    if (frames.has_value() || rare_) writableRare().bakedFrames = std::move(frames);
}

void KNProperty::setBakedObjectFrames(BakedObjectFrames frames) {
    if (frames.has_value() || rare_) writableRare().bakedObjectFrames = std::move(frames);
}

void KNProperty::setLabel(std::string label) {
    if (!label.empty() || rare_) writableRare().label = std::move(label);
}

void KNProperty::setExpressionHoldRanges(HoldRanges ranges) {
    if (!ranges.empty() || rare_) writableRare().holdRanges = std::move(ranges);
}

const std::shared_ptr<KNObject>& KNProperty::objectValue() const {
    static const std::shared_ptr<KNObject> none;
    return rare_ ? rare_->objectValue : none;
}

template <class Function>
void KNProperty::setCallerApplier(ActionNumber& action, std::unique_ptr<Function> Rare::*slot, Function function) {
    // The match name's action goes even when the function is empty, so passing an empty one leaves
    // the property without this applier.
    action = 0;
    if (function) {
        writableRare().*slot = std::make_unique<Function>(std::move(function));
    } else if (rare_) {
        ((*rare_).*slot).reset();
    }
}

void KNProperty::setValueApplier(ValueApplier applier) {
    setCallerApplier(valueAction_, &Rare::valueFunction, std::move(applier));
}

void KNProperty::setObjectApplier(ObjectApplier applier) {
    setCallerApplier(objectAction_, &Rare::objectFunction, std::move(applier));
}

KNProperty* KNProperty::asProperty(KNPropertyGroup* group) {
    return group && group->isProperty() ? static_cast<KNProperty*>(group) : nullptr;
}

int KNProperty::getIndex() {
    if (indexCache_ != unknownIndex) return indexCache_;
    KNPropertyGroup* parent = getParentContainer();
    if (!parent) return 0;
    const auto& list = parent->getPropertyList();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == this) {
            // Only a found position is cached; the 0 for a missing parent or listing is not, so a
            // later call searches again.
            indexCache_ = static_cast<int>(i);
            return static_cast<int>(i);
        }
    }
    return 0;
}

int KNProperty::getIDInLayer() {
    if (idInLayerCache_ != unknownIndex) return idInLayerCache_;
    int id = getIndex();
    // Climbs until the container is no longer a property. Index 3 under a parent with ID 12 gives
    // 3 * 10 + 12 = 42.
    if (KNProperty* parent = asProperty(getParentContainer())) id = id * 10 + parent->getIDInLayer();
    idInLayerCache_ = id;
    return id;
}

void KNProperty::addKey(std::shared_ptr<KNKeyFrame> key) {
    if (!key) return;
    if (!keys_.empty()) {
        // Both links are made before the push, which moves the key out and leaves the parameter
        // null.
        KNKeyFrame* last = keys_.back().get();
        last->setNext(key.get());
        key->setPrevious(last);
    }
    keys_.push_back(std::move(key));
}

bool KNProperty::isTimeVarying() const {
    // A single key is enough, even though its value may never change.
    return !keys_.empty() || !getBakedFrames()->empty() || !getBakedObjectFrames()->empty() || expression() != nullptr;
}
