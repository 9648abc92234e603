// The glyph layers the text layers of one animation may hold together (KTTextDocument::kMostGlyphs
// characters). Each text layer sets aside its longest document text when the animation is built, so a
// document text always shows whole; a longer text (an expression's) borrows what is free beyond that and
// shows only the characters that fit. Main thread only.
#pragma once

#include <cstddef>
#include <memory>

class KTGlyphBudget {
public:
    static std::shared_ptr<KTGlyphBudget> create(std::size_t glyphs);

    // Takes up to `glyphs` from what is free; returns what it took.
    std::size_t take(std::size_t glyphs);
    void giveBack(std::size_t glyphs);
    std::size_t available() const { return free_; }

private:
    explicit KTGlyphBudget(std::size_t glyphs) : free_(glyphs) {}

    std::size_t free_;
};
