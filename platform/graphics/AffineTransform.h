// 2D affine transform, row-vector convention: [x' y' 1] = [x y 1] · | a  b  0 |
//                                                                | c  d  0 |
//                                                                | tx ty 1 |
// so x' = a·x + c·y + tx and y' = b·x + d·y + ty. concat(A, B) applies A first, then B.
// The "by" forms (translatedBy, scaledBy, rotatedBy) apply the new step first, then this transform, like
// changing a drawing context's current transform.
#pragma once

#include "platform/graphics/Geometry.h"

namespace platform {

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    constexpr AffineTransform() = default;
    constexpr AffineTransform(double a_, double b_, double c_, double d_, double tx_, double ty_)
        : a(a_), b(b_), c(c_), d(d_), tx(tx_), ty(ty_) {}

    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static constexpr AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Counter-clockwise in a y-up plane (clockwise on a y-down screen), angle in radians.
    static AffineTransform rotation(double angle);
    // A first, then B.
    static AffineTransform concat(const AffineTransform& A, const AffineTransform& B);

    AffineTransform translatedBy(double x, double y) const;
    AffineTransform scaledBy(double sx, double sy) const;
    AffineTransform rotatedBy(double angle) const;

    bool isIdentity() const;
    double determinant() const { return a * d - b * c; }
    bool isInvertible() const;
    // The inverse; a singular transform is returned unchanged, as the drawing libraries do.
    AffineTransform inverted() const;

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The vector part only (no translation).
    Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    // Bounding box of the transformed rectangle; null stays null.
    Rect apply(const Rect& r) const;

    friend constexpr bool operator==(const AffineTransform& p, const AffineTransform& q) {
        return p.a == q.a && p.b == q.b && p.c == q.c && p.d == q.d && p.tx == q.tx && p.ty == q.ty;
    }
};

}  // namespace platform
