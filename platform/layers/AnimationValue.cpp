/*
 * Does the arithmetic animations need on layer values: blending, adding and subtracting them, and
 * reading or replacing a part named by a key path. Plain number types go through zipNumbers, which
 * applies one operation number by number; lists, paths and transforms have branches of their own.
 * For blending and part changes, transforms are taken apart by decompose, changed, and rebuilt by
 * compose. Values that don't fit together give back one of the inputs, and an unknown part reads
 * as an empty value.
 */
#include "platform/layers/AnimationValue.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

double lerp(double a, double b, double u) { return a + (b - a) * u; }

bool splitFirst(const std::string& path, std::string* head, std::string* rest) {
    auto dot = path.find('.');
    if (dot == std::string::npos) return false;
    *head = path.substr(0, dot);
    *rest = path.substr(dot + 1);
    return true;
}

int axisOf(const std::string& s) {
    if (s == "x") return 0;
    if (s == "y") return 1;
    if (s == "z") return 2;
    return -1;
}

// lerpPath walks both paths by one index and takes the element types from the first, so it may
// only run once this has returned true.
bool samePathShape(const Path& a, const Path& b) {
    const auto& ea = a.elements();
    const auto& eb = b.elements();
    if (ea.size() != eb.size()) return false;
    for (size_t i = 0; i < ea.size(); ++i)
        if (ea[i].type != eb[i].type) return false;
    return true;
}

Path lerpPath(const Path& a, const Path& b, double u) {
    Path out;
    const auto& ea = a.elements();
    const auto& eb = b.elements();
    for (size_t i = 0; i < ea.size(); ++i) {
        Point p[3];
        for (int k = 0; k < ea[i].pointCount(); ++k)
            p[k] = {lerp(ea[i].points[k].x, eb[i].points[k].x, u), lerp(ea[i].points[k].y, eb[i].points[k].y, u)};
        switch (ea[i].type) {
            case PathElementType::MoveTo: out.moveTo(p[0]); break;
            case PathElementType::LineTo: out.lineTo(p[0]); break;
            case PathElementType::QuadTo: out.quadTo(p[0], p[1]); break;
            case PathElementType::CubicTo: out.cubicTo(p[0], p[1], p[2]); break;
            case PathElementType::Close: out.close(); break;
        }
    }
    return out;
}

// Applies `op` to the numbers of two values of the same component-wise type; false for other types.
template <typename Op>
bool zipNumbers(const LayerValue& a, const LayerValue& b, Op op, LayerValue* out) {
    // The equal index is what lets the std::get calls below read b without throwing.
    if (a.index() != b.index()) return false;
    if (auto* x = std::get_if<double>(&a)) {
        *out = op(*x, std::get<double>(b));
    } else if (auto* p = std::get_if<Point>(&a)) {
        auto& q = std::get<Point>(b);
        *out = Point{op(p->x, q.x), op(p->y, q.y)};
    } else if (auto* s = std::get_if<Size>(&a)) {
        auto& t = std::get<Size>(b);
        *out = Size{op(s->width, t.width), op(s->height, t.height)};
    } else if (auto* r = std::get_if<Rect>(&a)) {
        auto& q = std::get<Rect>(b);
        *out = Rect{op(r->origin.x, q.origin.x), op(r->origin.y, q.origin.y), op(r->size.width, q.size.width),
                    op(r->size.height, q.size.height)};
    } else if (auto* c = std::get_if<Color>(&a)) {
        auto& d = std::get<Color>(b);
        *out = Color{op(c->red, d.red), op(c->green, d.green), op(c->blue, d.blue), op(c->alpha, d.alpha)};
    } else {
        return false;
    }
    return true;
}

double* partOf(AnimationValue::TransformParts& parts, const std::string& head, int axis) {
    if (axis < 0) return nullptr;
    if (head == "scale") return &parts.scale[axis];
    if (head == "rotation") return &parts.rotation[axis];
    if (head == "translation") return &parts.translation[axis];
    return nullptr;
}

