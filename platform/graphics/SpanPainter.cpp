#include "platform/graphics/SpanPainter.h"

#include <algorithm>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

namespace platform {

namespace {

// Each byte of x times a / 255, rounded.
inline uint32_t multiply(uint32_t x, uint32_t a) {
    uint32_t rb = (x & 0xFF00FF) * a + 0x800080;
    rb = ((rb + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    uint32_t ag = ((x >> 8) & 0xFF00FF) * a + 0x800080;
    ag = (ag + ((ag >> 8) & 0xFF00FF)) & 0xFF00FF00;
    return ag | rb;
}

// Bytewise sum, saturated.
inline uint32_t addSaturated(uint32_t x, uint32_t y) {
    uint32_t rb = (x & 0xFF00FF) + (y & 0xFF00FF);
    rb = (rb | (0x1000100 - ((rb >> 8) & 0xFF00FF))) & 0xFF00FF;
    uint32_t ag = ((x >> 8) & 0xFF00FF) + ((y >> 8) & 0xFF00FF);
    ag = (ag | (0x1000100 - ((ag >> 8) & 0xFF00FF))) & 0xFF00FF;
    return rb | (ag << 8);
}

#ifdef __x86_64__
const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// Eight pixels at a time from x while they last, with the rounding of multiply() and a saturated add; returns
// where it stopped.
[[gnu::target("avx2")]] int blendEight(uint32_t* row, int x, int x1, uint32_t s, uint32_t inverse) {
    const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(0x80),
                  factor = _mm256_set1_epi16(static_cast<short>(inverse)),
                  source = _mm256_set1_epi32(static_cast<int>(s));
    for (; x + 8 <= x1; x += 8) {
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        // Unpacking and packing both work within 128-bit lanes, so the pixels keep their places.
        __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), factor), half);
        __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), factor), half);
        lo = _mm256_srli_epi16(_mm256_add_epi16(lo, _mm256_srli_epi16(lo, 8)), 8);
        hi = _mm256_srli_epi16(_mm256_add_epi16(hi, _mm256_srli_epi16(hi, 8)), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), _mm256_adds_epu8(_mm256_packus_epi16(lo, hi), source));
    }
    return x;
}
#endif

uint32_t channel(double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5) >> 8; }

}  // namespace

SpanPainter::SpanPainter(const PixelTarget& target, uint32_t color, const std::vector<PixelBox>& clips)
    : target_(target), color_(color), clips_(clips) {}

uint32_t SpanPainter::premultiplied(const Color& color, double alpha) {
    Color k = color.clamped();
    double a = std::isfinite(alpha) ? std::clamp(k.alpha * alpha, 0.0, 1.0) : 0;
    return channel(a) << 24 | channel(k.red * a) << 16 | channel(k.green * a) << 8 | channel(k.blue * a);
}

uint32_t SpanPainter::over(uint32_t d, uint32_t color, unsigned coverage) {
    uint32_t s = coverage >= 255 ? color : multiply(color, coverage);
    uint32_t inverse = 255 - (s >> 24);
    return inverse == 0 ? s : addSaturated(multiply(d, inverse), s);
}

// Inlined: most spans are a pixel or two at an edge, where a call costs as much as the blend.
[[gnu::always_inline]] inline void SpanPainter::blend(uint32_t* row, int x0, int x1, uint32_t color, unsigned coverage) {
    uint32_t s = coverage >= 255 ? color : multiply(color, coverage);
    if (s == 0) return;
    uint32_t inverse = 255 - (s >> 24);
    if (inverse == 0) {
        std::fill(row + x0, row + x1, s);
        return;
    }
    int x = x0;
#ifdef __x86_64__
    if (x1 - x0 >= 8 && kHasAvx2) x = blendEight(row, x, x1, s, inverse);
#endif
#ifdef __SSE2__
    // Four pixels at a time, with the same rounding: t = d·ia + 0x80, (t + (t >> 8)) >> 8, saturated add.
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80),
                  factor = _mm_set1_epi16(static_cast<short>(inverse)), source = _mm_set1_epi32(static_cast<int>(s));
    auto scale = [&](__m128i d16) {
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(d16, factor), half);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    for (; x + 4 <= x1; x += 4) {
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        __m128i scaled = _mm_packus_epi16(scale(_mm_unpacklo_epi8(d, zero)), scale(_mm_unpackhi_epi8(d, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_adds_epu8(scaled, source));
    }
    // The last one to three pixels the same way, two and one at a time.
    if (x + 2 <= x1) {
        __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x));
        __m128i scaled = _mm_packus_epi16(scale(_mm_unpacklo_epi8(d, zero)), zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + x), _mm_adds_epu8(scaled, source));
        x += 2;
    }
    if (x < x1) {
        __m128i d = _mm_cvtsi32_si128(static_cast<int>(row[x]));
        __m128i scaled = _mm_packus_epi16(scale(_mm_unpacklo_epi8(d, zero)), zero);
        row[x] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_adds_epu8(scaled, source)));
        ++x;
    }
#endif
    for (; x < x1; ++x) row[x] = addSaturated(multiply(row[x], inverse), s);
}

void SpanPainter::blendRun(uint32_t* row, int x0, int x1, uint32_t color, unsigned coverage) {
    blend(row, x0, x1, color, coverage);
}

bool SpanPainter::clipHolding(int y, const PixelBox*& holder) const {
    holder = nullptr;
    for (const PixelBox& clip : clips_) {
        if (y < clip.y0 || y >= clip.y1) continue;
        if (holder) return false;
        holder = &clip;
    }
    return true;
}

void SpanPainter::row(int y, const CoverageSpan* spans, int count) {
    int ty = y - target_.originY;
    // Locals, not members: the pixel stores could alias the members and force their reloads in the span loop.
    const uint32_t color = color_;
    if (ty < 0 || ty >= target_.height || color == 0) return;
    auto* words = reinterpret_cast<uint32_t*>(target_.data + static_cast<ptrdiff_t>(ty) * target_.stride);
    const int originX = target_.originX, targetX1 = originX + target_.width;
    const CoverageSpan* end = spans + count;
    for (const PixelBox& clip : clips_) {
        if (y < clip.y0 || y >= clip.y1) continue;
        int lo = std::max(clip.x0, originX) - originX, hi = std::min(clip.x1, targetX1) - originX;
        for (const CoverageSpan* span = spans; span < end; ++span) {
            int x0 = std::max(span->x0 - originX, lo), x1 = std::min(span->x1 - originX, hi);
            if (x1 - x0 == 1) words[x0] = overOne(words[x0], color, span->coverage);
            else if (x0 < x1) blend(words, x0, x1, color, span->coverage);
        }
    }
}

}  // namespace platform
