/*
 * Reads property lists from XML or binary bytes and writes them as XML. parse() checks the size,
 * hands binary input to the binary reader, and otherwise builds an XML tree that
 * PropertyListCodec::read() turns into values by recursion. serialize() runs the other way through
 * write(). A value keeps its content in the field its type calls for, and a dictionary is two
 * parallel vectors, keys_ and items_, in insertion order. The codec keeps the first failure
 * message, which parse() and serialize() wrap into the caller's Error.
 */
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Base64.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include <pugixml.hpp>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PropertyListBinary.h"

namespace platform {
namespace {

// Leaves the plist element open; serialize() closes it after the value.
constexpr const char* kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The result points into s, so it must not outlive the text behind it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool isBlank(std::string_view s) { return trimmed(s).empty(); }

// Reads an optional sign, then decimal digits or hex digits after 0x. The number is parsed
// unsigned and the sign applied afterwards, so that the lowest 64-bit value, whose magnitude does
// not fit a signed integer, can be read too.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" is too short for this and stays decimal, where parsing stops at the x and the
    // end check below refuses it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Refuses a second sign, as in "--5" or "0x-5".
    if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // An overflow shows in ec; the end check refuses trailing characters, as in "12a".
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
    if (!negative && magnitude > kMax) return std::nullopt;
    if (negative && magnitude > kMax + 1) return std::nullopt;
    // Negating 9223372036854775808 after a cast to signed would not work, so that magnitude maps
    // straight to INT64_MIN.
    if (negative) return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

// from_chars takes no leading plus, so it is removed here, and "+-1" is refused rather than read
// as -1. It does take "nan" and "infinity", so what write() puts out for those values can be read
// back.
std::optional<double> parseReal(std::string_view text) {
    text = trimmed(text);
    bool plus = !text.empty() && text[0] == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && text[0] == '-')) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Gives -1 when a character is not a decimal digit. The caller must make sure that at + count lies
// within s; parseDate() does so by checking the length first.
int digits(std::string_view s, size_t at, size_t count) {
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Takes just the 20-character UTC form, with no fractions or offsets. The separators are checked
// by position, so the digit groups can be read from fixed places.
std::optional<PropertyList::Date> parseDate(std::string_view text) {
    using namespace std::chrono;
    text = trimmed(text);
    // 2001-01-01T00:00:00Z
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    int h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    // Month and day are checked only for being digits here; ok() below refuses month 13 or 30
    // February, which needs the whole date.
    if (y < 0 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return std::nullopt;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return std::nullopt;
    return sys_days(ymd) + hours(h) + minutes(mi) + seconds(s);
}

// Gives nothing for years outside 0 to 9999, which would not fit the four-digit form parseDate()
// reads.
std::optional<std::string> formatDate(PropertyList::Date date) {
    using namespace std::chrono;
    // floor goes to the earlier day also before 1970, so the time of day is never negative: -1
    // second becomes 1969-12-31 and 23:59:59, where truncation would give 1970-01-01 and minus one
    // second.
    sys_days day = floor<days>(date);
    year_month_day ymd(day);
    int y = static_cast<int>(ymd.year());
    if (y < 0 || y > 9999) return std::nullopt;
    hh_mm_ss<seconds> time(date - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", y, static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return std::string(text);
}

void encodeBase64(const PropertyList::Bytes& bytes, std::string& out) {
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, cut into four 6-bit indexes: 1, 2, 3 give 0x010203 and the
        // indexes 0, 16, 8, 3, written "AQID". The top index needs no mask because v stays below
        // 2^24.
        std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    // One or two left-over bytes are filled up with zero bits, and "=" stands for the missing
    // characters: a single byte 1 gives "AQ==".
    if (size_t rest = bytes.size() - i) {
        std::uint32_t v = bytes[i] << 16;
        if (rest == 2) v |= bytes[i + 1] << 8;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
}

// True when s is well-formed UTF-8 made only of characters XML 1.0 can carry.
bool isXmlText(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        unsigned c = *p;
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            ++p;
            continue;
        }
        // Counts the continuation bytes the lead byte announces; -1 marks a continuation byte
        // standing where a lead byte belongs.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        // The length test comes before the loop reads p[i], so a sequence cut off at the end of s
        // is refused without reading past it.
        if (extra < 0 || c > 0xF4 || end - p <= extra) return false;
        // Keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 continuation bytes. E2 82 AC
        // starts with 2, becomes 130 after the second byte and 8364 (U+20AC) after the third.
        std::uint32_t cp = c & (0x3F >> extra);
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // The smallest code point that needs each length. A longer encoding than necessary is
        // refused: C0 80 decodes to 0, which is below 0x80.
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
            return false;
        p += extra + 1;
    }
    return true;
}

// Fit for element content, not for attribute values, since quotes pass through unchanged.
void appendEscaped(std::string_view s, std::string& out) {
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;  // a raw CR would be folded into a line feed by readers
            default: out += c;
        }
    }
}

}  // namespace