// Numbers of a vector-like part value: a number, a size, a point or an array.
std::vector<double> partNumbers(const LayerValue& v, bool uniform) {
    // A lone number stands for all three axes when uniform, as for scale, and otherwise for x
    // alone: a translation of 5 sets x and keeps y and z.
    if (auto* d = std::get_if<double>(&v)) return uniform ? std::vector<double>{*d, *d, *d} : std::vector<double>{*d};
    if (auto* s = std::get_if<Size>(&v)) return {s->width, s->height};
    if (auto* p = std::get_if<Point>(&v)) return {p->x, p->y};
    if (auto* a = std::get_if<std::vector<double>>(&v)) return std::vector<double>(a->begin(), a->begin() + std::min<size_t>(a->size(), 3));
    return {};
}

// Takes the matrix apart, changes the named part and rebuilds it; a name or value that doesn't fit
// returns t as it was. Additive scale is a sum, not a product: 1.5 with 0.5 added is 2. Bare
// "rotation" means the turn about z.
LayerValue transformWithPart(const Transform3D& t, const std::string& sub, const LayerValue& part, bool additive) {
    AnimationValue::TransformParts parts = AnimationValue::decompose(t);
    std::string head = sub, rest;
    bool single = splitFirst(sub, &head, &rest);
    int axis = single ? axisOf(rest) : (head == "rotation" ? 2 : -1);
    if (single || axis >= 0) {
        double* slot = partOf(parts, head, axis);
        auto v = layerValueAs<double>(part);
        if (!slot || !v) return t;
        *slot = additive ? *slot + *v : *v;
    } else {
        if (head != "scale" && head != "translation") return t;
        std::vector<double> nums = partNumbers(part, head == "scale");
        if (nums.empty()) return t;
        for (size_t i = 0; i < nums.size(); ++i) {
            double* slot = partOf(parts, head, static_cast<int>(i));
            *slot = additive ? *slot + nums[i] : nums[i];
        }
    }
    return AnimationValue::compose(parts);
}

// Bare "scale" reads as the mean of the axes, so 2, 2, 1 gives about 1.67, and bare "translation"
// as a Size without z.
LayerValue transformPart(const Transform3D& t, const std::string& sub) {
    AnimationValue::TransformParts parts = AnimationValue::decompose(t);
    if (sub == "scale") return (parts.scale[0] + parts.scale[1] + parts.scale[2]) / 3;
    if (sub == "translation") return Size(parts.translation[0], parts.translation[1]);
    if (sub == "rotation") return parts.rotation[2];
    std::string head, rest;
    if (!splitFirst(sub, &head, &rest)) return std::monostate{};
    if (double* slot = partOf(parts, head, axisOf(rest))) return *slot;
    return std::monostate{};
}

}  // namespace

// The row lengths give the scale and the normalised rows the rotation; translation and perspective
// are taken straight from their cells. Shear has no part, so compose does not bring it back.
AnimationValue::TransformParts AnimationValue::decompose(const Transform3D& t) {
    TransformParts p;
    double r[3][3] = {{t.m11, t.m12, t.m13}, {t.m21, t.m22, t.m23}, {t.m31, t.m32, t.m33}};
    for (int i = 0; i < 3; ++i) {
        p.scale[i] = std::hypot(r[i][0], r[i][1], r[i][2]);
        // A row of length zero stays zero, as dividing it would put NaN in the angles.
        if (p.scale[i] != 0)
            for (int k = 0; k < 3; ++k) r[i][k] /= p.scale[i];
    }
    double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                 r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    // A negative determinant means mirroring, which no rotation can express, so x takes the sign.
    // A scale of (1, -1, 1) thus comes back as (-1, 1, 1) with a half turn about z.
    if (det < 0) {
        p.scale[0] = -p.scale[0];
        for (int k = 0; k < 3; ++k) r[0][k] = -r[0][k];
    }
    // R = Rx · Ry · Rz (row vectors): R02 = −sin y, R01/R00 = tan z, R12/R22 = tan x.
    double sy = std::clamp(-r[0][2], -1.0, 1.0);
    // Rounding can leave an entry of a unit row just past 1, where asin gives NaN; hence the
    // clamp.
    p.rotation[1] = std::asin(sy);
    if (std::fabs(sy) < 1 - 1e-12) {
        p.rotation[2] = std::atan2(r[0][1], r[0][0]);
        p.rotation[0] = std::atan2(r[1][2], r[2][2]);
    } else {
        // With y at a quarter turn, only a combination of the x and z turns shows in the matrix. z
        // is set to 0 and x takes the whole of it.
        p.rotation[2] = 0;
        p.rotation[0] = std::atan2(-r[2][1], r[1][1]);
    }
    p.translation[0] = t.m41;
    p.translation[1] = t.m42;
    p.translation[2] = t.m43;
    p.perspective[0] = t.m14;
    p.perspective[1] = t.m24;
    p.perspective[2] = t.m34;
    p.perspective[3] = t.m44;
    return p;
}

