#include "platform/layers/DrawingCharges.h"

#include <algorithm>
#include <cmath>

#include "platform/layers/LayerGeometry.h"
#include "platform/layers/LayerDrawing.h"
#include "platform/layers/ShapeLayer.h"

namespace platform {

namespace {

// Cairo and our rasterizer cut a curve into many lines, a stroke into two sides and its joins.
constexpr double kEdgesPerCurve = 8;
constexpr double kEdgesPerStroke = 3;
// A picture made afresh (pages the kernel clears, composited into another fresh one) costs 3 to 20 times one
// drawn into the thread's scratch block, as page faults cost with the machine's load (FrameMeter.cpp's table):
// charged the least, so that a frame of nested groups well under the budget's second is drawn.
constexpr double kFreshPictureByte = 3;

double length(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Cairo's good filter samples like the bilinear one down to three quarters of the size; below it reads a box of
// the source pixels one device pixel covers, at most 16 on a side.
constexpr double kFilterFrom = 4.0 / 3;
constexpr double kFilterMost = 16;
// What the bilinear filter reads per pixel, in samples of the box filter's cost (FrameMeter.cpp's table): turned,
// through pixman's general path; enlarged, along rows.
constexpr double kTurnedSamples = 4;
constexpr double kEnlargedSamples = 1;
// Below this share of the scale, pixman's fixed-point matrix has no turn.
constexpr double kStraight = 1e-6;
// Cairo's tolerance, in pixels: how far its lines stray from a curve.
constexpr double kTolerance = 0.1;
// A pixel walks past four of a gradient's stops for a unit (see FrameMeter's weights).
constexpr double kStopsPerUnit = 4;

// Pixels a device pixel spans of the plane under m (the square root of the area scale).
double deviceScaleOf(const Transform3D& m) {
    const double s = std::sqrt(std::fabs(m.m11 * m.m22 - m.m12 * m.m21));
    return std::isfinite(s) ? s : 1;
}

}  // namespace

namespace {

// Pixels of `in`, the part of a known box within reach.
double pixelsOfPart(const Rect& in) {
    if (in.isNull() || in.isEmpty()) return 0;
    // A box past a pixel's size still covers the pixel: a thousand copies of a speck cost a thousand pixels.
    return std::max(1.0, std::ceil(in.width()) * std::ceil(in.height()));
}

}  // namespace

double DrawingCharges::pixelsIn(const Rect& device, const Rect& reach) {
    if (device.isNull()) return reach.width() * reach.height();
    return pixelsOfPart(device.intersection(reach));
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

bool DrawingCharges::drawing(FrameMeter::Tab& tab, const Layer& src, const Transform3D& m, const Rect& device,
                             const Rect& reach, double frameRows) {
    const Rect in = device.isNull() ? reach : device.intersection(reach);
    const double pixels = device.isNull() ? reach.width() * reach.height() : pixelsOfPart(in);
    if (!tab.charge(FrameMeter::Cost::Drawings, 1, &src) || !tab.charge(FrameMeter::Cost::Pixels, pixels, &src))
        return false;
    if (const double samples = samplesPerPixel(src, m); samples > 1) {
        const Rect c = src.contentsDestination();
        const Point corners[4] = {c.origin, {c.maxX(), c.minY()}, {c.maxX(), c.maxY()}, {c.minX(), c.maxY()}};
        const Rect box = boundsOfPoints(corners, [&](Point p) { return mapPlanePoint(m, p); });
        // A turned picture covers its own area of the box around it, not all of it.
        const double area = std::fabs(m.m11 * m.m22 - m.m12 * m.m21) * c.width() * c.height();
        const double filtered = std::isfinite(area) ? std::min(pixelsIn(box, reach), std::ceil(area)) : pixelsIn(box, reach);
        if (!tab.charge(FrameMeter::Cost::PixelsFiltered, samples * filtered, &src)) return false;
    }
    if (const double stops = src.drawnGradientStops(); stops > 0 && !gradient(tab, src, pixels, stops)) return false;
    const ShapeLayer* shape = src.asShape();
    if (!shape || shape->path().isEmpty()) return true;
    double edges = shape->pathLines() + kEdgesPerCurve * shape->pathCurves();
    const bool fills = shape->fillColor() && shape->fillColor()->alpha > 0;
    const bool strokes = shape->strokeColor() && shape->strokeColor()->alpha > 0 && shape->lineWidth() > 0;
    edges *= (fills ? 1 : 0) + (strokes ? kEdgesPerStroke : 0);
    // The rasterizer sweeps only the rows of the band's clip; each edge is built once whatever the band.
    double rows = in.isNull() ? 0 : std::min(in.height(), frameRows);
    rows = std::isfinite(rows) ? std::max(1.0, std::ceil(rows)) : frameRows;
    if (!tab.charge(FrameMeter::Cost::EdgeRows, edges * rows, &src)) return false;
    return !strokes || tab.charge(FrameMeter::Cost::DashSegments, dashUnits(*shape, deviceScaleOf(m)), &src);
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

// --- the layer's own picture, gradients, filtered contents, dashes at scale, animation updates ---

bool DrawingCharges::ownPicture(FrameMeter::Tab& tab, const Layer& layer, double pixels, double stops) {
    // Drawn into a picture of its own (cleared, painted, kept as the contents): a picture and its bytes.
    return tab.charge(FrameMeter::Cost::Pictures, 1, &layer) &&
           tab.charge(FrameMeter::Cost::PictureBytes, pixels * 4, &layer) &&
           tab.charge(FrameMeter::Cost::Pixels, pixels, &layer) && (stops <= 0 || gradient(tab, layer, pixels, stops));
}

bool DrawingCharges::gradient(FrameMeter::Tab& tab, const Layer& layer, double pixels, double stops) {
    return tab.charge(FrameMeter::Cost::GradientStops, pixels * stops / kStopsPerUnit, &layer);
}

double DrawingCharges::dashUnits(const ShapeLayer& shape, double deviceScale) {
    const double segments = dashSegments(shape);
    if (!(segments > 0)) return 0;
    // Each segment is rasterized across the rows its width spans at the frame's scale; round caps add to both
    // its ends arcs of many edges (Cairo's tolerance is a tenth of a pixel).
    const double width = std::max(1.0, shape.lineWidth() * deviceScale);
    double caps = 1;
    if (shape.lineCap() == LineCap::Round) {
        const double radius = width / 2;
        const double arcEdges = radius > kTolerance ? 2 * std::ceil(M_PI / std::acos(1 - kTolerance / radius)) : 2;
        caps += arcEdges / 8;
    }
    return segments * width * caps;
}

double DrawingCharges::samplesPerPixel(const Layer& src, const Transform3D& m) {
    // Null without contents of some size: the shared pointer is copied only for layers that have them.
    const Rect dest = src.contentsDestination();
    if (dest.isNull() || !(dest.width() > 0 && dest.height() > 0)) return 1;
    const auto image = src.contents();
    if (!image) return 1;
    // Device pixels a source pixel spans along each source axis: the map from the source to the device.
    const double ix = image->width() / dest.width(), iy = image->height() / dest.height();
    const double a = m.m11 / ix, b = m.m12 / ix, c = m.m21 / iy, d = m.m22 / iy;
    const double det = std::fabs(a * d - b * c);
    // Source pixels one device pixel spans, in x and in y, as Cairo works out the filter's box.
    const double dx = std::hypot(d, c) / det, dy = std::hypot(b, a) / det;
    if (!(std::isfinite(dx) && std::isfinite(dy))) return kFilterMost * kFilterMost;
    if (dx < kFilterFrom && dy < kFilterFrom) {
        // Turned or sheared the filter takes pixman's general path, each sample read and weighed apart;
        // enlarged it walks rows of samples on a fast path; at its own size it copies.
        const double size = std::fabs(a) + std::fabs(d);
        if (std::fabs(b) > kStraight * size || std::fabs(c) > kStraight * size) return kTurnedSamples;
        if (std::fabs(std::fabs(a) - 1) > kStraight || std::fabs(std::fabs(d) - 1) > kStraight) return kEnlargedSamples;
        return 1;
    }
    auto taps = [](double span) { return std::ceil(std::clamp(span, 1.0, kFilterMost)) + 1; };
    return taps(dx) * taps(dy);
}

bool DrawingCharges::animations(FrameMeter::Tab& tab, const Layer& layer, double animations) {
    return tab.charge(FrameMeter::Cost::Animations, 1 + animations, &layer);
}

bool DrawingCharges::link(FrameMeter::Tab& tab, const Layer& layer, double groupPixels, double foldedPixels) {
    return (!(groupPixels > 0) || (tab.charge(FrameMeter::Cost::Pictures, 1, &layer) &&
                                   tab.charge(FrameMeter::Cost::PictureBytes, pictureBytes(groupPixels), &layer))) &&
           tab.charge(FrameMeter::Cost::Pixels, foldedPixels, &layer);
}

}  // namespace platform
