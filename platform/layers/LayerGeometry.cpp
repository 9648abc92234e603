#include "platform/layers/LayerGeometry.h"

#include <cmath>
#include <limits>
#include <vector>

#include "platform/layers/Layer.h"

namespace platform {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

Point anchorInBounds(const Layer& layer) {
    Rect b = layer.bounds();
    return {b.origin.x + layer.anchorPoint().x * b.size.width, b.origin.y + layer.anchorPoint().y * b.size.height};
}

bool layerOffsetInParent(const Layer& layer, Point3* offset) {
    if (!layer.hasIdentityTransform()) return false;
    const Point a = anchorInBounds(layer);
    const Point p = layer.position();
    // The two products then reduce exactly to one translation (not so for infinities, which the products
    // turn into NaNs elsewhere in the matrix).
    if (!(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(p.x) && std::isfinite(p.y) &&
          std::isfinite(layer.zPosition())))
        return false;
    *offset = {p.x - a.x, p.y - a.y, layer.zPosition()};
    return true;
}

Transform3D layerToParentPlane(const Layer& layer) {
    if (Point3 offset; layerOffsetInParent(layer, &offset)) return Transform3D::translation(offset.x, offset.y, offset.z);
    const Point a = anchorInBounds(layer);
    const Point p = layer.position();
    const Point3 position{p.x, p.y, layer.zPosition()};
    if (layer.hasIdentityTransform()) {
        return Transform3D::concat(Transform3D::translation(-a.x, -a.y, 0),
                                   Transform3D::translation(position.x, position.y, position.z));
    }
    Transform3D t = layer.transform();
    const Point3 anchor{-a.x, -a.y, 0};
    // The products written out for finite factors (a turned or scaled layer); the same sums but for the
    // terms that are zero, which only a non-finite factor would turn into NaNs.
    if (isFinite(t) && std::isfinite(anchor.x) && std::isfinite(anchor.y) && std::isfinite(position.x) &&
        std::isfinite(position.y) && std::isfinite(position.z)) {
        // In place: asked for every turned or scaled layer of every walk.
        translate(anchor, t);
        moveBy(t, position);
        return t;
    }
    return Transform3D::concat(Transform3D::concat(Transform3D::translation(anchor.x, anchor.y, 0), t),
                               Transform3D::translation(position.x, position.y, position.z));
}

void moveBy(Transform3D& m, const Point3& offset) {
    // Column by column: m's row times translation(offset) is the row plus its w times the offset (the w
    // column itself stays).
    m.m11 += m.m14 * offset.x, m.m12 += m.m14 * offset.y, m.m13 += m.m14 * offset.z;
    m.m21 += m.m24 * offset.x, m.m22 += m.m24 * offset.y, m.m23 += m.m24 * offset.z;
    m.m31 += m.m34 * offset.x, m.m32 += m.m34 * offset.y, m.m33 += m.m34 * offset.z;
    m.m41 += m.m44 * offset.x, m.m42 += m.m44 * offset.y, m.m43 += m.m44 * offset.z;
}

Transform3D movedBy(const Transform3D& m, const Point3& offset) {
    Transform3D r = m;
    moveBy(r, offset);
    return r;
}

void translate(const Point3& offset, Transform3D& m) {
    // Row four of concat's product, its last term 1 · m4j; each sum reads only rows one to three and m4j.
    m.m41 = offset.x * m.m11 + offset.y * m.m21 + offset.z * m.m31 + m.m41;
    m.m42 = offset.x * m.m12 + offset.y * m.m22 + offset.z * m.m32 + m.m42;
    m.m43 = offset.x * m.m13 + offset.y * m.m23 + offset.z * m.m33 + m.m43;
    m.m44 = offset.x * m.m14 + offset.y * m.m24 + offset.z * m.m34 + m.m44;
}

Transform3D translated(const Point3& offset, const Transform3D& m) {
    Transform3D r = m;
    translate(offset, r);
    return r;
}

Transform3D sublayerTransformAboutAnchor(const Layer& layer) {
    if (layer.hasIdentitySublayerTransform()) return Transform3D::identity();
    Point a = anchorInBounds(layer);
    return Transform3D::concat(Transform3D::concat(Transform3D::translation(-a.x, -a.y, 0), layer.sublayerTransform()),
                               Transform3D::translation(a.x, a.y, 0));
}

Transform3D layerToParentSpace(const Layer& layer, const Layer& parent) {
    Transform3D m = layerToParentPlane(layer);
    if (parent.hasIdentitySublayerTransform()) return m;
    return Transform3D::concat(m, sublayerTransformAboutAnchor(parent));
}

Transform3D flattening() {
    Transform3D f;
    f.m33 = 0;
    return f;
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
    return scale > kMinPlaneW && std::fabs(m.m14) <= 1e-12 * scale && std::fabs(m.m24) <= 1e-12 * scale && m.m44 > 0;
}

bool isFinite(const Transform3D& m) {
    const double* v = &m.m11;
    // x − x is 0 for every finite x and NaN otherwise; four sums side by side, without branches.
    double sum[4] = {0, 0, 0, 0};
    for (int k = 0; k < 16; k += 4)
        for (int j = 0; j < 4; ++j) sum[j] += v[k + j] - v[k + j];
    return (sum[0] + sum[1]) + (sum[2] + sum[3]) == 0;
}

std::vector<Point> visiblePlanePart(const Rect& r, const Transform3D& m, const Rect& box) {
    struct Homogeneous {
        double x, y, w;
    };
    const Point in[4] = {r.origin, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}};
    Homogeneous h[4];
    for (int k = 0; k < 4; ++k)
        h[k] = {in[k].x * m.m11 + in[k].y * m.m21 + m.m41, in[k].x * m.m12 + in[k].y * m.m22 + m.m42,
                in[k].x * m.m14 + in[k].y * m.m24 + m.m44};
    // Twice the least w of a mapped point: well clear of the divide's limit.
    const double least = 2 * kMinPlaneW;
    std::vector<Point> front;
    for (int k = 0; k < 4; ++k) {
        const Homogeneous &a = h[k], &b = h[(k + 1) % 4];
        if (a.w >= least) front.push_back({a.x / a.w, a.y / a.w});
        if ((a.w >= least) != (b.w >= least)) {
            const double t = (least - a.w) / (b.w - a.w);
            front.push_back({(a.x + t * (b.x - a.x)) / least, (a.y + t * (b.y - a.y)) / least});
        }
    }
    // Straight edges stay straight once mapped: the rest is a convex polygon cut by the box's four sides.
    const double sides[4][3] = {{1, 0, -box.minX()}, {-1, 0, box.maxX()}, {0, 1, -box.minY()}, {0, -1, box.maxY()}};
    for (const auto& side : sides) {
        std::vector<Point> kept;
        auto inside = [&](Point p) { return side[0] * p.x + side[1] * p.y + side[2]; };
        for (size_t k = 0; k < front.size(); ++k) {
            const Point a = front[k], b = front[(k + 1) % front.size()];
            const double da = inside(a), db = inside(b);
            if (da >= 0) kept.push_back(a);
            if ((da >= 0) != (db >= 0)) kept.push_back(a + (b - a) * (da / (da - db)));
        }
        front = std::move(kept);
    }
    return front.size() >= 3 ? front : std::vector<Point>{};
}

}  // namespace platform
