/*
 * Renders the same document with the frame-driven player and the baked one and compares the
 * pictures at chosen times. The first test uses a fixture file. The others write small documents
 * in memory for cases where the two could drift apart: key times beyond single precision and
 * layers turning in depth. Each comparison first makes sure that both players loaded or built
 * something and that both pictures exist. Small differences between pixels are tolerated, except
 * in the far-key test, which expects one exact colour.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "PictureDifference.h"
#include "PlayerTestSupport.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/layers/Compositor.h"
#include "tests/kinetra/render/KTMeterDocuments.h"
#include "tests/kinetra/render/KTShapeTestSupport.h"

namespace {

const std::string kFixture = std::string(PURRWICK_FIXTURES_DIR) + "/kna/export-parity.kna";

class KTCoreAnimationParityTest : public kptest::ManualClockTest {};

TEST_F(KTCoreAnimationParityTest, BothPlayersDrawTheSameFrames) {
    platform::Error error;
    auto frameDriven = KTKinetraAnimation::animationFromPath(kFixture, &error);
    auto baked = KTCoreAnimation::animationFromPath(kFixture, &error);
    ASSERT_TRUE(frameDriven && baked) << error.message;
    const platform::Size size(256, 256);
    for (double fraction : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        SCOPED_TRACE(fraction);
        // Each player is placed at a fraction of its own length, so the first and last frames are
        // compared as well as those between.
        frameDriven->setTime(fraction * frameDriven->maxTime());
        baked->setTime(fraction * baked->maxTime());
        auto expected = platform::Compositor::renderImage(*frameDriven, size);
        auto actual = platform::Compositor::renderImage(*baked, size);
        ASSERT_TRUE(expected && actual);
        // A difference of up to 24 in a channel is meant to pass as edge smoothing or rounding,
        // and a share of at most 0.01 may exceed it.
        const kexport::Difference d = kexport::compare(*expected, *actual, 24);
        EXPECT_LE(d.share, 0.01) << "worst channel difference " << d.worst;
        // The variable holds the start of a path, and pictures are written only when it is set.
        // With the value out, the frames at a quarter of the length go to out-25-frame.png and
        // out-25-baked.png.
        if (std::getenv("PARITY_PNG")) {
            const std::string stem = std::string(std::getenv("PARITY_PNG")) + "-" + std::to_string(int(fraction * 100));
            expected->writePNG(stem + "-frame.png");
            actual->writePNG(stem + "-baked.png");
        }
        RecordProperty("worst" + std::to_string(static_cast<int>(fraction * 100)), d.worst);
    }
}

// Key times past the largest single-precision number: both players read the same times and so draw the same
// frames. The values hold near their nearer key all the while.
TEST_F(KTCoreAnimationParityTest, BothPlayersAgreeOnKeyTimesPastTheSinglePrecisionRange) {
    using namespace kstest;
    // The largest float is about 3.4e38, so 1e39 fits only in a double. In the first case opacity
    // falls from 100 to 0 over 1e39 s and is still practically 100 after 1.5 s. In the second it
    // has been rising since -1e39 s, so at 0.5 s it is practically at the 100 of its last key, and
    // it stays there after 1 s.
    const struct Case {
        const char* name;
        std::string opacity;
    } cases[] = {
        {"last key past the range", animatedScalar("fO", 0, 100, 1e39, 0)},
        {"first key before the range", animatedScalar("fO", -1e39, 0, 1, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fill = R"({"n":"avgf","p":[)" + color("fC", 255, 0, 0) + "," + c.opacity + "]}";
        const std::string path = testing::TempDir() + "/KTCoreAnimationParityFarKeys.kna";
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the players open it. Both cases use the same path, and the second
        // overwrites the first.
        std::ofstream(path) << document({rect("Box", 100, 100, 120, 120), fill});
        platform::Error error;
        auto frameDriven = KTKinetraAnimation::animationFromPath(path, &error);
        auto baked = KTCoreAnimation::animationFromPath(path, &error);
        ASSERT_TRUE(frameDriven && baked) << error.message;
        for (double t : {0.5, 1.0, 1.5}) {
            SCOPED_TRACE(t);
            frameDriven->setTime(t);
            baked->setTime(t);
            auto expected = platform::Compositor::renderImage(*frameDriven, platform::Size(200, 200));
            auto actual = platform::Compositor::renderImage(*baked, platform::Size(200, 200));
            ASSERT_TRUE(expected && actual);
            // Each picture is checked against opaque red and not just against the other, so two
            // players that both lose the fill don't pass.
            EXPECT_EQ(expected->pixelARGB(100, 100), 0xFFFF0000u);
            EXPECT_EQ(actual->pixelARGB(100, 100), 0xFFFF0000u);
        }
    }
}

// A keyed turn in depth, alone or beside other angles: the baked player turns the layer as the frame-driven
// one does, whichever axes move, past a quarter turn and with the anchor at the square's corner.
TEST_F(KTCoreAnimationParityTest, BothPlayersTurnAKeyedTiltAlike) {
    // Writes one property with keys at 0 and 2 s. A comma in the first value marks it as a list,
    // which changes the type number: "10" is written with 5, "[0,0,0]" with 1.
    const auto keyed = [](const std::string& key, const std::string& from, const std::string& to) {
        const bool vector = from.find(',') != std::string::npos;
        return R"({"n":")" + key + R"(","t":)" + (vector ? "1" : "5") + R"(,"k":[{"t":0,"v":)" + from +
               R"(},{"t":2,"v":)" + to + "}]}";
    };
    const auto still = [](const std::string& key, double v) { return ktmeter::scalar(key, v); };
    // The square is drawn about the layer's origin, where the anchor lies, or with its corner there.
    const struct Case {
        const char* what;
        double squareAt;
        std::vector<std::string> turn;
    } cases[] = {
        {"x keyed", 0, {keyed("rX", "10", "70")}},
        {"y keyed", 0, {keyed("rY", "-10", "-70")}},
        {"z still, y keyed", 0, {still("rZ", 15), keyed("rY", "10", "70")}},
        {"x still, y keyed", 0, {still("rX", 25), keyed("rY", "-20", "50")}},
        {"x and y keyed, z still", 0, {keyed("rX", "-30", "40"), keyed("rY", "20", "60"), still("rZ", 30)}},
        {"x still, z keyed", 0, {still("rX", 30), keyed("rZ", "0", "90")}},
        {"x and z keyed, y past a quarter turn",
         0,
         {keyed("rX", "0", "60"), still("rY", 150), keyed("rZ", "-170", "170")}},
        {"orientation keyed", 0, {keyed("ao", "[0,0,0]", "[40,30,20]")}},
        {"orientation keyed beside a still x", 0, {still("rX", 20), keyed("ao", "[10,0,0]", "[10,50,0]")}},
        {"anchor at a corner, z still, y keyed", 100, {still("rZ", 20), keyed("rY", "10", "60")}},
        {"anchor at a corner, x keyed", 100, {keyed("rX", "-10", "-60")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This text leaves the list of properties open. The turn's properties follow, each with
        // its own leading comma, and the last piece closes the list. The layer is placed at 256,
        // 256, the middle of the 512-pixel picture.
        std::string transform = R"({"n":"atg","p":[{"n":"a","t":1,"v":[0,0,0]},{"n":"p","t":1,"v":[256,256,0]},)"
                                R"({"n":"s","t":1,"v":[100,100,100]})";
        for (const std::string& property : c.turn) transform += "," + property;
        transform += "," + still("o", 100) + "]}";
        // The gradient runs across the full width of the square, so a turn in the wrong direction
        // changes the colours inside the square as well as its outline.
        const std::string json = ktmeter::composition(ktmeter::shapeLayer(
            1, ktmeter::rect(c.squareAt, c.squareAt, 200) + "," +
                   ktmeter::gradientFill(1, c.squareAt - 100, 0, c.squareAt + 100, 0, 8), transform));
        auto frameDriven = KTKinetraAnimation::create();
        auto baked = KTCoreAnimation::create();
        // The document is parsed once for each player, so that neither builds on information the
        // other has already used.
        frameDriven->buildWithInformation(kptest::parse(json));
        baked->buildWithInformation(kptest::parse(json));
        ASSERT_TRUE(frameDriven->rootLayer() && baked->rootLayer());
        // Frames, and a time between two of them, where the turn is drawn from the two frames' angles.
        for (double t : {0.0, 0.7, 1.3, 1.31, 2.0}) {
            SCOPED_TRACE(testing::Message() << "at " << t << " s");
            frameDriven->setTime(t);
            baked->setTime(t);
            auto expected = platform::Compositor::renderImage(*frameDriven, platform::Size(512, 512));
            auto actual = platform::Compositor::renderImage(*baked, platform::Size(512, 512));
            ASSERT_TRUE(expected && actual);
            const long painted = kexport::painted(*expected);
            // Guards against two empty pictures agreeing. Seen face on, the square covers 200 x
            // 200 = 40,000 pixels, and a tilt of 70 degrees leaves roughly a third of that.
            EXPECT_GT(painted, 10'000);
            // The allowance is one percent of the painted pixels, not of the whole picture: 20,000
            // painted pixels allow 200 to differ, where one percent of the picture would allow
            // over 2,600.
            EXPECT_LE(kexport::compare(*expected, *actual, 24).differing, painted / 100);
        }
    }
}

}  // namespace
