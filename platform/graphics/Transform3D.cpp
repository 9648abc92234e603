/*
 * Builds, combines, inverts and applies 4×4 transforms. The factories start from the identity that
 * a default-constructed Transform3D holds and overwrite only the entries they need. Products go
 * through concat, and the "by" methods pass their new step as its left operand. Mapping a point
 * ends in the Point3 overload of apply: the Point overload feeds it z = 0, and the Rect overload
 * maps four corners that way unless the matrix is affine.
 */
#include "platform/graphics/Transform3D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <limits>

namespace platform {
namespace {

using Matrix = double[4][4];

// Gives m[r][c] the field m(r+1)(c+1), which holds only while the header declares the fields row
// by row. The size must name the type: the parameter `m` is really a pointer.
void toArray(const Transform3D& t, Matrix m) { std::memcpy(m, &t, sizeof(Matrix)); }

Transform3D fromArray(const Matrix m) {
    Transform3D t;
    std::memcpy(static_cast<void*>(&t), m, sizeof(Matrix));
    return t;
}

}  // namespace

// Catches an added field or a non-trivial copy, but not reordered fields, which would silently
// change what the array code computes.
static_assert(sizeof(Transform3D) == sizeof(Matrix) && std::is_trivially_copyable_v<Transform3D>,
              "Transform3D is copied as a 4x4 array");

Transform3D Transform3D::translation(double tx, double ty, double tz) {
    Transform3D t;
    t.m41 = tx;
    t.m42 = ty;
    t.m43 = tz;
    return t;
}

Transform3D Transform3D::scale(double sx, double sy, double sz) {
    Transform3D t;
    t.m11 = sx;
    t.m22 = sy;
    t.m33 = sz;
    return t;
}

Transform3D Transform3D::rotation(double angle, double x, double y, double z) {
    double len = std::sqrt(x * x + y * y + z * z);
    // Negated so that a NaN length fails too. An axis component such as 1e200 overflows when
    // squared, so it also ends here as identity.
    if (!(len > 0) || !std::isfinite(len) || !std::isfinite(angle)) return identity();
    x /= len;
    y /= len;
    z /= len;
    double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    // Row-vector form: the transpose of the column-vector (Rodrigues) matrix.
    Transform3D t;
    // A quarter turn about z has c = 0, s = 1, k = 1, so the top row is (0, 1, 0) and that is
    // where (1, 0, 0) lands.
    t.m11 = c + x * x * k;
    t.m12 = x * y * k + z * s;
    t.m13 = x * z * k - y * s;
    t.m21 = x * y * k - z * s;
    t.m22 = c + y * y * k;
    t.m23 = y * z * k + x * s;
    t.m31 = x * z * k + y * s;
    t.m32 = y * z * k - x * s;
    t.m33 = c + z * z * k;
    return t;
}

Transform3D Transform3D::perspective(double distance) {
    Transform3D t;
    // With distance 500, a point at z = 250 gets w = 1 - 250 / 500 = 0.5, so apply doubles its x
    // and y.
    if (distance > 0 && std::isfinite(distance)) t.m34 = -1.0 / distance;
    return t;
}

Transform3D Transform3D::fromAffine(const AffineTransform& a) {
    Transform3D t;
    t.m11 = a.a;
    t.m12 = a.b;
    t.m21 = a.c;
    t.m22 = a.d;
    t.m41 = a.tx;
    t.m42 = a.ty;
    return t;
}

Transform3D Transform3D::concat(const Transform3D& A, const Transform3D& B) {
    // Row by row on the fields (the same sums in the same order as the textbook loop), without copying either
    // operand: several of these run per layer per frame.
    Transform3D r;
    const auto row = [&B](double a0, double a1, double a2, double a3, double& r0, double& r1, double& r2, double& r3) {
        r0 = a0 * B.m11 + a1 * B.m21 + a2 * B.m31 + a3 * B.m41;
        r1 = a0 * B.m12 + a1 * B.m22 + a2 * B.m32 + a3 * B.m42;
        r2 = a0 * B.m13 + a1 * B.m23 + a2 * B.m33 + a3 * B.m43;
        r3 = a0 * B.m14 + a1 * B.m24 + a2 * B.m34 + a3 * B.m44;
    };
    row(A.m11, A.m12, A.m13, A.m14, r.m11, r.m12, r.m13, r.m14);
    row(A.m21, A.m22, A.m23, A.m24, r.m21, r.m22, r.m23, r.m24);
    row(A.m31, A.m32, A.m33, A.m34, r.m31, r.m32, r.m33, r.m34);
    row(A.m41, A.m42, A.m43, A.m44, r.m41, r.m42, r.m43, r.m44);
    return r;
}

// For a scale by 2, translatedBy(10, 0, 0) sends x = 1 to (1 + 10) · 2 = 22, not to 12.
Transform3D Transform3D::translatedBy(double tx, double ty, double tz) const {
    return concat(translation(tx, ty, tz), *this);
}
Transform3D Transform3D::scaledBy(double sx, double sy, double sz) const { return concat(scale(sx, sy, sz), *this); }
Transform3D Transform3D::rotatedBy(double angle, double x, double y, double z) const {
    return concat(rotation(angle, x, y, z), *this);
}

bool Transform3D::isIdentity() const {
    // Against the constants directly (as ==: -0 counts as 0, NaN as a difference): asked several times per layer
    // per frame.
    return m11 == 1 && m12 == 0 && m13 == 0 && m14 == 0 && m21 == 0 && m22 == 1 && m23 == 0 && m24 == 0 &&
           m31 == 0 && m32 == 0 && m33 == 1 && m34 == 0 && m41 == 0 && m42 == 0 && m43 == 0 && m44 == 1;
}

// The comparisons are exact, so an entry off by one rounding error sends apply(Rect) down the
// four-corner path.
bool Transform3D::isAffine() const {
    return m13 == 0 && m14 == 0 && m23 == 0 && m24 == 0 && m31 == 0 && m32 == 0 && m33 == 1 && m34 == 0 &&
           m43 == 0 && m44 == 1;
}

AffineTransform Transform3D::affine() const { return {m11, m12, m21, m22, m41, m42}; }

double Transform3D::determinant() const {
    Matrix m;
    toArray(*this, m);
    // Laplace expansion by 2×2 minors of the top two rows.
    double s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    double s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    double s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    double s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    double s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    double s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    // Minors of the bottom two rows, numbered so that s(i) and c(5 - i) use complementary columns:
    // s0 takes columns 0 and 1, c5 takes 2 and 3.
    double c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    double c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    double c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    double c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    double c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    double c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

Transform3D Transform3D::inverted(bool* ok) const {
    // Gauss-Jordan with partial pivoting.
    Matrix a, inv;
    // Row operations turn `a` into the identity; the same operations applied to `inv`, which
    // starts as the identity, leave the inverse there.
    toArray(*this, a);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) inv[i][j] = i == j ? 1 : 0;
    double scaleRef = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) scaleRef = std::max(scaleRef, std::fabs(a[i][j]));
    // Relative to the largest entry: scale(1, 1, 1e-13) has eps 1e-12, so its third pivot is too
    // small and it counts as singular.
    const double eps = (scaleRef > 0 ? scaleRef : 1) * 1e-12;
    for (int col = 0; col < 4; ++col) {
        // The diagonal entry may be zero or nearly so in an invertible matrix: a quarter turn
        // about z has m11 near 0 and needs its first two rows swapped.
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        // Negated so that a NaN pivot counts as singular.
        if (!(std::fabs(a[pivot][col]) > eps)) {
            if (ok) *ok = false;
            return *this;
        }
        if (pivot != col) {
            std::swap(a[pivot], a[col]);
            std::swap(inv[pivot], inv[col]);
        }
        // Saved first, because the loop overwrites the pivot itself with 1 when j reaches col.
        double p = a[col][col];
        for (int j = 0; j < 4; ++j) {
            a[col][j] /= p;
            inv[col][j] /= p;
        }
        // Clears the column above the pivot as well as below, so no back-substitution is needed.
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            double f = a[r][col];
            if (f == 0) continue;
            for (int j = 0; j < 4; ++j) {
                a[r][j] -= f * a[col][j];
                inv[r][j] -= f * inv[col][j];
            }
        }
    }
    if (ok) *ok = true;
    return fromArray(inv);
}

