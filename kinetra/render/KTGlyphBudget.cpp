/*
 * Counts free glyphs and free animator passes together; take lowers both and giveBack raises both.
 */
#include "kinetra/render/KTGlyphBudget.h"

#include <algorithm>

std::shared_ptr<KTGlyphBudget> KTGlyphBudget::create(std::size_t glyphs, std::size_t animatedGlyphs) {
    return std::shared_ptr<KTGlyphBudget>(new KTGlyphBudget(glyphs, animatedGlyphs));
}

std::size_t KTGlyphBudget::available(std::size_t animators) const {
    // With 100 passes free and 3 animators, 33 glyphs fit. Zero animators must skip the division.
    return animators == 0 ? free_ : std::min(free_, freePasses_ / animators);
}

std::size_t KTGlyphBudget::take(std::size_t glyphs, std::size_t animators) {
    const std::size_t taken = std::min(glyphs, available(animators));
    free_ -= taken;
    freePasses_ -= taken * animators;
    return taken;
}

// Expects the numbers of the matching take.
void KTGlyphBudget::giveBack(std::size_t glyphs, std::size_t animators) {
    free_ += glyphs;
    freePasses_ += glyphs * animators;
}
