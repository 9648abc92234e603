#include "platform/text/ClusterBound.h"

#include <hb.h>

#include <algorithm>

#include "platform/text/AttributedString.h"

namespace platform {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;

}  // namespace

bool ClusterBound::joinsPrevious(char32_t c) {
    if (c < 0x300) return false;  // no mark comes before the combining diacriticals
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    if (hb_unicode_combining_class(unicode, c) != HB_UNICODE_COMBINING_CLASS_NOT_REORDERED) return true;
    switch (hb_unicode_general_category(unicode, c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
        return true;
    default:
        break;
    }
    // What HarfBuzz adds to a cluster besides marks.
    return c == kZeroWidthJoiner || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) ||
           c == 0xFF9E || c == 0xFF9F;
}

namespace {

// Calls keep(c) for each character charactersOf keeps, until keep returns false.
template <class Keep>
void forEachKept(std::string_view utf8, Keep&& keep) {
    size_t joining = 0;
    char32_t previous = 0;
    for (size_t i = 0; i < utf8.size();) {
        const char32_t c = AttributedString::decodeCharacter(utf8, &i);
        // HarfBuzz joins an emoji to the ZWJ before it; any character after one is counted as joining.
        const bool joins = previous == kZeroWidthJoiner || ClusterBound::joinsPrevious(c);
        previous = c;
        joining = joins ? joining + 1 : 0;
        if (joining <= ClusterBound::kMostJoining && !keep(c)) return;
    }
}

}  // namespace

std::u32string ClusterBound::charactersOf(std::string_view utf8, size_t mostCharacters) {
    std::u32string kept;
    if (mostCharacters == 0) return kept;
    kept.reserve(std::min(utf8.size(), mostCharacters));
    forEachKept(utf8, [&](char32_t c) {
        kept.push_back(c);
        return kept.size() < mostCharacters;
    });
    return kept;
}

size_t ClusterBound::keptCount(std::string_view utf8) {
    size_t count = 0;
    forEachKept(utf8, [&](char32_t) {
        ++count;
        return true;
    });
    return count;
}

}  // namespace platform
