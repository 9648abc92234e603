// Paths and transforms of KNValueTransformer.
#include <algorithm>
#include <cmath>

#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNValueTransformer.h"
#include "platform/foundation/Log.h"

using platform::Path;
using platform::PathElement;
using platform::PathElementType;
using platform::Point;
using platform::Transform3D;

namespace {

// Raised once per pathToValue call. writeRoundedRect raises it only when it falls back to that
// method, so its direct route leaves the count alone.
std::uint64_t convertedPaths = 0;

// The numbers written over the value, in the room it already owns when that is enough.
void assignNumbers(BKValue& into, const float* numbers, int count) {
    // The room has to be there before data() is written to, because the copy does no bounds check
    // of its own.
    into.ensureValues(count);
    std::copy(numbers, numbers + count, into.data());
}

}  // namespace

std::uint64_t KNValueTransformer::pathsConverted() { return convertedPaths; }

// The value is a start point followed by cubic segments of six floats each: first control point,
// second control point, end. A move, a line and a close therefore give 2 + 6 + 6 = 14 floats.
// appendBezierPathFromValue reads the same layout back, so the two must change together.
BKValue KNValueTransformer::pathToValue(const Path& path) {
    ++convertedPaths;
    // Every element writes at most three points: written by index into room made once (shapes are converted
    // every frame).
    thread_local std::vector<float> numbers;
    // Six floats per element is an upper bound, since a move uses only two. The buffer keeps its
    // capacity between calls on a thread, and what lies beyond the written count is meaningless.
    numbers.resize(path.elements().size() * 6);
    size_t written = 0;
    const auto write = [&written](Point p) {
        numbers[written++] = static_cast<float>(p.x);
        numbers[written++] = static_cast<float>(p.y);
    };
    // Needs at least one point already written; its callers test for written >= 2 first.
    const auto lastWritten = [&written]() -> Point { return {numbers[written - 2], numbers[written - 1]}; };
    for (const PathElement& e : path.elements()) {
        switch (e.type) {
            case PathElementType::MoveTo: write(e.points[0]); break;
            case PathElementType::LineTo:
                // A straight segment is a cubic whose control points both sit on its end: a line
                // to (10, 0) is stored as 10, 0, 10, 0, 10, 0.
                for (int i = 0; i < 3; ++i) write(e.points[0]);
                break;
            case PathElementType::QuadTo: {
                // Raised to the cubic with the same curve.
                const Point from = written >= 2 ? lastWritten() : e.points[0];
                const Point c = e.points[0], end = e.points[1];
                // Each control point lies two thirds of the way from an end of the curve to the
                // quadratic's control point. From (0, 0) over (3, 3) to (6, 0) gives (2, 2) and
                // (4, 2). With nothing written yet, the control point itself stands in for the
                // start.
                write(from + (c - from) * (2.0 / 3.0));
                write(end + (c - end) * (2.0 / 3.0));
                write(end);
                break;
            }
            case PathElementType::CubicTo:
                for (int i = 0; i < 3; ++i) write(e.points[i]);
                break;
            case PathElementType::Close: {
                // A close before any point has nothing to return to and adds nothing.
                if (written < 2) break;
                const Point start{numbers[0], numbers[1]};
                // Copied before the writes below, which move what lastWritten() sees. Closing from
                // (10, 0) to a start of (0, 0) stores 0, 0, 10, 0, 0, 0, which stays on the
                // straight line between them.
                const Point last = lastWritten();
                write(start);
                write(last);
                write(start);
                break;
            }
        }
    }
    // The length is the written count, not the size of the buffer; an empty path passes 0.
    return BKValue(numbers.data(), static_cast<int>(written));
}

BKValue KNValueTransformer::roundedRectToValue(const platform::Rect& rect, double radius) {
    BKValue value;
    writeRoundedRect(rect, radius, value);
    return value;
}

