/*
 * Feeds KTJSONParser byte arrays built by hand and checks what it accepts, what it refuses and the
 * error text it leaves. The helpers at the top turn one text into UTF-8, UTF-16 or UTF-32 bytes of
 * either byte order, and nameOf reads the member "n" back as UTF-8, so that encodings can be
 * compared by their result. Further tests cover parsing in a padded buffer and the nesting cap.
 * The last test covers KTBase64::decode on its own.
 */
#include "kinetra/model/KTJSONParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinetra/model/KTBase64.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Splits each code unit with shifts, so the bytes do not depend on the byte order of the machine
// running the test. The mark goes through the same put as the text: U+FEFF comes out as FE FF in
// big-endian order and FF FE in little-endian order.
Bytes utf16(const std::u16string& text, bool bigEndian, bool bom) {
    Bytes out;
    auto put = [&](char16_t unit) {
        if (bigEndian) { out.push_back(std::uint8_t(unit >> 8)); out.push_back(std::uint8_t(unit)); }
        else { out.push_back(std::uint8_t(unit)); out.push_back(std::uint8_t(unit >> 8)); }
    };
    if (bom) put(0xFEFF);
    for (char16_t c : text) put(c);
    return out;
}

Bytes utf32(const std::u32string& text, bool bigEndian, bool bom) {
    Bytes out;
    auto put = [&](char32_t c) {
        for (int i = 0; i < 4; ++i) {
            // The i-th byte written is the most significant one left in big-endian order, with
            // shifts 24, 16, 8, 0, and the least significant in little-endian order, with shifts
            // 0, 8, 16, 24.
            int shift = bigEndian ? 24 - 8 * i : 8 * i;
            out.push_back(std::uint8_t(c >> shift));
        }
    };
    if (bom) put(0xFEFF);
    for (char32_t c : text) put(c);
    return out;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The name is copied into a string before returning because the view points into storage of the
// parser, which the next parse may overwrite.
std::string nameOf(KTJSONParser& parser, const Bytes& bytes) {
    std::string error;
    EXPECT_TRUE(parser.parse(bytes.data(), bytes.size(), &error)) << error;
    std::string_view name;
    // get returns an error code that is true on failure, so this branch is taken when "n" is
    // missing or is no string.
    if (parser.root()["n"].get(name)) return "<none>";
    return std::string(name);
}

TEST(KTJSONParser, ReadsEveryUnicodeEncoding) {
    // "n" holds a letter outside the BMP so surrogate pairs and 4-byte UTF-8 are exercised.
    const std::u16string text16 = u"{\"n\":\"K\u00e4tzchen \U0001F431\"}";
    const std::u32string text32 = U"{\"n\":\"K\u00e4tzchen \U0001F431\"}";
    const std::string expected = "K\xC3\xA4tzchen \xF0\x9F\x90\xB1";
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"utf8", bytesOf("{\"n\":\"" + expected + "\"}")},
        {"utf8 bom", bytesOf("\xEF\xBB\xBF{\"n\":\"" + expected + "\"}")},
        {"utf16be bom", utf16(text16, true, true)},
        {"utf16le bom", utf16(text16, false, true)},
        {"utf16be", utf16(text16, true, false)},
        {"utf16le", utf16(text16, false, false)},
        {"utf32be bom", utf32(text32, true, true)},
        {"utf32le bom", utf32(text32, false, true)},
        {"utf32be", utf32(text32, true, false)},
        {"utf32le", utf32(text32, false, false)},
    };
    // One parser serves all the cases, so each encoding is also read after a different one has
    // used the same buffers.
    KTJSONParser parser;
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(nameOf(parser, bytes), expected);
    }
}

TEST(KTJSONParser, TakesFragments) {
    KTJSONParser parser;
    for (const char* json : {"1.5", "\"text\"", "null", "[1,2]"}) {
        SCOPED_TRACE(json);
        Bytes bytes = bytesOf(json);
        EXPECT_TRUE(parser.parse(bytes.data(), bytes.size()));
    }
    // Without a mark the encoding has to be told from the bytes 37 00 alone. The temporary vector
    // lives until the full expression ends, so its data outlasts the call.
    EXPECT_TRUE(parser.parse(utf16(u"7", false, false).data(), 2));
}

