// Root of the document model. Model objects live only inside std::shared_ptr, made by static `create`
// factories; any of them can hand out a shared pointer to itself. Back edges are plain pointers.
#pragma once

#include <memory>

class KNPointer;

class KNObject : public std::enable_shared_from_this<KNObject> {
public:
    KNObject() = default;
    KNObject(const KNObject&) = delete;
    KNObject& operator=(const KNObject&) = delete;
    virtual ~KNObject();

    // This object as a pointer object, or null: a virtual call where a cast would search the class tree
    // (path layers are found through their pointer for every shape every frame).
    virtual KNPointer* asPointer() { return nullptr; }
};
