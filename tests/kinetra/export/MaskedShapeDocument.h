// A document of one shape layer with many animated masks, for the export's tests and benchmark: additive
// masks whose squares move right over `keys` keys in 2 s, on a 200 × 200 shape layer whose 40 × 40 red
// square moves from (40, 100) to (160, 100).
#pragma once

#include <string>

namespace kexport {

inline std::string maskedShapeNumber(double v) { return std::to_string(v); }

// A closed square outline of side 20 with its corner at (x, y).
inline std::string maskedShapeSquare(double x, double y) {
    const auto n = maskedShapeNumber;
    const std::string corners[] = {n(x) + "," + n(y), n(x + 20) + "," + n(y), n(x + 20) + "," + n(y + 20),
                                   n(x) + "," + n(y + 20)};
    std::string path = corners[0];
    for (int i = 1; i <= 4; ++i) path += "," + corners[i - 1] + "," + corners[i % 4] + "," + corners[i % 4];
    return "[" + path + "]";
}

inline std::string maskedShape(int masks, int keys) {
    std::string atoms;
    for (int i = 0; i < masks; ++i) {
        std::string frames;
        for (int k = 0; k < keys; ++k) {
            const double t = keys > 1 ? 2.0 * k / (keys - 1) : 0;
            frames += (k ? "," : "") + std::string("{\"t\":") + maskedShapeNumber(t) +
                      ",\"v\":" + maskedShapeSquare(60 + k, 90) + "}";
        }
        atoms += (i ? "," : "") + std::string("{\"n\":\"ma") + (i ? "#" + std::to_string(i) : "") +
                 "\",\"p\":[{\"n\":\"maskMode\",\"t\":5,\"v\":1},{\"n\":\"mS\",\"t\":11,\"k\":[" + frames + "]}]}";
    }
    return "{\"v\":1.005,\"duration\":2,\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"Comp\"},"
           "{\"n\":\"w\",\"t\":5,\"v\":200},{\"n\":\"h\",\"t\":5,\"v\":200}],\"sL\":[{\"ID\":1,\"p\":["
           "{\"n\":\"n\",\"t\":15,\"v\":\"Masked\"},{\"n\":\"lt\",\"t\":15,\"v\":\"shape\"},{\"n\":\"w\",\"t\":5,\"v\":200},"
           "{\"n\":\"h\",\"t\":5,\"v\":200},{\"n\":\"mp\",\"p\":[" + atoms + "]},"
           "{\"n\":\"arvg\",\"p\":[{\"n\":\"avg\",\"t\":15,\"v\":\"G\",\"p\":[{\"n\":\"avsg\",\"p\":[{\"n\":\"avsr\",\"t\":15,"
           "\"v\":\"R\",\"p\":[{\"n\":\"rS\",\"t\":3,\"v\":[40,40]},{\"n\":\"rP\",\"t\":3,\"k\":[{\"t\":0,\"v\":[40,100]},"
           "{\"t\":2,\"v\":[160,100]}]},{\"n\":\"rR\",\"t\":5,\"v\":0}]},{\"n\":\"avgf\",\"p\":[{\"n\":\"fC\",\"t\":6,"
           "\"v\":[255,0,0,255]},{\"n\":\"fO\",\"t\":5,\"v\":100}]}]},{\"n\":\"avtg\",\"p\":[{\"n\":\"va\",\"t\":3,"
           "\"v\":[0,0]},{\"n\":\"vp\",\"t\":3,\"v\":[0,0]},{\"n\":\"vs\",\"t\":3,\"v\":[100,100]},{\"n\":\"vrZ\",\"t\":5,"
           "\"v\":0},{\"n\":\"vo\",\"t\":5,\"v\":100}]}]}]}]}]}}";
}

}  // namespace kexport
