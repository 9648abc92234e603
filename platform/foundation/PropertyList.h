// A property-list value and its XML form (the published XML property-list format, version 1.0).
//
// A value is one of: dictionary (string keys in insertion order), array, string (UTF-8), integer (signed
// 64-bit), real (double), boolean, date (whole seconds, UTC) or data (bytes).
//
// Reading rules:
// - The document's root element is <plist> holding exactly one value element; comments, processing
//   instructions and the DOCTYPE are ignored, and no entity other than the XML built-ins is expanded.
// - <integer> takes decimal or 0x-prefixed hexadecimal text within the signed 64-bit range; <real> any
//   floating-point text (also "inf", "+infinity", "nan"); <date> the form 2001-01-01T00:00:00Z; <data>
//   base64 with any whitespace. Other text, an unknown element, a <key> without a value, or a value without
//   its <key> in a dictionary, or a string or key that is not valid UTF-8 makes the whole document
//   malformed. So every value read can be written again.
// - A key given twice in one dictionary: the later value wins, at the earlier key's position.
// - Nesting deeper than kMaxDepth and inputs larger than kMaxInputBytes are rejected as malformed, so no
//   input can exhaust the stack or memory. Failures return nullopt with an Error (domain kErrorDomain).
//
// Writing rules: the standard XML declaration and DOCTYPE, one element per line, tab-indented; empty
// containers as <dict/> and <array/>; reals in their shortest exact decimal form; data as one base64
// line. A value that XML cannot carry (a string or key that is not valid UTF-8 or holds a control
// character other than tab, line feed and carriage return) or nesting deeper than kMaxDepth fails the
// serialisation instead of producing a document that readers would reject.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform {

class PropertyList {
public:
    enum class Type { Dictionary, Array, String, Integer, Real, Boolean, Date, Data };
    using Date = std::chrono::sys_seconds;
    using Bytes = std::vector<std::uint8_t>;

    static constexpr const char* kErrorDomain = "PropertyList";
    static constexpr int kMaxDepth = 256;
    static constexpr size_t kMaxInputBytes = 16u << 20;

    PropertyList() : PropertyList(Type::Dictionary) {}  // an empty dictionary
    static PropertyList dictionary() { return PropertyList(Type::Dictionary); }
    static PropertyList array() { return PropertyList(Type::Array); }
    static PropertyList string(std::string value);
    static PropertyList integer(std::int64_t value);
    static PropertyList real(double value);
    static PropertyList boolean(bool value);
    static PropertyList date(Date value);
    static PropertyList data(Bytes value);

    Type type() const { return type_; }

    // Each returns the value only when the type matches exactly.
    std::optional<std::int64_t> asInteger() const;
    std::optional<double> asReal() const;
    std::optional<bool> asBoolean() const;
    std::optional<Date> asDate() const;
    const std::string* asString() const;
    const Bytes* asData() const;

    // Containers. size() is the number of entries of a dictionary or array (0 for scalars).
    size_t size() const { return items_.size(); }
    const PropertyList& at(size_t index) const { return items_.at(index); }
    const std::string& keyAt(size_t index) const { return keys_.at(index); }  // dictionaries only
    // Dictionary lookup (linear; records are small). nullptr when absent or not a dictionary.
    const PropertyList* find(std::string_view key) const;
    // Dictionary: replaces the value of an existing key in place, else appends. Ignored on other types.
    void set(std::string key, PropertyList value);
    // Array: appends. Ignored on other types.
    void append(PropertyList value);

    bool operator==(const PropertyList& other) const;

    // XML, or the binary form (PropertyListBinary.h) when the bytes start with its magic. With droppedKeys,
    // a dictionary entry whose own value is bad (an integer out of range, malformed text) is left out and its
    // key listed instead of failing the whole document; structure errors still fail it.
    static std::optional<PropertyList> parse(std::string_view bytes, Error* error = nullptr,
                                             std::vector<std::string>* droppedKeys = nullptr);
    static std::optional<PropertyList> parseFile(const std::string& path, Error* error = nullptr,
                                                 std::vector<std::string>* droppedKeys = nullptr);
    std::optional<std::string> serialize(Error* error = nullptr) const;
    // True when the text can stand in a string or key of the XML form: well-formed UTF-8 without control
    // characters other than tab, line feed and carriage return.
    static bool isXmlText(std::string_view text);
    // Serialises and replaces the file atomically (AtomicFile).
    bool writeFile(const std::string& path, Error* error = nullptr) const;

private:
    explicit PropertyList(Type type) : type_(type) {}
    friend class PropertyListCodec;

    Type type_;
    std::int64_t integer_ = 0;  // integer, boolean (0/1) and date (seconds since 1970)
    double real_ = 0;
    std::string string_;
    Bytes data_;
    std::vector<std::string> keys_;     // dictionary keys, parallel to items_
    std::vector<PropertyList> items_;  // dictionary values or array elements
};

}  // namespace platform
