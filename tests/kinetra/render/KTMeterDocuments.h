// Small documents whose frames cost far more to draw than their size suggests, once their values move: for the
// tests and benchmarks of the frame meter. Each is one 512 × 512 composition of 2 s.
#pragma once

#include <string>
#include <vector>

namespace ktmeter {

// One measured document together with the frame to draw and the outcome expected of it. The two
// char pointers are not owned and have to outlive the struct; string literals do.
struct Document {
    const char* what;
    std::string json;
    double time;              // a frame past the values' first figures
    bool bakedPlayerMoves;    // the baked player runs no expressions: there such a document stays still
    const char* mostSpentOn;  // the cost the meter names (see platform::FrameMeter::name)
};

// Prints six decimals, so 0.01 becomes 0.010000 but anything under half a millionth becomes zero.
// Values for these documents have to stay above that.
inline std::string num(double v) { return std::to_string(v); }

// The extra text is pasted in unescaped right after the value, so it must be empty or start with a
// comma and hold complete JSON members.
inline std::string scalar(const std::string& key, double v, const std::string& extra = "") {
    return R"({"n":")" + key + R"(","t":5,"v":)" + num(v) + extra + "}";
}
inline std::string point(const std::string& key, double x, double y) {
    return R"({"n":")" + key + R"(","t":3,"v":[)" + num(x) + "," + num(y) + "]}";
}
// The position is the centre: side 512 at (256, 256) covers the whole composition, from 0 to 512.
inline std::string rect(double x, double y, double side) {
    return R"({"n":"avsr","t":15,"v":"Box","p":[)" + point("rS", side, side) + "," + point("rP", x, y) + "," +
           scalar("rR", 0) + "]}";
}
inline std::string fill() {
    return R"({"n":"avgf","p":[{"n":"fC","t":6,"v":[255,0,0,255]},)" + scalar("fO", 100) + "]}";
}
// The dash lengths sit in a group nested inside the stroke's own list, which is why two levels of
// brackets are closed at the end.
inline std::string dashedStroke(double dash, double gap) {
    return R"({"n":"avgs","p":[{"n":"stC","t":6,"v":[0,0,255,255]},)" + scalar("stW", 2) + "," + scalar("stO", 100) +
           "," + scalar("stLC", 1) + "," + scalar("stLJ", 1) + R"(,{"n":"avsd","p":[)" + scalar("stD1", dash) + "," +
           scalar("stG1", gap) + "]}]}";
}
// The star is centred in the composition, and its vsir value is always half of its vsor value.
inline std::string star(int points, double radius) {
    return R"({"n":"vss","t":15,"v":"Star","p":[)" + scalar("vst", 1) + "," + scalar("vsp", points) + "," +
           point("vspo", 256, 256) + "," + scalar("vsr", 0) + "," + scalar("vsir", radius / 2) + "," +
           scalar("vsor", radius) + "," + scalar("vsiro", 0) + "," + scalar("vsoro", 0) + "]}";
}
// A repeater (`suffix` "", "1", "2" … in a list) whose copies are `copies` (a value, keys or an expression).
inline std::string repeater(const std::string& suffix, const std::string& copies, double dx, double scale = 100) {
    // The suffix keeps names apart when one list holds several repeaters: "" gives avfr and "1"
    // gives avfr#1. Unlike the numeric arguments, the copies come as a complete JSON property, so
    // that keys or an expression can stand in for a plain number.
    return R"({"n":"avfr)" + (suffix.empty() ? std::string() : "#" + suffix) + R"(","t":15,"v":"Repeater","p":[)" +
           copies + R"(,{"n":"avrt","p":[)" + point("avra", 0, 0) + "," + point("avrp", dx, 0) + "," +
           point("avrs", scale, scale) + "," + scalar("avrr", 0) + "," + scalar("avro1", 100) + "," +
           scalar("avro2", 100) + "]}]}";
}
inline std::string copies(double n) { return scalar("avrc", n); }
inline std::string layerTransform(const std::string& position, double rotation, double opacity) {
    return R"({"n":"atg","p":[{"n":"a","t":1,"v":[0,0,0]},)" + position +
           R"(,{"n":"s","t":1,"v":[100,100,100]},)" + scalar("rZ", rotation) + "," + scalar("o", opacity) + "]}";
}
inline std::string at(double x, double y) { return R"({"n":"p","t":1,"v":[)" + num(x) + "," + num(y) + ",0]}"; }
// A shape layer (`id`) of the given contents and further properties, with children.
inline std::string shapeLayer(int id, const std::string& contents, const std::string& properties,
                              const std::string& children = "") {
    // The properties are followed by a comma unconditionally, so they must not be empty. The
    // contents and the children are comma-separated lists without brackets.
    std::string json = "{\"ID\":" + std::to_string(id) + R"(,"p":[{"n":"n","t":15,"v":"L)" + std::to_string(id) +
                       R"("},{"n":"lt","t":15,"v":"shape"},)" + properties + R"(,{"n":"arvg","p":[)" + contents + "]}]";
    if (!children.empty()) json += ",\"sL\":[" + children + "]";
    return json + "}";
}
inline std::string compositionOf(double width, double height, const std::string& layers) {
    // The root layer takes ID 0, so the layers passed in should start from 1.
    return std::string(R"({"v":1.005,"duration":2,"frameRate":30,"rootLayer":{"ID":0,"p":[{"n":"n","t":15,"v":"Comp"},)") +
           R"({"n":"w","t":5,"v":)" + num(width) + R"(},{"n":"h","t":5,"v":)" + num(height) + R"(}],"sL":[)" + layers +
           "]}}";
}
inline std::string composition(const std::string& layers) { return compositionOf(512, 512, layers); }
inline std::string oneLayer(const std::string& contents) {
    // Neither moved, turned nor scaled, so coordinates in the contents are those of the
    // composition.
    return composition(shapeLayer(1, contents, layerTransform(at(0, 0), 0, 100)));
}
inline std::string squareMask() {
    // The mask's corners lie at 0 and 500 while the composition is 512 wide, so it does not cover
    // the whole picture.
    return R"({"n":"mp","p":[{"n":"ma","p":[)" + scalar("maskMode", 1) +
           R"(,{"n":"mS","t":11,"v":[0,0,0,0,0,0,500,0,500,0,500,0,500,500,500,500,500,500,0,500,0,500,0,500,0,0,0,0]}]}]})";
}

