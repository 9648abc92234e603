// Matrix helpers shared by the layer tree and the compositor (row vectors; concat(A, B) applies A first).
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Transform3D.h"

namespace platform {

class Layer;

// A mapped point whose w is below this lies at or behind the eye.
constexpr double kMinPlaneW = 1e-9;

// The anchor in the layer's bounds space.
Point anchorInBounds(const Layer& layer);
// T(-anchor) · transform · T(position, zPosition).
Transform3D layerToParentPlane(const Layer& layer);
// True when layerToParentPlane(layer) is the translation by `offset` (the layer only moves, as most do).
bool layerOffsetInParent(const Layer& layer, Point3* offset);
// translation(offset) · m, for a finite m, with the same sums as concat: m's first three rows stay (up to the
// sign of a zero), its last row moves.
Transform3D translated(const Point3& offset, const Transform3D& m);
// m = translated(offset, m), in place.
void translate(const Point3& offset, Transform3D& m);
// m · translation(offset), for a finite m and offset, the same way.
Transform3D movedBy(const Transform3D& m, const Point3& offset);
// m = movedBy(m, offset), in place.
void moveBy(Transform3D& m, const Point3& offset);
// T(-A) · sublayerTransform · T(A) with A the layer's anchor.
Transform3D sublayerTransformAboutAnchor(const Layer& layer);
// layerToParentPlane(layer) · sublayerTransformAboutAnchor(parent).
Transform3D layerToParentSpace(const Layer& layer, const Layer& parent);
// Drops z: diag(1, 1, 0, 1).
Transform3D flattening();

// The point (x, y, 0) through m, divided by w; NaN when w is not positive.
inline Point mapPlanePoint(const Transform3D& m, Point p) {
    const double x = p.x * m.m11 + p.y * m.m21 + m.m41;
    const double y = p.x * m.m12 + p.y * m.m22 + m.m42;
    const double w = p.x * m.m14 + p.y * m.m24 + m.m44;
    if (!(w > kMinPlaneW)) return {NAN, NAN};
    return {x / w, y / w};
}
// The point of the z = 0 plane that m maps onto p; NaN when there is none.
Point unmapPlanePoint(const Transform3D& m, Point p);
// True when m maps the z = 0 plane affinely (no perspective divide that varies over the plane).
bool mapsPlaneAffinely(const Transform3D& m);
bool isFinite(const Transform3D& m);

// The same rectangle as a.unionWith(b), bit for bit, with its checks cut short for the boxes a walk unites
// (null, or no NaN and no negative size): the damage walk unites thousands a frame.
inline Rect unionOfBoxes(const Rect& a, const Rect& b) {
    auto plain = [](const Rect& r) {
        return r.size.width >= 0 && r.size.height >= 0 && !std::isnan(r.origin.x) && !std::isnan(r.origin.y);
    };
    if (!plain(a) || !plain(b)) return a.unionWith(b);
    if (a.isNull()) return b.isNull() ? Rect::null() : b;
    if (b.isNull()) return a;
    const double x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
    const double x1 = std::max(a.origin.x + std::fabs(a.size.width), b.origin.x + std::fabs(b.size.width));
    const double y1 = std::max(a.origin.y + std::fabs(a.size.height), b.origin.y + std::fabs(b.size.height));
    return {x0, y0, x1 - x0, y1 - y0};
}

// !a.intersection(b).isNull(), without building the intersection for finite boxes of no negative size (a band
// asks it of every subtree it meets).
inline bool boxesMeet(const Rect& a, const Rect& b) {
    auto plain = [](const Rect& r) {
        return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
               std::isfinite(r.size.height) && r.size.width >= 0 && r.size.height >= 0;
    };
    if (!plain(a) || !plain(b)) return !a.intersection(b).isNull();
    const double x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
    const double x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
    const double y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
    if (x1 > x0 && y1 > y0) return true;
    // Touching along a line counts only when one of them is flat.
    return x1 >= x0 && y1 >= y0 &&
           (a.size.width == 0 || a.size.height == 0 || b.size.width == 0 || b.size.height == 0);
}

// The part of the plane's rectangle r in front of the eye, mapped by m: a convex polygon of up to 5 corners,
// cut where w falls to kMinPlaneW (so none lies at or behind the eye), then to `box`: corners near the eye
// map far beyond any picture. Empty when all of it lies behind the eye.
std::vector<Point> visiblePlanePart(const Rect& r, const Transform3D& m, const Rect& box);

// Bounding box of the mapped corners; null when any maps to NaN.
template <typename Map>
Rect boundsOfPoints(const Point (&corners)[4], Map&& map) {
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (Point c : corners) {
        const Point p = map(c);
        if (!p.isFinite()) return Rect::null();
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

}  // namespace platform