// Scale comes first, then the turns about x, y and z, the order decompose solves for. Translation
// and perspective are assigned to their cells last, so scale and rotation don't alter them.
Transform3D AnimationValue::compose(const TransformParts& p) {
    Transform3D m = Transform3D::scale(p.scale[0], p.scale[1], p.scale[2]);
    if (p.rotation[0] != 0) m = Transform3D::concat(m, Transform3D::rotation(p.rotation[0], 1, 0, 0));
    if (p.rotation[1] != 0) m = Transform3D::concat(m, Transform3D::rotation(p.rotation[1], 0, 1, 0));
    if (p.rotation[2] != 0) m = Transform3D::concat(m, Transform3D::rotation(p.rotation[2], 0, 0, 1));
    m.m41 = p.translation[0];
    m.m42 = p.translation[1];
    m.m43 = p.translation[2];
    m.m14 = p.perspective[0];
    m.m24 = p.perspective[1];
    m.m34 = p.perspective[2];
    m.m44 = p.perspective[3];
    return m;
}

LayerValue AnimationValue::interpolate(const LayerValue& a, const LayerValue& b, double u) {
    LayerValue out;
    if (zipNumbers(a, b, [u](double x, double y) { return lerp(x, y, u); }, &out)) return out;
    if (a.index() == b.index()) {
        if (auto* ta = std::get_if<Transform3D>(&a)) {
            // Blending the cells instead would shrink a turn from 0 to 90 degrees to about 0.71 of
            // its size halfway. Angles blend as plain numbers: from 170 to -170 degrees the middle
            // is 0, not 180.
            TransformParts pa = decompose(*ta), pb = decompose(std::get<Transform3D>(b)), pc;
            for (int i = 0; i < 3; ++i) {
                pc.scale[i] = lerp(pa.scale[i], pb.scale[i], u);
                pc.rotation[i] = lerp(pa.rotation[i], pb.rotation[i], u);
                pc.translation[i] = lerp(pa.translation[i], pb.translation[i], u);
            }
            for (int i = 0; i < 4; ++i) pc.perspective[i] = lerp(pa.perspective[i], pb.perspective[i], u);
            return compose(pc);
        }
        if (auto* va = std::get_if<std::vector<double>>(&a)) {
            auto& vb = std::get<std::vector<double>>(b);
            if (va->size() == vb.size()) {
                std::vector<double> v(va->size());
                for (size_t i = 0; i < v.size(); ++i) v[i] = lerp((*va)[i], vb[i], u);
                return v;
            }
        }
        if (auto* ca = std::get_if<std::vector<Color>>(&a)) {
            auto& cb = std::get<std::vector<Color>>(b);
            if (ca->size() == cb.size()) {
                std::vector<Color> v(ca->size());
                for (size_t i = 0; i < v.size(); ++i) v[i] = std::get<Color>(interpolate((*ca)[i], cb[i], u));
                return v;
            }
        }
        if (auto* pa = std::get_if<Path>(&a)) {
            auto& pb = std::get<Path>(b);
            if (samePathShape(*pa, pb)) return lerpPath(*pa, pb, u);
        }
    }
    // Pairs that can't be blended (unlike types, list lengths or path shapes) jump from a to b at
    // u = 1.
    return u >= 1 ? b : a;
}

LayerValue AnimationValue::add(const LayerValue& base, const LayerValue& delta) {
    if (std::holds_alternative<std::monostate>(base)) return delta;
    if (std::holds_alternative<std::monostate>(delta)) return base;
    LayerValue out;
    if (zipNumbers(base, delta, [](double x, double y) { return x + y; }, &out)) return out;
    if (base.index() == delta.index()) {
        // The delta goes first in the product, so it acts inside the base's space: a translation
        // of 10 added to a scale of 2 moves by 20.
        if (auto* t = std::get_if<Transform3D>(&base)) return Transform3D::concat(std::get<Transform3D>(delta), *t);
        if (auto* v = std::get_if<std::vector<double>>(&base)) {
            std::vector<double> sum = *v;
            auto& d = std::get<std::vector<double>>(delta);
            // The base sets the length: [1, 2, 3] plus [10, 20] is [11, 22, 3].
            for (size_t i = 0; i < std::min(sum.size(), d.size()); ++i) sum[i] += d[i];
            return sum;
        }
    }
    return delta;
}

