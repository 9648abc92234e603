// Hand-written animation files with expressions, played frame by frame under the manual clock.
#include <cmath>

#include "kinetra/model/KNPointer.h"
#include "kinetra/model/KTTextDocument.h"
#include "platform/foundation/Log.h"
#include "tests/kinetra/expressions/ExpressionTestSupport.h"

namespace {

using namespace kxtest;

const std::string kFixtures = PURRWICK_FIXTURES_DIR "/expressions/";

class KTExpressionFixtures : public ExpressionTest {
protected:
    KTKinetraAnimation& load(const std::string& name) {
        animation_ = KTKinetraAnimation::animationFromPath(kFixtures + name);
        EXPECT_TRUE(animation_) << name;
        return *animation_;
    }
    // Frames are counted at 30 a second, so frame 15 is 0.5 s.
    void frame(int n) { animation_->setTime(n / 30.0); }
};

// The path leads from the layer's own properties down to the one read, as in "TransformGroup" and
// then "Position".
struct Expectation {
    int frame;
    const char* layer;
    std::vector<std::string> path;
    std::vector<float> value;
};

// Only the components given in the expectation are compared, so {110, 20} says nothing about a
// third one. The size is asserted first because the loop indexes the actual values; a failure
// there leaves this helper, not the test that called it.
void expectValues(const std::vector<float>& actual, const Expectation& e) {
    ASSERT_GE(actual.size(), e.value.size()) << e.layer << " frame " << e.frame;
    for (size_t i = 0; i < e.value.size(); ++i)
        EXPECT_NEAR(actual[i], e.value[i], 1e-3) << e.layer << " frame " << e.frame << " component " << i;
}

TEST_F(KTExpressionFixtures, PlayWithTheirExpectedValues) {
    const std::vector<std::string> position = {"TransformGroup", "Position"};
    const std::vector<std::string> rotation = {"TransformGroup", "RotateZ"};
    const std::vector<std::string> opacity = {"TransformGroup", "Opacity"};
    struct File { const char* name; std::vector<Expectation> expectations; };
    // In loops.kna the opacity starts over every 30 frames: frame 38 is 8 frames into the second
    // round, 8 / 30 * 100 = 26.7, and frame 75 is 15 into the third, giving 50 as frame 15 does.
    // The rotation there goes on growing instead, from 15 at frame 45 to 25 at frame 75.
    const File files[] = {
        // The keyed value plus the offset on every frame, never the previous result plus the offset.
        {"value-offset.kna", {{0, "Box", position, {110, 20}}, {10, "Box", position, {110, 20}},
                              {59, "Box", position, {110, 20}}}},
        {"linear.kna", {{0, "Spinner", rotation, {0}}, {15, "Spinner", rotation, {25}}, {30, "Spinner", rotation, {50}},
                        {60, "Spinner", rotation, {100}}}},
        {"layer-lookup.kna", {{15, "ByName", rotation, {45}}, {15, "ByIndex", rotation, {90}},
                              {30, "ByName", rotation, {90}}, {30, "ByIndex", rotation, {180}}}},
        {"to-world.kna", {{0, "Follower", position, {110, 60, 0}}, {30, "Follower", position, {110, 60, 0}}}},
        {"loops.kna", {{15, "Pulse", opacity, {50}}, {38, "Pulse", opacity, {(38 - 30) / 30.0f * 100}},
                       {75, "Pulse", opacity, {50}}, {45, "Pulse", rotation, {15}}, {75, "Pulse", rotation, {25}}}},
        {"colour.kna", {{0, "Tint", {"Color"}, {255, 0, 0, 255}}, {20, "Tint", {"Color"}, {255, 0, 0, 255}}}},
        {"effect.kna", {{0, "Shaker", rotation, {21}}}},
        {"key-value.kna", {{0, "Keyed", position, {5, 7, 0}}, {20, "Keyed", position, {5, 7, 0}}}},
        {"eval-twice.kna", {{0, "Evaluator", rotation, {42}}, {30, "Evaluator", rotation, {43}},
                            {45, "Evaluator", rotation, {43.5}}}},
        // Reading itself gives its value as it stands, without running itself again.
        {"self-reference.kna", {{5, "Echo", rotation, {21}}, {10, "Echo", rotation, {21}}, {20, "Echo", rotation, {21}}}},
    };
    for (const File& file : files) {
        load(file.name);
        if (!animation_) continue;
        for (const Expectation& e : file.expectations) {
            // The clock is set for each expectation, and not always forwards: loops.kna goes from
            // frame 75 back to 45. A value must therefore follow from the frame alone, not from
            // the frames played before it.
            frame(e.frame);
            expectValues(valueOf(e.layer, e.path), e);
        }
    }
}

TEST_F(KTExpressionFixtures, TextDocumentsTakeTheResultAsText) {
    load("text-document.kna");
    for (int n : {0, 12, 45}) {
        frame(n);
        KNProperty* property = propertyAt(layerNamed(*animation_, "Counter"), {"TextDocument"});
        ASSERT_TRUE(property);
        // The text document is held as an object behind a pointer wrapper, not as numbers, so
        // `valueOf` does not serve here. The cast gives null for an object of another kind, which
        // the assertion catches before it is used.
        auto* pointer = dynamic_cast<KNPointer*>(property->getObjValue());
        ASSERT_TRUE(pointer);
        EXPECT_EQ(pointer->getObject<KTTextDocument>()->text(), "Frame " + std::to_string(n));
    }
}

TEST_F(KTExpressionFixtures, WiggleIsTheSameOnEveryRun) {
    std::vector<std::vector<float>> runs[2];
    // The file is loaded anew for each run, so the second starts with a fresh animation and
    // nothing kept from the first can make the two agree.
    for (auto& values : runs) {
        load("wiggle.kna");
        for (int n : {0, 7, 20, 41}) {
            frame(n);
            values.push_back(valueOf("Jitter", {"TransformGroup", "Position"}));
        }
    }
    // Compared exactly, with no tolerance: the same frames must give the very same floats.
    EXPECT_EQ(runs[0], runs[1]);
    // It moves, and stays within its amplitude of the value.
    EXPECT_NE(runs[0][1], runs[0][2]);
    // The bound holds for each axis by itself, so x may go from 170 to 230 and y from 120 to 180.
    for (const auto& v : runs[0]) {
        EXPECT_LE(std::fabs(v[0] - 200), 30.0f);
        EXPECT_LE(std::fabs(v[1] - 150), 30.0f);
    }
}

TEST_F(KTExpressionFixtures, HostileExpressionsAreStoppedAndTheRestRun) {
    // Both limits are set before the file is loaded, because building the animation already runs
    // its expressions once. The log capture below comes before the load for the same reason.
    KTExpressionInterface::setTimeLimit(0.02);
    KTExpressionInterface::setPreparationTimeLimit(0.02);
    platform::LogCapture log;
    load("hostile.kna");
    KNLayerInformation* hostile = layerNamed(*animation_, "Hostile");
    for (int n = 0; n < 4; ++n) {
        frame(n);  // each frame completes
        struct Kept { std::vector<std::string> path; std::vector<float> value; };
        // Each of these keeps the value it has without a result from its expression. The whole
        // vector is compared exactly, number of components included, unlike in `expectValues`.
        const Kept kept[] = {
            {{"TransformGroup", "Position"}, {1, 2, 0}}, {{"TransformGroup", "Scale"}, {100, 100, 100}},
            {{"TransformGroup", "RotateZ"}, {3}},        {{"TransformGroup", "Opacity"}, {40}},
            {{"Endless"}, {5}}, {{"KeyZero"}, {6}}, {{"Forged"}, {70}},  // forged references find nothing
        };
        for (const Kept& k : kept) {
            const BKValue& v = propertyAt(hostile, k.path)->getValue()->value();
            EXPECT_EQ(std::vector<float>(v.data(), v.data() + v.size()), k.value) << k.path.back() << " frame " << n;
        }
        // The healthy rotation turns 10 degrees a second, so frame 3 gives 1; it must keep moving
        // in the very frames in which its neighbours are stopped.
        EXPECT_NEAR(valueOf("Healthy", {"TransformGroup", "RotateZ"})[0], n / 3.0f, 1e-4) << n;
    }
    // The endless loop and the endless allocation were stopped twice in a row each and not run again.
    EXPECT_TRUE(propertyAt(hostile, {"TransformGroup", "Position"})->getExpression()->isDisabled());
    EXPECT_TRUE(propertyAt(hostile, {"Endless"})->getExpression()->isDisabled());
    // The endless recursion ends in a stack overflow or, on a slow machine, at the limit.
    EXPECT_TRUE(log.contains("\"Position\" ran past the time limit"));
    EXPECT_TRUE(log.contains("\"Endless\" ran past the time limit"));
    // Two lines are certain from the checks above, and a third leaves room for the recursion. A
    // message for every stopped run over four frames would go past this.
    EXPECT_LE(log.lines().size(), 3u);
    // The nested reader of the stopped position reads its kept value once the position is switched off.
    EXPECT_NEAR(propertyAt(hostile, {"Nested"})->getValue()->value().get(0), 101, 1e-4);
    // A stopped run must also give up its place as the current one, or code called between frames
    // would still find an interface set.
    EXPECT_FALSE(KTExpressionInterface::currentInterface());
}

}  // namespace
