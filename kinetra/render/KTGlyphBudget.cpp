#include "kinetra/render/KTGlyphBudget.h"

#include <algorithm>

std::shared_ptr<KTGlyphBudget> KTGlyphBudget::create(std::size_t glyphs) {
    return std::shared_ptr<KTGlyphBudget>(new KTGlyphBudget(glyphs));
}

std::size_t KTGlyphBudget::take(std::size_t glyphs) {
    const std::size_t taken = std::min(glyphs, free_);
    free_ -= taken;
    return taken;
}

void KTGlyphBudget::giveBack(std::size_t glyphs) { free_ += glyphs; }
