// The binary property-list form other programs write, read through PropertyList::parse.
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

using platform::Error;
using platform::PropertyList;

namespace {

// A binary document from its objects (each a byte string), one-byte offsets and references, object 0 on top.
std::string binaryDocument(const std::vector<std::string>& objects) {
    // Layout: eight bytes of header, the objects, the offset table, then a 32-byte trailer. Object
    // 0 therefore starts at offset 8.
    std::string out = "bplist00";
    std::string offsets;
    for (const auto& o : objects) {
        // Taken before the object is appended, so it is the object's start. One byte holds it, so
        // objects and table must start below 256; the 40-deep document below still fits, with its
        // table at 130.
        offsets += char(out.size());
        out += o;
    }
    const size_t table = out.size();
    out += offsets;
    // Count, top object and table offset are eight-byte big-endian fields. Their values are small
    // here, so setting the last byte of each is enough.
    std::string trailer(32, '\0');
    trailer[6] = 1;  // offset size
    trailer[7] = 1;  // reference size
    trailer[15] = char(objects.size());
    trailer[23] = 0;  // top object
    trailer[31] = char(table);
    return out + trailer;
}

// An ASCII string object with its length in the marker's low four bits: "a" becomes 51 61. Good
// for up to 14 characters, since 15 there means that a separate length follows.
std::string ascii(const std::string& s) { return std::string(1, char(0x50 | s.size())) + s; }

// `depth` arrays, each naming the next one twice, around the integer 7: 2^depth leaves from a few bytes.
std::string doublingArrays(int depth) {
    std::vector<std::string> objects;
    // A2 marks an array of two, and both references name the following object. The last array thus
    // names the integer appended after the loop.
    for (int i = 0; i < depth; ++i) objects.push_back(std::string("\xA2") + char(i + 1) + char(i + 1));
    objects.push_back("\x10\x07");
    return binaryDocument(objects);
}

// An array naming one ASCII string of `length` characters `copies` times, with four-byte offsets and counts.
std::string sharedStringDocument(std::uint32_t copies, std::uint32_t length) {
    auto be32 = [](std::uint64_t v) {
        std::string out;
        for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
        return out;
    };
    std::string out = "bplist00";
    const std::uint64_t arrayAt = out.size();
    // AF says the count follows as an integer object, and 12 marks that integer as four bytes
    // long. Every one-byte reference is 1, the string.
    out += std::string("\xAF\x12") + be32(copies) + std::string(copies, '\x01');
    const std::uint64_t stringAt = out.size();
    out += std::string("\x5F\x12") + be32(length) + std::string(length, 'x');
    const std::uint64_t table = out.size();
    out += be32(arrayAt) + be32(stringAt);
    std::string trailer(32, '\0');
    trailer[6] = 4;  // offset size
    trailer[7] = 1;  // reference size
    trailer[15] = 2;
    // The table can lie far beyond 255, so its whole eight-byte field is filled. With 4 copies of
    // 65536 characters the array starts at 8, the string at 18 and the table at 65560.
    for (int i = 0; i < 8; ++i) trailer[24 + i] = char((table >> (56 - 8 * i)) & 0xFF);
    return out + trailer;
}

// Counts values that are not arrays, once for each path that leads to them, so a shared array
// counts again at every reference.
size_t leavesOf(const PropertyList& value) {
    if (value.type() != PropertyList::Type::Array) return 1;
    size_t leaves = 0;
    for (size_t i = 0; i < value.size(); ++i) leaves += leavesOf(value.at(i));
    return leaves;
}

}  // namespace

