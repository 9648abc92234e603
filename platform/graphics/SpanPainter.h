// Blends coverage spans of one solid colour OVER a premultiplied ARGB32 image (0xAARRGGBB words), with the
// rounding of the usual 8-bit compositing (x·y/255 rounded to nearest), inside a list of clip boxes.
#pragma once

#include <cstdint>
#include <vector>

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

private:
    static void blend(uint32_t* row, int x0, int x1, uint32_t color, unsigned coverage);

    PixelTarget target_;
    uint32_t color_;
    const std::vector<PixelBox>& clips_;
};

}  // namespace platform
