// Object value that owns one reference to a platform object (a text document, a shape path layer). The
// object is shared: a path layer is also a sublayer in the render tree.
#pragma once

#include <memory>

#include "kinetra/model/KNObject.h"

class KNPointer : public KNObject {
public:
    // A null object is allowed; its pointer then releases nothing.
    static std::shared_ptr<KNPointer> createKNPointerWithPointer(std::shared_ptr<void> object);

    KNPointer* asPointer() override { return this; }

    // The held object, without adding a reference.
    void* getPointer() const { return object_.get(); }
    // The held object as the type the caller stored.
    template <class T>
    std::shared_ptr<T> getObject() const {
        return std::static_pointer_cast<T>(object_);
    }

protected:
    KNPointer() = default;

private:
    std::shared_ptr<void> object_;
};
