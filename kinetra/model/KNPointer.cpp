/*
 * Wraps a shared platform object as a model object, sharing its ownership.
 */
#include "kinetra/model/KNPointer.h"

std::shared_ptr<KNPointer> KNPointer::createKNPointerWithPointer(std::shared_ptr<void> object) {
    // The constructor is protected, which make_shared cannot call; a derived type can.
    struct Made : KNPointer {};
    std::shared_ptr<KNPointer> result = std::make_shared<Made>();
    result->object_ = std::move(object);
    return result;
}