// There are two routes to the same numbers: unusual rectangles go through a Path and pathToValue,
// the others are computed here without building a path. The layout of lines, corners and the close
// must stay in step with pathToValue, or a shape would change its numbers with the route taken.
void KNValueTransformer::writeRoundedRect(const platform::Rect& rect, double radius, BKValue& into) {
    // Far from overflow, so that no sum below leaves the finite numbers the path keeps.
    constexpr double kLimit = 1e300;
    // A NaN fails every one of these comparisons, so it takes the path route just as infinities
    // and huge values do.
    const bool moderate = std::fabs(rect.origin.x) < kLimit && std::fabs(rect.origin.y) < kLimit &&
                          std::fabs(rect.size.width) < kLimit && std::fabs(rect.size.height) < kLimit;
    if (!moderate || rect.isEmpty()) {
        Path path;
        path.addRoundedRect(rect, radius, radius);
        into = pathToValue(path);
        return;
    }
    // The arithmetic of Path::addRoundedRect and the numbers pathToValue writes for it: a line is its end
    // point three times, the close goes back to the start.
    const platform::Rect s = rect.standardized();
    // A radius that is not finite counts as 0 and gives square corners. Each axis is limited to
    // half its side: radius 20 in a 30 by 50 rectangle gives rx = 15 and ry = 20. The clamp needs
    // an upper bound that is not negative, hence the standardized rectangle.
    const double r = std::isfinite(radius) ? radius : 0.0;
    const double rx = std::clamp(r, 0.0, s.width() / 2), ry = std::clamp(r, 0.0, s.height() / 2);
    const double x0 = s.origin.x, y0 = s.origin.y, x1 = s.origin.x + s.width(), y1 = s.origin.y + s.height();
    // Room for the longest case: one start point and nine segments (four lines, four corners, the
    // close) of three points each are 28 points, or 56 floats.
    float numbers[56];
    int n = 0;
    const auto point = [&](double x, double y) {
        numbers[n++] = static_cast<float>(x);
        numbers[n++] = static_cast<float>(y);
    };
    const auto line = [&](double x, double y) {
        for (int i = 0; i < 3; ++i) point(x, y);
    };
    const auto close = [&]() {
        // Reads back the floats already stored instead of the doubles they came from, as
        // pathToValue does, so that the rounding is the same. All four are taken before point()
        // advances n.
        const float sx = numbers[0], sy = numbers[1], lx = numbers[n - 2], ly = numbers[n - 1];
        point(sx, sy);
        point(lx, ly);
        point(sx, sy);
    };
    // One zero radius is enough to make every corner square. Three sides are drawn and the close
    // supplies the fourth: 1 + 4 * 3 = 13 points, 26 floats.
    if (rx == 0 || ry == 0) {
        point(x0, y0);
        line(x1, y0);
        line(x1, y1);
        line(x0, y1);
        close();
        return assignNumbers(into, numbers, n);
    }
    constexpr double kKappa = 0.5522847498307936;  // the path's circle constant
    // Distance of a control point from the rectangle's corner: a radius of 10 puts it about 4.48
    // away along the edge.
    const double kx = rx * (1 - kKappa), ky = ry * (1 - kKappa);
    point(x0 + rx, y0);
    line(x1 - rx, y0);
    point(x1 - kx, y0), point(x1, y0 + ky), point(x1, y0 + ry);
    line(x1, y1 - ry);
    point(x1, y1 - ky), point(x1 - kx, y1), point(x1 - rx, y1);
    line(x0 + rx, y1);
    point(x0 + kx, y1), point(x0, y1 - ky), point(x0, y1 - ry);
    line(x0, y0 + ry);
    point(x0, y0 + ky), point(x0 + kx, y0), point(x0 + rx, y0);
    // The last corner already ended on the start point, so this segment has no length. It is still
    // written, because the close of a path adds one too.
    close();
    assignNumbers(into, numbers, n);
}

Path KNValueTransformer::bezierPathFromValue(const BKValue& v) {
    Path path;
    appendBezierPathFromValue(v, path);
    return path;
}

