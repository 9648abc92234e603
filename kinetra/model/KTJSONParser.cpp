/*
 * Turns the bytes of a JSON text into a simdjson tree held by the parser object. The encoding is
 * judged from at most the first four bytes; UTF-8 goes straight to simdjson, while UTF-16 and
 * UTF-32 pass through iconv into a buffer kept between parses. The parser, the root and that
 * buffer are shared state: a new parse replaces the root, and trimming may discard it together
 * with the parser.
 */
#include "kinetra/model/KTJSONParser.h"

#include <cerrno>
#include <string_view>

#include <iconv.h>

namespace {

enum class Encoding { UTF8, UTF16BE, UTF16LE, UTF32BE, UTF32LE };

struct Detected {
    Encoding encoding;
    // Bytes to skip before the text; 0 when the encoding was told without a mark.
    std::size_t bomLength;
};

Detected detectEncoding(const std::uint8_t* b, std::size_t n) {
    if (n >= 4 && b[0] == 0x00 && b[1] == 0x00 && b[2] == 0xFE && b[3] == 0xFF) return {Encoding::UTF32BE, 4};
    // Has to come before the two-byte marks: FF FE 00 00 begins with the UTF-16LE mark FF FE and
    // would otherwise be taken for UTF-16LE text starting with a null character.
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0x00 && b[3] == 0x00) return {Encoding::UTF32LE, 4};
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return {Encoding::UTF8, 3};
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return {Encoding::UTF16BE, 2};
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return {Encoding::UTF16LE, 2};
    // Without a mark: JSON text starts with an ASCII character, so its zero bytes give the encoding away.
    if (n >= 4) {
        // For example 7B 00 22 00, a brace and a quote in UTF-16LE, fits the fourth test, while 7B
        // 00 00 00, the brace alone in UTF-32LE, fits the second.
        if (!b[0] && !b[1] && !b[2] && b[3]) return {Encoding::UTF32BE, 0};
        if (b[0] && !b[1] && !b[2] && !b[3]) return {Encoding::UTF32LE, 0};
        if (!b[0] && b[1] && !b[2] && b[3]) return {Encoding::UTF16BE, 0};
        if (b[0] && !b[1] && b[2] && !b[3]) return {Encoding::UTF16LE, 0};
    } else if (n == 2) {
        // Two bytes can still be a whole document in UTF-16: the digit 7 is 37 00 in little-endian
        // order.
        if (!b[0] && b[1]) return {Encoding::UTF16BE, 0};
        if (b[0] && !b[1]) return {Encoding::UTF16LE, 0};
    }
    return {Encoding::UTF8, 0};
}

bool fail(std::string* description, const char* text) {
    if (description) *description = text;
    return false;
}

// Converts the whole text or nothing: invalid or incomplete sequences (unpaired surrogates, code points
// beyond Unicode) fail.
bool convert(const char* encoding, const std::uint8_t* bytes, std::size_t length, std::string& out,
             std::string* error) {
    iconv_t converter = iconv_open("UTF-8", encoding);
    if (converter == reinterpret_cast<iconv_t>(-1)) return fail(error, "The text encoding is not supported.");
    // UTF-16 grows at most from 2 bytes to 3 and UTF-32 does not grow, so this is ample; the
    // doubling below is a fallback.
    out.resize(length * 2 + 16);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    std::size_t inLeft = length;
    std::size_t written = 0;
    bool ok = true;
    while (inLeft > 0) {
        // Taken from the offset on every pass, because growing the string may move its characters.
        char* next = out.data() + written;
        std::size_t outLeft = out.size() - written;
        std::size_t result = iconv(converter, &in, &inLeft, &next, &outLeft);
        // Counted before the result is examined: a call that ran out of room has still converted
        // part of the text and moved the input pointer past it.
        written = out.size() - outLeft;
        if (result != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false;
        break;
    }
    iconv_close(converter);
    out.resize(ok ? written : 0);
    return ok || fail(error, "The data is not valid text in its Unicode encoding.");
}

}  // namespace

KTJSONParser::KTJSONParser() {
    // Capacity grows on demand; only the depth limit is fixed here. A failure leaves the default limit.
    simdjson::error_code ignored = parser_.allocate(0, kMaxDepth);
    (void)ignored;
}

void KTJSONParser::trim() {
    if (parser_.capacity() > kKeptCapacity) {
        // The root refers to the parser's own document, so it is dropped before the parser is
        // replaced.
        root_ = {};
        parser_ = simdjson::dom::parser();
        // The depth limit belongs to the parser object and must be set again on the new one.
        simdjson::error_code ignored = parser_.allocate(0, kMaxDepth);
        (void)ignored;
    }
    // Clearing would keep the allocation; the swap hands it to a temporary that frees it.
    if (transcoded_.capacity() > kKeptCapacity) std::string().swap(transcoded_);
}

// The bytes must not lie inside utf8, which is cleared before they are read.
bool KTJSONParser::transcodeToUTF8(const std::uint8_t* bytes, std::size_t length, std::string& utf8,
                                   std::string* errorDescription) {
    utf8.clear();
    Detected detected = detectEncoding(bytes, length);
    const std::uint8_t* text = bytes + detected.bomLength;
    std::size_t n = length - detected.bomLength;
    switch (detected.encoding) {
    case Encoding::UTF8:
        utf8.assign(reinterpret_cast<const char*>(text), n);
        return true;
    case Encoding::UTF16BE: return convert("UTF-16BE", text, n, utf8, errorDescription);
    case Encoding::UTF16LE: return convert("UTF-16LE", text, n, utf8, errorDescription);
    case Encoding::UTF32BE: return convert("UTF-32BE", text, n, utf8, errorDescription);
    case Encoding::UTF32LE: return convert("UTF-32LE", text, n, utf8, errorDescription);
    }
    return true;
}

bool KTJSONParser::parse(const std::uint8_t* bytes, std::size_t length, std::string* errorDescription,
                         std::size_t readable) {
    root_ = {};
    if (length == 0) {
        if (errorDescription) *errorDescription = simdjson::error_message(simdjson::EMPTY);
        return false;
    }
    Detected detected = detectEncoding(bytes, length);
    simdjson::simdjson_result<simdjson::dom::element> result;
    if (detected.encoding == Encoding::UTF8) {
        // The first comparison guards the unsigned subtraction: with readable at 0 and a length of
        // 10, the difference would wrap to a huge number and pass for ample padding.
        const bool padded = readable >= length && readable - length >= kPadding;
        result = parser_.parse(bytes + detected.bomLength, length - detected.bomLength, !padded);
    } else {
        if (!transcodeToUTF8(bytes, length, transcoded_, errorDescription)) return false;
        // Reserving may move the string, so it comes before data() is taken; the padding then
        // exists and simdjson need not copy.
        transcoded_.reserve(transcoded_.size() + kPadding);
        result = parser_.parse(transcoded_.data(), transcoded_.size(), false);
    }
    if (result.error()) {
        if (errorDescription) *errorDescription = simdjson::error_message(result.error());
        return false;
    }
    root_ = result.value_unsafe();
    return true;
}
