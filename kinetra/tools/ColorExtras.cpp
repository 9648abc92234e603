/*
 * Packs a platform colour into a four-component model value, as red, green and blue or, after
 * conversion, as hue, saturation and brightness, with alpha last and each component narrowed to
 * single precision.
 */
#include "kinetra/tools/ColorExtras.h"

BKValue RGBAValueFromColor(const platform::Color& color) {
    return BKValue({static_cast<float>(color.red), static_cast<float>(color.green), static_cast<float>(color.blue),
                    static_cast<float>(color.alpha)});
}

BKValue HSBAValueFromColor(const platform::Color& color) {
    double hue = 0, saturation = 0, brightness = 0, alpha = 0;
    color.toHSB(&hue, &saturation, &brightness, &alpha);
    return BKValue({static_cast<float>(hue), static_cast<float>(saturation), static_cast<float>(brightness),
                    static_cast<float>(alpha)});
}
