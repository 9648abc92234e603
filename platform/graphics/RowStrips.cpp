#include "platform/graphics/RowStrips.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/foundation/WorkClock.h"

namespace platform {

namespace {

std::atomic<double> stripUnits{RowStrips::kStripUnits};

}  // namespace

void RowStrips::setStripUnitsForTesting(double units) { stripUnits.store(units, std::memory_order_relaxed); }

namespace {

// A look after a drawing of `units`: forced after a long one, whatever was foreseen of the drawings around it.
bool lookAfter(double units, int64_t look) { return !(units >= WorkClock::kUnitsPerLook) || WorkClock::spendAndLook(look); }

}  // namespace

bool RowStrips::rows(int top, int bottom, double rowUnits, const std::function<void(int, int)>& draw) {
    if (bottom <= top) return true;
    const double strip = stripUnits.load(std::memory_order_relaxed);
    const double total = (bottom - top) * rowUnits;
    const int64_t look = static_cast<int64_t>(std::max<double>(WorkClock::kUnitsPerLook, std::min(total, strip)));
    if (!(rowUnits > 0) || !(total > 2 * strip)) {
        draw(top, bottom - top);
        return lookAfter(total, look);
    }
    // Each look is forced: what a strip costs is only foreseen, and a look costs nothing beside a strip.
    const int rows = static_cast<int>(std::clamp(std::floor(strip / rowUnits), 1.0, double(bottom - top)));
    for (int y = top; y < bottom; y += rows) {
        if (y > top && !WorkClock::spendAndLook(look)) return false;
        draw(y, std::min(rows, bottom - y));
    }
    return WorkClock::spendAndLook(look);
}

bool RowStrips::draw(cairo_t* cr, const Rect& device, double unitsPerPixel, double wholeUnits,
                     const std::function<void()>& draw, const std::function<Rect()>& exactBox) {
    double cx0, cy0, cx1, cy1;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    cairo_restore(cr);
    const Rect clip(cx0, cy0, cx1 - cx0, cy1 - cy0);
    const Rect drawn = device.isNull() ? clip : clip.intersection(device);
    constexpr double kMost = 1 << 24;  // past any picture's side
    if (drawn.isNull() || drawn.isEmpty() || !(std::fabs(drawn.minY()) < kMost && std::fabs(drawn.maxY()) < kMost) ||
        !(std::fabs(cx0) < kMost && std::fabs(cx1) < kMost)) {
        draw();
        return true;
    }
    int top = static_cast<int>(std::floor(drawn.minY())), bottom = static_cast<int>(std::ceil(drawn.maxY()));
    const double rowUnits = std::ceil(drawn.width()) * unitsPerPixel;
    const double strip = stripUnits.load(std::memory_order_relaxed);
    const double total = (bottom - top) * rowUnits;
    const int64_t look = static_cast<int64_t>(std::max<double>(WorkClock::kUnitsPerLook, std::min(total, strip)));
    if (!(rowUnits > 0) || !(total > std::max(2 * strip, wholeUnits))) {
        draw();
        return lookAfter(total, look);
    }
    if (exactBox) {
        const Rect box = exactBox().intersection(clip);
        if (box.isNull() || box.isEmpty() || !(std::fabs(box.minY()) < kMost && std::fabs(box.maxY()) < kMost)) {
            draw();
            return WorkClock::spendAndLook(look);
        }
        top = static_cast<int>(std::floor(box.minY())), bottom = static_cast<int>(std::ceil(box.maxY()));
    }
    // Pairs of strips from the top and bottom edges inward, each pair under one clip whose extents have the
    // middle of the whole drawing's: Cairo rounds a filter's matrix to fixed point about the middle of what it
    // composites, and keeps that rounding so. Whole rows across the clip's width: each row is drawn from the same
    // first pixel.
    const double left = std::floor(cx0), width = std::ceil(cx1) - left;
    const int rows = static_cast<int>(std::clamp(std::floor(strip / 2 / rowUnits), 1.0, double(bottom - top)));
    for (int upper = top, lower = bottom; upper < lower; upper += rows, lower -= rows) {
        if (upper > top && !WorkClock::spendAndLook(look)) return false;
        cairo_matrix_t matrix;
        cairo_save(cr);
        cairo_get_matrix(cr, &matrix);
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        if (lower - upper <= 2 * rows) {
            cairo_rectangle(cr, left, upper, width, lower - upper);
        } else {
            cairo_rectangle(cr, left, upper, width, rows);
            cairo_rectangle(cr, left, lower - rows, width, rows);
        }
        cairo_clip(cr);
        cairo_set_matrix(cr, &matrix);
        draw();
        cairo_restore(cr);
    }
    return WorkClock::spendAndLook(look);
}

}  // namespace platform
