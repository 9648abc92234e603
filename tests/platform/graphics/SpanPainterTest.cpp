/*
 * Checks that spans are blended into 32-bit pixels with exactly pixman's rounding, and only where
 * clips and target allow. Single pixels are first matched against pixman itself, then whole spans
 * against those single pixels. Further tests feed hand-made spans to the painter, and finally a
 * rasterized shape along two routes that must leave the same pixels. Comparisons are exact, so a
 * difference of one step in one channel fails.
 */
#include <gtest/gtest.h>
#include <pixman.h>

#include <cstdint>
#include <vector>

#include "platform/graphics/SpanPainter.h"

using namespace platform;

namespace {

// pixman's OVER of a solid premultiplied colour through an 8-bit mask onto one pixel.
uint32_t pixmanOver(uint32_t destination, uint32_t color, uint8_t coverage) {
    // Multiplying by 0x101 repeats the byte in 16 bits, 0x80 becoming 0x8080 and 0xFF becoming
    // 0xFFFF, so pixman gets the full range and its top byte is the original value.
    pixman_color_t c{static_cast<uint16_t>(((color >> 16) & 0xFF) * 0x101),
                     static_cast<uint16_t>(((color >> 8) & 0xFF) * 0x101), static_cast<uint16_t>((color & 0xFF) * 0x101),
                     static_cast<uint16_t>((color >> 24) * 0x101)};
    pixman_image_t* src = pixman_image_create_solid_fill(&c);
    uint32_t maskBits = coverage;  // a8, first byte of the row
    pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, 1, 1, &maskBits, 4);
    uint32_t d = destination;
    // The image works directly on d, so the result is there after compositing. Releasing the
    // images does not free the local words they were given.
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1, 1, &d, 4);
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, 1, 1);
    pixman_image_unref(src);
    pixman_image_unref(mask);
    pixman_image_unref(dst);
    return d;
}

}  // namespace

TEST(SpanPainter, BlendsLikePixman) {
    // The colours are premultiplied, so no channel may exceed its alpha. They range from fully
    // opaque down to a single step.
    const uint32_t colors[] = {0xFFFF0000, 0x80402010, 0x66663300, 0x01010101, 0xFFFFFFFF};
    const uint32_t destinations[] = {0x00000000, 0xFF0000FF, 0x80808080, 0xC0306090, 0xFFFFFFFF};
    const uint8_t coverages[] = {1, 17, 128, 200, 254, 255};
    for (uint32_t color : colors)
        for (uint32_t d : destinations)
            for (uint8_t a : coverages)
                ASSERT_EQ(SpanPainter::over(d, color, a), pixmanOver(d, color, a))
                    << std::hex << "colour " << color << " over " << d << " at " << std::dec << int(a);
    // Whole spans (blended eight, four, two or one pixels at a time) round the same as single pixels.
    for (uint32_t color : colors)
        for (uint8_t a : coverages)
            for (int width = 1; width <= 10; ++width) {
                // The five destinations twice over make ten pixels. Those beyond the span's width
                // keep their value in expected, so a blend that runs too far is caught.
                std::vector<uint32_t> row(std::begin(destinations), std::end(destinations));
                row.insert(row.end(), std::begin(destinations), std::end(destinations));
                std::vector<uint32_t> expected = row;
                for (int x = 0; x < width; ++x) expected[x] = pixmanOver(row[x], color, a);
                std::vector<PixelBox> clips = {{0, 0, 100, 1}};
                SpanPainter painter({reinterpret_cast<unsigned char*>(row.data()), 40, 10, 1, 0, 0}, color, clips);
                CoverageSpan span{0, width, a};
                painter.row(0, &span, 1);
                ASSERT_EQ(row, expected) << std::hex << "colour " << color << std::dec << " at " << int(a) << ", "
                                         << width << " wide";
            }
}

