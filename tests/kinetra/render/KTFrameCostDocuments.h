// Documents whose frames cost what a model of their drawing can miss: chains of thousands of masks and mattes,
// translucent squares far larger than the composition, a huge tilted layer. Each is one 512 × 512 composition of
// 2 s, drawn at scale 4 by the benchmarks.
#pragma once

#include <string>
#include <utility>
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
    double width = 512, height = 512;  // the composition's size
    double scale = 4;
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

// Over a composition of width × height, `groups` chains of layers nested `depth` deep, every layer at 80 %
// opacity with a square in two opposite corners of a box of `spread` of the composition's sides, under a mask
// round each: each layer's picture spans the box, of which its drawings paint a few hundredths. The first chain
// has a track matte.
inline std::string nestedGroups(double width, double height, int groups, int depth, double spread = 1) {
    const double side = height / 8;
    auto masked = [&](int g) {
        const double left = width * (1 - spread) / 2, top = height * (1 - spread) / 2;
        const double x0 = left + side * (0.5 + g), y0 = top + side * 0.5, x1 = width - x0, y1 = height - y0;
        std::string masks = R"({"n":"mp","p":[)";
        int k = 0;
        for (auto [x, y] : {std::pair{x0, y0}, std::pair{x1, y1}}) {
            masks += std::string(k ? "," : "") + R"({"n":"ma)" + (k ? "#" + std::to_string(k) : std::string()) +
                     R"(","p":[{"n":"maskMode","t":5,"v":1},{"n":"mS","t":11,"v":[)" +
                     outline(x - side * 0.45, y - side * 0.45, x + side * 0.45, y + side * 0.45) + "]}]}";
            ++k;
        }
        return std::pair{rect(x0, y0, side) + "," + rect(x1, y1, side) + "," + fill(), masks + "]}"};
    };
    int id = 1;
    std::string layers;
    for (int g = 0; g < groups; ++g) {
        const auto [squares, masks] = masked(g);
        const std::string properties = ktmeter::layerTransform(ktmeter::at(0, 0), 0, 80) + "," + masks;
        std::string chain;
        const int first = id;
        id += depth;
        for (int d = depth - 1; d >= 0; --d)
            chain = shapeLayer(first + d, squares,
                               properties + (g == 0 && d == 0 ? "," + scalar("Matte", id) : std::string()), chain);
        layers += (g ? "," : "") + chain;
    }
    // The matte: a square over the first chain's corners.
    layers += "," + shapeLayer(id, rect(side, side, side * 2) + "," + fill(),
                               ktmeter::layerTransform(ktmeter::at(0, 0), 0, 100));
    return ktmeter::compositionOf(width, height, layers);
}

// `count` opaque panels of a two-stop linear gradient over a 1080p composition, turned 10, 11, 12 ... degrees:
// each a picture of its own composited turned.
inline std::string turnedGradientPanels(int count) {
    std::string layers;
    for (int id = 1; id <= count; ++id)
        layers += (id > 1 ? "," : "") +
                  shapeLayer(id, rect(960, 540, 900) + "," + ktmeter::gradientFill(1, 510, 540, 1410, 540, 2),
                             ktmeter::layerTransform(ktmeter::at(0, 0), 9 + id, 100));
    return ktmeter::compositionOf(1920, 1080, layers);
}

inline std::vector<Document> documents() {
    return {
        {"4,000 masks over the whole layer", maskedSquare(4000, false)},
        {"4,000 mattes, each the matte of the one before", matteChain(4000)},
        {"a 2,048-pixel layer under 4,000 one-point masks", maskedSquare(4000, true)},
        {"20 translucent 4,000-point squares turned 5 degrees", turnedSquares(20, 4000, 5, 50)},
        {"a 4,000-point square tilted 60 degrees", hugeTiltedLayer()},
        {"1080p: 4 translucent masked groups nested 2 deep over 60 % of its sides, a track matte",
         nestedGroups(1920, 1080, 4, 2, 0.6), 1920, 1080},
        {"1080p: 8 translucent masked groups nested 4 deep over 60 % of its sides, a track matte, scale 3",
         nestedGroups(1920, 1080, 8, 4, 0.6), 1920, 1080, 3},
        {"1080p: 8 translucent masked groups nested 4 deep over 60 % of its sides, a track matte",
         nestedGroups(1920, 1080, 8, 4, 0.6), 1920, 1080},
        {"2,048 px: 4 translucent masked groups nested 2 deep, a track matte, scale 2",
         nestedGroups(2048, 2048, 4, 2), 2048, 2048, 2},
        {"1080p: 30 gradient panels turned 10-39 degrees", turnedGradientPanels(30), 1920, 1080},
    };
}

}  // namespace ktcost