// Inverse of pathToValue: the first two numbers are the start, then each six are one cubic. Lines
// come back as cubics, since the value does not record which segments were straight.
void KNValueTransformer::appendBezierPathFromValue(const BKValue& v, Path& path) {
    const int n = v.size();
    // Without a full start point the path is left as it was.
    if (n < 2) return;
    const Point start{v[0], v[1]};
    // Without a start the first segment would continue from the path's current point, where a path of its
    // own starts at the segment's first point.
    if (!start.isFinite() && !path.elements().empty()) return path.append(bezierPathFromValue(v));
    // Room for the move, the segments and the close: 14 numbers give 14 / 6 + 2 = 4 elements.
    if (path.elements().empty()) path.reserve(static_cast<size_t>(n) / 6 + 2);
    path.moveTo(start);
    // Whole segments only: a value whose length is not 2 + 6k (+ 4 for a closing segment) stops at the last
    // complete one.
    const int whole = n >= 8 ? (n - 8) / 6 + 1 : 0;
    // For 14 numbers the count is (14 - 8) / 6 + 1 = 2. The n >= 8 test above is needed because
    // integer division truncates towards zero: 3 numbers would otherwise count as one segment and
    // be read past their end.
    path.cubicsTo(v.data() + 2, static_cast<size_t>(whole));
    const int base = 6 * whole;
    // Four numbers left over are two control points of a segment that ends at the start. With 12
    // numbers, one whole segment uses 2 to 7 and this one reads 8 to 11.
    if (n == base + 6) path.cubicTo({v[base + 2], v[base + 3]}, {v[base + 4], v[base + 5]}, start);
    // The comparison is exact, which holds for values from pathToValue because its close writes
    // the start's own floats. A value of just two numbers compares with itself and is closed too;
    // a NaN start never is.
    if (v[0] == v[n - 2] && v[1] == v[n - 1]) path.close();
}

namespace {

constexpr double kDegrees = M_PI / 180.0;

// A missing identifier and a null property both give null, so callers fall back to their defaults.
// The result points at the property's own value and is not a copy.
const BKValue* valueOf(const KNPropertyGroup::PropertiesByID& properties, KNPropertyIdentifier id) {
    auto it = properties.find(id);
    if (it == properties.end() || !it->second) return nullptr;
    return &it->second->getValue()->value();
}

Transform3D translate(double x, double y, double z) { return Transform3D::translation(x, y, z); }

}  // namespace

// Angles are in degrees; x and y turn with the opposite sign to z. The order of the three calls
// matters, as rotations about different axes do not commute. Zero angles are skipped, so no
// rounding enters for them.
Transform3D KNValueTransformer::rotationTransformWithXYZ(double x, double y, double z) {
    Transform3D r = Transform3D::identity();
    if (x != 0.0) r = r.rotatedBy(-x * kDegrees, 1, 0, 0);
    if (y != 0.0) r = r.rotatedBy(-y * kDegrees, 0, 1, 0);
    if (z != 0.0) r = r.rotatedBy(z * kDegrees, 0, 0, 1);
    return r;
}

