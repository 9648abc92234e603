// Documents whose frames cost what a model of their drawing can miss: chains of thousands of masks and mattes,
// translucent squares far larger than the composition, a huge tilted layer. Each is one 512 × 512 composition of
// 2 s, drawn at scale 4 by the benchmarks.
#pragma once

#include <string>
#include <vector>

#include "tests/kinetra/render/KTMeterDocuments.h"

namespace ktcost {

using ktmeter::composition;
using ktmeter::fill;
using ktmeter::num;
using ktmeter::rect;
using ktmeter::scalar;
using ktmeter::shapeLayer;

struct Document {
    const char* what;
    std::string json;
};

// A closed rectangular outline of a mask, each side a straight cubic.
inline std::string outline(double x0, double y0, double x1, double y1) {
    const std::string corners[] = {num(x0) + "," + num(y0), num(x1) + "," + num(y0), num(x1) + "," + num(y1),
                                   num(x0) + "," + num(y1)};
    std::string path = corners[0];
    for (int i = 1; i <= 4; ++i) path += "," + corners[i - 1] + "," + corners[i % 4] + "," + corners[i % 4];
    return path;
}

// A red 512-point square layer under `count` additive masks: over the whole square, or one-point squares spread
// over it on a grid of 8 points.
inline std::string maskedSquare(int count, bool tiny) {
    std::string masks = R"({"n":"mp","p":[)";
    for (int i = 0; i < count; ++i) {
        const std::string shape = tiny ? outline(i % 64 * 8, i / 64 * 8, i % 64 * 8 + 1, i / 64 * 8 + 1) : outline(0, 0, 512, 512);
        masks += std::string(i ? "," : "") + R"({"n":"ma)" + (i ? "#" + std::to_string(i) : std::string()) +
                 R"(","p":[{"n":"maskMode","t":5,"v":1},{"n":"mS","t":11,"v":[)" + shape + "]}]}";
    }
    masks += "]}";
    return composition(shapeLayer(1, rect(256, 256, 512) + "," + fill(),
                                  ktmeter::layerTransform(ktmeter::at(0, 0), 0, 100) + "," + masks));
}

// 4,000 full-composition squares, each the track matte of the one before.
inline std::string matteChain(int count) {
    std::string layers;
    for (int id = 1; id <= count; ++id) {
        std::string properties = ktmeter::layerTransform(ktmeter::at(0, 0), 0, 100);
        if (id < count) properties += "," + scalar("Matte", id + 1);
        layers += (id > 1 ? "," : "") + shapeLayer(id, rect(256, 256, 512) + "," + fill(), properties);
    }
    return composition(layers);
}

// `count` translucent squares of `side` points turned `degrees`.
inline std::string turnedSquares(int count, double side, double degrees, double opacity) {
    std::string layers;
    for (int id = 1; id <= count; ++id)
        layers += (id > 1 ? "," : "") + shapeLayer(id, rect(256, 256, side) + "," + fill(),
                                                   ktmeter::layerTransform(ktmeter::at(0, 0), degrees, opacity));
    return composition(layers);
}

// A square of 4,000 points turned 60 degrees about x, under the composition's perspective.
inline std::string hugeTiltedLayer() {
    const std::string transform = R"({"n":"atg","p":[{"n":"a","t":1,"v":[0,0,0]},)" + ktmeter::at(0, 0) +
                                  R"(,{"n":"s","t":1,"v":[100,100,100]},)" + scalar("rX", 60) + "," +
                                  scalar("o", 100) + "]}";
    return composition(shapeLayer(1, rect(256, 256, 4000) + "," + fill(), transform));
}

inline std::vector<Document> documents() {
    return {
        {"4,000 masks over the whole layer", maskedSquare(4000, false)},
        {"4,000 mattes, each the matte of the one before", matteChain(4000)},
        {"a 2,048-pixel layer under 4,000 one-point masks", maskedSquare(4000, true)},
        {"20 translucent 4,000-point squares turned 5 degrees", turnedSquares(20, 4000, 5, 50)},
        {"a 4,000-point square tilted 60 degrees", hugeTiltedLayer()},
    };
}

}  // namespace ktcost
