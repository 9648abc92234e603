#include "platform/layers/LayerGeometry.h"

#include <cmath>
#include <limits>

#include "platform/layers/Layer.h"

namespace platform {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinW = 1e-9;
}  // namespace

Point anchorInBounds(const Layer& layer) {
    Rect b = layer.bounds();
    return {b.origin.x + layer.anchorPoint().x * b.size.width, b.origin.y + layer.anchorPoint().y * b.size.height};
}

Transform3D layerToParentPlane(const Layer& layer) {
    Point a = anchorInBounds(layer);
    Point p = layer.position();
    const bool identity = layer.transform().isIdentity();
    // Most layers only move: the two products then reduce exactly to one translation (not so for infinities,
    // which the products turn into NaNs elsewhere in the matrix).
    if (identity && std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(p.x) && std::isfinite(p.y) &&
        std::isfinite(layer.zPosition()))
        return Transform3D::translation(p.x - a.x, p.y - a.y, layer.zPosition());
    Transform3D m = Transform3D::translation(-a.x, -a.y, 0);
    if (!identity) m = Transform3D::concat(m, layer.transform());
    return Transform3D::concat(m, Transform3D::translation(p.x, p.y, layer.zPosition()));
}

Transform3D sublayerTransformAboutAnchor(const Layer& layer) {
    if (layer.sublayerTransform().isIdentity()) return Transform3D::identity();
    Point a = anchorInBounds(layer);
    return Transform3D::concat(Transform3D::concat(Transform3D::translation(-a.x, -a.y, 0), layer.sublayerTransform()),
                               Transform3D::translation(a.x, a.y, 0));
}

Transform3D layerToParentSpace(const Layer& layer, const Layer& parent) {
    Transform3D m = layerToParentPlane(layer);
    if (parent.sublayerTransform().isIdentity()) return m;
    return Transform3D::concat(m, sublayerTransformAboutAnchor(parent));
}

Transform3D flattening() {
    Transform3D f;
    f.m33 = 0;
    return f;
}

Point mapPlanePoint(const Transform3D& m, Point p) {
    double x = p.x * m.m11 + p.y * m.m21 + m.m41;
    double y = p.x * m.m12 + p.y * m.m22 + m.m42;
    double w = p.x * m.m14 + p.y * m.m24 + m.m44;
    if (!(w > kMinW)) return {kNaN, kNaN};
    return {x / w, y / w};
}

Point unmapPlanePoint(const Transform3D& m, Point p) {
    // Inverse of the 3×3 homography [[m11 m12 m14] [m21 m22 m24] [m41 m42 m44]] by cofactors.
    double a = m.m11, b = m.m12, c = m.m14, d = m.m21, e = m.m22, f = m.m24, g = m.m41, h = m.m42, i = m.m44;
    double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    double det = a * A + b * B + c * C;
    if (!std::isfinite(det) || std::fabs(det) < 1e-300) return {kNaN, kNaN};
    double inv[3][3] = {{A, -(b * i - c * h), b * f - c * e},
                        {B, a * i - c * g, -(a * f - c * d)},
                        {C, -(a * h - b * g), a * e - b * d}};
    double x = p.x * inv[0][0] + p.y * inv[1][0] + inv[2][0];
    double y = p.x * inv[0][1] + p.y * inv[1][1] + inv[2][1];
    double w = p.x * inv[0][2] + p.y * inv[1][2] + inv[2][2];
    if (!std::isfinite(w) || std::fabs(w) < 1e-300) return {kNaN, kNaN};
    Point result{x / w, y / w};
    // A point behind the eye has no preimage in front of it.
    Point back = mapPlanePoint(m, result);
    if (!back.isFinite()) return {kNaN, kNaN};
    return result;
}

bool mapsPlaneAffinely(const Transform3D& m) {
    double scale = std::fabs(m.m44);
    return scale > kMinW && std::fabs(m.m14) <= 1e-12 * scale && std::fabs(m.m24) <= 1e-12 * scale && m.m44 > 0;
}

bool isFinite(const Transform3D& m) {
    const double* v = &m.m11;
    for (int k = 0; k < 16; ++k)
        if (!std::isfinite(v[k])) return false;
    return true;
}

Rect boundsOfPoints(const Point (&corners)[4], const std::function<Point(Point)>& map) {
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (Point c : corners) {
        Point p = map(c);
        if (!p.isFinite()) return Rect::null();
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

}  // namespace platform
