/*
 * Runs expression texts through the interface and compares what comes back as text, where an empty
 * string means that the run failed or was stopped. A test first plays a small document, then
 * evaluates a text directly or lets setTime do it for the properties that carry one. Two modes are
 * covered: the proxy mode, and the call mode asked for by name. The script loader and the time
 * limits are set on the classes rather than on one interface, so a replaced loader has to be in
 * place while an interface is made and is put back afterwards.
 */
#include "tests/kinetra/expressions/ExpressionTestSupport.h"

#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/expressions/KTExpressionScripts.h"
#include "platform/foundation/Log.h"

namespace {

using namespace kxtest;

// Three layers under the composition: A (with a rotation of 30), B and C.
std::string threeLayers(const std::string& aPositionExtra = "") {
    // Positions and rotations differ from layer to layer, so a result such as 45 or [90,100,0]
    // shows which layer was read. The extra text goes to A's position alone.
    return document(2, 400, 300,
                    layer(1, "A", kptest::size(10, 10) + "," + labelledTransform(10, 20, 30, aPositionExtra)) + "," +
                        layer(2, "B", kptest::size(10, 10) + "," + labelledTransform(50, 60, 45)) + "," +
                        layer(3, "C", kptest::size(10, 10) + "," + labelledTransform(90, 100, 60)));
}

using KTExpressionInterfaceTest = ExpressionTest;

TEST_F(KTExpressionInterfaceTest, EvaluatesTheToolsTexts) {
    play(threeLayers(expression("value", {"value"})));
    // Half a second is a quarter of the way from 0 to 2, which is why linear(time, 0, 2, 0, 100)
    // gives 25.
    animation_->setTime(0.5);
    struct Case { const char* text; const char* result; };
    // Arithmetic on arrays goes by component, and a missing component counts as 0: [10,20,0] +
    // [100,0] is [110,20,0]. A thrown error and a syntax error both end as an empty string. In the
    // last case "value" is undefined, so the object itself is the result and JSON leaves that
    // member out.
    const Case cases[] = {
        {"1 + 2", "3"},
        {"value + [100, 0]", "[110,20,0]"},
        {"[1, 2] * 3", "[3,6]"},
        {"-[1, 2]", "[-1,-2]"},
        {"var v = [1, 1]; v += [2, 3]; v", "[3,4]"},
        {"'a' + 1", "\"a1\""},
        {"time", "0.5"},
        {"thisComp.layer(\"B\").transform.rotation", "45"},
        {"thisComp.layer(\"B\").transform.position[0]", "50"},
        {"thisComp.layer(\"C\").transform.position", "[90,100,0]"},
        {"thisLayer.name", "\"A\""},
        {"thisProperty.name", "\"Position\""},
        {"transform.rotation + 1", "31"},
        {"linear(time, 0, 2, 0, 100)", "25"},
        {"clamp(150, 0, 100)", "100"},
        {"thisComp.numLayers", "3"},
        {"throw new Error('no')", ""},
        {"(", ""},
        {"({value: undefined, tag: 1})", "{\"tag\":1}"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text, "A", {"TransformGroup", "Position"}, {"value"}), c.result) << c.text;
}

}  // namespace

