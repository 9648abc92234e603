#include "platform/layers/DrawingCharges.h"

#include <algorithm>
#include <cmath>

#include "platform/layers/LayerDrawing.h"
#include "platform/layers/ShapeLayer.h"

namespace platform {

namespace {

// Cairo and our rasterizer cut a curve into many lines, a stroke into two sides and its joins.
constexpr double kEdgesPerCurve = 8;
constexpr double kEdgesPerStroke = 3;
// A picture made afresh (pages the kernel clears, composited into another fresh one) costs about ten times one
// drawn into the thread's scratch block (FrameMeter.cpp's table).
constexpr double kFreshPictureByte = 10;

double length(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

double DrawingCharges::pixelsIn(const Rect& device, const Rect& reach) {
    if (device.isNull()) return reach.width() * reach.height();
    Rect in = device.intersection(reach);
    if (in.isNull() || in.isEmpty()) return 0;
    // A box past a pixel's size still covers the pixel: a thousand copies of a speck cost a thousand pixels.
    return std::max(1.0, std::ceil(in.width()) * std::ceil(in.height()));
}

double DrawingCharges::dashSegments(const ShapeLayer& shape) {
    if (!shape.strokeColor() || !(shape.lineWidth() > 0)) return 0;
    const std::vector<double>& dashes = shape.lineDashPattern();
    if (dashes.empty()) return 0;
    double period = 0;
    for (double d : dashes) {
        if (!std::isfinite(d) || d < 0) return 0;
        period += d;
    }
    if (!(period > 0)) return 0;
    double along = 0;
    Point at, start;
    for (const PathElement& e : shape.path().elements()) {
        switch (e.type) {
        case PathElementType::MoveTo:
            at = start = e.points[0];
            continue;
        case PathElementType::Close:
            along += length(at, start);
            at = start;
            continue;
        default:
            // The control polygon: never shorter than the curve.
            for (int i = 0; i < e.pointCount(); ++i) {
                along += length(at, e.points[i]);
                at = e.points[i];
            }
        }
    }
    return std::ceil(along / period) * static_cast<double>(dashes.size());
}

bool DrawingCharges::drawing(FrameMeter::Tab& tab, const Layer& src, const Rect& device, const Rect& reach,
                             double frameRows) {
    if (!tab.charge(FrameMeter::Cost::Drawings, 1, &src) ||
        !tab.charge(FrameMeter::Cost::Pixels, pixelsIn(device, reach), &src))
        return false;
    const auto* shape = dynamic_cast<const ShapeLayer*>(&src);
    if (!shape || shape->path().isEmpty()) return true;
    double edges = 0;
    for (const PathElement& e : shape->path().elements())
        edges += e.type == PathElementType::MoveTo                                          ? 0
                 : e.type == PathElementType::LineTo || e.type == PathElementType::Close ? 1
                                                                                          : kEdgesPerCurve;
    const bool fills = shape->fillColor() && shape->fillColor()->alpha > 0;
    const bool strokes = shape->strokeColor() && shape->strokeColor()->alpha > 0 && shape->lineWidth() > 0;
    edges *= (fills ? 1 : 0) + (strokes ? kEdgesPerStroke : 0);
    // The rasterizer sweeps only the rows of the band's clip; each edge is built once whatever the band.
    const Rect in = device.isNull() ? reach : device.intersection(reach);
    double rows = in.isNull() ? 0 : std::min(in.height(), frameRows);
    rows = std::isfinite(rows) ? std::max(1.0, std::ceil(rows)) : frameRows;
    if (!tab.charge(FrameMeter::Cost::EdgeRows, edges * rows, &src)) return false;
    return !strokes || tab.charge(FrameMeter::Cost::DashSegments, dashSegments(*shape), &src);
}

double DrawingCharges::pictureBytes(double pixels) {
    return pixels * 4 * (scratchPictureTaken() ? kFreshPictureByte : 1);
}

bool DrawingCharges::picture(FrameMeter::Tab& tab, const Layer& layer, const Rect& device, const Rect& reach) {
    const double pixels = pixelsIn(device, reach);
    return tab.charge(FrameMeter::Cost::Pictures, 1, &layer) &&
           tab.charge(FrameMeter::Cost::PictureBytes, pictureBytes(pixels), &layer) &&
           tab.charge(FrameMeter::Cost::Pixels, pixels, &layer);
}

bool DrawingCharges::warp(FrameMeter::Tab& tab, const Layer& layer, double width, double height, double warped) {
    return tab.charge(FrameMeter::Cost::Pictures, 1, &layer) &&
           tab.charge(FrameMeter::Cost::PictureBytes, pictureBytes(width * height), &layer) &&
           tab.charge(FrameMeter::Cost::PixelsWarped, warped, &layer);
}

bool DrawingCharges::link(FrameMeter::Tab& tab, const Layer& layer, double groupPixels, double foldedPixels) {
    return (!(groupPixels > 0) || (tab.charge(FrameMeter::Cost::Pictures, 1, &layer) &&
                                   tab.charge(FrameMeter::Cost::PictureBytes, pictureBytes(groupPixels), &layer))) &&
           tab.charge(FrameMeter::Cost::Pixels, foldedPixels, &layer);
}

}  // namespace platform