TEST(PropertyListBinary, ReadsARecordWrittenByAnotherProgram) {
    // Written by Python's plistlib in its binary form; "hugeNumber" is 2^64 - 1 (a 16-byte integer).
    Error error;
    // Passing this list turns on lenient reading: a bad dictionary entry is left out and its key
    // noted here, instead of failing the document.
    std::vector<std::string> dropped;
    auto value = PropertyList::parseFile(PURRWICK_FIXTURES_DIR "/foundation/binary-record.plist", &error, &dropped);
    ASSERT_TRUE(value) << error.message;
    EXPECT_EQ(value->find("nrOfFishes")->asInteger(), 12);
    EXPECT_EQ(*value->find("timeForSleep")->asString(), "7");
    // The last character lies above U+FFFF, so UTF-16 stores it as a surrogate pair that the
    // reader must join before writing UTF-8.
    EXPECT_EQ(*value->find("name")->asString(), "K\xC3\xA4tzchen \xE2\x9C\x93 \xF0\x9F\x90\x9F");
    const PropertyList& list = *value->find("list");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list.at(0).asInteger(), 1);
    EXPECT_EQ(list.at(1).asReal(), 2.5);
    EXPECT_EQ(list.at(2).asBoolean(), true);
    EXPECT_EQ(*list.at(3).asData(), (PropertyList::Bytes{0, 1}));
    using namespace std::chrono;
    // Binary dates count seconds from the start of 2001, so the reader has to shift them to the
    // system clock's epoch.
    EXPECT_EQ(value->find("when")->asDate(), sys_days(year{2020} / 5 / 17) + hours(8) + minutes(30));
    EXPECT_EQ(value->find("nested")->find("a")->asInteger(), -3);
    EXPECT_FALSE(value->find("hugeNumber"));
    EXPECT_EQ(dropped, std::vector<std::string>{"hugeNumber"});

    EXPECT_FALSE(PropertyList::parseFile(PURRWICK_FIXTURES_DIR "/foundation/binary-record.plist", &error))
        << "without a list of dropped keys one bad value fails the document";
    EXPECT_NE(error.message.find("integer beyond 64 bits"), std::string::npos) << error.message;
}