// Conversion between values and XML, with access to the value's representation.
class PropertyListCodec {
public:
    // Empty until something fails; fail() sets it and readDictionary() clears it after dropping an
    // entry.
    std::string error;
    std::vector<std::string>* dropped = nullptr;  // lenient reading: bad scalar entries are left out

    // Turns one element into a value, calling itself through readArray() and readDictionary() for
    // the children. The outermost value has depth 1. Containers are handled before textOf(), which
    // refuses an element that holds other elements.
    std::optional<PropertyList> read(const pugi::xml_node& node, int depth) {
        if (depth > PropertyList::kMaxDepth) return fail("nesting deeper than " + std::to_string(PropertyList::kMaxDepth));
        std::string_view name = node.name();
        if (name == "dict") return readDictionary(node, depth);
        if (name == "array") return readArray(node, depth);
        std::string text;
        if (!textOf(node, text)) return std::nullopt;
        if (name == "string") {
            if (!isXmlText(text)) return fail("a string that is not valid UTF-8 text");
            return PropertyList::string(std::move(text));
        }
        if (name == "integer") {
            if (auto v = parseInteger(text)) return PropertyList::integer(*v);
            // Messages quote at most 40 bytes of the input, so a huge bad value does not end up in
            // the error.
            return fail("bad integer \"" + text.substr(0, 40) + "\"");
        }
        if (name == "real") {
            if (auto v = parseReal(text)) return PropertyList::real(*v);
            return fail("bad real \"" + text.substr(0, 40) + "\"");
        }
        if (name == "true" || name == "false") {
            if (!isBlank(text)) return fail("text inside <" + std::string(name) + ">");
            return PropertyList::boolean(name == "true");
        }
        if (name == "date") {
            if (auto v = parseDate(text)) return PropertyList::date(*v);
            return fail("bad date \"" + text.substr(0, 40) + "\"");
        }
        if (name == "data") {
            if (auto v = decodeBase64(text)) return PropertyList::data(std::move(*v));
            return fail("bad base64 data");
        }
        return fail("unknown element <" + std::string(name).substr(0, 40) + ">");
    }