TEST(KTJSONParser, RefusesMalformedTextWithADescription) {
    struct Case { const char* label; Bytes bytes; };
    Bytes lonely = utf16(u"{\"n\":\"x\"}", false, true);
    // The last four bytes are the closing quote and brace, two units of two bytes. Inserting
    // before them puts D800, low byte first, at the end of the string value, where a quote follows
    // instead of a low surrogate.
    lonely.insert(lonely.end() - 4, {0x00, 0xD8});  // a high surrogate with no partner
    Bytes odd = utf16(u"{}", true, true);
    // The mark and two characters take 6 bytes; the seventh leaves half a code unit.
    odd.push_back('x');
    Bytes beyondUnicode = utf32(U"{}", true, true);
    // Read high byte first these four bytes are 0x110000, one past the last code point U+10FFFF.
    // They land between the braces.
    beyondUnicode.insert(beyondUnicode.end() - 4, {0x00, 0x11, 0x00, 0x00});
    const Case cases[] = {
        {"truncated", bytesOf("{\"n\":")},
        {"trailing comma", bytesOf("{\"n\":1,}")},
        {"not json", bytesOf("eyJ2IjoxLjAwNX0=")},
        {"empty", Bytes{}},
        {"bad utf8", bytesOf("{\"n\":\"\xC3\x28\"}")},
        {"unpaired surrogate", lonely},
        {"odd utf16", odd},
        {"code point beyond unicode", beyondUnicode},
    };
    KTJSONParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        EXPECT_FALSE(parser.parse(c.bytes.data(), c.bytes.size(), &error));
        EXPECT_FALSE(error.empty());
    }
}

// Text parsed where it lies, with the parser's padding after it, reads as the same value as a copy does,
// whatever the padding holds; a text with a byte-order mark is read from after the mark.
TEST(KTJSONParser, ParsesPaddedTextInPlace) {
    const std::string texts[] = {
        "{\"n\":\"Purrwick\",\"v\":[1,2.5,-3]}",
        "\xEF\xBB\xBF{\"n\":\"Purrwick\"}",
        "123",
        "\"ends in a string\"",
        "[1,2",
        "{\"n\":tru",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        KTJSONParser copied, inPlace;
        std::string copiedError, inPlaceError;
        const bool copiedOk = copied.parse(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), &copiedError);
        // Each fill could change the value if the parser read past the given length: a quote could
        // close a string, a 7 would turn 123 into 1237, and a brace could close an object.
        for (char fill : {'\0', '"', '7', '}'}) {
            Bytes padded = bytesOf(text);
            padded.resize(text.size() + KTJSONParser::kPadding, static_cast<std::uint8_t>(fill));
            // The second argument is the length of the text alone; the last one is the size of the
            // whole buffer and tells the parser how much room follows the text.
            ASSERT_EQ(inPlace.parse(padded.data(), text.size(), &inPlaceError, padded.size()), copiedOk) << fill;
            EXPECT_EQ(inPlaceError, copiedError);
            if (copiedOk) {
                EXPECT_EQ(simdjson::to_string(inPlace.root()), simdjson::to_string(copied.root()));
            }
        }
    }
}

TEST(KTJSONParser, CapsNesting) {
    auto nested = [](std::size_t depth) {
        return bytesOf(std::string(depth, '[') + std::string(depth, ']'));
    };
    KTJSONParser parser;
    // The cap is inclusive: kMaxDepth open brackets are read and one more is refused.
    Bytes deep = nested(KTJSONParser::kMaxDepth);
    EXPECT_TRUE(parser.parse(deep.data(), deep.size()));
    Bytes tooDeep = nested(KTJSONParser::kMaxDepth + 1);
    std::string error;
    EXPECT_FALSE(parser.parse(tooDeep.data(), tooDeep.size(), &error));
    EXPECT_FALSE(error.empty());
    Bytes huge = nested(200000);
    EXPECT_FALSE(parser.parse(huge.data(), huge.size()));
}

TEST(KTBase64, DecodesSkippingForeignCharacters) {
    struct Case { const char* text; const char* decoded; };
    // A character outside the alphabet is skipped, wherever it stands, and missing padding is no
    // error. A lone "T" carries only 6 bits, too few for a byte, so it gives nothing. Decoding
    // ends at the first "=", which is why "TWFu=TWFu" gives "Man" once.
    const Case cases[] = {
        {"eyJ2IjoxLjAwNX0=", "{\"v\":1.005}"},
        {"eyJ2Ijox\nLjAw\r\nNX0=", "{\"v\":1.005}"},
        {"eyJ2IjoxLjAwNX0", "{\"v\":1.005}"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TWFu", "Man"},
        {"T", ""},
        {"", ""},
        {"!!!", ""},
        {"TWFu=TWFu", "Man"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        Bytes decoded = KTBase64::decode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), c.decoded);
    }
}

}  // namespace