TEST(PropertyListBinary, RejectsBrokenDocumentsWithoutReadingOutside) {
    const std::string good = binaryDocument({"\xA1\x01", "\x10\x07"});  // [7]
    ASSERT_TRUE(PropertyList::parse(good));
    struct Case {
        const char* label;
        std::string bytes;
        const char* why;
    };
    std::string badOffsetSize = good;
    // 26 bytes from the end is byte 6 of the trailer, the offset size.
    badOffsetSize[badOffsetSize.size() - 26] = 9;
    std::string topOutside = good;
    // Byte 23 of the trailer, the low byte of the top object's number; 5 is outside a table of two
    // objects.
    topOutside[topOutside.size() - 9] = 5;
    // Byte strings that contain a zero are given an explicit length, as a plain literal would stop
    // at it.
    const Case cases[] = {
        {"magic only", "bplist00", "too short"},
        {"truncated", good.substr(0, good.size() - 1), "bad"},
        {"offset size 9", badOffsetSize, "bad offset or reference size"},
        {"top object outside", topOutside, "bad object table"},
        {"array holding itself", binaryDocument({std::string("\xA1\x00", 2)}), "contains itself"},
        {"reference past the table", binaryDocument({"\xA1\x05"}), "object reference out of range"},
        {"array longer than the file", binaryDocument({"\xAF\x10\x7F"}), "bad array"},
        {"string longer than the file", binaryDocument({"\x5F\x10\x40"}), "bad string"},
        {"lone surrogate", binaryDocument({std::string("\x61\xD8\x00", 3)}), "UTF-16"},
        {"null", binaryDocument({std::string("\x00", 1)}), "not a value"},
        {"key that is no string", binaryDocument({"\xD1\x01\x01", "\x10\x01"}), "key that is no string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Error error;
        std::vector<std::string> dropped;
        // Even lenient reading must refuse these. The null and the lone surrogate are whole
        // documents, so there is no dictionary entry to drop.
        EXPECT_FALSE(PropertyList::parse(c.bytes, &error, &dropped));
        EXPECT_NE(error.message.find(c.why), std::string::npos) << error.message;
    }
}

// Writers may name one container twice; a document whose containers name each other over and over would
// otherwise expand into more values than memory holds.
TEST(PropertyListBinary, ValuesMayNotExpandFarPastTheDocument) {
    // Modest sharing stays legal: three levels give 2^3 = 8 leaves from 55 bytes.
    const auto shared = PropertyList::parse(doublingArrays(3));
    ASSERT_TRUE(shared);
    EXPECT_EQ(leavesOf(*shared), 8u);

    const auto fewCopies = PropertyList::parse(sharedStringDocument(4, 65536));
    ASSERT_TRUE(fewCopies);
    EXPECT_EQ(fewCopies->size(), 4u);

    struct Case {
        const char* what;
        std::string bytes;
    };
    // Twelve levels make 4,096 leaves from 91 bytes, and forty make 2^40 from 203, so the limit
    // has to stop the work before the values are all built.
    const Case cases[] = {
        {"arrays naming the next twice, 12 deep", doublingArrays(12)},
        {"arrays naming the next twice, 40 deep", doublingArrays(40)},
        // Few values, each a copy of one long string: 256 MB from 70 KB.
        {"a 64 KB string named 4,096 times", sharedStringDocument(4096, 65536)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Error error;
        std::vector<std::string> dropped;
        EXPECT_FALSE(PropertyList::parse(c.bytes, &error, &dropped));
        EXPECT_NE(error.message.find("expand far past"), std::string::npos) << error.message;
    }
}

TEST(PropertyListBinary, OnlyTheBadEntryOfADictionaryIsDropped) {
    // {"a": 1, "b": <16-byte 2^64>, "c": "\u00e9", "d": "x\x01y", "e": "\u0007"}: the XML form cannot carry
    // the control characters of d and e, so they are bad values like b.
    std::string huge = "\x14";
    // Marker 14 is a 16-byte big-endian integer. The 1 ends its upper eight bytes, which makes the
    // value 2^64, one more than 64 bits can hold.
    huge += std::string(7, '\0') + '\x01' + std::string(8, '\0');
    // D5 is a dictionary of five entries: first the five key references, then the five value
    // references. Key 2, "b", therefore pairs with object 7, the huge integer.
    const std::string doc = binaryDocument({"\xD5\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", ascii("a"), ascii("b"),
                                            ascii("c"), ascii("d"), ascii("e"), "\x10\x01", huge,
                                            std::string("\x61\x00\xE9", 3), ascii("x\x01y"),
                                            std::string("\x61\x00\x07", 3)});
    std::vector<std::string> dropped;
    Error error;
    auto value = PropertyList::parse(doc, &error, &dropped);
    ASSERT_TRUE(value) << error.message;
    EXPECT_EQ(value->size(), 2u);
    EXPECT_EQ(value->find("a")->asInteger(), 1);
    EXPECT_EQ(*value->find("c")->asString(), "\xC3\xA9");
    // Keys are listed in document order, and reading goes on after each bad value.
    EXPECT_EQ(dropped, (std::vector<std::string>{"b", "d", "e"}));
    EXPECT_TRUE(value->serialize()) << "what is read can be written back";
}

TEST(PropertyList, LenientReadingDropsOnlyBadScalarEntries) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>nrOfFishes</key><integer>99999999999999999999999</integer>"
        "<key>musicOn</key><true/>"
        "<key>when</key><date>yesterday</date>"
        "</dict></plist>\n";
    std::vector<std::string> dropped;
    // The error pointer may be null; dropped keys are still reported.
    auto value = PropertyList::parse(xml, nullptr, &dropped);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->size(), 1u);
    EXPECT_EQ(value->find("musicOn")->asBoolean(), true);
    EXPECT_EQ(dropped, (std::vector<std::string>{"nrOfFishes", "when"}));
    EXPECT_FALSE(PropertyList::parse(xml)) << "strict reading is unchanged";
    // Key b has no value, so the inner dictionary itself is malformed. Dropping a is no way out,
    // even though a list is passed.
    EXPECT_FALSE(PropertyList::parse("<plist><dict><key>a</key><dict><key>b</key></dict></dict></plist>", nullptr,
                                     &dropped))
        << "a broken container still fails the document";
}
