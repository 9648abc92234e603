// Text with attributes over ranges of characters: font, foreground colour and kerning.
//
// Indices and ranges count Unicode code points of the UTF-8 text (a malformed byte counts as one U+FFFD).
// Every character has exactly one set of attributes; a range that runs past the end is cut at the end.
// Kerning is extra space, in points, after each character of its range (negative tightens).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/text/Font.h"

namespace platform {

struct TextRange {
    size_t location = 0;
    size_t length = 0;

    size_t end() const { return location + length; }
    friend bool operator==(const TextRange& a, const TextRange& b) = default;
};

struct TextAttributes {
    FontRef font;                           // none: the system font of the default size
    std::optional<Color> foregroundColor;   // none: opaque black
    std::optional<double> kern;

    friend bool operator==(const TextAttributes& a, const TextAttributes& b);
};

class AttributedString {
public:
    struct Run {
        TextRange range;
        TextAttributes attributes;
    };

    AttributedString() = default;
    explicit AttributedString(const std::string& utf8, TextAttributes attributes = {});
    AttributedString(std::u32string characters, TextAttributes attributes);

    static std::u32string decodeUTF8(const std::string& utf8);
    // The character at *index (which must be inside the text), moving *index past it.
    static char32_t decodeCharacter(std::string_view utf8, size_t* index);
    static std::string encodeUTF8(const std::u32string& text);

    std::string string() const { return encodeUTF8(text_); }
    const std::u32string& characters() const { return text_; }
    size_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

    void setAttributes(const TextAttributes& attributes, TextRange range);
    void setFont(FontRef font, TextRange range);
    void setForegroundColor(std::optional<Color> color, TextRange range);
    void setKern(std::optional<double> kern, TextRange range);

    // Attributes of the character at the index (the last character's when past the end; defaults when empty).
    // The effective range, when asked, is the whole run holding the index.
    const TextAttributes& attributesAt(size_t index, TextRange* effectiveRange = nullptr) const;

    AttributedString substring(TextRange range) const;
    void append(const AttributedString& other);

    const std::vector<Run>& runs() const { return runs_; }

private:
    TextRange clampRange(TextRange range) const;
    // Splits the runs so that one starts at position.
    void splitAt(size_t position);
    template <typename F>
    void modify(TextRange range, F change);
    void coalesce();

    std::u32string text_;
    std::vector<Run> runs_;  // cover [0, length) in order, none empty
};

}  // namespace platform