// A point is moved by minus the anchor, scaled, rotated, oriented and then moved to the position.
// With anchor (10, 0), scale 200 and position (100, 50), the point (15, 0) goes to (5, 0), then
// (10, 0), then (110, 50). Missing properties leave their step neutral.
Transform3D KNValueTransformer::transformForPropertiesById(const KNPropertyGroup::PropertiesByID& properties) {
    // Identifiers of the transform properties.
    enum : KNPropertyIdentifier {
        VectorAnchor = 49, VectorPosition = 50, VectorScale = 51, VectorRotation = 52, Position = 54, Scale = 55,
        AnchorPoint = 70, Position0 = 71, Position1 = 72, Position2 = 73, RotateX = 74, RotateY = 75,
        RotateZ = 76, Orientation = 77,
    };
    // One pass over the group's few members instead of a search per identifier: this runs for every layer
    // every frame. The index holds each identifier once.
    const BKValue* anchorPoint = nullptr;
    const BKValue* vectorAnchor = nullptr;
    const BKValue* scale = nullptr;
    const BKValue* vectorScale = nullptr;
    const BKValue* rotateX = nullptr;
    const BKValue* rotateY = nullptr;
    const BKValue* rotateZ = nullptr;
    const BKValue* vectorRotation = nullptr;
    const BKValue* orientation = nullptr;
    const BKValue* position = nullptr;
    const BKValue* vectorPosition = nullptr;
    const BKValue* position0 = nullptr;
    const BKValue* position1 = nullptr;
    const BKValue* position2 = nullptr;
    for (const auto& [id, property] : properties) {
        // A null property counts as absent and keeps the default.
        if (!property) continue;
        const BKValue* value = &property->getValue()->value();
        switch (id) {
            case AnchorPoint: anchorPoint = value; break;
            case VectorAnchor: vectorAnchor = value; break;
            case Scale: scale = value; break;
            case VectorScale: vectorScale = value; break;
            case RotateX: rotateX = value; break;
            case RotateY: rotateY = value; break;
            case RotateZ: rotateZ = value; break;
            case VectorRotation: vectorRotation = value; break;
            case Orientation: orientation = value; break;
            case Position: position = value; break;
            case VectorPosition: vectorPosition = value; break;
            case Position0: position0 = value; break;
            case Position1: position1 = value; break;
            case Position2: position2 = value; break;
            default: break;
        }
    }
    const auto first = [](const BKValue* v) { return v ? static_cast<double>(v->get(0)) : 0.0; };

    double ax = 0, ay = 0;
    if (const BKValue* a = anchorPoint) ax = a->get(0), ay = a->get(1);
    // Runs second so that VectorAnchor wins when both are present; VectorScale and VectorRotation
    // below win in the same way.
    if (const BKValue* a = vectorAnchor) ax = a->get(0), ay = a->get(1);

    double sx = 100, sy = 100, sz = 100;
    // Scale is in percent. The third number is read only when the value has one; VectorScale also
    // puts sz back to 100, whatever Scale set.
    if (const BKValue* s = scale) sx = s->get(0), sy = s->get(1), sz = s->size() >= 3 ? s->get(2) : 100;
    if (const BKValue* s = vectorScale) sx = s->get(0), sy = s->get(1), sz = 100;

    const double rx = first(rotateX), ry = first(rotateY);
    double rz = first(rotateZ);
    if (vectorRotation) rz = first(vectorRotation);

    // The preference is reversed here: Position wins over VectorPosition, and the separate
    // coordinates count only when both are absent. Depth changes sign, so a third number of 30
    // gives pz = -30.
    double px = 0, py = 0, pz = 0;
    if (const BKValue* p = position) {
        px = p->get(0), py = p->get(1);
        if (p->size() >= 3) pz = -p->get(2);
    } else if (const BKValue* vp = vectorPosition) {
        px = vp->get(0), py = vp->get(1);
    } else {
        px = first(position0), py = first(position1);
        if (position2) pz = -first(position2);
    }

    // Without rotation out of the plane the product has a short form. An orientation takes the
    // general route even when it is all zeros, and so does input that planarTransform declines.
    if (!orientation && rx == 0 && ry == 0) {
        if (const std::optional<Transform3D> m = planarTransform(ax, ay, sx / 100, sy / 100, sz / 100, rz, px, py, pz))
            return *m;
    }
    // The general route. planarTransform has to give the same numbers, so a change to the order or
    // the factors here must be made there as well.
    Transform3D m = translate(-ax, -ay, 0);
    m = KNTransformConcat(m, Transform3D::scale(sx / 100, sy / 100, sz / 100));
    if (rx != 0 || ry != 0 || rz != 0) m = KNTransformConcat(m, rotationTransformWithXYZ(rx, ry, rz));
    if (const BKValue* o = orientation) m = KNTransformConcat(m, rotationTransformWithXYZ(o->get(0), o->get(1), o->get(2)));
    return KNTransformConcat(m, translate(px, py, pz));
}

