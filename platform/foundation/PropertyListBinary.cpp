/*
 * Turns the bytes of a binary property list into a PropertyList tree. The reader takes the sizes,
 * the object count, the top object and the place of the offset table from the 32-byte trailer,
 * then walks down from the top object. object() resolves a reference through the offset table and
 * charges it to the budgets, objectAt() decodes the marker and payload, and containers call
 * object() again for their members. The first error text is kept in a shared field until read()
 * hands it over, unless a dictionary clears it on leaving out a bad scalar.
 */
#include "platform/foundation/PropertyListBinary.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace platform {

// Input shorter than eight bytes yields a shorter piece, which compares unequal.
bool isBinaryPropertyList(std::string_view bytes) { return bytes.substr(0, 8) == "bplist00"; }

namespace {

// Seconds from 1970 to the binary form's epoch, 2001-01-01.
constexpr double kEpoch2001 = 978307200.0;

// Holds a view and not a copy, so the bytes must outlive the reader. Numbers are big-endian.
class BinaryReader {
public:
    BinaryReader(std::string_view bytes, std::vector<std::string>* dropped) : bytes_(bytes), dropped_(dropped) {}

    std::optional<PropertyList> read(std::string* why) {
        // Eight bytes of magic and 32 of trailer; this also keeps the subtraction below from
        // wrapping.
        if (bytes_.size() < 8 + 32) return fail(why, "too short for a binary property list");
        const size_t trailer = bytes_.size() - 32;
        offsetSize_ = byte(trailer + 6);
        refSize_ = byte(trailer + 7);
        const std::uint64_t count = be(trailer + 8, 8), top = be(trailer + 16, 8), table = be(trailer + 24, 8);
        // be() gathers at most eight bytes, and a size of 0 would divide by zero below.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return fail(why, "bad offset or reference size");
        // Dividing the room avoids count * offsetSize_, which could overflow. With the table at
        // 90, the trailer at 100 and 2-byte offsets, at most 5 objects fit.
        if (count == 0 || top >= count || table < 8 || table >= trailer ||
            count > (trailer - table) / offsetSize_)
            return fail(why, "bad object table");
        count_ = count;
        table_ = table;
        tableEnd_ = trailer;
        // A tree of values holds at most one reference per refSize_ bytes before the table. Containers named
        // more than once (some writers share them) may add as much again; past that, containers naming their
        // successors twice over would expand a few bytes into more values than memory holds.
        valuesLeft_ = 2 * (table / refSize_) + kSharedValues;
        // So may the text and bytes they hold: one long string named by every entry of a long array would
        // otherwise be copied once per entry (a 1 MB file became 20 GB).
        bytesLeft_ = kBytesPerDocumentByte * table + kSharedBytes;
        // The top value is level 1, so kMaxDepth levels are accepted and the next is refused.
        auto value = object(top, 1);
        if (!value) return fail(why, error_);
        return value;
    }

private:
    std::optional<PropertyList> fail(std::string* why, const std::string& text) {
        if (why) *why = text;
        return std::nullopt;
    }
    // Keeps the first text: the innermost failure reports first, and callers on the way out cannot
    // cover its cause.
    std::optional<PropertyList> bad(const std::string& text) {
        if (error_.empty()) error_ = text;
        return std::nullopt;
    }

    // No bounds check here or in be(): callers test the range first. The cast keeps bytes from
    // 0x80 up from turning negative.
    unsigned byte(size_t at) const { return static_cast<unsigned char>(bytes_[at]); }
    std::uint64_t be(size_t at, size_t n) const {
        std::uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v = (v << 8) | byte(at + i);
        return v;
    }
    // Compares n with the room left instead of computing at + n, which could wrap for a huge n.
    bool fits(size_t at, std::uint64_t n) const { return at <= tableEnd_ && n <= tableEnd_ - at; }

    // The count in a marker's low nibble, or (nibble 0xF) in the integer object that follows.
    bool length(size_t& at, unsigned nibble, std::uint64_t& n) {
        if (nibble != 0xF) {
            n = nibble;
            return true;
        }
        if (!fits(at, 1)) return false;
        const unsigned marker = byte(at);
        // Accepts integer markers 0x10 to 0x13, for 1, 2, 4 or 8 bytes. After a string marker
        // 0x5F, the bytes 10 14 give length 20 and move at by 2, onto the text.
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3) return false;
        const size_t size = size_t(1) << (marker & 0xF);
        if (!fits(at + 1, size)) return false;
        n = be(at + 1, size);
        at += 1 + size;
        return true;
    }