Point3 Transform3D::apply(Point3 p) const {
    double x = p.x * m11 + p.y * m21 + p.z * m31 + m41;
    double y = p.x * m12 + p.y * m22 + p.z * m32 + m42;
    double z = p.x * m13 + p.y * m23 + p.z * m33 + m43;
    double w = p.x * m14 + p.y * m24 + p.z * m34 + m44;
    if (w == 1) return {x, y, z};
    // Signs come from the undivided coordinates, and 0 goes to positive infinity: (3, -2, 500)
    // under perspective(500) gives (inf, -inf, inf).
    if (std::fabs(w) < 1e-12) {
        const double inf = std::numeric_limits<double>::infinity();
        return {x >= 0 ? inf : -inf, y >= 0 ? inf : -inf, z >= 0 ? inf : -inf};
    }
    return {x / w, y / w, z / w};
}

Point Transform3D::apply(Point p) const {
    Point3 q = apply(Point3{p.x, p.y, 0});
    return {q.x, q.y};
}

Rect Transform3D::apply(const Rect& r) const {
    if (r.isNull()) return r;
    if (isAffine()) return affine().apply(r);
    Rect s = r.standardized();
    Point corners[4] = {apply(s.origin), apply(Point{s.origin.x + s.size.width, s.origin.y}),
                        apply(Point{s.origin.x, s.origin.y + s.size.height}),
                        apply(Point{s.origin.x + s.size.width, s.origin.y + s.size.height})};
    return boundsOfPoints(corners, 4);
}

bool Transform3D::isEqual(const Transform3D& o, double tolerance) const {
    const double* p = &m11;
    const double* q = &o.m11;
    // Not just a shortcut: equal infinities match here, while below their difference is NaN and
    // they would count as different. operator== takes this branch.
    if (tolerance == 0) {
        for (int i = 0; i < 16; ++i)
            if (p[i] != q[i]) return false;
        return true;
    }
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(p[i] - q[i]) <= tolerance)) return false;
    return true;
}

}  // namespace platform
