#include "kinetra/model/KNString.h"

std::shared_ptr<KNString> KNString::createKNString(std::string s) {
    std::shared_ptr<KNString> result(new KNString());
    result->string_ = std::move(s);
    return result;
}
