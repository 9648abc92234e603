// The glyph layers the text layers of one animation may hold together (KTTextDocument::kMostGlyphs
// characters), and the animator passes over them a frame may make (kMostAnimatedGlyphs: each glyph counted
// once for each animator of its layer). Each text layer sets aside its longest document text when the
// animation is built, so a document text always shows whole; a longer text (an expression's) borrows what
// is free beyond that and shows only the characters that fit. Main thread only.
#pragma once

#include <cstddef>
#include <memory>

class KTGlyphBudget {
public:
    // A frame applies this many animator passes over glyphs in well under 0.3 s.
    static constexpr std::size_t kMostAnimatedGlyphs = 65536;

    static std::shared_ptr<KTGlyphBudget> create(std::size_t glyphs, std::size_t animatedGlyphs = kMostAnimatedGlyphs);

    // Takes up to `glyphs` glyphs of a layer with `animators` animators from what is free (each glyph takes
    // one glyph and `animators` passes); returns the glyphs it took.
    std::size_t take(std::size_t glyphs, std::size_t animators = 0);
    void giveBack(std::size_t glyphs, std::size_t animators = 0);
    // The glyphs a layer with `animators` animators could take.
    std::size_t available(std::size_t animators = 0) const;

private:
    KTGlyphBudget(std::size_t glyphs, std::size_t animatedGlyphs) : free_(glyphs), freePasses_(animatedGlyphs) {}

    std::size_t free_;
    std::size_t freePasses_;
};