    // Appends v to out, indented by one tab per level. On failure out keeps the part written so
    // far, so the caller has to discard it.
    bool write(const PropertyList& v, int depth, std::string& out) {
        // Depth counts from 0 here and from 1 in read(), so the tests differ but allow the same
        // nesting: with a limit of 2, both take a number inside an array and refuse one inside an
        // array in an array.
        if (depth >= PropertyList::kMaxDepth) return failed("nesting deeper than " + std::to_string(PropertyList::kMaxDepth));
        std::string indent(static_cast<size_t>(depth), '\t');
        out += indent;
        switch (v.type_) {
            case PropertyList::Type::Dictionary:
            case PropertyList::Type::Array: {
                bool dict = v.type_ == PropertyList::Type::Dictionary;
                const char* tag = dict ? "dict" : "array";
                if (v.items_.empty()) {
                    out += std::string("<") + tag + "/>\n";
                    return true;
                }
                out += std::string("<") + tag + ">\n";
                for (size_t i = 0; i < v.items_.size(); ++i) {
                    if (dict) {
                        if (!isXmlText(v.keys_[i])) return failed("key not representable in XML");
                        out += indent + "\t<key>";
                        appendEscaped(v.keys_[i], out);
                        out += "</key>\n";
                    }
                    // Children carry their own indent and line end, so nothing is added around
                    // them here.
                    if (!write(v.items_[i], depth + 1, out)) return false;
                }
                out += indent + "</" + tag + ">\n";
                return true;
            }
            case PropertyList::Type::String:
                if (!isXmlText(v.string_)) return failed("string not representable in XML");
                out += "<string>";
                appendEscaped(v.string_, out);
                out += "</string>\n";
                return true;
            case PropertyList::Type::Integer:
                out += "<integer>" + std::to_string(v.integer_) + "</integer>\n";
                return true;
            case PropertyList::Type::Real: {
                out += "<real>";
                // Spelled out by hand in the forms parseReal() accepts.
                if (std::isnan(v.real_)) out += "nan";
                else if (std::isinf(v.real_)) out += v.real_ > 0 ? "+infinity" : "-infinity";
                else {
                    char text[64];
                    // Without a precision, to_chars writes the shortest text that reads back as
                    // the same double, so 0.1 comes out as "0.1", and 64 characters are enough for
                    // it.
                    auto [end, ec] = std::to_chars(text, text + sizeof text, v.real_);
                    out.append(text, ec == std::errc() ? end : text);
                }
                out += "</real>\n";
                return true;
            }
            case PropertyList::Type::Boolean:
                out += v.integer_ ? "<true/>\n" : "<false/>\n";
                return true;
            case PropertyList::Type::Date: {
                auto text = formatDate(PropertyList::Date(std::chrono::seconds(v.integer_)));
                if (!text) return failed("date outside the years 0 to 9999");
                out += "<date>" + *text + "</date>\n";
                return true;
            }
            case PropertyList::Type::Data:
                out += "<data>";
                encodeBase64(v.data_, out);
                out += "</data>\n";
                return true;
        }
        return failed("unknown value type");
    }

private:
    // Keeps the first reason, which comes from the innermost failure, and returns nullopt so that
    // readers can fail in one statement. failed() does the same for the functions that return
    // bool.
    std::nullopt_t fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return std::nullopt;
    }
    bool failed(std::string why) {
        fail(std::move(why));
        return false;
    }

    // The element's character data; false when it holds an element.
    bool textOf(const pugi::xml_node& node, std::string& text) {
        // Character data may come in several nodes, for example plain text next to a CDATA
        // section, so the pieces are joined in document order.
        for (pugi::xml_node child : node.children()) {
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
            else if (child.type() == pugi::node_element) return failed("element inside <" + std::string(node.name()) + ">");
        }
        return true;
    }

    // The element children of a container; false when it holds non-blank text.
    bool elementsOf(const pugi::xml_node& node, std::vector<pugi::xml_node>& elements) {
        for (pugi::xml_node child : node.children()) {
            // Blank text has to be tolerated between elements, because parse() asks the XML parser
            // to keep whitespace nodes.
            if (child.type() == pugi::node_element) elements.push_back(child);
            else if ((child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) && !isBlank(child.value()))
                return failed("text inside <" + std::string(node.name()) + ">");
        }
        return true;
    }

    std::optional<PropertyList> readArray(const pugi::xml_node& node, int depth) {
        std::vector<pugi::xml_node> elements;
        if (!elementsOf(node, elements)) return std::nullopt;
        PropertyList list = PropertyList::array();
        list.items_.reserve(elements.size());
        for (const auto& element : elements) {
            auto item = read(element, depth + 1);
            // A bad item fails the whole array, in lenient reading too: leaving it out would shift
            // the positions of the items after it.
            if (!item) return std::nullopt;
            list.items_.push_back(std::move(*item));
        }
        return list;
    }

    std::optional<PropertyList> readDictionary(const pugi::xml_node& node, int depth) {
        std::vector<pugi::xml_node> elements;
        if (!elementsOf(node, elements)) return std::nullopt;
        // Children must alternate between key and value, so the loop below can take them in pairs
        // and read elements[i + 1] without a bounds check.
        if (elements.size() % 2 != 0) return fail("a <key> without a value in <dict>");
        PropertyList dict = PropertyList::dictionary();
        // Maps a key to its index in items_, so that duplicates are found without scanning keys_
        // for each entry.
        std::unordered_map<std::string, size_t> positions;
        for (size_t i = 0; i < elements.size(); i += 2) {
            if (std::string_view(elements[i].name()) != "key") return fail("<dict> entry without <key>");
            std::string key;
            if (!textOf(elements[i], key)) return std::nullopt;
            if (!isXmlText(key)) return fail("a key that is not valid UTF-8 text");
            auto value = read(elements[i + 1], depth + 1);
            if (!value) {
                const std::string_view kind = elements[i + 1].name();
                // Strict reading, or a failed container, ends the whole read. A failed dictionary
                // or array is not dropped, since that could lose a large part of the input over
                // one bad value.
                if (!dropped || kind == "dict" || kind == "array") return std::nullopt;
                dropped->push_back(std::move(key));
                // fail() keeps the first message, so without this a later fatal failure would be
                // reported with the dropped entry's reason.
                error.clear();
                continue;
            }
            auto [at, inserted] = positions.emplace(key, dict.items_.size());
            if (!inserted) {
                // The last of several equal keys wins but keeps the first one's place: a=1, b=2,
                // a=3 reads as a=3, b=2. If the later one is bad and gets dropped, the earlier
                // value stays.
                dict.items_[at->second] = std::move(*value);
                continue;
            }
            dict.keys_.push_back(std::move(key));
            dict.items_.push_back(std::move(*value));
        }
        return dict;
    }
};