// Only the types zipNumbers knows are subtracted; for transforms, lists and paths a comes back
// unchanged.
LayerValue AnimationValue::subtract(const LayerValue& a, const LayerValue& b) {
    LayerValue out;
    if (zipNumbers(a, b, [](double x, double y) { return x - y; }, &out)) return out;
    return a;
}

LayerValue AnimationValue::component(const LayerValue& v, const std::string& sub) {
    if (auto* t = std::get_if<Transform3D>(&v)) return transformPart(*t, sub);
    if (auto* p = std::get_if<Point>(&v)) {
        if (sub == "x") return p->x;
        if (sub == "y") return p->y;
    }
    if (auto* s = std::get_if<Size>(&v)) {
        if (sub == "width") return s->width;
        if (sub == "height") return s->height;
    }
    if (auto* r = std::get_if<Rect>(&v)) {
        if (sub == "origin") return r->origin;
        if (sub == "size") return r->size;
        std::string head, rest;
        if (splitFirst(sub, &head, &rest)) return component(component(v, head), rest);
    }
    return std::monostate{};
}

LayerValue AnimationValue::withComponent(const LayerValue& v, const std::string& sub, const LayerValue& part,
                                         bool additive) {
    if (auto* t = std::get_if<Transform3D>(&v)) return transformWithPart(*t, sub, part, additive);
    LayerValue current = component(v, sub);
    // Past this check sub names a real part of the same type as part, so below, a point's name
    // other than "x" must be "y" and std::get can't throw.
    if (std::holds_alternative<std::monostate>(current) || current.index() != part.index()) return v;
    LayerValue next = additive ? add(current, part) : part;
    if (auto* p = std::get_if<Point>(&v)) {
        Point q = *p;
        (sub == "x" ? q.x : q.y) = std::get<double>(next);
        return q;
    }
    if (auto* s = std::get_if<Size>(&v)) {
        Size q = *s;
        (sub == "width" ? q.width : q.height) = std::get<double>(next);
        return q;
    }
    if (auto* r = std::get_if<Rect>(&v)) {
        std::string head = sub, rest;
        if (!splitFirst(sub, &head, &rest)) {
            Rect q = *r;
            if (head == "origin") q.origin = std::get<Point>(next);
            else q.size = std::get<Size>(next);
            return q;
        }
        // The inner call does the adding and the outer one just replaces. With origin (10, 20),
        // adding 5 to "origin.x" gives (15, 20); adding again outside would give (25, 40).
        return withComponent(v, head, withComponent(component(v, head), rest, part, additive), false);
    }
    return v;
}

bool AnimationValue::isFinite(const LayerValue& v) {
    LayerValue ignored;
    bool finite = true;
    auto check = [&finite](double x, double) {
        finite = finite && std::isfinite(x);
        return x;
    };
    // zipNumbers serves as a visitor: v is paired with itself so that check sees its numbers, and
    // the result is dropped.
    if (zipNumbers(v, v, check, &ignored)) return finite;
    if (auto* t = std::get_if<Transform3D>(&v)) {
        const double m[16] = {t->m11, t->m12, t->m13, t->m14, t->m21, t->m22, t->m23, t->m24,
                              t->m31, t->m32, t->m33, t->m34, t->m41, t->m42, t->m43, t->m44};
        return std::all_of(m, m + 16, [](double x) { return std::isfinite(x); });
    }
    if (auto* a = std::get_if<std::vector<double>>(&v))
        return std::all_of(a->begin(), a->end(), [](double x) { return std::isfinite(x); });
    if (auto* c = std::get_if<std::vector<Color>>(&v))
        return std::all_of(c->begin(), c->end(), [](const Color& x) { return isFinite(x); });
    // An empty value and a path get here untested and count as finite.
    return true;
}

}  // namespace platform
