/*
 * Draws shapes, images and gradients through Cairo and brings the result into the caller's pixel
 * format. An operation checks its geometry, lets prepare() load the current transform into Cairo,
 * draws, and passes its user-space extents to finishOperation(), which repairs or converts just
 * the touched pixels. For RGB24 the same geometry is also drawn in opaque white on a coverage
 * surface, which later tells which top bytes to set. Transform, alpha and filter live in state_
 * while the clip lives only in Cairo, so saves and restores must move both together.
 */
#include "platform/graphics/BitmapContext.h"

#include "platform/foundation/WorkClock.h"
#include "platform/graphics/CairoDrawing.h"
#include "platform/graphics/RowStrips.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace platform {
namespace {

// Cairo takes the terms in the order xx, yx, xy, yy, x0, y0, which is a, b, c, d, tx, ty here; b
// and c need no swap.
cairo_matrix_t toCairo(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

bool finiteTransform(const AffineTransform& t) {
    return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
           std::isfinite(t.tx) && std::isfinite(t.ty);
}

bool finiteRect(const Rect& r) {
    return r.origin.isFinite() && std::isfinite(r.size.width) && std::isfinite(r.size.height);
}

// Stops at the first bad point. A path without points counts as finite, so callers test for
// emptiness themselves.
bool finitePath(const Path& path) {
    for (const PathElement& e : path.elements()) {
        for (int i = 0; i < e.pointCount(); ++i) {
            if (!e.points[i].isFinite()) return false;
        }
    }
    return true;
}

// Runs f on the drawing context and then, for RGB24, on the coverage context, so clip, matrix and
// saved states stay in step. Callbacks compare their argument with cr_ or coverageCr_ where colour
// or extents concern one of them only.
template <typename F>
void both(cairo_t* a, cairo_t* b, F f) {
    f(a);
    if (b) f(b);
}

// False when the thread's work clock stopped it part-way. Cairo looks for each new stop's place from the first
// stop on: adding n stops takes about n² / 4 ns, a quarter of a second for 32,768 of them.
bool addStops(cairo_pattern_t* pattern, const Gradient& g, double alpha) {
    WorkClock::Counter& work = WorkClock::here();
    for (size_t i = 0; i < g.colors.size(); ++i) {
        // The charge grows with the stop's index as Cairo's search does: stop 0 costs 1 and stop
        // 10 costs 6, which sums to about n² / 4.
        if (!work.spend(static_cast<int64_t>(i / 2) + 1)) return false;
        Color c = g.colors[i].clamped();
        double at = g.locationAt(i);
        // std::clamp would pass a NaN through, so a non-finite location becomes 0 before Cairo
        // sees it.
        cairo_pattern_add_color_stop_rgba(pattern, std::isfinite(at) ? std::clamp(at, 0.0, 1.0) : 0, c.red, c.green,
                                          c.blue, c.alpha * alpha);
    }
    return true;
}

// Pixels per step of the 24-bit marker loops: a fixed count the compiler turns into vector code.
constexpr int kMarkerBlock = 16;

// cov[x] = 0xFF where the pixel's top byte reads as drawn (0xFF), else 0.
void markDrawnPixels(const uint32_t* __restrict row, unsigned char* __restrict cov, int count) {
    int x = 0;
    for (; x + kMarkerBlock <= count; x += kMarkerBlock) {
        const uint32_t* __restrict in = row + x;
        unsigned char* __restrict out = cov + x;
        for (int k = 0; k < kMarkerBlock; ++k) out[k] = (in[k] >> 24) == 0xFF ? 0xFF : 0;
    }
    for (; x < count; ++x) cov[x] = (row[x] >> 24) == 0xFF ? 0xFF : 0;
}

// Top byte 0xFF wherever cov is not 0; other pixels keep their memory.
void setDrawnTopBytes(uint32_t* __restrict row, const unsigned char* __restrict cov, int count) {
    int x = 0;
    for (; x + kMarkerBlock <= count; x += kMarkerBlock) {
        uint32_t* __restrict out = row + x;
        const unsigned char* __restrict in = cov + x;
        for (int k = 0; k < kMarkerBlock; ++k) out[k] |= in[k] ? 0xFF000000u : 0u;
    }
    for (; x < count; ++x) row[x] |= cov[x] ? 0xFF000000u : 0u;
}

}  // namespace

std::unique_ptr<BitmapContext> BitmapContext::create(void* data, int width, int height, size_t bytesPerRow,
                                                     PixelFormat format) {
    if (!data || width <= 0 || height <= 0) return nullptr;
    // The size_t product keeps a large width from overflowing int, and the upper limit exists
    // because Cairo takes the stride as an int.
    if (bytesPerRow < size_t(width) * bytesPerPixel(format) ||
        bytesPerRow > size_t(std::numeric_limits<int>::max())) {
        return nullptr;
    }
    std::unique_ptr<BitmapContext> ctx(new BitmapContext());
    ctx->width_ = width;
    ctx->height_ = height;
    ctx->format_ = format;
    ctx->data_ = static_cast<uint8_t*>(data);
    ctx->bytesPerRow_ = bytesPerRow;
    if (format == PixelFormat::RGB555) {
        // The working copy starts from the caller's pixels, so translucent drawing blends over
        // what is already there and untouched pixels survive being written back.
        ctx->shadow_.resize(size_t(width) * height);
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = ctx->data_ + size_t(y) * bytesPerRow;
            for (int x = 0; x < width; ++x) {
                uint16_t v;
                // Copied bytewise because neither the memory nor the stride is required to be
                // aligned for 16-bit access.
                std::memcpy(&v, row + size_t(x) * 2, 2);
                ctx->shadow_[size_t(y) * width + x] = 0xFF000000u | expand5((v >> 10) & 0x1F) << 16 |
                                                      expand5((v >> 5) & 0x1F) << 8 | expand5(v & 0x1F);
            }
        }
        ctx->surface_ = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(ctx->shadow_.data()),
                                                            CAIRO_FORMAT_RGB24, width, height, width * 4);
    } else {
        // Cairo needs 32-bit rows to start on a multiple of 4 bytes. RGB555 skips this test
        // because Cairo sees only the shadow copy there.
        if (bytesPerRow % 4 != 0) return nullptr;
        ctx->surface_ = cairo_image_surface_create_for_data(
            ctx->data_, format == PixelFormat::RGB24 ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width, height,
            static_cast<int>(bytesPerRow));
    }
    // Cairo reports failure through an error surface rather than a null pointer, so the status has
    // to be asked for. The destructor releases that surface too.
    if (cairo_surface_status(ctx->surface_) != CAIRO_STATUS_SUCCESS) return nullptr;
    if (format == PixelFormat::RGB24) {
        ctx->coverage_ = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        if (cairo_surface_status(ctx->coverage_) != CAIRO_STATUS_SUCCESS) return nullptr;
        // Pixels that already read as drawn stay drawn even where Cairo rewrites them.
        cairo_surface_flush(ctx->coverage_);
        unsigned char* cov = cairo_image_surface_get_data(ctx->coverage_);
        int covStride = cairo_image_surface_get_stride(ctx->coverage_);
        for (int y = 0; y < height; ++y) {
            markDrawnPixels(reinterpret_cast<const uint32_t*>(ctx->data_ + size_t(y) * bytesPerRow),
                            cov + size_t(y) * covStride, width);
        }
        cairo_surface_mark_dirty(ctx->coverage_);
        ctx->coverageCr_ = cairo_create(ctx->coverage_);
        // Set once at the base state and never replaced, so coverage does not depend on colour or
        // alpha: a fill at alpha 0.1 still marks its pixels as drawn.
        cairo_set_source_rgba(ctx->coverageCr_, 1, 1, 1, 1);
    }
    // Last, so that a context given up above is never flushed.
    ctx->cr_ = cairo_create(ctx->surface_);
    return ctx;
}

