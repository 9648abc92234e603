// Object value of string properties, keys and baked string frames.
#pragma once

#include <memory>
#include <string>

#include "kinetra/model/KNObject.h"

class KNString : public KNObject {
public:
    static std::shared_ptr<KNString> createKNString(std::string s);
    std::string getString() const { return string_; }

protected:
    KNString() = default;

private:
    std::string string_;
};