// Takes the bytes unchecked; text that XML cannot carry is refused when write() reaches it.
PropertyList PropertyList::string(std::string value) {
    PropertyList v(Type::String);
    v.string_ = std::move(value);
    return v;
}

PropertyList PropertyList::integer(std::int64_t value) {
    PropertyList v(Type::Integer);
    v.integer_ = value;
    return v;
}

PropertyList PropertyList::real(double value) {
    PropertyList v(Type::Real);
    v.real_ = value;
    return v;
}

// Shares integer_ with integers and dates, so type_ has to be checked before that field is
// interpreted.
PropertyList PropertyList::boolean(bool value) {
    PropertyList v(Type::Boolean);
    v.integer_ = value ? 1 : 0;
    return v;
}

// Stored as a count since the clock's epoch, which asDate() and write() turn back into a date as
// seconds.
PropertyList PropertyList::date(Date value) {
    PropertyList v(Type::Date);
    v.integer_ = value.time_since_epoch().count();
    return v;
}

PropertyList PropertyList::data(Bytes value) {
    PropertyList v(Type::Data);
    v.data_ = std::move(value);
    return v;
}

// The typed getters do not convert: an integer 1 gives nothing from asReal() or asBoolean().
std::optional<std::int64_t> PropertyList::asInteger() const {
    return type_ == Type::Integer ? std::optional<std::int64_t>(integer_) : std::nullopt;
}

std::optional<double> PropertyList::asReal() const {
    return type_ == Type::Real ? std::optional<double>(real_) : std::nullopt;
}

std::optional<bool> PropertyList::asBoolean() const {
    return type_ == Type::Boolean ? std::optional<bool>(integer_ != 0) : std::nullopt;
}

std::optional<PropertyList::Date> PropertyList::asDate() const {
    if (type_ != Type::Date) return std::nullopt;
    return Date(std::chrono::seconds(integer_));
}

// Points into this value, so the pointer must not be used after the value is destroyed or assigned
// to.
const std::string* PropertyList::asString() const { return type_ == Type::String ? &string_ : nullptr; }

const PropertyList::Bytes* PropertyList::asData() const { return type_ == Type::Data ? &data_ : nullptr; }

// Scans the keys in order, so the cost grows with the dictionary. The result points into items_,
// and adding a key with set() may move the items and leave it dangling. Null means a missing key
// or a value that is not a dictionary.
const PropertyList* PropertyList::find(std::string_view key) const {
    if (type_ != Type::Dictionary) return nullptr;
    for (size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == key) return &items_[i];
    return nullptr;
}

// Replacing a value keeps the key's position; a new key goes to the end. On other types the call
// does nothing.
void PropertyList::set(std::string key, PropertyList value) {
    if (type_ != Type::Dictionary) return;
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) {
            items_[i] = std::move(value);
            return;
        }
    }
    // Both vectors must grow together, because find(), set() and write() use one index for the
    // two.
    keys_.push_back(std::move(key));
    items_.push_back(std::move(value));
}

void PropertyList::append(PropertyList value) {
    // On a value that is not an array the item is silently ignored.
    if (type_ == Type::Array) items_.push_back(std::move(value));
}

