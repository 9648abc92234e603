/*
 * Draws through BitmapContext into memory the test owns and compares exact pixel words. Drawing
 * coordinates start at the bottom left while the memory starts with the top row, so a y in a
 * drawing call and a row in a check run in opposite directions. The tests cover refused memory,
 * transforms, images, the marker bits of the formats without alpha, bad numbers, clipping and
 * gradients.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/graphics/BitmapContext.h"

using platform::AffineTransform;
using platform::BitmapContext;
using platform::Color;
using platform::Gradient;
using platform::Image;
using platform::Path;
using platform::PixelFormat;
using platform::Point;
using platform::Rect;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A bitmap of 32-bit words with its context.
struct Bitmap32 {
    // The context draws straight into `words`, so the vector must not be resized while it exists.
    // `ctx` is declared after it and therefore destroyed first, while the memory is still there.
    Bitmap32(int w, int h, PixelFormat format, uint32_t fill = 0) : width(w), words(size_t(w) * h, fill) {
        ctx = BitmapContext::create(words.data(), w, h, size_t(w) * 4, format);
    }
    // Row 0 is the top of the picture.
    uint32_t at(int x, int y) const { return words[size_t(y) * width + x]; }
    int width;
    std::vector<uint32_t> words;
    std::unique_ptr<BitmapContext> ctx;
};

// Top row first: red and green above, blue and white below.
std::shared_ptr<Image> quadrants() {
    return Image::fromPixels(2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu});
}

}  // namespace

TEST(BitmapContext, RefusesUnusableMemory) {
    std::vector<uint32_t> words(16);
    EXPECT_FALSE(BitmapContext::create(nullptr, 4, 4, 16, PixelFormat::ARGB32Premultiplied));
    EXPECT_FALSE(BitmapContext::create(words.data(), 0, 4, 16, PixelFormat::ARGB32Premultiplied));
    EXPECT_FALSE(BitmapContext::create(words.data(), 4, -1, 16, PixelFormat::ARGB32Premultiplied));
    // Four pixels of 4 bytes need 16 bytes per row, so 12 is too short.
    EXPECT_FALSE(BitmapContext::create(words.data(), 4, 4, 12, PixelFormat::ARGB32Premultiplied));
    EXPECT_FALSE(BitmapContext::create(words.data(), 3, 4, 14, PixelFormat::RGB24));  // rows not word aligned
    // At 2 bytes per pixel, 3 pixels fill 6 bytes exactly, and rows of this format need not be a
    // multiple of 4.
    EXPECT_TRUE(BitmapContext::create(words.data(), 3, 4, 6, PixelFormat::RGB555));
}

TEST(BitmapContext, OriginIsBottomLeft) {
    Bitmap32 b(20, 20, PixelFormat::ARGB32Premultiplied);
    b.ctx->fillRect(Rect(0, 0, 10, 5), Color(1, 0, 0));
    // The rectangle spans y 0 to 5 from the bottom, which is rows 15 to 19 in memory, so row 14 is
    // the first one outside.
    EXPECT_EQ(b.at(0, 19), 0xFFFF0000u);
    EXPECT_EQ(b.at(9, 15), 0xFFFF0000u);
    EXPECT_EQ(b.at(9, 14), 0u);
    EXPECT_EQ(b.at(10, 19), 0u);
    // The usual flip gives a top-left origin.
    b.ctx->translateCTM(0, 20);
    // The two calls together map y to 20 − y, so the next rectangle, at y 0 to 2, fills rows 0 and
    // 1.
    b.ctx->scaleCTM(1, -1);
    b.ctx->fillRect(Rect(0, 0, 2, 2), Color(0, 0, 1));
    EXPECT_EQ(b.at(0, 0), 0xFF0000FFu);
    EXPECT_EQ(b.ctx->ctm(), AffineTransform(1, 0, 0, -1, 0, 20));
}

TEST(BitmapContext, DrawImageUprightScaledOnBothAxes) {
    Bitmap32 b(40, 20, PixelFormat::ARGB32Premultiplied);
    // Without interpolation the colours meet in a hard edge, so pixels right beside it can be
    // compared exactly.
    b.ctx->setInterpolation(false);
    b.ctx->drawImage(*quadrants(), Rect(0, 0, 40, 20));
    EXPECT_EQ(b.at(0, 0), 0xFFFF0000u);    // image top-left at the bitmap's top-left
    EXPECT_EQ(b.at(39, 0), 0xFF00FF00u);
    EXPECT_EQ(b.at(0, 19), 0xFF0000FFu);
    EXPECT_EQ(b.at(19, 9), 0xFFFF0000u);   // each quadrant 20 × 10
    EXPECT_EQ(b.at(20, 10), 0xFFFFFFFFu);

    // Under a flipped transform the picture comes out upside down, as on the platform.
    Bitmap32 f(2, 2, PixelFormat::ARGB32Premultiplied);
    f.ctx->translateCTM(0, 2);
    f.ctx->scaleCTM(1, -1);
    f.ctx->drawImage(*quadrants(), Rect(0, 0, 2, 2));
    EXPECT_EQ(f.at(0, 0), 0xFF0000FFu);
}

TEST(BitmapContext, SmoothScalingKeepsFlatEdges) {
    // Downscaling 2:1 averages pairs without darkening the border (edges repeat outward).
    std::vector<uint32_t> px(16, 0xFF00FF00u);
    auto green = Image::fromPixels(4, 4, px);
    Bitmap32 b(2, 2, PixelFormat::ARGB32Premultiplied);
    // If samples beyond the image counted as transparent, the border would lose alpha; in this 2 ×
    // 2 result every pixel is a border pixel.
    b.ctx->drawImage(*green, Rect(0, 0, 2, 2));
    for (uint32_t w : b.words) EXPECT_EQ(w, 0xFF00FF00u);
}

TEST(BitmapContext, RGB24MarksEveryCoveredPixelOpaque) {
    Bitmap32 b(16, 16, PixelFormat::RGB24, 0);
    b.ctx->fillRect(Rect(0, 0, 8, 16), Color(0, 0, 1));
    // An adjacent operation must not lose the first one's marks.
    b.ctx->fillPath([] {
        Path p;
        // The ellipse spans x 6 to 14 and so overlaps columns 6 and 7 of the blue area, where
        // antialiased edge pixels must keep their marker byte.
        p.addEllipseInRect(Rect(6, 2, 8, 8));
        return p;
    }(), Color(1, 0, 0));
    EXPECT_EQ(b.at(0, 0), 0xFF0000FFu);
    EXPECT_EQ(b.at(7, 15), 0xFF0000FFu);
    EXPECT_EQ(b.at(7, 8), 0xFFFF0000u);
    EXPECT_EQ(b.at(15, 0), 0u);  // untouched stays as it was
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(b.at(x, y) >> 24, 0xFFu) << x << "," << y;

    // A transparent picture covers too: the pixel reads black with the marker byte.
    Bitmap32 t(4, 4, PixelFormat::RGB24, 0);
    // The rectangle covers only the lower two rows, so row 3 gets the marker and row 0 does not.
    t.ctx->drawImage(*Image::fromPixels(1, 1, {0}), Rect(0, 0, 4, 2));
    EXPECT_EQ(t.at(0, 3), 0xFF000000u);
    EXPECT_EQ(t.at(0, 0), 0u);

    // Marks made before the context existed survive drawing next to them.
    Bitmap32 pre(8, 1, PixelFormat::RGB24, 0xFF123456u);
    // Spans x 0.5 to 3.5, so pixels 0 and 3 are half covered and 4 to 7 are not touched at all.
    pre.ctx->fillRect(Rect(0.5, 0, 3, 1), Color(1, 1, 1));
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pre.at(x, 0) >> 24, 0xFFu) << x;
    EXPECT_EQ(pre.at(7, 0), 0xFF123456u);
}

TEST(BitmapContext, RGB555WritesBackAndKeepsTheUnusedBit) {
    std::vector<uint16_t> px(3 * 2, 0x8000);
    auto ctx = BitmapContext::create(px.data(), 3, 2, 6, PixelFormat::RGB555);
    ctx->fillRect(Rect(0, 0, 2, 1), Color(1, 0, 0));  // bottom row, two pixels
    // Red is 0x7C00 in five bits per channel, and the top bit that was already set makes it
    // 0xFC00. Index 3 is the first pixel of the bottom row, as a row has three.
    EXPECT_EQ(px[3], 0xFC00);
    EXPECT_EQ(px[4], 0xFC00);
    EXPECT_EQ(px[5], 0x8000);
    EXPECT_EQ(px[0], 0x8000);
    ctx->drawImage(*quadrants(), Rect(0, 0, 3, 2));
    // The mask leaves out the unused top bit, so only the colour is compared.
    EXPECT_EQ(px[0] & 0x7FFF, 0x7C00);
}

TEST(BitmapContext, BadInputDrawsNothingAndLeavesTheContextUsable) {
    Bitmap32 b(8, 8, PixelFormat::ARGB32Premultiplied);
    Path nanPath;
    nanPath.addRect(Rect(0, 0, 8, 8));
    // A NaN offset makes every point of the path unusable, so the fill must not touch a pixel.
    nanPath.transform(AffineTransform(1, 0, 0, 1, kNaN, 0));
    b.ctx->fillPath(nanPath, Color(1, 0, 0));
    platform::StrokeStyle bad;
    bad.dashes = {-1, 2};
    bad.miterLimit = kNaN;
    Path line;
    line.moveTo({0, 4.5});
    line.lineTo({8, 4.5});
    b.ctx->strokePath(line, Color(0, 1, 0), bad);  // drawn solid
    b.ctx->restoreGState();  // unbalanced
    b.ctx->saveGState();
    // A zero scale cannot be inverted. Passed on to cairo it would put the context into an error
    // state that stays, and later drawing would be ignored.
    b.ctx->scaleCTM(0, 0);
    b.ctx->fillRect(Rect(0, 0, 8, 8), Color(1, 0, 0));
    b.ctx->drawImage(*quadrants(), Rect(0, 0, 8, 8));
    b.ctx->drawImage(*quadrants(), Rect(kNaN, 0, 8, 8));
    b.ctx->restoreGState();
    b.ctx->fillRect(Rect(0, 0, 1, 1), Color(0, 0, 1));
    // The blue pixel proves that the last restore brought a usable transform back.
    EXPECT_EQ(b.at(0, 7), 0xFF0000FFu);
    // A line at y 4.5 with the default width covers y 4 to 5, which is row 3 from the top.
    EXPECT_EQ(b.at(4, 3), 0xFF00FF00u);
    EXPECT_EQ(b.at(4, 0), 0u);
    EXPECT_EQ(cairo_status(b.ctx->cairo()), CAIRO_STATUS_SUCCESS);
}

TEST(BitmapContext, ClipAlphaAndClear) {
    Bitmap32 b(8, 8, PixelFormat::ARGB32Premultiplied);
    b.ctx->saveGState();
    b.ctx->clipToRect(Rect(0, 0, 4, 8));
    b.ctx->setAlpha(0.5);
    b.ctx->fillRect(Rect(0, 0, 8, 8), Color(1, 1, 1));
    b.ctx->restoreGState();
    // White at alpha 0.5 is premultiplied, so all four bytes are 0x80; x = 4 is the first column
    // beyond the clip.
    EXPECT_EQ(b.at(0, 0), 0x80808080u);
    EXPECT_EQ(b.at(4, 0), 0u);
    b.ctx->fillRect(Rect(0, 0, 8, 8), Color(1, 0, 0));  // alpha and clip restored
    EXPECT_EQ(b.at(7, 0), 0xFFFF0000u);
    // Clears y 0 to 4, the lower half, which is rows 4 to 7 in memory.
    b.ctx->clearRect(Rect(0, 0, 8, 4));
    EXPECT_EQ(b.at(7, 7), 0u);
    EXPECT_EQ(b.at(7, 0), 0xFFFF0000u);
}

TEST(BitmapContext, Gradients) {
    Gradient g;
    g.colors = {Color(1, 0, 0), Color(0, 0, 1)};
    Bitmap32 b(100, 1, PixelFormat::ARGB32Premultiplied);
    b.ctx->drawLinearGradient(g, Point{20, 0}, Point{80, 0});
    EXPECT_EQ(b.at(10, 0), 0u);  // not extended: nothing before the start
    EXPECT_EQ(b.at(90, 0), 0u);
    // The centre of pixel 21 is 1.5 of 60 along the ramp, so red is about 255 × 0.975 = 249, just
    // inside the tolerance of 6.
    EXPECT_NEAR(int((b.at(21, 0) >> 16) & 0xFF), 255, 6);
    EXPECT_NEAR(int(b.at(79, 0) & 0xFF), 255, 6);
    EXPECT_NEAR(int((b.at(50, 0) >> 16) & 0xFF), 128, 6);

    struct Case {
        bool start, end;
        uint32_t before, after;
    };
    const Case cases[] = {
        {true, true, 0xFFFF0000u, 0xFF0000FFu},
        {false, true, 0u, 0xFF0000FFu},
        {true, false, 0xFFFF0000u, 0u},
    };
    // The same gradient is reused, so both flags are set anew for each case; x = 5 and x = 95 lie
    // outside the ramp and show only the extension.
    for (const Case& c : cases) {
        Bitmap32 e(100, 1, PixelFormat::ARGB32Premultiplied);
        g.extendStart = c.start;
        g.extendEnd = c.end;
        e.ctx->drawLinearGradient(g, Point{20, 0}, Point{80, 0});
        EXPECT_EQ(e.at(5, 0), c.before);
        EXPECT_EQ(e.at(95, 0), c.after);
    }

    Gradient radial;
    radial.colors = {Color(1, 1, 1), Color(0, 0, 0)};
    radial.locations = {0, 1};
    Bitmap32 r(21, 21, PixelFormat::ARGB32Premultiplied);
    // The centre 10.5 is the middle of pixel 10, so that pixel gets the start colour.
    r.ctx->drawRadialGradient(radial, Point{10.5, 10.5}, 0, Point{10.5, 10.5}, 10);
    EXPECT_GT(r.at(10, 10) & 0xFF, 0xF0u);
    EXPECT_EQ(r.at(0, 0), 0u);  // outside the end circle, not extended
    // Pixel (10, 1) lies 9 of 10 units from the centre, so white has faded to about a tenth, near
    // 26, which is below 0x20 = 32.
    EXPECT_LT(r.at(10, 1) & 0xFF, 0x20u);
}
