/*
 * Builds property lists in memory, sends them through the XML writer and the parser, and compares
 * what comes back with what went in. One sample value, holding the edge cases of each type, feeds
 * the round-trip, accessor, file and Python checks. Tables of XML snippets, wrapped in a minimal
 * plist element, cover what the parser accepts and what it must refuse. Failures are checked
 * through the Error out-parameter as well as the empty result, since callers tell parse errors
 * from file errors by its domain.
 */
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "platform/foundation/AtomicFile.h"
#include "tests/platform/foundation/PlistInterop.h"
#include "tests/platform/foundation/ScratchFolder.h"

using platform::Error;
using platform::PropertyList;

namespace {

// Leaves out the DOCTYPE that serialize() writes, so the tests using it also show that the parser
// does not need one.
std::string document(const std::string& value) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + value + "</plist>\n";
}

// Does no range check of its own: the year 10000 passes through here, and it is the serialiser
// that has to refuse it.
PropertyList::Date dateOf(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    using namespace std::chrono;
    return sys_days(year{y} / month{m} / day{d}) + hours(hh) + minutes(mm) + seconds(ss);
}

// Every value type, with the edge values of each.
PropertyList sampleValue() {
    PropertyList root = PropertyList::dictionary();
    // Must stay the first key set: AccessorsAnswerOnlyTheirOwnType expects to find "count" at
    // index 0.
    root.set("count", PropertyList::integer(42));
    root.set("min", PropertyList::integer(std::numeric_limits<std::int64_t>::min()));
    root.set("max", PropertyList::integer(std::numeric_limits<std::int64_t>::max()));
    // 0.1 has no exact binary form, so the writer must print enough digits to read back the very
    // same double. The next entry, 5e-324, is the smallest positive double and would turn into 0
    // if the text lost its exponent.
    root.set("ratio", PropertyList::real(0.1));
    root.set("tiny", PropertyList::real(5e-324));
    root.set("infinite", PropertyList::real(-std::numeric_limits<double>::infinity()));
    root.set("on", PropertyList::boolean(true));
    root.set("off", PropertyList::boolean(false));
    // Mixes the characters XML reserves with a two-byte and a four-byte UTF-8 sequence, so
    // escaping and encoding are tried in one string.
    root.set("text", PropertyList::string("K\xC3\xA4tzchen & <Maus> \"x\" 'y' \xF0\x9F\x90\xB1"));
    root.set("blank", PropertyList::string("  \t\n "));
    // XML readers turn a literal \r\n or \r into \n, so this survives a round trip only if the
    // writer emits carriage returns as character references.
    root.set("lines", PropertyList::string("a\r\nb\rc"));
    root.set("empty", PropertyList::string(""));
    root.set("when", PropertyList::date(dateOf(2024, 2, 29, 23, 59, 58)));
    root.set("epoch", PropertyList::date(dateOf(1, 1, 1, 0, 0, 0)));
    // Seven bytes are two full base64 groups of three and one left over, so the encoded text ends
    // in padding. The high values catch bytes treated as signed.
    root.set("bytes", PropertyList::data({0, 1, 2, 253, 254, 255, 7}));
    root.set("nothing", PropertyList::data({}));
    PropertyList list = PropertyList::array();
    list.append(PropertyList::integer(-1));
    list.append(PropertyList::array());
    list.append(PropertyList::dictionary());
    root.set("list", list);
    PropertyList inner = PropertyList::dictionary();
    // Keys need the same escaping as string values.
    inner.set("k<&>", PropertyList::boolean(true));
    root.set("nested", inner);
    return root;
}

}  // namespace

