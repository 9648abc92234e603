// A platform or script object as the framework's conversions see it: nothing, a number, a string, an
// array, a dictionary, a point or a colour. Values handed over by the script engine are marked as script
// values (a script array of objects converts differently from a platform array) and may be undefined.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

class KTObject {
public:
    enum class Kind { Null, Undefined, Number, String, Array, Dictionary, Point, Color };
    using Array = std::vector<KTObject>;
    using Dictionary = std::map<std::string, KTObject>;

    KTObject() = default;  // null
    KTObject(double number);
    KTObject(int number);
    KTObject(std::string string);
    KTObject(const char* string);
    KTObject(Array array);
    KTObject(Dictionary dictionary);
    KTObject(platform::Point point);
    KTObject(platform::Color color);

    static KTObject undefined();
    // The same object, marked as handed over by the script engine (arrays mark their elements too).
    static KTObject scriptValue(KTObject object);
    // The same object marked, its elements as they are (each marked or not already): a mark for each value
    // once, where scriptValue() copies what is below it.
    static KTObject scriptValueAlone(KTObject object);

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isUndefined() const { return kind_ == Kind::Undefined; }
    bool isNumber() const { return kind_ == Kind::Number; }
    bool isString() const { return kind_ == Kind::String; }
    bool isArray() const { return kind_ == Kind::Array; }
    bool isDictionary() const { return kind_ == Kind::Dictionary; }
    bool isPoint() const { return kind_ == Kind::Point; }
    bool isColor() const { return kind_ == Kind::Color; }
    bool isScriptValue() const { return script_; }

    // Each accessor gives the held value, or an empty one of its kind (0, "", no elements, origin, black).
    double number() const { return kind_ == Kind::Number ? number_ : 0.0; }
    const std::string& string() const;
    const Array& array() const;
    const Dictionary& dictionary() const;
    platform::Point point() const { return kind_ == Kind::Point ? point_ : platform::Point(); }
    platform::Color color() const { return kind_ == Kind::Color ? color_ : platform::Color(); }
    // A dictionary's member, or undefined when there is none.
    KTObject member(const std::string& name) const;

    bool operator==(const KTObject& other) const;

private:
    Kind kind_ = Kind::Null;
    bool script_ = false;
    double number_ = 0.0;
    std::string string_;
    std::shared_ptr<const Array> array_;
    std::shared_ptr<const Dictionary> dictionary_;
    platform::Point point_;
    platform::Color color_;
};