namespace {

using namespace kxtest;
using KTExpressionInterfaceTest = ExpressionTest;

// Four layers; the last (0-based position 3) has no name, so its transform group comes first in its list
// and the scale inside it (third member) has the ID 20 in the layer.
std::string seedDocument() {
    return document(2, 400, 300,
                    layer(1, "A", labelledTransform(0, 0)) + "," + layer(2, "B", labelledTransform(0, 0)) + "," +
                        layer(3, "C", labelledTransform(0, 0)) + "," +
                        kptest::unnamedLayer(4, labelledTransform(0, 0) + "," + kptest::number("n", 0)));
}

TEST_F(KTExpressionInterfaceTest, SeedsAreTheLayerIndexPlusThePropertyID) {
    play(seedDocument());
    // This layer has no name to search for, so it is fetched by its ID 4, which is not its index
    // 3.
    KNLayerInformation* layer = animation_->animationInformation()->layerByID().at(4).get();
    KNProperty* scale = propertyAt(layer, {"TransformGroup", "Scale"});
    // Both parts of the sum are pinned first, so that 3 + 20 = 23 is known to come from the index
    // and the property ID and not from another pair with the same sum.
    ASSERT_EQ(layer->getIndex(), 3);
    ASSERT_EQ(scale->getIDInLayer(), 20);
    auto expression = std::make_shared<KTExpression>();
    // These global names contain a dot, so a script can reach them just as quoted members of the
    // global object.
    expression->setExpression("[this['KTRandom.seed'], this['KTRandom.baseSeed'], this['KTRandom.useTime']]");
    EXPECT_EQ(describe(interface().evaluateExpression(*expression, scale, layer)), "[23,23,true]");
}

// Reading another layer's property in the middle of a run starts a second run in the same context.
// The outer text records its globals before the read and compares them afterwards.
TEST_F(KTExpressionInterfaceTest, NestedEvaluationsRestoreTheOuterGlobalsAndSeeds) {
    // B's rotation runs its own expression (other globals, another seed) when A reads it.
    play(document(2, 400, 300,
                  layer(1, "A", labelledTransform(10, 20, 0, expression("value", {"value"}))) + "," +
                      layer(2, "B", labelledTransform(0, 0, 45, "", expression("value * 2 + index", {"value", "index"})))));
    animation_->setTime(0.25);
    // B gives 45 * 2 + 1 = 91, its index being 1. The two arrays are compared as strings because
    // === on arrays would compare identity and fail even for equal contents.
    const std::string result =
        run("var before = [value, index, this['KTRandom.seed']]; var r = thisComp.layer('B').transform.rotation.value;"
            "[r, String(before) === String([value, index, this['KTRandom.seed']]), thisProperty.name]",
            "A", {"TransformGroup", "Position"}, {"value", "index"});
    EXPECT_EQ(result, "[91,true,\"Position\"]");
    // Once the outermost run is over nothing may remain current, or later code would take itself
    // to be inside an expression.
    EXPECT_FALSE(KTExpressionInterface::currentInterface());
    EXPECT_EQ(interface().currentProperty(), nullptr);
    EXPECT_EQ(interface().currentExpression(), nullptr);
}

// The functions that the scripts must supply are checked by type, and then the full set of added
// globals is compared with a fixed list.
TEST_F(KTExpressionInterfaceTest, SetUpDefinesTheScriptsGlobals) {
    play(seedDocument());
    auto context = interface().context();
    EXPECT_TRUE(interface().useProxies());
    for (const char* check : {"typeof esprima.parseScript", "typeof expressionCorrector.correct",
                              "typeof KTInterface.findProperty", "typeof KTInterface.findLayer",
                              "typeof KTInterface.findKey", "typeof KTInterface.getValue",
                              "typeof KTInterface.findMemberAtNumer", "typeof KTInterface.findThisLayer",
                              "typeof KTInterface.findComposition", "typeof KTInterface.getBaseCaller"})
        EXPECT_EQ(context->evaluate(check).toString(), "function") << check;
    // Every global beyond the engine's own built-ins.
    auto bare = platform::ScriptContext::create();
    // The names are collected before "own" is defined, since the argument is evaluated first, so
    // the helper does not appear in its own list.
    bare->globalObject().setProperty("own", bare->evaluate("Object.getOwnPropertyNames(this)"));
    // The list crosses from one context to the other as JSON text, which avoids handing an object
    // of one engine context to another.
    context->globalObject().setProperty("builtIn", context->makeString(bare->evaluate("JSON.stringify(own)").toString()));
    const std::string names = context->evaluate(
        "var b = JSON.parse(builtIn); delete this.builtIn;"
        "Object.getOwnPropertyNames(this).filter(function (n) { return b.indexOf(n) < 0 && n !== 'b'; }).sort().join(' ')")
                                  .toString();
    // The match is exact, so a script that adds, drops or leaks a global fails here and the list
    // has to change with it. The sort goes by character code: "$" first, then capitals, then small
    // letters.
    EXPECT_EQ(names,
              "$ktAdd $ktAt $ktCombine $ktDiv $ktFrameRate $ktKeyed $ktLattice $ktMostCharacters $ktMul $ktNeg $ktNextRandom "
              "$ktNoise1 $ktPlus $ktPlusInto $ktRange $ktSub $ktText $ktTooLong $ktValue $ktWiggle $ktWiggleOf KTInterface add clamp comp content cross degreesToRadians div dot ease easeIn easeOut "
              "effect esprima expressionCorrector framesToTime fromComp fromCompVec fromWorld fromWorldVec "
              "gaussRandom hslToRgb key layer length linear lookAt loopIn loopInDuration loopOut loopOutDuration mul "
              "nearestKey noise normalize radiansToDegrees random rgbToHsl seedRandom speedAtTime sub thisComp "
              "thisLayer thisProperty timeToFrames toComp toCompVec toWorld toWorldVec transform valueAtTime "
              "velocityAtTime wiggle window");
}

TEST_F(KTExpressionInterfaceTest, ProxyResultsStandForTheirValue) {
    play(seedDocument());
    struct Case { const char* text; const char* result; };
    // An object with a defined "value" is replaced by it, so {value: 7} gives 7, while arrays and
    // objects without that member come back whole.
    const Case cases[] = {
        {"thisComp.layer('B').transform.position", "[0,0,0]"},  // a proxy gives its value
        {"[1, 2]", "[1,2]"},
        {"({value: 7})", "7"},
        {"({other: 7})", "{\"other\":7}"},  // "value" undefined: the object itself
        {"undefined", "undefined"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text), c.result) << c.text;
}

TEST_F(KTExpressionInterfaceTest, CallModeIsForcedAndLoadsNoProxyScript) {
    play(document(2, 400, 300, layer(1, "A", labelledTransform(10, 20, 30))));
    // This interface is made for the same animation but is asked for separately, so the checks go
    // through forced and its own context and not through interface().
    auto forced = KTExpressionInterface::interfaceForAnimationWithCallExpressions(animation_);
    EXPECT_FALSE(forced->useProxies());
    auto context = forced->context();
    EXPECT_EQ(context->evaluate("typeof KTInterface").toString(), "undefined");
    KNLayerInformation* layer = layerNamed(*animation_, "A");
    KNProperty* position = propertyAt(layer, {"TransformGroup", "Position"});
    // Turns a result into text for comparison. Empty and undefined are told apart before the
    // script sees the value, and a function is given by its name because JSON.stringify has no
    // text for one.
    const auto evaluate = [&](const std::string& text) {
        // A new expression for each text keeps anything stored for an earlier one, such as its
        // corrected form or an overrun, out of the next case.
        auto expression = std::make_shared<KTExpression>();
        expression->setExpression(text);
        platform::ScriptValue v = forced->evaluateExpression(*expression, position, layer);
        if (v.isEmpty()) return std::string();
        if (v.isUndefined()) return std::string("undefined");
        context->globalObject().setProperty("__r", v);
        return context->evaluate("typeof __r === 'function' ? 'function ' + __r.name : JSON.stringify(__r)").toString();
    };
    struct Case { const char* text; const char* result; };
    // A call with true as its second argument ends the chain: 0 picks the first component, 10, and
    // 'x' gives the whole value. Without true, calling with 0 gives undefined. The dotted forms at
    // the end of the chain cases show that proxy-style texts work here too.
    const Case cases[] = {
        {"thisLayer('Position')(0, true)", "10"},
        {"thisLayer('Position')('x', true)", "[10,20,0]"},
        {"thisLayer('Position')(0)", "undefined"},
        {"thisLayer('Position')", "[10,20,0]"},  // the continuation gives its whole value
        {"thisLayer", "function thisLayer"},    // a fixed native stays as it is
        {"[1, 2]", "[1,2]"},
        {"'text'", "\"text\""},
        {"thisLayer.transform.rotation", "30"},  // corrected into calls
        {"thisLayer.position[1]", "20"},
        {"thisLayer('name')", "\"A\""},      // the layer's own Name property
        {"thisProperty('name')", "undefined"},  // call mode does not upper-case the attribute
    };
    for (const Case& c : cases) EXPECT_EQ(evaluate(c.text), c.result) << c.text;
}

TEST_F(KTExpressionInterfaceTest, TheTimeLimitSwitchesARunawayExpressionOff) {
    play(seedDocument());
    // Both limits are short because an endless loop always uses up its whole allowance, and the
    // test waits for it twice.
    KTExpressionInterface::setTimeLimit(0.02);
    KTExpressionInterface::setPreparationTimeLimit(0.02);
    platform::LogCapture log;
    KNLayerInformation* layer = layerNamed(*animation_, "A");
    KNProperty* position = propertyAt(layer, {"TransformGroup", "Position"});
    auto endless = std::make_shared<KTExpression>();
    endless->setExpression("for (;;) {}");
    // The expression is handed over directly instead of being part of the document, so the runs
    // counted below are those made here.
    EXPECT_TRUE(interface().evaluateExpression(*endless, position, layer).isEmpty());
    EXPECT_FALSE(endless->isDisabled());  // one overrun is forgiven
    EXPECT_TRUE(interface().evaluateExpression(*endless, position, layer).isEmpty());
    EXPECT_TRUE(endless->isDisabled());
    EXPECT_TRUE(interface().evaluateExpression(*endless, position, layer).isEmpty());  // not run again
    // Three calls were made but two runs counted: the third found the expression switched off and
    // returned an empty value without entering the script.
    EXPECT_EQ(endless->runs(), 2);
    const std::vector<std::string> lines = log.lines();
    // Two overruns leave a single line, so the log reports the switching off and not each stop.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("time limit"), std::string::npos) << lines[0];
    // A stopped run has to clean up like a finished one. The 42 that follows shows that the
    // context can still run other texts after a stop.
    EXPECT_FALSE(KTExpressionInterface::currentInterface());
    EXPECT_EQ(run("6 * 7"), "42");
}

}  // namespace