TEST(SpanPainter, PaintsOnlyInsideItsClipsAndTheTarget) {
    // A 6 × 3 target whose first pixel is device pixel (10, 20).
    std::vector<uint32_t> pixels(6 * 3, 0);
    PixelTarget target{reinterpret_cast<unsigned char*>(pixels.data()), 6 * 4, 6, 3, 10, 20};
    // On x the target covers 10 to 15. The first clip leaves 10 and 11, both under the full span;
    // the second leaves 14 and 15, on row 21 only, under the half span. Pixels 12 and 13 lie in
    // neither.
    std::vector<PixelBox> clips = {{0, 0, 12, 100}, {14, 21, 100, 22}};
    SpanPainter painter(target, 0xFF00FF00, clips);
    CoverageSpan spans[] = {{5, 13, 255}, {13, 30, 128}};
    // Rows 19 and 23 lie just outside the target and must write nothing, as the buffer has no room
    // for them.
    for (int y = 19; y <= 23; ++y) painter.row(y, spans, 2);
    uint32_t half = SpanPainter::over(0, 0xFF00FF00, 128);
    const std::vector<uint32_t> expected = {
        0xFF00FF00, 0xFF00FF00, 0, 0,    0,    0,     // row 20: first clip only
        0xFF00FF00, 0xFF00FF00, 0, 0,    half, half,  // row 21: both clips
        0xFF00FF00, 0xFF00FF00, 0, 0,    0,    0,     // row 22
    };
    EXPECT_EQ(pixels, expected);
    // Through 16 bits as the drawing library takes colours: 0.5 → 0x8000 → 0x80.
    EXPECT_EQ(SpanPainter::premultiplied(Color(1, 0.5, 0, 0.5)), 0x80804000u);
}

// The rasterizer paints runs straight into rows under one clip box and hands other rows to row() as spans:
// the pixels are those of spans throughout.
TEST(SpanPainter, PaintingAsSweptMatchesPaintingSpans) {
    struct Case {
        const char* name;
        std::vector<PixelBox> clips;
        int originX, originY;
    };
    const Case cases[] = {
        {"one clip box", {{0, 0, 40, 30}}, 0, 0},
        {"clip box inside, target offset", {{7, 5, 29, 22}}, 3, -2},
        {"two boxes side by side and one below", {{0, 0, 18, 14}, {18, 0, 40, 14}, {4, 14, 35, 26}}, 0, 0},
        {"no box on some rows", {{2, 3, 38, 9}, {2, 17, 38, 30}}, 0, 0},
    };
    std::vector<Point> shape = {{-3.5, 4.2}, {31.7, -2.1}, {44.3, 19.6}, {20.2, 33.9}, {8.6, 12.25}, {-3.5, 4.2}};
    // Under the even-odd rule the overlap of the two outlines stays unpainted, so rows have gaps
    // as well as soft edges.
    std::vector<Point> hole = {{12.5, 8.5}, {12.5, 20.5}, {25.75, 20.5}, {25.75, 8.5}, {12.5, 8.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> swept(40 * 30, 0x80306090), spans = swept;
        for (std::vector<uint32_t>* pixels : {&swept, &spans}) {
            PixelTarget target{reinterpret_cast<unsigned char*>(pixels->data()), 40 * 4, 40, 30, c.originX, c.originY};
            SpanPainter painter(target, 0xC0604020, c.clips);
            CoverageRasterizer rasterizer;
            // The rasterizer's box is larger than the 40 × 30 target on every side, which leaves
            // the limiting to the painter.
            rasterizer.reset({-5, -5, 50, 40});
            rasterizer.addPolyline({shape, true});
            rasterizer.addPolyline({hole, true});
            // The static type of the argument chooses the route: as a SpanPainter it is painted
            // into directly, as a plain RowSink it only receives spans. Removing the cast would
            // run the same route twice.
            if (pixels == &swept) rasterizer.render(FillRule::EvenOdd, painter);
            else rasterizer.render(FillRule::EvenOdd, static_cast<CoverageRasterizer::RowSink&>(painter));
        }
        EXPECT_EQ(swept, spans);
        // Guards against both routes painting nothing.
        EXPECT_NE(spans, std::vector<uint32_t>(40 * 30, 0x80306090));
    }
}
