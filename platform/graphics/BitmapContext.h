// A drawing context over caller memory (Cairo underneath).
//
// Coordinates: like the platform's bitmap contexts, user space starts with the origin at the bottom-left
// corner of the bitmap and y growing upward; one unit is one pixel. drawImage draws a picture upright in that
// default space (its top row at the rectangle's maxY); under a flipped transform it appears upside down.
//
// Formats:
// - ARGB32Premultiplied: drawn directly.
// - RGB24: drawn directly; after every operation the top byte of each pixel the operation touched is set to
//   0xFF (Cairo leaves it undefined). Pixels nothing touched keep their memory.
// - RGB555: drawn into an internal 32-bit copy that is written back into the caller's memory after every
//   operation (the unused top bit of each pixel is kept).
// Drawing with non-finite geometry or a degenerate transform draws nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/PixelFormat.h"
#include "platform/graphics/StrokeStyle.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace platform {

class BitmapContext {
public:
    // Null when the memory is null, a size is not positive, or a row does not fit bytesPerRow.
    static std::unique_ptr<BitmapContext> create(void* data, int width, int height, size_t bytesPerRow,
                                                 PixelFormat format);
    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }

    // Current transform from user space to the default (bottom-left origin) space.
    AffineTransform ctm() const;
    void concatCTM(const AffineTransform& t);  // t first, then the current transform
    void translateCTM(double dx, double dy);
    void scaleCTM(double sx, double sy);
    void rotateCTM(double angle);
    // Transform, clip and alpha.
    void saveGState();
    void restoreGState();
    void clipToRect(const Rect& r);
    void setAlpha(double alpha);  // multiplies what every later operation paints
    void setInterpolation(bool smooth);  // image scaling filter; smooth (bilinear) by default

    // The image scaled independently on both axes to fill the rectangle.
    void drawImage(const Image& image, const Rect& rect);
    void fillRect(const Rect& rect, const Color& color);
    // Sets the rectangle to transparent (black with top byte 0 for the opaque formats).
    void clearRect(const Rect& rect);
    void fillPath(const Path& path, const Color& color, FillRule rule = FillRule::Winding);
    void strokePath(const Path& path, const Color& color, const StrokeStyle& style = {});
    // Fill the clip area with the ramp along start→end, or between the circles (c0, r0) and (c1, r1).
    void drawLinearGradient(const Gradient& g, Point start, Point end);
    void drawRadialGradient(const Gradient& g, Point c0, double r0, Point c1, double r1);

    // Writes pending drawing into the caller's memory (operations already do; for use after cairo()).
    void flush();
    // The Cairo context, for drawing the operations above do not cover. Its matrix maps user space as ctm()
    // composed with the bottom-left flip. Call flush() afterwards (RGB555 pixels are written back then); drawing
    // done this way does not set the RGB24 marker byte.
    cairo_t* cairo();

private:
    BitmapContext() = default;
    // Sets the Cairo matrices from the transform; false (draw nothing) when it is degenerate.
    bool prepare();
    void finishOperation(double x0, double y0, double x1, double y1);
    void fixUpRows(int x0, int y0, int x1, int y1);
    // Fills the clip with the pattern (taking it over), within what `limit` clips further.
    void paintGradient(cairo_pattern_t* pattern, const Gradient& g, const std::function<void(cairo_t*)>& limit);

    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::ARGB32Premultiplied;
    uint8_t* data_ = nullptr;
    size_t bytesPerRow_ = 0;
    struct GState {
        AffineTransform ctm;
        double alpha = 1;
        bool smooth = true;
    };
    GState state_;
    std::vector<GState> stack_;
    std::vector<uint32_t> shadow_;  // RGB555: 32-bit working copy
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    // RGB24: which pixels drawing has covered (A8, kept for the context's life, seeded from top bytes 0xFF).
    cairo_surface_t* coverage_ = nullptr;
    cairo_t* coverageCr_ = nullptr;
};

}  // namespace platform