// A gradient fill (type 1 linear, 2 radial) from `start` to `end` (points of the layer) of `stops` opacity
// and `stops` colour stops.
inline std::string gradientFill(int type, double sx, double sy, double ex, double ey, int stops) {
    std::string a, c;
    for (int i = 0; i < stops; ++i) {
        // Spreads the stops evenly from 0 to 1: three stops lie at 0, 0.5 and 1. A single stop
        // goes to 0, which avoids dividing by zero. With 16,384 stops the step is about 0.000061,
        // still distinct after printing six decimals.
        const std::string at = num(stops > 1 ? double(i) / (stops - 1) : 0);
        // Opacity alternates between 0.5 and 1 and colour between blue and red, so no two
        // neighbouring stops are equal.
        a += (i ? "," : "") + ("[" + at + ",0.5," + (i % 2 ? "1" : "0.5") + "]");
        c += (i ? "," : "") + ("[" + at + ",0.5," + (i % 2 ? "1,0,0" : "0,0,1") + "]");
    }
    return R"({"n":"avgg","p":[)" + scalar("gT", type) + "," + point("gS", sx, sy) + "," + point("gE", ex, ey) + "," +
           scalar("gHL", 0) + "," + scalar("gHA", 0) + R"(,{"n":"gC","t":17,"v":{"a":[)" + a + R"(],"c":[)" + c +
           "]}}]}";
}

