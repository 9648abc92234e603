/*
 * Keeps text as code points beside a list of attribute runs. The runs are sorted, non-empty and
 * without gaps, and together cover the whole text; empty text has none. Setters go through modify,
 * which clamps the range, splits runs at its two ends, changes those inside and merges equal
 * neighbours again. Lookup and substring depend on that order and coverage, so code that touches
 * the runs must restore both. Positions count code points, not UTF-8 bytes.
 */
#include "platform/text/AttributedString.h"

#include <algorithm>

namespace platform {

bool operator==(const TextAttributes& a, const TextAttributes& b) {
    // Two separate font objects that compare equal count as the same font, so their runs can
    // merge. A missing font matches only another missing one.
    bool sameFont = a.font == b.font || (a.font && b.font && a.font->isEqual(*b.font));
    return sameFont && a.foregroundColor == b.foregroundColor && a.kern == b.kern;
}

// The caller must pass an index inside the text, since the lead byte is read before any length
// check.
char32_t AttributedString::decodeCharacter(std::string_view utf8, size_t* index) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size(), i = *index;
    unsigned char c = s[i];
    // The shifts isolate the lead byte's marker bits: 0xC3 >> 5 is 6, so one byte follows, and
    // 0xE2 >> 4 is 14, so two do. A stray continuation byte gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    bool ok = extra >= 0 && i + static_cast<size_t>(std::max(extra, 0)) < n;
    for (int k = 1; ok && k <= extra; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) ok = false;
        else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *index = i + 1;
        // Only one byte is consumed, so a good character after a broken sequence survives: E2 82
        // 41 gives U+FFFD twice, then 'A'.
        return 0xFFFD;
    }
    *index = i + static_cast<size_t>(extra) + 1;
    return cp;
}

std::u32string AttributedString::decodeUTF8(const std::string& utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) out.push_back(decodeCharacter(utf8, &i));
    return out;
}

std::string AttributedString::encodeUTF8(const std::u32string& text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // U+00E9 splits into 3 and 0x29, giving the bytes C3 A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

AttributedString::AttributedString(const std::string& utf8, TextAttributes attributes)
    : AttributedString(decodeUTF8(utf8), std::move(attributes)) {}

AttributedString::AttributedString(std::u32string characters, TextAttributes attributes) : text_(std::move(characters)) {
    // Empty text gets no run, and its attributes are dropped.
    if (!text_.empty()) runs_.push_back({{0, text_.size()}, std::move(attributes)});
}

TextRange AttributedString::clampRange(TextRange range) const {
    size_t start = std::min(range.location, text_.size());
    // Comparing with what is left avoids adding location and length, which could wrap. On ten
    // characters, {3, maximum} becomes {3, 7} and {20, 5} becomes {10, 0}.
    size_t length = std::min(range.length, text_.size() - start);
    return {start, length};
}

void AttributedString::splitAt(size_t position) {
    for (size_t i = 0; i < runs_.size(); ++i) {
        Run& run = runs_[i];
        // A position on an existing boundary splits nothing, so no empty run can arise.
        if (position > run.range.location && position < run.range.end()) {
            // The tail is computed before the run is shortened, because it needs the old end: {0,
            // 10} split at 4 gives {0, 4} and {4, 6}. The insertion may then move the runs, so run
            // must not be used after it.
            Run tail{{position, run.range.end() - position}, run.attributes};
            run.range.length = position - run.range.location;
            runs_.insert(runs_.begin() + static_cast<long>(i) + 1, tail);
            return;
        }
    }
}

template <typename F>
void AttributedString::modify(TextRange range, F change) {
    range = clampRange(range);
    if (range.length == 0) return;
    // After both splits each run lies wholly inside or wholly outside the range. With one run {0,
    // 11} and range {6, 5}, the runs become {0, 6} and {6, 5}, and the second is changed.
    splitAt(range.location);
    splitAt(range.end());
    for (Run& run : runs_)
        if (run.range.location >= range.location && run.range.end() <= range.end()) change(run.attributes);
    coalesce();
}

void AttributedString::coalesce() {
    std::vector<Run> merged;
    for (Run& run : runs_) {
        if (!merged.empty() && merged.back().attributes == run.attributes)
            merged.back().range.length += run.range.length;
        else
            merged.push_back(std::move(run));
    }
    runs_ = std::move(merged);
}

void AttributedString::setAttributes(const TextAttributes& attributes, TextRange range) {
    modify(range, [&](TextAttributes& a) { a = attributes; });
}
void AttributedString::setFont(FontRef font, TextRange range) {
    modify(range, [&](TextAttributes& a) { a.font = font; });
}
void AttributedString::setForegroundColor(std::optional<Color> color, TextRange range) {
    modify(range, [&](TextAttributes& a) { a.foregroundColor = color; });
}
void AttributedString::setKern(std::optional<double> kern, TextRange range) {
    modify(range, [&](TextAttributes& a) { a.kern = kern; });
}

const TextAttributes& AttributedString::attributesAt(size_t index, TextRange* effectiveRange) const {
    // Being static, the defaults can be returned by reference. Otherwise the reference points into
    // runs_ and holds only until the runs change.
    static const TextAttributes kDefaults;
    if (runs_.empty()) {
        if (effectiveRange) *effectiveRange = {0, 0};
        return kDefaults;
    }
    index = std::min(index, text_.size() - 1);
    auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                               [](size_t i, const Run& r) { return i < r.range.location; });
    // The search finds the first run starting after index, so the one before it contains index.
    // The first run starts at 0, so there is one: with {0, 4} and {4, 6}, index 4 gives the
    // second.
    const Run& run = *(it - 1);
    if (effectiveRange) *effectiveRange = run.range;
    return run.attributes;
}

AttributedString AttributedString::substring(TextRange range) const {
    range = clampRange(range);
    AttributedString out;
    out.text_ = text_.substr(range.location, range.length);
    for (const Run& run : runs_) {
        size_t start = std::max(run.range.location, range.location);
        size_t end = std::min(run.range.end(), range.end());
        // Runs are cut to the range and counted from its start: range {2, 5} over {0, 4} and {4,
        // 6} gives {0, 2} and {2, 3}. Neighbours already differed, so no merge is needed.
        if (start < end) out.runs_.push_back({{start - range.location, end - start}, run.attributes});
    }
    return out;
}

void AttributedString::append(const AttributedString& other) {
    // The old length is taken before the text grows, as the added runs shift by it.
    size_t offset = text_.size();
    text_ += other.text_;
    for (const Run& run : other.runs_) runs_.push_back({{run.range.location + offset, run.range.length}, run.attributes});
    // The last old run and the first added one may have equal attributes.
    coalesce();
}

}  // namespace platform
