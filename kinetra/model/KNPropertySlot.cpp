/*
 * Converts between a slot's tagged word and a shared pointer, boxing one on the heap for owning
 * slots and otherwise asking the property for its owner.
 */
#include "kinetra/model/KNPropertySlot.h"

#include "kinetra/model/KNProperty.h"

KNPropertySlot::KNPropertySlot(std::shared_ptr<KNProperty> property) {
    if (!property) return;
    // Alignment keeps the address's low bit clear, leaving it free for the mark.
    bits_ = reinterpret_cast<std::uintptr_t>(new std::shared_ptr<KNProperty>(std::move(property))) | owningBit;
}

KNPropertySlot::KNPropertySlot(const KNPropertySlot& other) : KNPropertySlot(static_cast<std::shared_ptr<KNProperty>>(other)) {}

KNPropertySlot::operator std::shared_ptr<KNProperty>() const {
    if (bits_ & owningBit) return *reinterpret_cast<const std::shared_ptr<KNProperty>*>(bits_ & ~owningBit);
    KNProperty* property = get();
    // The property must already be held by a shared pointer.
    return property ? std::static_pointer_cast<KNProperty>(property->shared_from_this()) : nullptr;
}

void KNPropertySlot::release() {
    if (bits_ & owningBit) delete reinterpret_cast<std::shared_ptr<KNProperty>*>(bits_ & ~owningBit);
    bits_ = 0;
}