TEST(PropertyList, SerialisesTheStandardForm) {
    PropertyList root = PropertyList::dictionary();
    // The keys are not in alphabetical order, so the expected text also pins down that a
    // dictionary is written in insertion order.
    root.set("fish", PropertyList::integer(-3));
    root.set("music", PropertyList::boolean(true));
    root.set("name", PropertyList::string("a<b>&c"));
    root.set("half", PropertyList::real(0.5));
    root.set("when", PropertyList::date(dateOf(2001, 1, 1, 0, 0, 0)));
    root.set("raw", PropertyList::data({'a', 'b', 'c', 'd'}));
    root.set("none", PropertyList::array());
    PropertyList list = PropertyList::array();
    list.append(PropertyList::boolean(false));
    list.append(PropertyList::dictionary());
    root.set("list", list);

    auto text = root.serialize();
    ASSERT_TRUE(text);
    // The outermost value is not indented under plist, its children get one tab, and empty
    // containers collapse to a single tag. The four bytes "abcd" encode as YWJj for "abc" and ZA==
    // for the lone "d".
    EXPECT_EQ(*text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>fish</key>\n\t<integer>-3</integer>\n"
              "\t<key>music</key>\n\t<true/>\n"
              "\t<key>name</key>\n\t<string>a&lt;b&gt;&amp;c</string>\n"
              "\t<key>half</key>\n\t<real>0.5</real>\n"
              "\t<key>when</key>\n\t<date>2001-01-01T00:00:00Z</date>\n"
              "\t<key>raw</key>\n\t<data>YWJjZA==</data>\n"
              "\t<key>none</key>\n\t<array/>\n"
              "\t<key>list</key>\n\t<array>\n\t\t<false/>\n\t\t<dict/>\n\t</array>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(PropertyList, RoundTripsEveryValueType) {
    PropertyList value = sampleValue();
    auto text = value.serialize();
    ASSERT_TRUE(text);
    Error error;
    auto back = PropertyList::parse(*text, &error);
    ASSERT_TRUE(back) << error.message;
    EXPECT_EQ(*back, value);
    // Compares the two once more without operator==, so an equality that overlooks a difference
    // cannot hide a lossy round trip.
    EXPECT_EQ(plist_interop::describe(*back), plist_interop::describe(value));
}

TEST(PropertyList, AccessorsAnswerOnlyTheirOwnType) {
    PropertyList value = sampleValue();
    EXPECT_EQ(value.find("count")->asInteger(), 42);
    // No conversion between types takes place: an integer is not offered as a real, nor a boolean
    // as 0 or 1.
    EXPECT_FALSE(value.find("count")->asReal());
    EXPECT_FALSE(value.find("count")->asBoolean());
    EXPECT_FALSE(value.find("on")->asInteger());
    EXPECT_EQ(value.find("missing"), nullptr);
    // Looking up a key in an array answers null, the same as a missing key, so callers need not
    // check the type first.
    EXPECT_EQ(value.find("list")->find("count"), nullptr);
    EXPECT_EQ(value.find("text")->asData(), nullptr);

    // Setting an existing key replaces its value where it stands.
    value.set("count", PropertyList::string("x"));
    EXPECT_EQ(value.keyAt(0), "count");
    EXPECT_EQ(*value.at(0).asString(), "x");
}

TEST(PropertyList, ReadsTheFormsOtherWritersUse) {
    struct Case {
        const char* xml;
        PropertyList expected;
    };
    // Covers hexadecimal integers, signs and surrounding whitespace, CDATA and comments inside
    // text. A literal \r\n becomes \n, while &#13; stays a carriage return. Base64 may be split
    // over lines and lack padding: AAEC gives 0, 1, 2 and the unpadded /w gives 255. When a key
    // occurs twice, the later value wins.
    const Case cases[] = {
        {"<integer>0x7fffffffffffffff</integer>", PropertyList::integer(std::numeric_limits<std::int64_t>::max())},
        {"<integer> +17\n</integer>", PropertyList::integer(17)},
        {"<integer>-9223372036854775808</integer>", PropertyList::integer(std::numeric_limits<std::int64_t>::min())},
        {"<real>1e3</real>", PropertyList::real(1000)},
        {"<real>-2</real>", PropertyList::real(-2)},
        {"<real>+infinity</real>", PropertyList::real(std::numeric_limits<double>::infinity())},
        {"<real>-inf</real>", PropertyList::real(-std::numeric_limits<double>::infinity())},
        {"<string/>", PropertyList::string("")},
        {"<string><![CDATA[<raw> & ]]>tail</string>", PropertyList::string("<raw> & tail")},
        {"<string>a<!-- note -->b</string>", PropertyList::string("ab")},
        {"<string>&#x1F431;&#13;&lt;</string>", PropertyList::string("\xF0\x9F\x90\xB1\r<")},
        {"<string>line\r\nnext</string>", PropertyList::string("line\nnext")},
        {"<data>\n\tAAEC\n\t/w\n</data>", PropertyList::data({0, 1, 2, 255})},
        {"<date>1970-01-01T00:00:01Z</date>", PropertyList::date(dateOf(1970, 1, 1, 0, 0, 1))},
        {"<true></true>", PropertyList::boolean(true)},
        {"\n  <dict>\n <key>k</key>\n <integer>1</integer>\n <key>k</key> <integer>2</integer> </dict>\n",
         [] {
             PropertyList d = PropertyList::dictionary();
             d.set("k", PropertyList::integer(2));
             return d;
         }()},
    };
    for (const auto& c : cases) {
        Error error;
        auto value = PropertyList::parse(document(c.xml), &error);
        ASSERT_TRUE(value) << c.xml << ": " << error.message;
        EXPECT_EQ(*value, c.expected) << c.xml;
    }
    // Kept out of the table because NaN is unequal even to itself, so an equality check could not
    // confirm it.
    auto nan = PropertyList::parse(document("<real>nan</real>"));
    ASSERT_TRUE(nan && nan->asReal());
    EXPECT_TRUE(std::isnan(*nan->asReal()));
}

TEST(PropertyList, RejectsMalformedInput) {
    // The integer cases lie one step outside the 64-bit range at either end, and 1e999 must fail
    // instead of becoming infinity. The substr(0, 60) case keeps just the 39 characters of the
    // first line and the 21 of the opening plist tag, which leaves plist unclosed. \xC0\xAF is an
    // overlong encoding of '/', which is not valid UTF-8.
    const std::string cases[] = {
        "",
        "<",
        "not xml at all",
        "bplist00\x01\x02\x03",
        document("<dict><key>a</key><integer>1</integer>").substr(0, 60),
        "<?xml version=\"1.0\"?><dict/>",
        document(""),
        document("<dict/><dict/>"),
        document("loose<dict/>"),
        document("<dict><key>a</key></dict>"),
        document("<dict><integer>1</integer><integer>2</integer></dict>"),
        document("<dict><key>a</key><key>b</key></dict>"),
        document("<dict>text<key>a</key><true/></dict>"),
        document("<dict><key><b/></key><true/></dict>"),
        document("<array>text</array>"),
        document("<integer></integer>"),
        document("<integer>12x</integer>"),
        document("<integer>9223372036854775808</integer>"),
        document("<integer>-9223372036854775809</integer>"),
        document("<integer>0x</integer>"),
        document("<integer>+-1</integer>"),
        document("<integer>1.5</integer>"),
        document("<real>abc</real>"),
        document("<real></real>"),
        document("<real>1e999</real>"),
        document("<true>x</true>"),
        document("<date>2024-02-30T00:00:00Z</date>"),
        document("<date>2024-01-01 00:00:00</date>"),
        document("<date>2024-01-01T24:00:00Z</date>"),
        document("<data>A</data>"),
        document("<data>AB=C</data>"),
        document("<data>A*BC</data>"),
        document("<string><b>x</b></string>"),
        document("<string>\xFF</string>"),
        document("<dict><key>\xC0\xAF</key><true/></dict>"),
        document("<unknown/>"),
        document("<key>lonely</key>"),
    };
    for (const auto& xml : cases) {
        // A fresh Error for each case, so a domain or message left by the previous failure cannot
        // satisfy the checks.
        Error error;
        EXPECT_FALSE(PropertyList::parse(xml, &error)) << xml;
        EXPECT_EQ(error.domain, PropertyList::kErrorDomain) << xml;
        EXPECT_FALSE(error.message.empty()) << xml;
    }
}

TEST(PropertyList, LimitsNestingDepthAndInputSize) {
    // With closed set to false the arrays are never ended, so a depth check made only at closing
    // tags would not see them.
    auto nested = [](int levels, bool closed) {
        std::string xml;
        for (int i = 0; i < levels; ++i) xml += "<array>";
        if (closed)
            for (int i = 0; i < levels; ++i) xml += "</array>";
        return document(xml);
    };
    auto deepest = PropertyList::parse(nested(PropertyList::kMaxDepth, true));
    ASSERT_TRUE(deepest);
    // The writer has to accept the greatest depth the parser accepts, or a loaded file could not
    // be saved again.
    EXPECT_TRUE(deepest->serialize());
    Error error;
    EXPECT_FALSE(PropertyList::parse(nested(PropertyList::kMaxDepth + 1, true), &error));
    EXPECT_NE(error.message.find("nesting"), std::string::npos) << error.message;
    // Far beyond the limit: the parser has to give up on the way down, before recursion this deep
    // could exhaust the stack.
    EXPECT_FALSE(PropertyList::parse(nested(200000, true)));
    EXPECT_FALSE(PropertyList::parse(nested(200000, false)));

    // The text alone fills the limit, so the wrapping tags push the document over it.
    std::string huge = document("<string>" + std::string(PropertyList::kMaxInputBytes, 'a') + "</string>");
    // Reuses the Error from the nesting failure, so parse must overwrite the old message for
    // "larger" to be found.
    EXPECT_FALSE(PropertyList::parse(huge, &error));
    EXPECT_NE(error.message.find("larger"), std::string::npos) << error.message;
}

TEST(PropertyList, RefusesToSerialiseWhatXmlCannotCarry) {
    PropertyList deep = PropertyList::array();
    // Starting from one array and wrapping it kMaxDepth times gives kMaxDepth + 1 levels, one more
    // than allowed.
    for (int i = 0; i < PropertyList::kMaxDepth; ++i) {
        PropertyList outer = PropertyList::array();
        outer.append(std::move(deep));
        deep = std::move(outer);
    }
    // The string with the NUL is given its length, 5, because construction from a plain literal
    // would stop at the NUL. The year 10000 does not fit the four-digit year of the date format.
    const PropertyList cases[] = {
        PropertyList::string("bell\x07"),
        PropertyList::string(std::string("nul\0x", 5)),
        PropertyList::string("\xFF\xFE"),
        PropertyList::string("\xC0\xAF"),        // overlong '/'
        PropertyList::string("\xED\xA0\x80"),    // a lone surrogate
        PropertyList::string("\xF0\x9F\x90"),    // cut short
        PropertyList::date(dateOf(10000, 1, 1, 0, 0, 0)),
        [] {
            PropertyList d = PropertyList::dictionary();
            d.set(std::string("k\x01"), PropertyList::boolean(true));
            return d;
        }(),
        deep,
    };
    for (const auto& value : cases) {
        Error error;
        // The description is cut to 80 characters to keep the failure message short for the deeply
        // nested value.
        EXPECT_FALSE(value.serialize(&error)) << plist_interop::describe(value).substr(0, 80);
        EXPECT_EQ(error.domain, PropertyList::kErrorDomain);
    }
}

TEST(PropertyList, WritesAndReadsFiles) {
    ScratchFolder folder;
    const std::string path = folder / "record.plist";
    Error error;
    EXPECT_FALSE(PropertyList::parseFile(path, &error));
    // A file that cannot be read reports the file layer's domain, not the property list's, so
    // callers can tell a missing file from a malformed one.
    EXPECT_EQ(error.domain, platform::AtomicFile::kErrorDomain);

    PropertyList value = sampleValue();
    ASSERT_TRUE(value.writeFile(path));
    auto back = PropertyList::parseFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);

    // A value that cannot be serialised leaves the file as it was.
    EXPECT_FALSE(PropertyList::string("\x01").writeFile(path));
    // Holds only if serialising succeeds before the file is touched.
    EXPECT_EQ(*PropertyList::parseFile(path), value);
}

