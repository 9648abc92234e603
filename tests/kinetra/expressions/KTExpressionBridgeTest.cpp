/*
 * Runs short scripts against one small animation and compares what each gives, written out as
 * text, with an expected string. Every test plays the same document first, since the scripts look
 * things up in the playing animation, and sets the clock where results hang on the time. A script
 * can be run at a chosen layer and property path, which decides what `thisLayer` and
 * `thisProperty` mean in it. A lookup that finds nothing mostly shows as `undefined`, and the last
 * test checks that such misses leave the layer's own maps as they were.
 */
#include "tests/kinetra/expressions/ExpressionTestSupport.h"

namespace {

using namespace kxtest;
using KTExpressionBridgeTest = ExpressionTest;

// A position moving through keys at 0, 1 and 2 s.
std::string keyedPosition() {
    return ",\"k\":[{\"t\":0,\"v\":[0,0,0]},{\"t\":1,\"v\":[10,20,0]},{\"t\":2,\"v\":[30,40,0]}]";
}

// Six layers, and the tests rely on their order and names: "A" stands first and "Bare" last, two
// share the name "Dup", and "Bare" has a width of 5 but no transform. Only the position of "A" has
// keys and an expression.
std::string bridgeDocument() {
    const std::string animated =
        "{\"n\":\"atg\",\"l\":\"Transform\",\"p\":[{\"n\":\"p\",\"l\":\"Position\",\"t\":1" + keyedPosition() +
        expression("value", {"value"}) + "},{\"n\":\"rZ\",\"l\":\"Rotation\",\"t\":5,\"v\":5}]}";
    return document(3, 400, 300,
                    layer(1, "A", animated) + "," + layer(2, "B", labelledTransform(1, 2)) + "," +
                        layer(3, "C", labelledTransform(3, 4)) + "," + layer(4, "Dup", "") + "," +
                        layer(5, "Dup", "") + "," + layer(6, "Bare", kptest::number("w", 5)));
}

TEST_F(KTExpressionBridgeTest, LayersByIndexCountFromTheLast) {
    play(bridgeDocument());
    struct Case { const char* text; const char* result; };
    // With six layers, index i finds the one at place 7 - i in the document, so 1 is "Bare" and 6
    // is "A". Fractions are cut off (5.9 counts as 5, "B"), and 4294967297, which is 2^32 + 1,
    // wraps round to 1.
    const Case cases[] = {
        {"layer(1).name", "\"Bare\""}, {"layer(6).name", "\"A\""}, {"layer(4).name", "\"C\""},
        {"layer(0).name", "undefined"}, {"layer(-1).name", "undefined"}, {"layer(7).name", "undefined"},
        {"layer(5.9).name", "\"B\""}, {"layer(NaN).name", "undefined"}, {"layer(4294967297).name", "\"Bare\""},
        {"thisComp.layer('B').name", "\"B\""}, {"layer('C').transform.position[1]", "4"},
        {"layer({}).name", "undefined"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text), c.result) << c.text;
}

TEST_F(KTExpressionBridgeTest, KeysAndTheirMembers) {
    play(bridgeDocument());
    animation_->setTime(0.5);
    struct Case { const char* text; const char* result; };
    // Keys count from 1, so of three keys both 0 and 4 are out of bounds; they give an object with
    // a message, not `undefined`. The nearest key goes by its argument: 0.7 lies 0.3 from the key
    // at 1 s and 0.7 from the one at 0.
    const Case cases[] = {
        {"key(1).value", "[0,0,0]"}, {"key(3).value", "[30,40,0]"}, {"key(2).time", "1"}, {"key(2).Time", "1"},
        {"key(3).index", "3"}, {"key(2)[1]", "20"}, {"key(2).bogus.message", "\"Trying to access out of bounds value\""},
        {"key(0).message", "\"Trying to access out of bounds key\""},
        {"key(4).message", "\"Trying to access out of bounds key\""}, {"key(0).value", "undefined"},
        {"key('1')", "undefined"}, {"numKeys", "3"}, {"nearestKey(0.7).time", "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text, "A", {"TransformGroup", "Position"}, {"value"}), c.result) << c.text;
}

TEST_F(KTExpressionBridgeTest, LookupsOfMembersNamesAndGroups) {
    play(bridgeDocument());
    // At 1 s the position stands on its second key, hence 20 for `thisProperty[1]`, while
    // `valueAtTime(2)` reads the third key whatever the clock says.
    animation_->setTime(1);
    struct Case { const char* text; const char* result; };
    const Case cases[] = {
        {"thisProperty.name", "\"Position\""},
        {"thisLayer.name", "\"A\""},
        {"thisComp.name", "\"Comp\""},
        {"thisProperty.propertyGroup(1).name", "\"Transform\""},
        {"thisProperty.propertyGroup(2).name", "\"A\""},
        {"thisProperty.propertyGroup(0).name", "undefined"},
        {"thisProperty.propertyGroup(99).name", "undefined"},  // past the top: a handle on nothing
        {"thisProperty.valueAtTime(2)", "[30,40,0]"},
        {"thisProperty[1]", "20"},
        {"thisLayer.transform.rotation", "5"},
        {"comp('Dup').name", "undefined"},  // a name two layers bear
        {"comp('B').name", "\"B\""},
        {"effect('Wobble').name", "\"A\""},  // no effects: the layer itself
        {"thisComp.layer('B').transform.bogus", "undefined"},
        {"KTInterface.findProperty('name', 1, {})", "undefined"},  // a forged reference holds nothing
        {"KTInterface.getValue({property: 1})", "undefined"},
        {"KTInterface.getBaseCaller('nothing')", "{}"},
        {"noise(1)", "undefined"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text, "A", {"TransformGroup", "Position"}, {"value"}), c.result) << c.text;
}

TEST_F(KTExpressionBridgeTest, LookupsNeverAddMapEntries) {
    play(bridgeDocument());
    KNLayerInformation* bare = layerNamed(*animation_, "Bare");
    const size_t before = bare->getProperties().size();
    const size_t informationBefore = bare->getInformation().size();
    // These results are dropped on purpose: the loop is there so that a lookup which inserts an
    // entry for a missing name would change the sizes compared below.
    for (const char* text : {"transform.position", "content('x')", "effect('y').name", "thisLayer.width",
                             "thisLayer.parent.name", "thisLayer.hasParent"})
        run(text, "Bare", {"Width"});
    EXPECT_EQ(run("transform.position", "Bare", {"Width"}), "undefined");
    EXPECT_EQ(run("thisLayer.width", "Bare", {"Width"}), "5");
    EXPECT_EQ(bare->getProperties().size(), before);
    EXPECT_EQ(bare->getInformation().size(), informationBefore);
}

}  // namespace