BitmapContext::~BitmapContext() {
    // This last flush writes to the caller's memory, which must therefore outlive the context. It
    // also has to come before the surfaces are released.
    if (cr_) flush();
    if (coverageCr_) cairo_destroy(coverageCr_);
    if (coverage_) cairo_surface_destroy(coverage_);
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

AffineTransform BitmapContext::ctm() const { return state_.ctm; }

// Changes only state_; Cairo learns of it at the next prepare(). After translateCTM(10, 0) and
// then scaleCTM(2, 2), the user point (3, 0) is first scaled to 6 and then moved to 16.
void BitmapContext::concatCTM(const AffineTransform& t) { state_.ctm = AffineTransform::concat(t, state_.ctm); }
void BitmapContext::translateCTM(double dx, double dy) { concatCTM(AffineTransform::translation(dx, dy)); }
void BitmapContext::scaleCTM(double sx, double sy) { concatCTM(AffineTransform::scale(sx, sy)); }
void BitmapContext::rotateCTM(double angle) { concatCTM(AffineTransform::rotation(angle)); }

void BitmapContext::saveGState() {
    // state_ does not hold the clip, so each entry on stack_ is paired with a cairo_save on both
    // contexts.
    stack_.push_back(state_);
    both(cr_, coverageCr_, [](cairo_t* cr) { cairo_save(cr); });
}

void BitmapContext::restoreGState() {
    // An unbalanced restore would put Cairo into a permanent error state.
    if (stack_.empty()) return;
    state_ = stack_.back();
    stack_.pop_back();
    both(cr_, coverageCr_, [](cairo_t* cr) { cairo_restore(cr); });
}

// Replaces the earlier alpha instead of multiplying with it. NaN is caught first because
// std::clamp would let it through.
void BitmapContext::setAlpha(double alpha) { state_.alpha = std::isnan(alpha) ? 0 : std::clamp(alpha, 0.0, 1.0); }
void BitmapContext::setInterpolation(bool smooth) { state_.smooth = smooth; }

bool BitmapContext::prepare() {
    // The flip runs after the user transform and turns the bottom-left origin into Cairo's
    // top-left one: with height 100, y = 30 lands on device row 70. A matrix that Cairo cannot
    // invert would put its context into a lasting error state, so it is refused before either
    // context is touched.
    AffineTransform device = AffineTransform::concat(state_.ctm, AffineTransform(1, 0, 0, -1, 0, height_));
    if (!finiteTransform(device) || !device.isInvertible()) return false;
    cairo_matrix_t m = toCairo(device);
    both(cr_, coverageCr_, [&](cairo_t* cr) { cairo_set_matrix(cr, &m); });
    return true;
}

cairo_t* BitmapContext::cairo() {
    // Transform changes wait in state_, so the matrix is loaded before the context is handed out.
    prepare();
    return cr_;
}

// The clip can only shrink; restoreGState() is the way to widen it again. An unusable rectangle
// still has to clip, since ignoring it would let later drawing through.
void BitmapContext::clipToRect(const Rect& r) {
    bool usable = finiteRect(r) && prepare();
    both(cr_, coverageCr_, [&](cairo_t* cr) {
        cairo_new_path(cr);
        if (usable) {
            Rect s = r.standardized();
            cairo_rectangle(cr, s.origin.x, s.origin.y, s.size.width, s.size.height);
        } else {
            // Nothing can be drawn inside a degenerate clip.
            cairo_identity_matrix(cr);
            cairo_rectangle(cr, 0, 0, 0, 0);
        }
        cairo_clip(cr);
    });
}

void BitmapContext::drawImage(const Image& image, const Rect& rect) {
    if (rect.isEmpty() || !finiteRect(rect) || !prepare()) return;
    Rect r = rect.standardized();
    cairo_surface_t* source = image.createCairoSurface();
    // The source surface is owned here, so it is destroyed on the failure path as well as after
    // drawing.
    if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(source);
        return;
    }
    both(cr_, coverageCr_, [&](cairo_t* cr) {
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
        cairo_clip(cr);
        // Coverage needs only the rectangle's area, so the image's own transparency and
        // state_.alpha do not affect which pixels get marked.
        if (cr == coverageCr_) {
            cairo_paint(cr);
        } else {
            // Upright in the default space: the image's top row at maxY.
            cairo_translate(cr, r.origin.x, r.origin.y + r.size.height);
            // A 50 by 20 image in a 100 by 40 rectangle at the origin is moved to y = 40 and
            // scaled by (2, -2), so image row 0 lies at y = 40 and its bottom edge at y = 0.
            cairo_scale(cr, r.size.width / image.width(), -r.size.height / image.height());
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
            cairo_pattern_set_filter(pattern, state_.smooth ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
            // Edge pixels repeat outward instead of fading into transparency.
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
            cairo_set_source(cr, pattern);
            cairo_paint_with_alpha(cr, state_.alpha);
            cairo_pattern_destroy(pattern);
        }
        cairo_restore(cr);
    });
    cairo_surface_destroy(source);
    double x0, y0, x1, y1;
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
    // The inner restore has brought back the matrix from prepare(), so these extents are in the
    // user space finishOperation() expects. The path left behind does no harm because each
    // operation begins with a new one.
    cairo_path_extents(cr_, &x0, &y0, &x1, &y1);
    cairo_restore(cr_);
    finishOperation(x0, y0, x1, y1);
}

void BitmapContext::fillRect(const Rect& rect, const Color& color) {
    Path path;
    path.addRect(rect);
    fillPath(path, color);
}

void BitmapContext::clearRect(const Rect& rect) {
    if (rect.isEmpty() || !finiteRect(rect) || !prepare()) return;
    Rect r = rect.standardized();
    double x0, y0, x1, y1;
    both(cr_, coverageCr_, [&](cairo_t* cr) {
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
        // Clearing the coverage too is what lets fully cleared RGB24 pixels keep a top byte of 0.
        // Edge pixels cleared only in part keep some coverage and are marked as drawn.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        // Asked for before cairo_fill, which consumes the path; afterwards the extents would be
        // empty.
        if (cr == cr_) cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
        cairo_fill(cr);
        cairo_restore(cr);
    });
    finishOperation(x0, y0, x1, y1);
}

void BitmapContext::fillPath(const Path& path, const Color& color, FillRule rule) {
    if (path.isEmpty() || !finitePath(path) || !prepare()) return;
    double x0, y0, x1, y1;
    both(cr_, coverageCr_, [&](cairo_t* cr) {
        setCairoPath(cr, path);
        // Set on both contexts, since a different rule would mark holes as drawn or leave filled
        // parts unmarked. Every fill sets it, so nothing has to be restored.
        cairo_set_fill_rule(cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        if (cr == cr_) {
            setCairoColor(cr, color, state_.alpha);
            // Fill extents ignore the clip and may reach past the bitmap; finishOperation() cuts
            // them down.
            cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
        }
        cairo_fill(cr);
    });
    finishOperation(x0, y0, x1, y1);
}

void BitmapContext::strokePath(const Path& path, const Color& color, const StrokeStyle& style) {
    // Written as a negated comparison so that a NaN width is rejected together with zero and
    // negative ones.
    if (path.isEmpty() || !finitePath(path) || !(style.lineWidth > 0) || !std::isfinite(style.lineWidth) ||
        !prepare()) {
        return;
    }
    double x0, y0, x1, y1;
    both(cr_, coverageCr_, [&](cairo_t* cr) {
        setCairoPath(cr, path);
        setCairoStroke(cr, style);
        if (cr == cr_) {
            setCairoColor(cr, color, state_.alpha);
            // Unlike the path's own bounds, these include the line width, caps and joins, all of
            // which need fixing up.
            cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
        }
        cairo_stroke(cr);
    });
    finishOperation(x0, y0, x1, y1);
}

// Owns the pattern and destroys it on both ways out. If the stops cannot all be added in time
// nothing is painted, so there is nothing to finish either.
void BitmapContext::paintGradient(cairo_pattern_t* pattern, const Gradient& g,
                                  const std::function<void(cairo_t*)>& limit) {
    if (!addStops(pattern, g, state_.alpha)) {
        cairo_pattern_destroy(pattern);
        return;
    }
    // Cairo has one extend mode for both ends. With only one side wanted the pattern is still
    // padded on both, and limit clips the surplus away.
    cairo_pattern_set_extend(pattern, g.extendStart || g.extendEnd ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    double x0, y0, x1, y1;
    both(cr_, coverageCr_, [&](cairo_t* cr) {
        cairo_save(cr);
        cairo_new_path(cr);
        // Must run before the extents are read, so that they describe the narrowed clip. The
        // enclosing save and restore keep that clip from outliving the gradient.
        limit(cr);
        if (cr == cr_) {
            cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
            cairo_set_source(cr, pattern);
            // A pixel walks past about four stops in a nanosecond; a large picture is painted a strip at a time.
            const double units = 1 + static_cast<double>(g.colors.size()) / 4;
            RowStrips::draw(cr, Rect::null(), units, 0, [cr] { cairo_paint(cr); });
        } else {
            cairo_paint(cr);
        }
        cairo_restore(cr);
    });
    cairo_pattern_destroy(pattern);
    finishOperation(x0, y0, x1, y1);
}

void BitmapContext::drawLinearGradient(const Gradient& g, Point start, Point end) {
    if (g.colors.empty() || !start.isFinite() || !end.isFinite() || !prepare()) return;
    paintGradient(cairo_pattern_create_linear(start.x, start.y, end.x, end.y), g, [&](cairo_t* cr) {
        Point axis = end - start;
        double len = std::hypot(axis.x, axis.y);
        // Equal flags need no cut, as the extend mode already treats both ends alike. A
        // zero-length axis has no direction to cut along.
        if (g.extendStart == g.extendEnd || !(len > 0)) return;
        // Extended on one side only: keep the half-plane on the extended side of the other end's normal.
        Point u = axis * (1 / len), n{-u.y, u.x};
        // For start (0, 0), end (10, 0) and only extendEnd set, edge is (0, 0) and away is (1, 0),
        // so x >= 0 is kept. With only extendStart set, the cut is at x = 10 and x <= 10 is kept.
        Point edge = g.extendEnd ? start : end;
        Point away = g.extendEnd ? u : u * -1;
        // Far enough to pass the clip, near enough for Cairo's fixed-point coordinates.
        double cx0, cy0, cx1, cy1;
        cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
        // Clip diagonal plus the distance from edge to a clip corner bounds the distance from edge
        // to every clip point. A clip from (0, 0) to (30, 40) with edge (6, 8) gives 50 + 10 + 1 =
        // 61.
        const double far = std::hypot(cx1 - cx0, cy1 - cy0) + std::hypot(edge.x - cx0, edge.y - cy0) + 1;
        Point a = edge + n * far, b = edge - n * far;
        cairo_move_to(cr, a.x, a.y);
        cairo_line_to(cr, b.x, b.y);
        cairo_line_to(cr, b.x + away.x * far, b.y + away.y * far);
        cairo_line_to(cr, a.x + away.x * far, a.y + away.y * far);
        cairo_close_path(cr);
        cairo_clip(cr);
    });
}

void BitmapContext::drawRadialGradient(const Gradient& g, Point c0, double r0, Point c1, double r1) {
    // Radius 0 is accepted, giving a ramp that starts or ends at a point; only negative radii are
    // refused.
    if (g.colors.empty() || !c0.isFinite() || !c1.isFinite() || !std::isfinite(r0) || !std::isfinite(r1) ||
        r0 < 0 || r1 < 0 || !prepare()) {
        return;
    }
    paintGradient(cairo_pattern_create_radial(c0.x, c0.y, r0, c1.x, c1.y, r1), g, [&](cairo_t* cr) {
        if (!g.extendStart || g.extendEnd) return;
        // Start-only extension: nothing beyond the end circle.
        cairo_arc(cr, c1.x, c1.y, r1, 0, 2 * M_PI);
        cairo_clip(cr);
    });
}

void BitmapContext::flush() {
    cairo_surface_flush(surface_);
    if (coverage_) cairo_surface_flush(coverage_);
    // Covers the whole bitmap because drawing done through cairo() reports no extents. Both
    // surfaces are flushed first, since fixUpRows() reads their memory directly.
    fixUpRows(0, 0, width_, height_);
}

void BitmapContext::finishOperation(double x0, double y0, double x1, double y1) {
    cairo_surface_flush(surface_);
    // Cairo draws straight into the caller's memory in this format, so the flush is all that is
    // needed.
    if (format_ == PixelFormat::ARGB32Premultiplied) return;
    // User-space extents to a device box, with a margin for antialiasing.
    double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    double dx0 = INFINITY, dy0 = INFINITY, dx1 = -INFINITY, dy1 = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        // Uses cr_'s current matrix, so callers must leave the one their extents were measured
        // with. All four corners are mapped because a rotated box can have any of them outermost.
        cairo_user_to_device(cr_, &x, &y);
        dx0 = std::min(dx0, x);
        dy0 = std::min(dy0, y);
        dx1 = std::max(dx1, x);
        dy1 = std::max(dy1, y);
    }
    // NaN corners lose every min and max comparison and leave the box inverted, so they end here
    // as well.
    if (!(dx1 >= dx0) || !(dy1 >= dy0)) return;
    auto clampTo = [](double v, int hi) { return static_cast<int>(std::clamp(v, 0.0, double(hi))); };
    if (coverage_) cairo_surface_flush(coverage_);
    // Device x from 10.3 to 20.6 becomes columns 8 up to but not including 23. Clamping is done in
    // double, before the cast, because extents can exceed the range of int.
    fixUpRows(clampTo(std::floor(dx0) - 2, width_), clampTo(std::floor(dy0) - 2, height_),
              clampTo(std::ceil(dx1) + 2, width_), clampTo(std::ceil(dy1) + 2, height_));
}

// Takes a half-open box that must already lie inside the bitmap, as nothing is checked here.
// ARGB32Premultiplied matches neither branch and is left alone.
void BitmapContext::fixUpRows(int x0, int y0, int x1, int y1) {
    if (format_ == PixelFormat::RGB24) {
        const unsigned char* cov = cairo_image_surface_get_data(coverage_);
        int covStride = cairo_image_surface_get_stride(coverage_);
        for (int y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data_ + size_t(y) * bytesPerRow_);
            setDrawnTopBytes(row + x0, cov + size_t(y) * covStride + x0, x1 - x0);
        }
    } else if (format_ == PixelFormat::RGB555) {
        for (int y = y0; y < y1; ++y) {
            uint8_t* row = data_ + size_t(y) * bytesPerRow_;
            for (int x = x0; x < x1; ++x) {
                uint32_t p = shadow_[size_t(y) * width_ + x];
                uint16_t old;
                std::memcpy(&old, row + size_t(x) * 2, 2);
                // Keeps the top five bits of each channel: 0xFF8040 gives 31, 16 and 8, packed as
                // 0x7E08, with bit 15 taken from the old pixel.
                auto v = static_cast<uint16_t>((old & 0x8000) | ((p >> 19) & 0x1F) << 10 | ((p >> 11) & 0x1F) << 5 |
                                               ((p >> 3) & 0x1F));
                std::memcpy(row + size_t(x) * 2, &v, 2);
            }
        }
    }
}

}  // namespace platform
