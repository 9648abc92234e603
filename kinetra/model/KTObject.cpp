/*
 * Builds, marks, reads and compares tagged values, where kind_ says which field holds the payload.
 * Arrays and dictionaries sit behind shared pointers to const, so copies of an object share one
 * container. Reading through the wrong accessor gives an empty value instead of failing, which
 * lets member() look up a name in an object of any kind.
 */
#include "kinetra/model/KTObject.h"

KTObject::KTObject(double number) : kind_(Kind::Number), number_(number) {}
KTObject::KTObject(int number) : kind_(Kind::Number), number_(number) {}
KTObject::KTObject(std::string string) : kind_(Kind::String), string_(std::move(string)) {}
// A null pointer gives an empty object of kind String, not a null object.
KTObject::KTObject(const char* string) : kind_(Kind::String), string_(string ? string : "") {}
KTObject::KTObject(Array array) : kind_(Kind::Array), array_(std::make_shared<const Array>(std::move(array))) {}
KTObject::KTObject(Dictionary dictionary)
    : kind_(Kind::Dictionary), dictionary_(std::make_shared<const Dictionary>(std::move(dictionary))) {}
KTObject::KTObject(platform::Point point) : kind_(Kind::Point), point_(point) {}
KTObject::KTObject(platform::Color color) : kind_(Kind::Color), color_(color) {}

KTObject KTObject::undefined() {
    KTObject object;
    object.kind_ = Kind::Undefined;
    object.script_ = true;
    return object;
}

KTObject KTObject::scriptValue(KTObject object) {
    if (object.kind_ == Kind::Array) {
        Array elements;
        elements.reserve(object.array_->size());
        // The shared container is const, so marking builds a new one, depth first: for [[1]] the
        // inner array before the outer. Other holders of the old container see no change.
        for (const KTObject& e : *object.array_) elements.push_back(scriptValue(e));
        object.array_ = std::make_shared<const Array>(std::move(elements));
    } else if (object.kind_ == Kind::Dictionary) {
        Dictionary members;
        for (const auto& [name, value] : *object.dictionary_) members.emplace(name, scriptValue(value));
        object.dictionary_ = std::make_shared<const Dictionary>(std::move(members));
    }
    object.script_ = true;
    return object;
}

KTObject KTObject::scriptValueAlone(KTObject object) {
    object.script_ = true;
    return object;
}

const std::string& KTObject::string() const {
    static const std::string none;
    return kind_ == Kind::String ? string_ : none;
}

const KTObject::Array& KTObject::array() const {
    static const Array none;
    return kind_ == Kind::Array ? *array_ : none;
}

const KTObject::Dictionary& KTObject::dictionary() const {
    static const Dictionary none;
    return kind_ == Kind::Dictionary ? *dictionary_ : none;
}

KTObject KTObject::member(const std::string& name) const {
    const Dictionary& members = dictionary();
    auto it = members.find(name);
    if (it == members.end()) {
        KTObject missing = undefined();
        // undefined() sets the mark, so the holder's own is put back: a miss in an unmarked
        // dictionary is Undefined but no script value.
        missing.script_ = script_;
        return missing;
    }
    return it->second;
}

// The script mark takes no part, and containers compare by content, not by pointer. KTObject(3)
// equals KTObject(3.0), while null and undefined differ by kind.
bool KTObject::operator==(const KTObject& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::Null:
        case Kind::Undefined: return true;
        case Kind::Number: return number_ == other.number_;
        case Kind::String: return string_ == other.string_;
        case Kind::Array: return *array_ == *other.array_;
        case Kind::Dictionary: return *dictionary_ == *other.dictionary_;
        case Kind::Point: return point_ == other.point_;
        case Kind::Color: return color_ == other.color_;
    }
    return false;
}
