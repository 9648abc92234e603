// KTExpressionSetters: points and vectors between a layer's space and the space of an ancestor (the
// world through the layers' transforms, the composition through the model's layer-to-ancestor transform).
#include "kinetra/expressions/KTExpressionSetters.h"
#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/render/LayerProtocol.h"

namespace {

using platform::Transform3D;

Vec3 map(const Transform3D& m, const Vec3& p) { return KTExpressionSetters::mapPoint(m, p); }

// Compares identities rather than addresses, as two LayerProtocol objects may stand for one layer.
// A null on either side never matches, so a walk towards a null target goes on to the topmost
// layer.
bool same(const LayerProtocol* a, const LayerProtocol* b) { return a && b && a->identity() == b->identity(); }

Transform3D screenTransform(const LayerProtocol* layer, const LayerProtocol* screen) {
    return KNValueTransformer::transformOfLayerToParentLayer(layer, screen);
}

}  // namespace

Vec3 KTExpressionSetters::mapPoint(const Transform3D& m, const Vec3& p) {
    return KNValueTransformer::applyTransformTo3DPoint(m, p);
}

// Translations drop out, perspective stays.
Vec3 KTExpressionSetters::mapVector(const Transform3D& m, const Vec3& v) {
    // Subtracting the image of the origin removes the translation. For a matrix that only shifts
    // by (5, 0, 0), the vector (1, 2, 3) maps to (6, 2, 3), the origin to (5, 0, 0), and the
    // difference is (1, 2, 3) again.
    const Vec3 a = mapPoint(m, v), o = mapPoint(m, VEC3ZERO);
    return {a.x - o.x, a.y - o.y, a.z - o.z};
}

// Includes the transform of the starting layer and leaves out that of the target. For a layer A
// inside B inside the target, the result is A's transform followed by B's. If the target is not
// among the ancestors, every layer up to the top is included.
Transform3D KTExpressionSetters::transformFromLayer(const LayerProtocol* from, const LayerProtocol* to) {
    Transform3D m = Transform3D::identity();
    if (!from || same(from, to)) return m;
    m = Transform3D::concat(m, from->transform());
    // The shared pointer holds each ancestor while its transform is read and its own superlayer is
    // fetched.
    for (std::shared_ptr<LayerProtocol> layer = from->superlayer(); layer && !same(layer.get(), to);
         layer = layer->superlayer())
        m = Transform3D::concat(m, layer->transform());
    return m;
}

Vec3 KTExpressionSetters::convertPointToWorld(const Vec3& p, const LayerProtocol* from, const LayerProtocol* to) {
    return map(transformFromLayer(from, to), p);
}

// The from argument is still the inner layer, although the point arrives in the space of the outer
// one; the matrix is built as for convertPointToWorld and then inverted.
Vec3 KTExpressionSetters::convertPointFromWorld(const Vec3& p, const LayerProtocol* from, const LayerProtocol* to) {
    return map(transformFromLayer(from, to).inverted(), p);
}

Vec3 KTExpressionSetters::convertVectorToWorld(const Vec3& v, const LayerProtocol* from, const LayerProtocol* to) {
    return mapVector(transformFromLayer(from, to), v);
}

Vec3 KTExpressionSetters::convertVectorFromWorld(const Vec3& v, const LayerProtocol* from, const LayerProtocol* to) {
    return mapVector(transformFromLayer(from, to).inverted(), v);
}

Vec3 KTExpressionSetters::convertPointToScreen(const Vec3& p, const LayerProtocol* from, const LayerProtocol* screen) {
    return map(screenTransform(from, screen), p);
}

Vec3 KTExpressionSetters::convertVectorToScreen(const Vec3& v, const LayerProtocol* from,
                                                const LayerProtocol* screen) {
    return mapVector(screenTransform(from, screen), v);
}

// The argument order is the direction of travel, from the screen into the layer, so the two are
// swapped when the matrix is built. For a layer merely shifted by 100 along x, a screen x of 150
// becomes 50.
Vec3 KTExpressionSetters::convertPoint(const Vec3& p, const LayerProtocol* screen, const LayerProtocol* to) {
    return map(screenTransform(to, screen).inverted(), p);
}

Vec3 KTExpressionSetters::convertVector(const Vec3& v, const LayerProtocol* screen, const LayerProtocol* to) {
    return mapVector(screenTransform(to, screen).inverted(), v);
}

// Anything but an array, a plain number included, gives the zero vector. Elements after the third
// are ignored.
Vec3 KTExpressionSetters::vectorFromValue(const ScriptValue& value) {
    if (!value.isArray()) return VEC3ZERO;
    const double count = value.property("length").toNumber();
    // Missing elements read as 0.
    const auto element = [&](unsigned i) { return i < count ? static_cast<float>(value.at(i).toNumber()) : 0.0f; };
    return {element(0), element(1), count >= 3 ? element(2) : 0.0f};
}
