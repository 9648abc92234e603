// Parses the JSON text of a document. Besides UTF-8 it takes UTF-16 and UTF-32 in either byte order,
// told by a byte-order mark or by the zero bytes of the first characters, and transcodes them first.
// Any top-level value parses; callers decide what a document must be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <simdjson.h>

class KTJSONParser {
public:
    // Deeper documents are refused as malformed: the reader recurses once per level.
    static constexpr std::size_t kMaxDepth = 512;

    KTJSONParser();

    // Bytes the parser may read past the end of a text it parses where the text lies.
    static constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;
    // The size an array or object reports when it holds this many elements or more.
    static constexpr std::size_t kSaturatedCount = 0xFFFFFF;

    // On failure returns false and, when asked, describes the fault. The root stays valid until the next
    // parse through this object. `readable`: how many bytes from `bytes` the caller's memory holds; with
    // kPadding to spare past the text, UTF-8 text is parsed where it lies instead of being copied first.
    bool parse(const std::uint8_t* bytes, std::size_t length, std::string* errorDescription = nullptr,
               std::size_t readable = 0);
    simdjson::dom::element root() const { return root_; }

    // Buffers for documents up to this size are kept for the next parse; a larger document's are given back
    // by trim().
    static constexpr std::size_t kKeptCapacity = 1u << 20;
    // The size of document the parser's buffers hold room for.
    std::size_t capacity() const { return parser_.capacity(); }
    // Gives back buffers larger than kKeptCapacity; the root is then no longer valid.
    void trim();
    // Whether trim() would give anything back.
    bool trimmable() const { return parser_.capacity() > kKeptCapacity || transcoded_.capacity() > kKeptCapacity; }

    // UTF-8 bytes of the text, without a byte-order mark; false for text that is not valid in its encoding.
    static bool transcodeToUTF8(const std::uint8_t* bytes, std::size_t length, std::string& utf8,
                                std::string* errorDescription = nullptr);

private:
    simdjson::dom::parser parser_;
    simdjson::dom::element root_;
    std::string transcoded_;
};
