// Blends coverage spans of one solid colour OVER a premultiplied ARGB32 image (0xAARRGGBB words), with the
// rounding of the usual 8-bit compositing (x·y/255 rounded to nearest), inside a list of clip boxes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/graphics/Color.h"
#include "platform/graphics/CoverageRasterizer.h"

namespace platform {

struct PixelTarget {
    unsigned char* data = nullptr;
    int stride = 0;  // bytes per row
    int width = 0;
    int height = 0;
    // The device pixel at data's first word (the negated device offset of a surface).
    int originX = 0;
    int originY = 0;
};

class SpanPainter : public CoverageRasterizer::RowSink {
public:
    // clips: device pixel boxes the painting stays inside (the target's own bounds always apply).
    SpanPainter(const PixelTarget& target, uint32_t premultipliedColor, const std::vector<PixelBox>& clips);

    void row(int y, const CoverageSpan* spans, int count) override;

    // Colour and alpha (each clamped to 0…1) as an 8-bit premultiplied word, rounded as the drawing library
    // rounds its source colours.
    static uint32_t premultiplied(const Color& color, double alpha = 1);
    // One pixel: colour × coverage OVER destination.
    static uint32_t over(uint32_t destination, uint32_t color, unsigned coverage);

    // One row of the target under the one clip box that holds it, for the rasterizer's own sweep: no spans.
    struct Row {
        uint32_t* words;  // device x originX
        int originX, lo, hi;  // device x painted: [lo, hi)
        uint32_t color;
#ifdef __SSE2__
        __m128i color16;  // color's bytes as 16-bit lanes, for single pixels
#endif
        // Coverage over device pixels [x0, x1), x0 < x1.
        void paint(int x0, int x1, unsigned coverage) const;
    };
    // False where the row lies off the target or under several clip boxes (such rows go through row()).
    // Inline, so that the row stays in registers while the sweep paints into it.
    bool rowAt(int y, Row& out) const;

private:
    static void blend(uint32_t* row, int x0, int x1, uint32_t color, unsigned coverage);
    static void blendRun(uint32_t* row, int x0, int x1, uint32_t color, unsigned coverage);
    static uint32_t overOne(uint32_t destination, uint32_t color, unsigned coverage);
#ifdef __SSE2__
    // The same with the colour's bytes as 16-bit lanes.
    static uint32_t overOne(uint32_t destination, __m128i color16, unsigned coverage);
#endif
    // The one clip box that holds row y (null for none); false when several do.
    bool clipHolding(int y, const PixelBox*& holder) const;

    PixelTarget target_;
    uint32_t color_;
    const std::vector<PixelBox>& clips_;
};

// Most spans are one pixel at an edge: blended without branches, rounded as over() rounds.
inline uint32_t SpanPainter::overOne(uint32_t destination, uint32_t color, unsigned coverage) {
#ifdef __SSE2__
    return overOne(destination, _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(color)), _mm_setzero_si128()),
                   coverage);
#else
    return over(destination, color, coverage);
#endif
}

#ifdef __SSE2__
inline uint32_t SpanPainter::overOne(uint32_t destination, __m128i color16, unsigned coverage) {
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80);
    auto scale = [&](__m128i v16, __m128i factor) {
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(v16, factor), half);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    __m128i s16 = scale(color16, _mm_set1_epi16(static_cast<short>(coverage)));
    __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), _mm_shufflelo_epi16(s16, 0xFF));
    __m128i d16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(destination)), zero);
    __m128i out = _mm_adds_epu8(_mm_packus_epi16(scale(d16, inverse), zero), _mm_packus_epi16(s16, zero));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(out));
}
#endif

inline bool SpanPainter::rowAt(int y, Row& out) const {
    int ty = y - target_.originY;
    if (ty < 0 || ty >= target_.height || color_ == 0) return false;
    const PixelBox* holder = clips_.size() == 1 ? clips_.data() : nullptr;
    if (!holder) {
        if (!clipHolding(y, holder)) return false;
    } else if (y < holder->y0 || y >= holder->y1) {
        holder = nullptr;
    }
    out.words = reinterpret_cast<uint32_t*>(target_.data + static_cast<ptrdiff_t>(ty) * target_.stride);
    out.originX = target_.originX;
    out.lo = holder ? std::max(holder->x0, target_.originX) : 0;
    out.hi = holder ? std::min(holder->x1, target_.originX + target_.width) : 0;
    out.color = color_;
#ifdef __SSE2__
    out.color16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(color_)), _mm_setzero_si128());
#endif
    return true;
}

inline void SpanPainter::Row::paint(int x0, int x1, unsigned coverage) const {
    x0 = std::max(x0, lo) - originX, x1 = std::min(x1, hi) - originX;
#ifdef __SSE2__
    if (x1 - x0 == 1) words[x0] = overOne(words[x0], color16, coverage);
#else
    if (x1 - x0 == 1) words[x0] = overOne(words[x0], color, coverage);
#endif
    else if (x0 < x1) blendRun(words, x0, x1, color, coverage);
}

}  // namespace platform
