/*
 * Builds, combines and inverts affine maps, returning each result as a new value. concat holds the
 * matrix product, and the "By" forms pass it an elementary step as A and this transform as B.
 * inverted and the rectangle form of apply return unusable input unchanged before any arithmetic.
 */
#include "platform/graphics/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace platform {

AffineTransform AffineTransform::rotation(double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& A, const AffineTransform& B) {
    return {A.a * B.a + A.b * B.c,           A.a * B.b + A.b * B.d,           A.c * B.a + A.d * B.c,
            A.c * B.b + A.d * B.d,           A.tx * B.a + A.ty * B.c + B.tx, A.tx * B.b + A.ty * B.d + B.ty};
}

AffineTransform AffineTransform::translatedBy(double x, double y) const { return concat(translation(x, y), *this); }
AffineTransform AffineTransform::scaledBy(double sx, double sy) const { return concat(scale(sx, sy), *this); }
AffineTransform AffineTransform::rotatedBy(double angle) const { return concat(rotation(angle), *this); }

bool AffineTransform::isIdentity() const { return *this == identity(); }

bool AffineTransform::isInvertible() const {
    double det = determinant();
    // An infinite or NaN a, b, c or d cannot give a finite determinant, so only tx and ty need
    // their own test.
    return std::isfinite(det) && det != 0 && std::isfinite(tx) && std::isfinite(ty);
}

AffineTransform AffineTransform::inverted() const {
    if (!isInvertible()) return *this;
    double det = determinant();
    // Scale (2, 4) with offset (10, 20) has det 8 and gives ia 0.5, id 0.25 and offset (-5, -5).
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

Rect AffineTransform::apply(const Rect& r) const {
    if (r.isNull()) return r;
    Rect s = r.standardized();
    // Under rotation any corner can end up outermost, so all four are mapped.
    Point corners[4] = {apply(s.origin), apply(Point{s.origin.x + s.size.width, s.origin.y}),
                        apply(Point{s.origin.x, s.origin.y + s.size.height}),
                        apply(Point{s.origin.x + s.size.width, s.origin.y + s.size.height})};
    return boundsOfPoints(corners, 4);
}

}  // namespace platform
