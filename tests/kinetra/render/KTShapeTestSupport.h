// Shape-layer documents for the render tests: small JSON builders for the contents of one shape layer, and
// a scene that reads the document, builds the layer tree as the player does and renders frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTReader.h"
#include "kinetra/render/KNShapeMergePath.h"
#include "kinetra/render/KTLayerProxy.h"
#include "kinetra/render/KTShapeLayer.h"
#include "kinetra/render/KTShapePathLayer.h"
#include "platform/layers/Compositor.h"
#include "platform/layers/Transaction.h"
#include "tests/kinetra/layers/KTLayerTestSupport.h"

namespace kstest {

using Items = std::vector<std::string>;

// The comma is written only once the output holds text, so {"a", "b"} gives a,b and an empty list
// gives an empty string, which still makes a valid empty JSON array.
inline std::string join(const Items& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
}

// std::to_string writes six decimals: 30 becomes 30.000000, and anything under half a millionth
// becomes zero. Tests find and replace pieces of a built document by building the same piece
// again, so the builders must keep formatting numbers alike.
inline std::string number(double v) {
    std::string s = std::to_string(v);
    return s;
}

// A static value, or keys {time, value} when `keys` is given.
inline std::string scalar(const std::string& key, double v) {
    // The key goes in as it is, without escaping, here and in the other builders; quotes or
    // backslashes in a name would break the JSON.
    return R"({"n":")" + key + R"(","t":5,"v":)" + number(v) + "}";
}
// The first key's easing has to come before the second's in the text: keyedRepeater in the budget
// tests replaces the first [[0,0,0,0]] it finds to ease out of the first key.
inline std::string animatedScalar(const std::string& key, double t0, double v0, double t1, double v1) {
    return R"({"n":")" + key + R"(","t":5,"k":[{"t":)" + number(t0) + R"(,"v":)" + number(v0) + R"(,"i":[1,1],"eT":[[0,0,0,0]]},{"t":)" +
           number(t1) + R"(,"v":)" + number(v1) + R"(,"eT":[[0,0,0,0]]}]})";
}
inline std::string point(const std::string& key, double x, double y) {
    return R"({"n":")" + key + R"(","t":3,"v":[)" + number(x) + "," + number(y) + "]}";
}
// Components run from 0 to 255, and the fourth is fixed at 255.
inline std::string color(const std::string& key, int r, int g, int b) {
    return R"({"n":")" + key + R"(","t":6,"v":[)" + std::to_string(r) + "," + std::to_string(g) + "," +
           std::to_string(b) + ",255]}";
}

// Rectangle centred at (x, y).
inline std::string rect(const std::string& name, double x, double y, double w, double h) {
    return R"({"n":"avsr","t":15,"v":")" + name + R"(","p":[)" + point("rS", w, h) + "," + point("rP", x, y) + "," +
           scalar("rR", 0) + "]}";
}
// Centred at (x, y) like rect, with w and h as full diameters: centre (150, 120) and size 40 × 60
// span x from 130 to 170 and y from 90 to 150.
inline std::string ellipse(const std::string& name, double x, double y, double w, double h) {
    return R"({"n":"avse","t":15,"v":")" + name + R"(","p":[)" + point("eS", w, h) + "," + point("eP", x, y) + "]}";
}
inline std::string fill(int r, int g, int b) {
    return R"({"n":"avgf","p":[)" + color("fC", r, g, b) + "," + scalar("fO", 100) + "]}";
}
inline std::string stroke(int r, int g, int b, double width, const std::vector<double>& dash = {}) {
    std::string s = R"({"n":"avgs","p":[)" + color("stC", r, g, b) + "," + scalar("stW", width) + "," +
                    scalar("stO", 100) + "," + scalar("stLC", 1) + "," + scalar("stLJ", 1);
    // Only a list of exactly two lengths, dash then gap, is written; with any other count the
    // stroke has no dash entry.
    if (dash.size() == 2) s += R"(,{"n":"avsd","p":[)" + scalar("stD1", dash[0]) + "," + scalar("stG1", dash[1]) + "]}";
    return s + "]}";
}
// Linear (type 1) or radial (type 2) gradient fill from the first colour at `start` to the second at `end`.
inline std::string gradientFill(int type, double sx, double sy, double ex, double ey, double hiLite = 0) {
    // The colours are fixed: red at position 0, blue at position 1. Callers vary only the geometry
    // and the highlight length.
    return R"({"n":"avgg","p":[)" + scalar("gT", type) + "," + point("gS", sx, sy) + "," + point("gE", ex, ey) + "," +
           scalar("gHL", hiLite) + "," + scalar("gHA", 0) + "," +
           R"({"n":"gC","t":17,"v":{"a":[[0,0.5,1],[1,0.5,1]],"c":[[0,0.5,1,0,0],[1,0.5,0,0,1]]}}]})";
}
// The three arguments are finished JSON properties, so a caller can mix static and keyed ones; it
// must name them tS, tE and tO itself.
inline std::string trim(const std::string& start, const std::string& end, const std::string& offset) {
    return R"({"n":"avft","p":[)" + start + "," + end + "," + offset + "]}";
}
// `suffix` "" for the first repeater of a list, "1", "2" … for the following ones.
inline std::string repeater(const std::string& suffix, double copies, double dx) {
    // The suffix "1" makes the name avfr#1, while "" leaves avfr. Copies are shifted along x only,
    // by dx from one to the next.
    return R"({"n":"avfr)" + (suffix.empty() ? std::string() : "#" + suffix) + R"(","t":15,"v":"Repeater","p":[)" +
           scalar("avrc", copies) + R"(,{"n":"avrt","p":[)" + point("avra", 0, 0) + "," + point("avrp", dx, 0) + "," +
           point("avrs", 100, 100) + "," + scalar("avrr", 0) + "," + scalar("avro1", 100) + "," + scalar("avro2", 100) +
           "]}]}";
}
// translucentGroups swaps the text of scalar("vo", 100) for 99 from the inside out. Inner groups
// are changed already, so the first match is the new outer group's own; writing that value
// differently here would break the search.
inline std::string group(const std::string& name, const Items& items, double dx = 0, double dy = 0) {
    return R"({"n":"avg","t":15,"v":")" + name + R"(","p":[{"n":"avsg","p":[)" + join(items) + R"(]},{"n":"avtg","p":[)" +
           point("va", 0, 0) + "," + point("vp", dx, dy) + "," + point("vs", 100, 100) + "," + scalar("vrZ", 0) + "," +
           scalar("vo", 100) + "]}]}";
}