namespace {

using namespace kxtest;
using KTExpressionInterfaceScripts = ExpressionTest;

// The built-in scripts of these names, to be changed before they are loaded.
std::map<std::string, std::string> builtInScripts(std::initializer_list<const char*> names) {
    std::map<std::string, std::string> scripts;
    // A name that is not known gets an empty script here, which a loader then reports as present
    // and not as missing.
    for (const char* name : names) scripts[name] = KTExpressionScripts::scriptNamed(name).value_or("");
    return scripts;
}

KTExpressionScripts::Loader loaderOf(std::map<std::string, std::string> scripts) {
    // The map is moved into the closure, so the loader owns its scripts and stays valid after the
    // caller's map is gone.
    return [scripts = std::move(scripts)](const std::string& name) -> std::optional<std::string> {
        auto it = scripts.find(name);
        // No value means that there is no such script, which differs from a script whose text is
        // empty.
        if (it == scripts.end()) return std::nullopt;
        return it->second;
    };
}

TEST_F(KTExpressionInterfaceScripts, AMissingScriptIsSkipped) {
    KTExpressionScripts::setLoader(
        loaderOf(builtInScripts({"esprima", "ExpressionParser", "KTExpressionProxyInterface"})));
    // The scripts are read while the interface is made, so the loader can be put back right after
    // this. There is no animation, which is enough for looking at the globals.
    auto interface = KTExpressionInterface::interfaceForAnimation(nullptr);
    KTExpressionScripts::setLoader(nullptr);
    auto context = interface->context();
    // The loader leaves out "JSManager", and clamp is missing as a result, while the corrector and
    // the proxies from the other scripts still work.
    EXPECT_EQ(context->evaluate("typeof clamp").toString(), "undefined");
    EXPECT_EQ(context->evaluate("typeof expressionCorrector.correct").toString(), "function");
    EXPECT_EQ(context->evaluate("typeof KTInterface.createPropertyProxy").toString(), "function");
}

// The correction is an entry of its own before the run: a corrector that outlasts the limit (here one that
// never finishes for marked texts, as a slow first correction on a loaded machine does) is stopped there.
TEST_F(KTExpressionInterfaceScripts, AStopWhileCorrectingSwitchesTheExpressionOff) {
    // Run as it stands, this text would give 1 at once, so an overrun can come from the correction
    // alone.
    const std::string marked = "/* uncorrectable */ 1";
    auto scripts = builtInScripts({"JSManager", "esprima", "ExpressionParser", "KTExpressionProxyInterface"});
    // The added function wraps the corrector that the script has just defined. Texts without the
    // mark at their very start go on to the original, so the other expressions are corrected as
    // usual.
    scripts["ExpressionParser"] += R"(
        (function () {
            var correct = expressionCorrector.correct;
            expressionCorrector.correct = function (text, mode) {
                if (text.indexOf('/* uncorrectable */') === 0) for (;;) {}
                return correct.call(this, text, mode);
            };
        })();)";
    // Either order within a frame, the same endless correction twice, and beside them a recursion slow
    // enough that the limit ends it rather than the stack. Every expression here is meant to be stopped, so
    // the outcome does not depend on the machine's speed.
    const std::string recursion = "(function f() { for (var i = 0; i < 1e6; i++) {} return f() + 1; })()";
    struct Case { std::string position, rotation; };
    const Case cases[] = {{marked, "while (true) {}"}, {"while (true) {}", marked}, {marked, marked},
                          {recursion, "while (true) {}"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position + " / " + c.rotation);
        KTExpressionInterface::setTimeLimit(0.02);
        KTExpressionInterface::setPreparationTimeLimit(0.02);
        // A new capture for each case lets the count of lines below apply to that case alone.
        platform::LogCapture log;
        KTExpressionScripts::setLoader(loaderOf(scripts));
        play(document(2, 400, 300,
                      layer(1, "A", labelledTransform(10, 20, 30, expression(c.position), expression(c.rotation)))));
        // Asks for the interface while the changed scripts are still in the loader. Made later, it
        // would get the built-in corrector and the marked text would simply give 1.
        interface();
        KTExpressionScripts::setLoader(nullptr);
        // Three frames are one more than the two overruns in a row that switch an expression off,
        // so the last one also shows that a disabled expression stays quiet.
        for (int n = 0; n < 3; ++n) animation_->setTime(n / 30.0);
        KNLayerInformation* a = layerNamed(*animation_, "A");
        for (const char* name : {"Position", "RotateZ"})
            EXPECT_TRUE(propertyAt(a, {"TransformGroup", name})->getExpression()->isDisabled()) << name;
        // Both properties keep their keyed values, [10, 20, 0] and 30, so a stopped run leaves no
        // partial result behind.
        EXPECT_EQ(valueOf("A", {"TransformGroup", "Position"}), (std::vector<float>{10, 20, 0}));
        EXPECT_EQ(valueOf("A", {"TransformGroup", "RotateZ"}), std::vector<float>{30});
        EXPECT_TRUE(log.contains("\"Position\" ran past the time limit"));
        EXPECT_TRUE(log.contains("\"RotateZ\" ran past the time limit"));
        // One line for each property, even where both carry the same text, as in the third case.
        EXPECT_EQ(log.lines().size(), 2u);
        EXPECT_FALSE(KTExpressionInterface::currentInterface());
    }
}

}  // namespace