    // Reads the object anew for every reference to it, so a shared object is charged and copied
    // each time.
    std::optional<PropertyList> object(std::uint64_t ref, int depth) {
        if (depth > PropertyList::kMaxDepth) return bad("nesting deeper than " + std::to_string(PropertyList::kMaxDepth));
        if (ref >= count_) return bad("object reference out of range");
        const std::uint64_t offset = be(table_ + ref * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= table_) return bad("object offset out of range");
        if (valuesLeft_ == 0) {
            // Marks the failure as the whole document's; without it a dictionary could drop this
            // entry and carry on.
            expanded_ = true;
            return bad("values that expand far past the document's objects");
        }
        --valuesLeft_;
        // visiting_ holds just the references between the top and here, so naming an object twice
        // side by side is fine and only an ancestor is refused.
        if (!visiting_.insert(ref).second) return bad("an object that contains itself");
        auto value = objectAt(size_t(offset), depth);
        // Also done after a failure, so that a bad scalar named again reports its own error and
        // not a cycle.
        visiting_.erase(ref);
        if (value) {
            const std::string* text = value->asString();
            const PropertyList::Bytes* data = value->asData();
            // Containers count as 0 because their members were charged by their own object()
            // calls.
            const std::size_t size = text ? text->size() : data ? data->size() : 0;
            if (size > bytesLeft_) {
                expanded_ = true;
                return bad("values that expand far past the document's objects");
            }
            bytesLeft_ -= size;
        }
        return value;
    }

    std::optional<PropertyList> objectAt(size_t at, int depth) {
        const unsigned marker = byte(at), type = marker >> 4, nibble = marker & 0xF;
        ++at;
        switch (type) {
            case 0x0:
                if (marker == 0x08 || marker == 0x09) return PropertyList::boolean(marker == 0x09);
                return bad("null or fill is not a value");
            case 0x1: {
                if (nibble > 4 || !fits(at, size_t(1) << nibble)) return bad("bad integer");
                // Sizes of 1, 2 and 4 bytes are unsigned: the byte FF is 255. Only the longer
                // forms can be negative.
                if (nibble < 3) return PropertyList::integer(std::int64_t(be(at, size_t(1) << nibble)));
                if (nibble == 3) return PropertyList::integer(std::int64_t(be(at, 8)));
                // A 16-byte integer fits when its high half merely repeats the sign of the low
                // half. All ones above FFFFFFFFFFFFFFFE is -2, while 0 above 8000000000000000 is
                // 2^63 and is refused.
                const std::uint64_t high = be(at, 8), low = be(at + 8, 8);
                const bool fitsSigned = (high == 0 && low <= std::uint64_t(INT64_MAX)) ||
                                        (high == ~std::uint64_t(0) && low > std::uint64_t(INT64_MAX));
                if (!fitsSigned) return bad("integer beyond 64 bits");
                return PropertyList::integer(std::int64_t(low));
            }
            case 0x2: {
                if ((nibble != 2 && nibble != 3) || !fits(at, size_t(1) << nibble)) return bad("bad real");
                if (nibble == 2) {
                    const std::uint32_t bits = std::uint32_t(be(at, 4));
                    float f;
                    std::memcpy(&f, &bits, 4);
                    return PropertyList::real(f);
                }
                const std::uint64_t bits = be(at, 8);
                double d;
                std::memcpy(&d, &bits, 8);
                return PropertyList::real(d);
            }
            case 0x3: {
                if (marker != 0x33 || !fits(at, 8)) return bad("bad date");
                const std::uint64_t bits = be(at, 8);
                double d;
                std::memcpy(&d, &bits, 8);
                // Rounds towards the earlier second: -0.5 becomes 978307199, not 978307200.
                const double seconds = std::floor(d + kEpoch2001);
                // Years 0 to 9999, what the XML form can write back.
                if (!(seconds > -62167219200.0 && seconds < 253402300800.0)) return bad("date out of range");
                // The range test is phrased so that NaN fails it too, which keeps this conversion
                // defined.
                return PropertyList::date(PropertyList::Date(std::chrono::seconds(std::int64_t(seconds))));
            }
            case 0x4: {
                std::uint64_t n;
                // length() has to run first, as it may move at to the payload that fits()
                // measures.
                if (!length(at, nibble, n) || !fits(at, n)) return bad("bad data");
                return PropertyList::data(PropertyList::Bytes(bytes_.begin() + at, bytes_.begin() + at + n));
            }
            case 0x5: {
                std::uint64_t n;
                if (!length(at, nibble, n) || !fits(at, n)) return bad("bad string");
                std::string text(bytes_.substr(at, n));
                // isXmlText() accepts well-formed UTF-8, so bytes beyond ASCII need this test of
                // their own.
                for (unsigned char c : text)
                    if (c >= 0x80) return bad("a non-ASCII byte in an ASCII string");
                if (!PropertyList::isXmlText(text)) return bad("a control character in a string");
                return PropertyList::string(std::move(text));
            }
            case 0x6: {
                std::uint64_t n;
                // n counts 2-byte units; bounding it first keeps n * 2 from wrapping. Arrays and
                // dictionaries do the same with their references.
                if (!length(at, nibble, n) || n > tableEnd_ / 2 || !fits(at, n * 2)) return bad("bad string");
                auto text = utf8FromUtf16(at, n);
                if (!text) return bad("a broken UTF-16 string");
                if (!PropertyList::isXmlText(*text)) return bad("a control character in a string");
                return PropertyList::string(std::move(*text));
            }
            case 0xA: {
                std::uint64_t n;
                if (!length(at, nibble, n) || n > tableEnd_ / refSize_ || !fits(at, n * refSize_))
                    return bad("bad array");
                PropertyList list = PropertyList::array();
                for (std::uint64_t i = 0; i < n; ++i) {
                    auto item = object(be(at + i * refSize_, refSize_), depth + 1);
                    // An array has no key to list, so a bad element fails the array itself.
                    if (!item) return std::nullopt;
                    list.append(std::move(*item));
                }
                return list;
            }
            case 0xD: {
                std::uint64_t n;
                // All n key references come first, then the n value references. With n = 3 and
                // 1-byte references, the first value's reference is 3 bytes after the first key's.
                if (!length(at, nibble, n) || n > tableEnd_ / (2 * refSize_) || !fits(at, n * 2 * refSize_))
                    return bad("bad dictionary");
                PropertyList dict = PropertyList::dictionary();
                for (std::uint64_t i = 0; i < n; ++i) {
                    auto key = object(be(at + i * refSize_, refSize_), depth + 1);
                    if (!key || key->type() != PropertyList::Type::String) return bad("a dictionary key that is no string");
                    const std::uint64_t valueRef = be(at + (n + i) * refSize_, refSize_);
                    auto value = object(valueRef, depth + 1);
                    if (!value) {
                        // Only a bad scalar is left out. A failed container, a bad reference or a
                        // spent budget goes on up and fails the document.
                        if (!dropped_ || !isScalar(valueRef) || expanded_) return std::nullopt;
                        dropped_->push_back(*key->asString());
                        // bad() keeps the first text, so without this a later fatal error would
                        // report the dropped entry's reason.
                        error_.clear();
                        continue;
                    }
                    dict.set(*key->asString(), std::move(*value));
                }
                return dict;
            }
            default:
                return bad("unknown object type");
        }
    }