// A subtractive mask cutting the axis-aligned rectangle out of the layer.
inline std::string subtractiveMask(double x0, double y0, double x1, double y1) {
    // The corners go round the rectangle in order, so each neighbouring pair is one side.
    const std::string corners[] = {number(x0) + "," + number(y0), number(x1) + "," + number(y0),
                                   number(x1) + "," + number(y1), number(x0) + "," + number(y1)};
    // The path is a start point followed by one cubic curve per side, with control points on the
    // side's two ends, which keeps it straight. That makes 2 + 4 × 6 = 26 numbers.
    std::string path = corners[0];
    for (int i = 1; i <= 4; ++i) {
        const std::string& from = corners[i - 1];
        // At i = 4 the index wraps to corner 0, which closes the outline.
        const std::string& to = corners[i % 4];
        path += "," + from + "," + to + "," + to;
    }
    return R"({"n":"mp","p":[{"n":"ma","p":[)" + scalar("maskMode", 2) + R"(,{"n":"mS","t":11,"v":[)" + path + "]}]}]}";
}

// A 200 × 200 composition of 2 s holding one shape layer with the given contents (and layer properties).
inline std::string document(const Items& contents, double duration = 2, const std::string& layerExtra = "") {
    // layerExtra is one or more properties joined by commas, without a comma at the end: one is
    // added here, and only when the text isn't empty, since a stray comma would spoil the JSON.
    return R"({"v":1.005,"duration":)" + number(duration) +
           R"(,"frameRate":30,"rootLayer":{"ID":0,"p":[{"n":"n","t":15,"v":"Comp"},{"n":"w","t":5,"v":200},{"n":"h","t":5,"v":200}],"sL":[{"ID":1,"p":[{"n":"n","t":15,"v":"Shape"},{"n":"lt","t":15,"v":"shape"},)" +
           (layerExtra.empty() ? "" : layerExtra + ",") + R"({"n":"arvg","p":[)" + join(contents) + "]}]}]}}";
}