// Takes scales as factors (1 for 100 percent) and the angle in degrees. An empty result means the
// caller must form the full product. Summing all nine inputs tests them at once, since one NaN or
// infinity makes the sum non-finite.
std::optional<Transform3D> KNValueTransformer::planarTransform(double ax, double ay, double sx, double sy, double sz,
                                                               double rz, double px, double py, double pz) {
    // The products KNTransformConcat forms for translate(-a) · scale · rotation about z · translate(p), without
    // the terms with an exact zero factor: with finite numbers those are ±0, and a sum started from 0.0 is never
    // -0, so adding them changes nothing. Single-precision inputs keep every product finite.
    if (!std::isfinite(ax + ay + sx + sy + sz + rz + px + py + pz)) return std::nullopt;
    // The additions of 0.0 are not idle: they turn -0 into 0, as the sums in KNTransformConcat do.
    double a = 0.0 + sx, b = 0.0, c = 0.0, d = 0.0 + sy, e = 0.0 + sz;
    double f = 0.0 + -ax * sx, g = 0.0 + -ay * sy;
    if (rz != 0) {
        // Transform3D::rotation about (0, 0, 1) and its product with the identity give cos and sin in place,
        // exact zeros elsewhere and c + (1 - c) on the diagonal's third entry, when neither is zero.
        const double angle = rz * kDegrees, cs = std::cos(angle), sn = std::sin(angle);
        if (cs == 0 || sn == 0) return std::nullopt;
        // Not shortened to 1: rounding can leave the sum slightly off, and the full product would
        // carry that same value.
        const double zz = cs + (1 - cs);
        // b is formed from a, and c from d, before those are overwritten; f and g are saved for
        // the same reason. For rz = 90, sx = 2 and sy = 3 the result is b = 2, c = -3 and a, d
        // close to 0.
        b = 0.0 + a * sn;
        a = 0.0 + a * cs;
        c = 0.0 + d * -sn;
        d = 0.0 + d * cs;
        e = 0.0 + e * zz;
        const double tx = f, ty = g;
        f = (0.0 + tx * cs) + ty * -sn;
        g = (0.0 + tx * sn) + ty * cs;
    }
    Transform3D m;
    m.m11 = 0.0 + a, m.m12 = 0.0 + b, m.m13 = 0.0, m.m14 = 0.0;
    m.m21 = 0.0 + c, m.m22 = 0.0 + d, m.m23 = 0.0, m.m24 = 0.0;
    m.m31 = 0.0, m.m32 = 0.0, m.m33 = 0.0 + e, m.m34 = 0.0;
    // The position is added last, unscaled and unrotated: ax = 10, sx = 2 and px = 100 without
    // rotation give -20 + 100 = 80.
    m.m41 = (0.0 + f) + px, m.m42 = (0.0 + g) + py, m.m43 = 0.0 + pz, m.m44 = 1.0;
    return m;
}

// The same order as transformForPropertiesById, but flat: z is neither moved nor scaled. These
// identifiers are a separate set from the ones used there, and a missing property leaves its step
// neutral.
Transform3D KNValueTransformer::repeaterTransformForPropertiesById(const KNPropertyGroup::PropertiesByID& properties) {
    enum : KNPropertyIdentifier { Anchor = 100, Position = 101, Scale = 102, Rotation = 103 };
    const BKValue* a = valueOf(properties, Anchor);
    const BKValue* s = valueOf(properties, Scale);
    const BKValue* r = valueOf(properties, Rotation);
    const BKValue* p = valueOf(properties, Position);
    Transform3D m = translate(a ? -a->get(0) : 0.0, a ? -a->get(1) : 0.0, 0);
    m = KNTransformConcat(m, Transform3D::scale(s ? s->get(0) / 100.0 : 1.0, s ? s->get(1) / 100.0 : 1.0, 1));
    m = KNTransformConcat(m, Transform3D::rotation((r ? r->get(0) : 0.0) * kDegrees, 0, 0, 1));
    return KNTransformConcat(m, translate(p ? p->get(0) : 0.0, p ? p->get(1) : 0.0, 0));
}

// The point is a row vector multiplied from the left, so the translation sits in the fourth row.
// The fourth column is ignored; a matrix with perspective needs applyTransformTo3DPoint.
Vec3 KNValueTransformer::applyTransformToPoint(const Transform3D& m, const Vec3& p) {
    const double x = p.x, y = p.y, z = p.z;
    return {static_cast<float>(x * m.m11 + y * m.m21 + z * m.m31 + m.m41),
            static_cast<float>(x * m.m12 + y * m.m22 + z * m.m32 + m.m42),
            static_cast<float>(x * m.m13 + y * m.m23 + z * m.m33 + m.m43)};
}