    // A value that is not a container: its failure is its own, not its document's.
    bool isScalar(std::uint64_t ref) const {
        // Repeats the checks of object(), which may have failed on exactly these; a broken
        // reference is a structure error.
        if (ref >= count_) return false;
        const std::uint64_t offset = be(table_ + ref * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= table_) return false;
        const unsigned type = byte(size_t(offset)) >> 4;
        // Type 0xC counts as a container although objectAt() does not read it, so it fails the
        // document. Null counts as a scalar and can be dropped.
        return type != 0xA && type != 0xD && type != 0xC;
    }

    // The caller has checked that 2 * units bytes fit. A surrogate without its partner gives
    // nullopt.
    std::optional<std::string> utf8FromUtf16(size_t at, std::uint64_t units) const {
        std::string out;
        out.reserve(units);
        for (std::uint64_t i = 0; i < units; ++i) {
            std::uint32_t c = std::uint32_t(be(at + 2 * i, 2));
            if (c >= 0xD800 && c < 0xDC00) {
                if (i + 1 >= units) return std::nullopt;
                const std::uint32_t low = std::uint32_t(be(at + 2 * (i + 1), 2));
                if (low < 0xDC00 || low >= 0xE000) return std::nullopt;
                // Joins the ten low bits of each half: D83D DE00 gives 10000 + F400 + 200 = 1F600
                // in hexadecimal.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else if (c >= 0xDC00 && c < 0xE000) {
                return std::nullopt;
            }
            // One to four bytes by size of the code point: 20AC takes the three-byte branch and
            // becomes E2 82 AC.
            if (c < 0x80) {
                out += char(c);
            } else if (c < 0x800) {
                out += char(0xC0 | (c >> 6));
                out += char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                out += char(0xE0 | (c >> 12));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            } else {
                out += char(0xF0 | (c >> 18));
                out += char(0x80 | ((c >> 12) & 0x3F));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            }
        }
        return out;
    }

    std::string_view bytes_;
    // The caller's list; when null, one bad value fails the document.
    std::vector<std::string>* dropped_;
    unsigned offsetSize_ = 0, refSize_ = 0;
    std::uint64_t count_ = 0;
    // Objects start below table_, while their payloads are bounded by tableEnd_, the start of the
    // trailer.
    size_t table_ = 0, tableEnd_ = 0;
    // A fixed allowance on top, so that small documents may share objects freely: 100 bytes before
    // the table with 1-byte references allow 1224 values.
    static constexpr std::uint64_t kSharedValues = 1024;
    // UTF-16 text takes up to 1.5 times its bytes as UTF-8; the rest is for what writers share.
    static constexpr std::uint64_t kBytesPerDocumentByte = 4, kSharedBytes = 1u << 20;
    std::uint64_t valuesLeft_ = 0;  // values the document may still produce
    std::uint64_t bytesLeft_ = 0;   // bytes of text and data it may still produce
    bool expanded_ = false;         // it produced them all: the document fails, not one entry
    std::unordered_set<std::uint64_t> visiting_;
    std::string error_;
};

}  // namespace

std::optional<PropertyList> parseBinaryPropertyList(std::string_view bytes, std::string* why,
                                                    std::vector<std::string>* droppedKeys) {
    return BinaryReader(bytes, droppedKeys).read(why);
}

}  // namespace platform