// The document read and built as the frame-driven player builds it.
class Scene {
public:
    explicit Scene(const std::string& json, bool coreAnimation = false)
        : animation_(std::make_shared<kltest::FakeAnimation>(coreAnimation)) {
        KTReader reader;
        platform::Error error;
        information_ = reader.parseData(json, &error);
        if (!information_) {
            // Fatal assertion macros return from the function with a void value, which a
            // constructor does not allow, so the failure is recorded and the constructor left by
            // hand.
            ADD_FAILURE() << "unreadable document: " << error.message;
            return;
        }
        // The player needs its animation and layers before build(), and shapeLayer() can find
        // something only after it, so setMainAnimation comes last.
        player_.animation = animation_;
        player_.layers = information_->layers();
        player_.build();
        shapeLayer()->setMainAnimation(animation_);
    }

    KNLayerInformation& root() const { return *information_->layers().front(); }
    // Gives the first shape layer in the model's order, or null when there is none; the cast
    // passes over other kinds, such as the composition.
    std::shared_ptr<KTShapeLayer> shapeLayer() const {
        for (const auto& layer : information_->layers())
            if (auto shape = std::dynamic_pointer_cast<KTShapeLayer>(layer->getLayer())) return shape;
        return nullptr;
    }
    const std::vector<std::shared_ptr<KNShapeMergePath>>& merges() const { return shapeLayer()->getMergeShapes(); }
    // at() throws for an index past the last path, so a wrong index fails the test at once.
    std::shared_ptr<KTShapePathLayer> path(size_t i) const { return shapeLayer()->pathLayers().at(i); }
    // Null when no path has the name; the first one when several do.
    std::shared_ptr<KTShapePathLayer> getPathLayer(const std::string& name) const {
        auto found = shapeLayer()->getPathLayersWithName(name);
        return found.empty() ? nullptr : found.front();
    }

    // The changes of one frame go in a single transaction with actions disabled, so that they
    // apply at once and are not animated.
    void frame(double t) {
        platform::Transaction::begin();
        platform::Transaction::setDisableActions(true);
        player_.frame(t);
        platform::Transaction::commit();
    }
    // Renders the composition at t; pixels are premultiplied 0xAARRGGBB.
    const platform::Compositor& render(double t, double scale = 1) {
        // The layers must be moved to t first, or the picture would show the time before. The size
        // is in points and matches document(): at scale 2 the picture is 400 × 400.
        frame(t);
        compositor_.render(*root().getLayer(), {200, 200}, scale);
        return compositor_;
    }
    // Reads the last rendered picture in its pixels, not in points: at scale 2 the point (50, 50)
    // is pixel (100, 100).
    uint32_t pixel(int x, int y) const { return compositor_.pixel(x, y); }
    // Keeps the picture beside the test binary's temporary files for looking at.
    void save(const std::string& name) const {
        const std::string path = ::testing::TempDir() + name + ".png";
        // Without a render there is no snapshot and nothing is written. A failed write doesn't
        // fail the test; the path is printed only on success.
        if (compositor_.snapshot() && compositor_.snapshot()->writePNG(path)) std::printf("picture: %s\n", path.c_str());
    }

private:
    std::shared_ptr<kltest::FakeAnimation> animation_;
    std::shared_ptr<KTAnimationInformation> information_;
    kltest::Player player_;
    // Holds the last picture, which pixel() and save() read until the next render.
    platform::Compositor compositor_;
};

// Channels are premultiplied: opaque red at half opacity reads about 128 here, not 255.
inline uint32_t red(uint32_t p) { return (p >> 16) & 0xFF; }
inline uint32_t green(uint32_t p) { return (p >> 8) & 0xFF; }
inline uint32_t blue(uint32_t p) { return p & 0xFF; }
inline uint32_t alpha(uint32_t p) { return p >> 24; }

}  // namespace kstest
