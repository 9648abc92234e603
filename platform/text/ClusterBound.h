// What one cluster of text may hold. HarfBuzz shapes a character together with the characters that join
// it (combining marks, enclosing and spacing marks, variation selectors, ZWJ and what follows it, emoji
// modifiers, tags) as one cluster, drawn as one unit; a cluster of thousands of marks is not text anyone
// reads, yet it costs shaping time that grows faster than its length and is drawn whole wherever any of
// it shows. As Unicode's stream-safe text format (UAX #15) does for non-starters, a starter keeps at most
// kMostJoining joining characters after it and the rest of the run is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class ClusterBound {
public:
    static constexpr size_t kMostJoining = 30;

    // A character HarfBuzz puts into the cluster before it: a combining class other than 0, a mark's
    // general category, ZWJ, an emoji modifier, a tag or a halfwidth sound mark. (A character right after
    // a ZWJ joins too; see charactersOf.)
    static bool joinsPrevious(char32_t c);

    // The characters of `utf8`, read as AttributedString reads them (a malformed byte is one U+FFFD), with
    // every run of joining characters (those of joinsPrevious and any character right after a ZWJ) cut to
    // its first kMostJoining. Reading stops once `mostCharacters` characters are kept.
    static std::u32string charactersOf(std::string_view utf8, size_t mostCharacters = SIZE_MAX);
    // How many characters charactersOf keeps of the whole text, without making them.
    static size_t keptCount(std::string_view utf8);

    ClusterBound() = delete;
};

}  // namespace platform
