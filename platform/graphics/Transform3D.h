// 4×4 transform of doubles, row-vector convention: (x', y', z', w') = (x, y, z, 1) · M.
// The translation is in m41 m42 m43; perspective puts -1/distance into m34. concat(A, B) = A·B applies A
// first, then B. Rotations are right-handed about the given axis (angle in radians): about z, the point
// (1, 0, 0) turns toward (0, 1, 0).
#pragma once

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Geometry.h"

namespace platform {

struct Point3 {
    double x = 0, y = 0, z = 0;
};

struct Transform3D {
    double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    double m41 = 0, m42 = 0, m43 = 0, m44 = 1;

    static constexpr Transform3D identity() { return {}; }
    static Transform3D translation(double tx, double ty, double tz);
    static Transform3D scale(double sx, double sy, double sz);
    // About the axis (x, y, z), which need not be unit length; a zero or non-finite axis gives identity.
    static Transform3D rotation(double angle, double x, double y, double z);
    // Identity with m34 = -1/distance (distance > 0; anything else gives identity).
    static Transform3D perspective(double distance);
    static Transform3D fromAffine(const AffineTransform& t);
    // A first, then B.
    static Transform3D concat(const Transform3D& A, const Transform3D& B);

    // Step first, then this transform (the "by" forms of the affine type).
    Transform3D translatedBy(double tx, double ty, double tz) const;
    Transform3D scaledBy(double sx, double sy, double sz) const;
    Transform3D rotatedBy(double angle, double x, double y, double z) const;

    bool isIdentity() const;
    // True when the transform maps the z = 0 plane like a 2D affine transform and keeps z independent of x, y:
    // only m11 m12 m21 m22 m41 m42 may differ from identity.
    bool isAffine() const;
    // The 2D part (m11 m12 m21 m22 m41 m42), whether or not the transform is affine.
    AffineTransform affine() const;

    double determinant() const;
    // The inverse, or the transform unchanged when it is singular (ok set to false when given).
    Transform3D inverted(bool* ok = nullptr) const;

    // Homogeneous mapping with the divide by w (w near zero leaves the point at infinity).
    Point3 apply(Point3 p) const;
    // Maps (x, y, 0) and drops z.
    Point apply(Point p) const;
    // Bounding box of the four mapped corners in the z = 0 plane.
    Rect apply(const Rect& r) const;

    bool isEqual(const Transform3D& o, double tolerance = 1e-9) const;
    friend bool operator==(const Transform3D& p, const Transform3D& q) { return p.isEqual(q, 0); }
};

}  // namespace platform