inline std::vector<Document> documents() {
    // Two copies before 0.1 s and 4,000 after. Nested three deep that is 8 drawings in the first
    // frames and 64 billion at 0.5 s, so a cost judged from the starting values says nothing about
    // the later ones.
    const std::string expression = R"(,"pEx":"time < 0.1 ? 2 : 4000","cEx":"time < 0.1 ? 2 : 4000")";
    // The keys say 1 and 2 copies, but the huge figure in the first key's easing drives the count
    // far past both in between. Looking at the key values alone would miss this.
    const std::string eased = R"({"n":"avrc","t":5,"k":[{"t":0,"v":1,"i":[1,1],"eT":[[33,0,33,1000000]]},)"
                              R"({"t":1,"v":2,"i":[1,1],"eT":[[33,0,33,0]]}]})";
    // Layers nested `depth` deep, each translucent with a mask, the outer one keyed in from far away.
    std::string nested;
    // Built from the inside out: each round wraps everything so far as the child of the next
    // layer, so ID 200 is innermost and ID 1, made last, is the outermost and the only one with
    // keys.
    for (int id = 200; id >= 1; --id) {
        const std::string position =
            id == 1 ? R"({"n":"p","t":1,"k":[{"t":0,"v":[100000,0,0]},{"t":1,"v":[0,0,0]}]})" : at(0, 0);
        nested = shapeLayer(id, rect(256, 256, 512) + "," + fill(), layerTransform(position, 0, 50) + "," + squareMask(),
                            nested);
    }
    // Siblings are joined with a comma before all but the first, as JSON allows none at the end.
    std::string tilted;
    for (int id = 1; id <= 1000; ++id)
        tilted += (id > 1 ? "," : "") + shapeLayer(id, rect(256, 256, 512) + "," + fill(),
                                                   layerTransform(at(0, 0), 10, 100));
    std::string large;
    // With a side of 4,000 the turned squares still cover the whole canvas, so each paints all
    // 262,144 pixels: about 52 million for the 200.
    for (int id = 1; id <= 200; ++id)
        large += (id > 1 ? "," : "") + shapeLayer(id, rect(256, 256, 4000) + "," + fill(),
                                                  layerTransform(at(0, 0), 45, 100));
    // Costs multiply within a document. The dashed square has an outline of 800, so dash and gap
    // of 0.01 each give 40,000 dashes a copy and about 164 million for 4,096 copies. The
    // gradient's 32,768 stops times 262,144 pixels come to about 8.6 billion. Its frame is at 0
    // because nothing in it moves. Only the first entry is marked as still in the baked player,
    // since its copies depend on an expression.
    return {
        {"copies an expression sets, three repeaters deep",
         oneLayer(rect(10, 10, 4) + "," + fill() + "," + repeater("", scalar("avrc", 2, expression), 1) + "," +
                  repeater("1", scalar("avrc", 2, expression), 1) + "," + repeater("2", scalar("avrc", 2, expression), 1)),
         0.5, false, "drawings"},
        {"copies eased past their largest key, two repeaters deep",
         oneLayer(rect(10, 10, 4) + "," + fill() + "," + repeater("", eased, 1) + "," + repeater("1", eased, 1)), 0.1,
         true, "edges times rows rasterized"},
        {"200 nested translucent masked layers keyed in from far away", composition(nested), 1, true,
         "bytes of offscreen pictures"},
        {"1,000 full-canvas siblings turned 10 degrees", composition(tilted), 0.5, true, "pixels painted"},
        {"200 squares of 4,000 points turned 45 degrees", composition(large), 0.5, true, "pixels painted"},
        {"a speck copied 4,096 times at 101 % each, inside 31 copies",
         oneLayer(rect(10, 10, 0.01) + "," + fill() + "," + repeater("", copies(4096), 0.01, 101) + "," +
                  repeater("1", copies(31), 1)),
         0.5, true, "drawings"},
        {"a square dashed 0.01 / 0.01 copied 4,096 times",
         oneLayer(rect(100, 100, 200) + "," + dashedStroke(0.01, 0.01) + "," + repeater("", copies(4096), 0.1)), 0.5,
         true, "dash segments"},
        {"a star of 1,000 points copied 4,096 times",
         oneLayer(star(1000, 10) + "," + fill() + "," + repeater("", copies(4096), 0.1)), 0.5, true,
         "edges times rows rasterized"},
        {"a full-composition radial gradient of 16,384 + 16,384 stops",
         oneLayer(rect(256, 256, 512) + "," + gradientFill(2, 256, 256, 512, 256, 16384)), 0, true,
         "gradient stops times pixels"},
    };
}

}  // namespace ktmeter