TEST(PropertyList, LoadsAFileWrittenByAnotherReader) {
    // Written by Python's plistlib (plist_interop.py sample).
    auto value = PropertyList::parseFile(PURRWICK_FIXTURES_DIR "/foundation/plistlib-sample.plist");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->find("count")->asInteger(), 42);
    EXPECT_EQ(value->find("negative")->asInteger(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(value->find("when")->asDate(), dateOf(2024, 2, 29, 23, 59, 58));
    EXPECT_EQ(*value->find("spaces")->asString(), "  padded\ttext\n");
    // The lookups are dereferenced unchecked, so a fixture that lacks one of these keys crashes
    // the test instead of failing it.
    EXPECT_EQ(value->find("nested")->find("inner")->find("deep")->at(0).asBoolean(), true);
}

TEST(PropertyList, InteroperatesWithPythonPlistlib) {
    if (!plist_interop::available()) GTEST_SKIP() << "python3 with plistlib is not installed";
    ScratchFolder folder;

    // Ours, read by plistlib.
    PropertyList value = sampleValue();
    ASSERT_TRUE(value.writeFile(folder / "ours.plist"));
    auto described = plist_interop::run({"describe", folder / "ours.plist"});
    // Both sides must produce the same description character for character, so a change to the
    // format has to be made in the helper and in the Python script together.
    ASSERT_TRUE(described);
    EXPECT_EQ(*described, plist_interop::describe(value));

    // plistlib's, read by ours.
    auto expected = plist_interop::run({"sample", folder / "theirs.plist"});
    // The sample command both writes theirs.plist and returns its description, so it has to finish
    // before the file is parsed.
    ASSERT_TRUE(expected);
    Error error;
    auto theirs = PropertyList::parseFile(folder / "theirs.plist", &error);
    ASSERT_TRUE(theirs) << error.message;
    EXPECT_EQ(plist_interop::describe(*theirs), *expected);
}