Vec3 KNValueTransformer::applyTransformTo3DPoint(const Transform3D& m, const Vec3& p) {
    const double x = p.x, y = p.y, z = p.z;
    // For a matrix whose fourth column is 0, 0, 0, 1 this is 1, and the result equals that of
    // applyTransformToPoint.
    const double w = x * m.m14 + y * m.m24 + z * m.m34 + m.m44;
    return {static_cast<float>((x * m.m11 + y * m.m21 + z * m.m31 + m.m41) / w),
            static_cast<float>((x * m.m12 + y * m.m22 + z * m.m32 + m.m42) / w),
            static_cast<float>((x * m.m13 + y * m.m23 + z * m.m33 + m.m43) / w)};
}

// With row vectors the product applies a first and b second; swapping the arguments changes the
// result.
Transform3D KNValueTransformer::KNTransformConcat(const Transform3D& a, const Transform3D& b) {
    // Row by row with the sums written out, from 0.0 and in the same order as a loop over k would add them
    // (the leading zero keeps -0 products from giving -0): several of these run per layer per frame.
    const double* rb = &b.m11;
    Transform3D result;
    // Indexing from m11 relies on the sixteen entries lying one after another in row order: rb[4 +
    // j] is the second row of b.
    const auto row = [rb](const double* in, double* out) {
        const double a0 = in[0], a1 = in[1], a2 = in[2], a3 = in[3];
        for (int j = 0; j < 4; ++j)
            out[j] = (((0.0 + a0 * rb[j]) + a1 * rb[4 + j]) + a2 * rb[8 + j]) + a3 * rb[12 + j];
    };
    row(&a.m11, &result.m11);
    row(&a.m21, &result.m21);
    row(&a.m31, &result.m31);
    row(&a.m41, &result.m41);
    return result;
}

Transform3D KNValueTransformer::perspectiveTransformWithFovY(double fieldOfView, double aspect) {
    // Half the angle, from degrees to radians: 90 gives a quarter of pi, so m22 is 1 and m11 is 1
    // / aspect.
    const double h = fieldOfView * M_PI / 360.0;
    // Both are divisors below. The identity returned here also leaves out the fixed translation
    // and scale of the last line.
    if (aspect == 0.0 || std::sin(h) == 0.0) return Transform3D::identity();
    Transform3D p = Transform3D::identity();
    p.m11 = std::cos(h) / std::sin(h) / aspect;
    p.m22 = std::cos(h) / std::sin(h);
    p.m33 = -1.002002002002002;
    p.m34 = 0.20020020020020018;
    p.m43 = -1.0;
    p.m44 = 0.0;
    return KNTransformConcat(KNTransformConcat(translate(200, -10, 400), p), Transform3D::scale(10, 10, 0.1));
}

void KNValueTransformer::printElement(const PathElement& element, int index) {
    const Point p = element.endPoint();
    switch (element.type) {
        case PathElementType::MoveTo: platform::log("Move to Point %f %f, index %i", p.x, p.y, index); break;
        case PathElementType::LineTo: platform::log("Add Line To Point %f %f, index %i", p.x, p.y, index); break;
        case PathElementType::QuadTo:
            platform::log("Add Quadd Curve to Points %f %f, index %i", p.x, p.y, index);
            break;
        case PathElementType::CubicTo: platform::log("Curve to Point %f %f, index %i", p.x, p.y, index); break;
        case PathElementType::Close: platform::log("Close Subpath %i", index); break;
    }
}

void KNValueTransformer::printArray(const std::vector<PathElement>& elements) {
    for (size_t i = 0; i < elements.size(); ++i) printElement(elements[i], static_cast<int>(i));
}

void KNValueTransformer::printPropertyMap(const KNPropertyGroup::PropertiesByName& properties) {
    platform::log("number of prop %ul", static_cast<unsigned>(properties.size()));
    for (const auto& entry : properties) platform::log("v is %s", entry.first.c_str());
}
