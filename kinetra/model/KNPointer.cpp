#include "kinetra/model/KNPointer.h"

std::shared_ptr<KNPointer> KNPointer::createKNPointerWithPointer(std::shared_ptr<void> object) {
    std::shared_ptr<KNPointer> result(new KNPointer());
    result->object_ = std::move(object);
    return result;
}