// Dictionary order counts: a, b and b, a with the same values are unequal. Reals compare as
// doubles, so a NaN makes a value unequal even to its own copy.
bool PropertyList::operator==(const PropertyList& other) const {
    if (type_ != other.type_) return false;
    switch (type_) {
        case Type::Dictionary: return keys_ == other.keys_ && items_ == other.items_;
        case Type::Array: return items_ == other.items_;
        case Type::String: return string_ == other.string_;
        case Type::Real: return real_ == other.real_;
        case Type::Data: return data_ == other.data_;
        // Integers, booleans and dates all live in integer_; the type test above keeps integer 1
        // apart from true.
        default: return integer_ == other.integer_;
    }
}

// Null droppedKeys means strict reading: the first bad value fails the parse. Otherwise bad scalar
// entries of dictionaries are left out and their keys added to the list, which may have received
// some even when the parse fails later.
std::optional<PropertyList> PropertyList::parse(std::string_view bytes, Error* error,
                                                std::vector<std::string>* droppedKeys) {
    auto malformed = [&](const std::string& why) -> std::optional<PropertyList> {
        setError(error, kErrorDomain, 1, "malformed property list: " + why);
        return std::nullopt;
    };
    // Checked first, so that neither parser works on oversized input.
    if (bytes.size() > kMaxInputBytes) return malformed("input larger than " + std::to_string(kMaxInputBytes) + " bytes");
    if (isBinaryPropertyList(bytes)) {
        std::string why;
        auto value = parseBinaryPropertyList(bytes, &why, droppedKeys);
        if (!value) return malformed(why);
        return value;
    }
    // The node handles used below refer into doc, so it has to live until read() has finished.
    pugi::xml_document doc;
    pugi::xml_parse_result result =
        doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_auto);
    if (!result) return malformed(std::string(result.description()) + " at offset " + std::to_string(result.offset));

    pugi::xml_node root;
    for (pugi::xml_node child : doc.children()) {
        if (child.type() == pugi::node_element) {
            if (root) return malformed("more than one root element");
            root = child;
        } else if (child.type() == pugi::node_pcdata && !isBlank(child.value())) {
            return malformed("text outside the root element");
        }
    }
    if (!root || std::string_view(root.name()) != "plist") return malformed("the root element is not <plist>");

    PropertyListCodec codec;
    codec.dropped = droppedKeys;
    pugi::xml_node valueNode;
    for (pugi::xml_node child : root.children()) {
        if (child.type() == pugi::node_element) {
            if (valueNode) return malformed("<plist> holds more than one value");
            valueNode = child;
        } else if (!isBlank(child.value())) {
            return malformed("text inside <plist>");
        }
    }
    if (!valueNode) return malformed("<plist> holds no value");
    // A bad scalar at the top fails even in lenient reading, as there is no dictionary entry to
    // leave out.
    auto value = codec.read(valueNode, 1);
    if (!value) return malformed(codec.error);
    return value;
}

std::optional<PropertyList> PropertyList::parseFile(const std::string& path, Error* error,
                                                    std::vector<std::string>* droppedKeys) {
    // The size limit goes to the read as well, ahead of parse()'s own check on the bytes.
    auto bytes = AtomicFile::read(path, kMaxInputBytes, error);
    if (!bytes) return std::nullopt;
    return parse(*bytes, error, droppedKeys);
}

// Returns either a complete document or nothing: when write() fails, the partial text in out is
// discarded. Code 2 tells this failure from the code 1 of parse().
std::optional<std::string> PropertyList::serialize(Error* error) const {
    PropertyListCodec codec;
    std::string out = kHeader;
    if (!codec.write(*this, 0, out)) {
        setError(error, kErrorDomain, 2, "cannot serialise: " + codec.error);
        return std::nullopt;
    }
    out += "</plist>\n";
    return out;
}

// The qualified name reaches the free function; unqualified, this member would call itself.
bool PropertyList::isXmlText(std::string_view text) { return platform::isXmlText(text); }

bool PropertyList::writeFile(const std::string& path, Error* error) const {
    auto text = serialize(error);
    // When serialising fails, the write is not attempted, so an existing file at path stays as it
    // was.
    return text && AtomicFile::write(path, *text, error);
}

}  // namespace platform
