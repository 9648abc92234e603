#include "kinetra/model/KNString.h"

std::shared_ptr<KNString> KNString::createKNString(std::string s) {
    struct Made : KNString {};
    std::shared_ptr<KNString> result = std::make_shared<Made>();
    result->string_ = std::move(s);
    return result;
}
