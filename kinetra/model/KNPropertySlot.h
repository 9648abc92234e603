// Value of a group's indices: one word. The group's own entries point at a member that its list owns; an
// entry a caller filed with a shared pointer, and every copy of an entry, shares ownership of its property,
// so that an index copied out of a group stays valid on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

class KNProperty;

class KNPropertySlot {
public:
    KNPropertySlot() = default;
    KNPropertySlot(std::nullptr_t) {}
    KNPropertySlot(std::shared_ptr<KNProperty> property);
    // An entry for a member its group's list holds.
    static KNPropertySlot member(KNProperty* property) {
        KNPropertySlot slot;
        slot.bits_ = reinterpret_cast<std::uintptr_t>(property);
        return slot;
    }

    KNPropertySlot(const KNPropertySlot& other);
    KNPropertySlot(KNPropertySlot&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
    KNPropertySlot& operator=(KNPropertySlot other) noexcept {
        std::swap(bits_, other.bits_);
        return *this;
    }
    ~KNPropertySlot() { release(); }

    KNProperty* get() const {
        return (bits_ & owningBit) ? reinterpret_cast<const std::shared_ptr<KNProperty>*>(bits_ & ~owningBit)->get()
                                   : reinterpret_cast<KNProperty*>(bits_);
    }
    KNProperty* operator->() const { return get(); }
    KNProperty& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    // A shared pointer to the property (null for an empty slot).
    operator std::shared_ptr<KNProperty>() const;

    friend bool operator==(const KNPropertySlot& a, const KNPropertySlot& b) { return a.get() == b.get(); }
    friend bool operator==(const KNPropertySlot& a, const std::shared_ptr<KNProperty>& b) { return a.get() == b.get(); }
    friend bool operator==(const KNPropertySlot& a, std::nullptr_t) { return a.get() == nullptr; }

private:
    // Owning slots point at a shared pointer on the heap, marked in the low bit.
    static constexpr std::uintptr_t owningBit = 1;
    void release();

    std::uintptr_t bits_ = 0;
};
