/*
 * Draws the same small shape documents with KTKinetraAnimation and KTCoreAnimation and compares
 * the rendered pictures pixel by pixel. The string helpers nest JSON: animated or still properties
 * go into a shape or repeater, whose text joins the contents of a document. Both players are built
 * once per case, then seek together through three times, so state left by one seek can show up in
 * the next picture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PictureDifference.h"
#include "PlayerTestSupport.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/layers/Compositor.h"
#include "tests/kinetra/render/KTShapeTestSupport.h"

namespace {

using kstest::Items;

// Keys at 0 and 2 s.
std::string animatedPoint(const std::string& key, double x0, double y0, double x1, double y1) {
    return R"({"n":")" + key + R"(","t":3,"k":[{"t":0,"v":[)" + kstest::number(x0) + "," + kstest::number(y0) +
           R"(]},{"t":2,"v":[)" + kstest::number(x1) + "," + kstest::number(y1) + "]}]}";
}
std::string animatedNumber(const std::string& key, double v0, double v1) {
    return R"({"n":")" + key + R"(","t":5,"k":[{"t":0,"v":)" + kstest::number(v0) + R"(},{"t":2,"v":)" +
           kstest::number(v1) + "}]}";
}

// Size and position arrive as finished property JSON, so a caller can animate one and hold the
// other still; the corner radius stays 0.
std::string rectangle(const std::string& size, const std::string& position) {
    return R"({"n":"avsr","t":15,"v":"R","p":[)" + size + "," + position + "," + kstest::scalar("rR", 0) + "]}";
}
std::string ellipse(const std::string& size, const std::string& position) {
    return R"({"n":"avse","t":15,"v":"E","p":[)" + size + "," + position + "]}";
}

// A repeater of the given copies, offset, rotation and scale properties, its anchor at the origin.
std::string repeater(const std::string& copies, const std::string& offset, const std::string& rotation,
                     const std::string& scale) {
    // The inner group is written as anchor, offset, scale, rotation, while the parameters come as
    // offset, rotation, scale. All are strings, so the compiler cannot catch a swapped pair.
    return R"({"n":"avfr","t":15,"v":"Repeater","p":[)" + copies + R"(,{"n":"avrt","p":[)" +
           kstest::point("avra", 0, 0) + "," + offset + "," + scale + "," + rotation + "," +
           kstest::scalar("avro1", 100) + "," + kstest::scalar("avro2", 100) + "]}]}";
}

class KTCoreAnimationPictureTest : public kptest::ManualClockTest {};

// Animated geometry of rectangles and ellipses, and repeaters with some of their properties animated over
// still ones, draw in the baked player what the frame-driven player draws at the same time: in the middle
// of the keys, and at each end after a seek straight from the other.
TEST_F(KTCoreAnimationPictureTest, AnimatedShapesAndRepeatersDrawAsInTheFrameDrivenPlayer) {
    using kstest::point;
    using kstest::scalar;
    const std::string red = kstest::fill(255, 0, 0);
    const std::string square = kstest::rect("R", 100, 100, 8, 8);
    struct Case {
        std::string name;
        Items contents;
    };
    // In most cases one property moves and the rest stand still, so a failing trace name points at
    // that property. For example, the rectangle size runs from 2 to 8 and is 5 at 1 s.
    const std::vector<Case> cases = {
        {"rectangle size", {rectangle(animatedPoint("rS", 2, 2, 8, 8), point("rP", 100, 100)), red}},
        {"rectangle position", {rectangle(point("rS", 6, 6), animatedPoint("rP", 20, 20, 120, 150)), red}},
        {"ellipse size", {ellipse(animatedPoint("eS", 2, 2, 20, 20), point("eP", 100, 100)), red}},
        {"merged rectangles", {kstest::rect("Still", 40, 40, 10, 10),
                               rectangle(point("rS", 10, 10), animatedPoint("rP", 60, 60, 160, 60)), red}},
        {"repeater rotation", {square, red, repeater(scalar("avrc", 3), point("avrp", 12, 0), animatedNumber("avrr", 0, 20),
                                                     point("avrs", 100, 100))}},
        {"repeater copies", {kstest::rect("R", 40, 100, 8, 8), red,
                             repeater(animatedNumber("avrc", 2, 10), point("avrp", 12, 0), scalar("avrr", 0),
                                      point("avrs", 100, 100))}},
        {"repeater scale", {square, red, repeater(scalar("avrc", 3), point("avrp", 12, 0), scalar("avrr", 10),
                                                  animatedPoint("avrs", 100, 100, 60, 80))}},
    };
    const platform::Size size(200, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = kstest::document(c.contents);
        auto frameDriven = KTKinetraAnimation::create();
        frameDriven->buildWithInformation(kptest::parse(json));
        auto baked = KTCoreAnimation::create();
        baked->buildWithInformation(kptest::parse(json));
        // The last step jumps back over the whole span of the keys, from 2 s to 0, with no time
        // between.
        for (double t : {1.0, 2.0, 0.0}) {
            SCOPED_TRACE(t);
            frameDriven->setTime(t);
            baked->setTime(t);
            auto expected = platform::Compositor::renderImage(*frameDriven, size);
            auto actual = platform::Compositor::renderImage(*baked, size);
            ASSERT_TRUE(expected && actual);
            // Two blank pictures would compare as equal, so the expected one must have some
            // painted pixels.
            ASSERT_GT(kexport::painted(*expected), 0);
            // A channel may differ by up to 24 of 255, which leaves room for small differences at
            // edges; 25 or more counts the pixel as differing, and not one is allowed.
            const kexport::Difference d = kexport::compare(*expected, *actual, 24);
            EXPECT_EQ(d.differing, 0) << "worst channel difference " << d.worst;
        }
    }
}

}  // namespace
