// Arithmetic of animated values (LayerValue): interpolation, the additive sum, and the parts of a value that
// key paths address.
//
// Composition rule of additive animations (written down because exported content depends on it):
// - Numbers, points, sizes, rectangles, colours and number arrays add component by component (arrays of
//   different lengths add over the shorter one); an unset custom value counts as zero.
// - A whole transform adds by concatenation: the animation's transform is applied first (in the layer's own
//   space), then the value beneath it.
// - A part of a transform ("scale", "scale.x", "rotation.z", "translation.y", … on "transform",
//   "sublayerTransform" or "instanceTransform") works on the transform taken apart as
//   scale(sx, sy, sz) · rotation x · rotation y · rotation z · translation(tx, ty, tz) (row vectors, scale
//   first), with skew dropped and the perspective column kept. Additive adds the number to that part, then
//   the transform is put together again: on a model scale of 1, "transform.scale.x" 0.0 leaves the scale at
//   1 and −0.5 makes it 0.5; "transform.rotation.z" π on a model rotation of π/2 turns to 3π/2. Without
//   additive the number replaces the part. "scale" and "translation" take a number (scale: all three axes),
//   a size or point (x, y) or an array of up to three numbers.
// - Paths, strings and images are never added: the animation's value replaces the value beneath.
// Values that cannot be interpolated (different types, paths of different shapes, arrays of different
// lengths, strings, images) switch from the first to the second at u = 1.
#pragma once

#include <string>

#include "platform/layers/LayerValue.h"

namespace platform {

class AnimationValue {
public:
    // The parts of a transform, as the composition rule above takes it apart.
    struct TransformParts {
        double scale[3] = {1, 1, 1};
        double rotation[3] = {0, 0, 0};
        double translation[3] = {0, 0, 0};
        double perspective[4] = {0, 0, 0, 1};  // m14 m24 m34 m44
    };
    static TransformParts decompose(const Transform3D& t);
    static Transform3D compose(const TransformParts& parts);

    static LayerValue interpolate(const LayerValue& a, const LayerValue& b, double u);
    // `base` with `delta` added (see the rule above).
    static LayerValue add(const LayerValue& base, const LayerValue& delta);
    // a − b for the types that add component-wise; otherwise a.
    static LayerValue subtract(const LayerValue& a, const LayerValue& b);

    // The part `sub` ("x", "size.width", "scale.x", …) of a value; empty when the value has no such part.
    static LayerValue component(const LayerValue& value, const std::string& sub);
    // `value` with its part `sub` replaced by `part` (or with `part` added); unchanged when the part is unknown
    // or `part` does not fit it.
    static LayerValue withComponent(const LayerValue& value, const std::string& sub, const LayerValue& part,
                                    bool additive);

    // False when a number of the value is NaN or infinite.
    static bool isFinite(const LayerValue& value);

    AnimationValue() = delete;
};

}  // namespace platform
