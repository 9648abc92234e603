/*
 * Builds single properties from short JSON texts and checks what the reader makes of each member:
 * name, identifier, type, keys, static values, baked frames and expressions. The fixture parses a
 * text, hands its root to KTReader::buildPropertyWithDictionary and adds the result to one group
 * that lasts for the whole test. Many cases hold entries of the wrong kind, since the reader is
 * expected to skip these or fall back to a default and not to refuse the property.
 */
#include "kinetra/model/KTReader.h"

#include <gtest/gtest.h>

#include "kinetra/expressions/KTExpression.h"
#include "kinetra/model/KNGradientValue.h"
#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNPointer.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNString.h"
#include "kinetra/model/KTTextDocument.h"
#include "kinetra/render/KTShapePathLayer.h"

namespace {

// Builds properties from JSON text into a group property, as the reader does inside a layer.
class KTReaderProperties : public testing::Test {
protected:
    // The property is built straight after the parse, while the parser's root still belongs to
    // this text. Adding it to the group keeps it alive after the returned pointer is gone, so a
    // test may keep a raw pointer taken from a temporary result.
    std::shared_ptr<KNProperty> build(const std::string& json) {
        std::string error;
        EXPECT_TRUE(parser_.parse(reinterpret_cast<const std::uint8_t*>(json.data()), json.size(), &error)) << error;
        auto property = reader_.buildPropertyWithDictionary(parser_.root(), nullptr, group_.get());
        group_->addProperty(property);
        return property;
    }

    // A null result lets the caller stop with an assertion when no key was built. With more than
    // one key the test fails but the first is still returned.
    std::shared_ptr<KNKeyFrame> onlyKey(const std::string& json) {
        auto property = build(json);
        EXPECT_EQ(property->getKeys().size(), 1u);
        return property->getKeys().empty() ? nullptr : property->getKeys()[0];
    }

    KTReader reader_;
    KTJSONParser parser_;
    std::shared_ptr<KNProperty> group_ = KNProperty::createKNProperty();
};

TEST_F(KTReaderProperties, NamesTypesAndIdentity) {
    // The short name "p" becomes "Position" with identifier 54. The members "l", "a" and "i"
    // appear twice with different values, and the checks below expect the first of each: "Ball
    // position", false and 3.
    auto position = build(R"({"i":3,"n":"p","a":false,"t":1,"l":"Ball position","l":"x","a":true,"i":4})");
    EXPECT_EQ(position->getName(), "Position");
    EXPECT_EQ(position->getIdentifier(), 54);
    EXPECT_EQ(position->getValueType(), KTValueTypeArray);
    EXPECT_EQ(position->getLabel(), "Ball position");
    EXPECT_FALSE(position->isActive());
    EXPECT_EQ(position->getAEIndex(), 3);
    EXPECT_FALSE(position->isLocked());
    EXPECT_EQ(position->getParentContainer(), group_.get());
    EXPECT_EQ(group_->getProperties().at("Position"), position);
    EXPECT_EQ(group_->getPropertiesByID().at(54), position);

    struct Case { const char* json; const char* name; int identifier; KTValueType type; };
    // A suffix such as "#2" stays in the name as "Opacity2" while the identifier is still that of
    // the plain property, 78. A type given as the string "15" counts as the number, and a negative
    // one is passed on unchanged. Without "t" the type is KTValueTypeNone. A name that is no
    // string gives an empty name, even when a usable "n" follows it.
    const Case cases[] = {
        {R"({"n":"o#2"})", "Opacity2", 78, KTValueTypeNone},
        {R"({"n":"Color","t":6})", "Color", 0, KTValueTypeColor},
        {R"({"n":"x","t":13})", "x", 0, KTValueTypeDefault},
        {R"({"n":"x","t":139})", "x", 0, KTValueTypeNoConversion15},
        {R"({"n":"x","t":"15"})", "x", 0, KTValueTypeString},
        {R"({"n":"x","t":-3})", "x", 0, static_cast<KTValueType>(-3)},
        {R"({"t":5})", "", 0, KTValueTypeNumber},
        {R"({"n":7})", "", 0, KTValueTypeNone},
        // Of a repeated member the first counts.
        {R"({"n":"p","t":1,"n":"o","t":5})", "Position", 54, KTValueTypeArray},
        {R"({"n":7,"n":"o"})", "", 0, KTValueTypeNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto property = build(c.json);
        EXPECT_EQ(property->getName(), c.name);
        EXPECT_EQ(property->getIdentifier(), c.identifier);
        EXPECT_EQ(property->getValueType(), c.type);
        EXPECT_TRUE(property->isActive());
        EXPECT_EQ(property->getAEIndex(), 0);
    }
}

TEST_F(KTReaderProperties, SubPropertiesWithoutIdentifierShareZero) {
    // The number and the string in "p" are no objects and leave no gap, so three properties remain
    // of five entries.
    auto parent = build(R"({"n":"atg","p":[{"n":"p"},{"n":"Glow"},{"n":"Shine"}, 5, "x"]})");
    ASSERT_EQ(parent->getPropertyList().size(), 3u);
    // "Glow" and "Shine" have no identifier of their own and both go under 0, where the later one
    // replaces the earlier. The ordered list still holds both.
    EXPECT_EQ(parent->getPropertiesByID().at(0)->getName(), "Shine");
    EXPECT_EQ(parent->getPropertiesByID().at(54)->getName(), "Position");
    EXPECT_EQ(parent->getPropertyList()[1]->getParentContainer(), parent.get());
}

// A shape gets one property that is not in the JSON, appended after those that are. With three
// sub-properties it is the fourth, at index 3.
TEST_F(KTReaderProperties, ShapesGetAPathLayerLast) {
    auto rect = build(R"({"n":"avsr","p":[{"n":"rS","t":3},{"n":"rP","t":3},{"n":"rR","t":5}]})");
    ASSERT_EQ(rect->getPropertyList().size(), 4u);
    auto pathLayer = rect->getPropertyList().back();
    EXPECT_EQ(pathLayer->getName(), "pathLayer");
    EXPECT_EQ(pathLayer->getValueType(), KTValueTypePathLayer);
    EXPECT_EQ(pathLayer->getIdentifier(), 0);
    EXPECT_EQ(pathLayer->getIndex(), 3);
    EXPECT_EQ(rect->getProperties().at("pathLayer"), pathLayer);
    // The path layer has identifier 0 but is not entered in the map by identifier, so it can be
    // found by name or by its place in the list only.
    EXPECT_EQ(rect->getPropertiesByID().count(0), 0u);
    // Its parent is the container holding the shape, not the shape.
    EXPECT_EQ(pathLayer->getParentContainer(), group_.get());
    EXPECT_FALSE(pathLayer->isLocked());
    auto* holder = dynamic_cast<KNPointer*>(pathLayer->getObjValue());
    ASSERT_TRUE(holder);
    EXPECT_TRUE(holder->getObject<KTShapePathLayer>());

    // The long name of a shape with a "#2" suffix is recognised as well, and a shape without
    // sub-properties still gets its path layer, then at index 0. A property that is no shape, such
    // as "S", gets none.
    auto empty = build(R"({"n":"VectorShape-Star#2"})");
    ASSERT_EQ(empty->getPropertyList().size(), 1u);
    EXPECT_EQ(empty->getPropertyList()[0]->getIndex(), 0);
    EXPECT_TRUE(build(R"({"n":"S"})")->getPropertyList().empty());
}

TEST_F(KTReaderProperties, KeyInterpolationCodes) {
    struct Case { const char* codes; KTKeyFrameInterpolation in, out; };
    // The first entry sets the interpolation into the key and the second the one out of it. Code 1
    // is eased, 2 is hold, and the other codes tried here, 0 and 3, give the default. A missing
    // entry also gives the default, and so does a bare number in place of the array.
    const Case cases[] = {
        {"[2,2]", KTKeyFrameInterpolationHold, KTKeyFrameInterpolationHold},
        {"[3,1]", KTKeyFrameInterpolationDefault, KTKeyFrameInterpolationEased},
        {"[0,2]", KTKeyFrameInterpolationDefault, KTKeyFrameInterpolationHold},
        {"[1]", KTKeyFrameInterpolationEased, KTKeyFrameInterpolationDefault},
        {"[]", KTKeyFrameInterpolationDefault, KTKeyFrameInterpolationDefault},
        {"2", KTKeyFrameInterpolationDefault, KTKeyFrameInterpolationDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        auto key = onlyKey(std::string(R"({"n":"o","t":5,"k":[{"t":0,"v":1,"i":)") + c.codes + "}]}");
        ASSERT_TRUE(key);
        EXPECT_EQ(key->getInInterpolation(), c.in);
        EXPECT_EQ(key->getOutInterpolation(), c.out);
    }
}

TEST_F(KTReaderProperties, KeysReadTimeEasingAndLinkInOrder) {
    // The trailing 7 is no object and makes no key, while the key with the value "x" stays in the
    // list without a value. The string "5" inside "eS" counts as the number 5.
    auto position = build(R"({"n":"p","t":1,"k":[
        {"t":0,"v":[50,150,0],"eT":[[0,0,33.333,0]],"eS":[0,0,10,"5"]},
        {"t":0.1,"v":[350,150,0],"eT":[[33.333,0,0,0],[1,2,3]]},
        {"t":1.5,"v":"x"}, 7]})");
    auto& keys = position->getKeys();
    ASSERT_EQ(keys.size(), 3u);
    // Times pass through single precision, so 0.1 is read as the double nearest to 0.1f, about
    // 0.1000000015. Comparing with the plain double 0.1 would fail.
    EXPECT_EQ(keys[1]->getTime(), static_cast<double>(0.1f));
    // Keys link to their neighbours by plain pointers in the order of the list, so these hold only
    // as long as the property keeps its keys.
    EXPECT_EQ(keys[0]->getNext(), keys[1].get());
    EXPECT_EQ(keys[2]->getPrevious(), keys[1].get());
    EXPECT_EQ(*keys[0]->getValue(), brisk::optional<BKValue>(BKValue{50, 150, 0}));
    EXPECT_EQ(keys[0]->getEasingSpatial(), brisk::optional<BKValue>(BKValue{0, 0, 10, 5}));
    // One key can hold several temporal easing curves, and they need not have the same length: the
    // second has three numbers where the first has four.
    ASSERT_EQ(keys[1]->getEasingTemporal().size(), 2u);
    EXPECT_EQ(keys[1]->getEasingTemporal()[1], (BKValue{1, 2, 3}));
    EXPECT_FALSE(keys[1]->getEasingSpatial().has_value());
    EXPECT_FALSE(keys[2]->getValue()->has_value());
    EXPECT_EQ(keys[2]->getParentProperty(), position.get());
}

TEST_F(KTReaderProperties, KeyValuesByType) {
    // A number under a string type is turned into text with six decimals, so 7 becomes "7.000000".
    // An array gives no object at all.
    auto text = onlyKey(R"({"n":"x","t":15,"k":[{"t":0,"v":7}]})");
    ASSERT_TRUE(dynamic_cast<KNString*>(text->getObjValue()));
    EXPECT_EQ(static_cast<KNString*>(text->getObjValue())->getString(), "7.000000");
    EXPECT_EQ(onlyKey(R"({"n":"x","t":15,"k":[{"t":0,"v":[1,2]}]})")->getObjValue(), nullptr);

    // Type 19 keys are numeric: a string gives no value.
    auto fileString = onlyKey(R"({"n":"x","t":16,"k":[{"t":0,"v":"abc"}]})");
    EXPECT_FALSE(fileString->getValue()->has_value());
    EXPECT_EQ(fileString->getObjValue(), nullptr);

    // Gradients and text documents come back as objects and not as numbers, which is why they are
    // read through getObjValue. A null gradient value leaves the object null.
    auto gradient = onlyKey(R"({"n":"gC","t":17,"k":[{"t":0,"v":{"a":[[0,0.5,1]],"c":[]}}]})");
    auto* value = dynamic_cast<KNGradientValue*>(gradient->getObjValue());
    ASSERT_TRUE(value);
    EXPECT_EQ(value->getAlphaStops().size(), 1u);
    EXPECT_EQ(onlyKey(R"({"n":"gC","t":17,"k":[{"t":0,"v":null}]})")->getObjValue(), nullptr);

    // The text document sits inside a KNPointer, and the justification code 7213 is read as
    // "left".
    auto document = onlyKey(R"({"n":"tD","t":12,"k":[{"t":0,"v":{"text":"Hi","justification":7213}}]})");
    auto* pointer = dynamic_cast<KNPointer*>(document->getObjValue());
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->getObject<KTTextDocument>()->text(), "Hi");
    EXPECT_EQ(pointer->getObject<KTTextDocument>()->justification(), "left");
}

TEST_F(KTReaderProperties, BakedFramesByType) {
    // In a numeric list the string and the null are dropped, so the 4 at index 3 becomes frame 1.
    // Inside the array entry the string "6" does count, and the object leaves a zero: 5, 6, 0. Of
    // the hold ranges, [7] has one end only and 3 is no array, so {2, 5} and {8, 12} remain.
    auto numbers = build(R"({"n":"o","t":5,"e":[1,"2",null,4,[5,"6",{}]],"eHz":29.97,"eH":[[2,5],[7],[8,"12"],3]})");
    const auto& frames = numbers->getBakedFrames();
    ASSERT_TRUE(frames.has_value());
    ASSERT_EQ(frames->size(), 3u);
    EXPECT_EQ((*frames)[0], BKValue(1.0f));
    EXPECT_EQ((*frames)[1], BKValue(4.0f));
    EXPECT_EQ((*frames)[2], (BKValue{5, 6, 0}));
    EXPECT_EQ(numbers->getExpressionSampleRate(), static_cast<double>(29.97f));
    EXPECT_EQ(numbers->getExpressionHoldRanges(), (KNProperty::HoldRanges{{2, 5}, {8, 12}}));

    // A list without a usable number gives frames that are present but empty, whereas an "e" that
    // is no array gives no frames at all. Callers have to tell the two apart.
    auto none = build(R"({"n":"o","t":5,"e":[null,"x"]})");
    ASSERT_TRUE(none->getBakedFrames().has_value());
    EXPECT_TRUE(none->getBakedFrames()->empty());
    EXPECT_FALSE(build(R"({"n":"o","t":5,"e":4})")->getBakedFrames().has_value());

    // String frames keep their places: the number becomes "1.000000" and the null an empty string,
    // so three entries give three frames.
    auto strings = build(R"({"n":"x","t":15,"e":["a",1,null]})");
    const auto& objects = strings->getBakedObjectFrames();
    ASSERT_TRUE(objects.has_value());
    ASSERT_EQ(objects->size(), 3u);
    EXPECT_EQ(static_cast<KNString*>((*objects)[1].get())->getString(), "1.000000");
    EXPECT_EQ(static_cast<KNString*>((*objects)[2].get())->getString(), "");
    // A list that opens with a number gives no object frames, although a number further back in
    // the list above was taken. An empty list gives none either.
    EXPECT_FALSE(build(R"({"n":"x","t":15,"e":[1,"a"]})")->getBakedObjectFrames().has_value());
    EXPECT_FALSE(build(R"({"n":"x","t":15,"e":[]})")->getBakedObjectFrames().has_value());

    // The 3 is no text document but still takes a frame, which keeps the later frames of such a
    // list at their own times.
    auto documents = build(R"({"n":"tD","t":12,"e":[{"text":"a"},{"text":"b"},3]})");
    ASSERT_TRUE(documents->getBakedObjectFrames().has_value());
    ASSERT_EQ(documents->getBakedObjectFrames()->size(), 3u);
    auto* second = static_cast<KNPointer*>((*documents->getBakedObjectFrames())[1].get());
    EXPECT_EQ(second->getObject<KTTextDocument>()->text(), "b");
}

std::string stringOf(KNObject* object) {
    auto* string = dynamic_cast<KNString*>(object);
    return string ? string->getString() : "<none>";
}

TEST_F(KTReaderProperties, StaticValuesByType) {
    struct Case { const char* json; const char* text; };
    // Static values of types 15 and 16 alike accept a string or a number, unlike the keyed value
    // of type 16 above, where a string gives nothing. An array or a null leaves the property
    // without an object.
    const Case strings[] = {
        {R"({"n":"x","t":15,"v":7})", "7.000000"},
        {R"({"n":"x","t":15,"v":"seven"})", "seven"},
        {R"({"n":"x","t":16,"v":"abc"})", "abc"},
        {R"({"n":"x","t":16,"v":-0.5})", "-0.500000"},
        {R"({"n":"x","t":15,"v":[1,2]})", "<none>"},
        {R"({"n":"x","t":15,"v":null})", "<none>"},
    };
    for (const Case& c : strings) {
        SCOPED_TRACE(c.json);
        auto property = build(c.json);
        EXPECT_EQ(stringOf(property->getObjValue()), c.text);
        // A property of a string type leaves its numeric value empty even when the JSON held a
        // number, so the text is the only place to read it from.
        EXPECT_FALSE(property->getValue()->has_value());
    }

    EXPECT_EQ(*build(R"({"n":"o","t":5,"v":50})")->getValue(), brisk::optional<BKValue>(BKValue(50.0f)));
    // The null is passed over and the numbers after it move up, with a zero filling the end:
    // [1,null,3] gives 1, 3, 0 and not 1, 0, 3.
    EXPECT_EQ(*build(R"({"n":"p","t":1,"v":[1,null,3]})")->getValue(), brisk::optional<BKValue>(BKValue{1, 3, 0}));
    // A string is no number when it is the whole value, although strings inside an array are
    // converted.
    EXPECT_FALSE(build(R"({"n":"o","t":5,"v":"50"})")->getValue()->has_value());

    auto* gradient = dynamic_cast<KNGradientValue*>(build(R"({"n":"gC","t":17,"v":{"c":[[0,0.5,1,0,0]]}})")->getObjValue());
    ASSERT_TRUE(gradient);
    EXPECT_EQ(gradient->getColorStops().size(), 1u);
    EXPECT_EQ(build(R"({"n":"gC","t":17,"v":null})")->getObjValue(), nullptr);

    auto* document = dynamic_cast<KNPointer*>(build(R"({"n":"tD","t":12,"v":{"text":"Hi"}})")->getObjValue());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->getObject<KTTextDocument>()->text(), "Hi");
}

// "pEx" and "cEx" carry two forms of the same expression, and the reader's proxy setting picks
// which one is kept. The raw strings use the delimiter j because the JSON contains a closing
// parenthesis followed by a quote, which would end a plain raw string.
TEST_F(KTReaderProperties, TakesOneExpressionByTheScriptEngine) {
    const std::string json =
        R"j({"n":"o","t":5,"v":1,"pEx":"value * 2","cEx":"call(value)","exDef":["time",3,"thisLayer"]})j";
    auto proxied = build(json);
    ASSERT_TRUE(proxied->hasExpression());
    EXPECT_EQ(proxied->getExpression()->getExpression(), "value * 2");
    // The 3 in "exDef" is no name and is dropped.
    EXPECT_EQ(proxied->getExpression()->getPropertiesToDefine(), (std::vector<std::string>{"time", "thisLayer"}));

    // The setting is read when a property is built, so the same JSON gives the other expression
    // from here on.
    reader_.setUseExpressionProxies(false);
    auto called = build(json);
    ASSERT_TRUE(called->hasExpression());
    EXPECT_EQ(called->getExpression()->getExpression(), "call(value)");

    reader_.setUseExpressionProxies(true);
    // There is no falling back from one form to the other: "pEx" is asked for but is a number, so
    // the usable "cEx" is ignored.
    EXPECT_FALSE(build(R"j({"n":"o","t":5,"cEx":"call(value)","pEx":5})j")->hasExpression());
}

TEST_F(KTReaderProperties, EntriesOfTheWrongKindAreSkipped) {
    // Each text puts a wrong kind of value where the reader expects another, in keys, frames,
    // ranges, sub-properties and plain members. The order matters, since the checks after the loop
    // pick texts 1, 2 and 5 by index.
    const char* const cases[] = {
        R"({"n":"p","t":1,"k":{},"e":"x","eH":5,"eHz":"fast","p":3,"a":null,"i":[1],"l":4})",
        R"({"n":"p","t":1,"k":[{"t":"x","v":{},"i":"12","eT":5,"eS":{}},{"eT":[5,[1],"x"]}]})",
        R"({"n":"p","t":1,"k":[[],null,{}],"p":[[],null,{"p":{}}],"eH":[[null,"a"],[],{}]})",
        R"({"n":"tD","t":12,"v":[],"k":[{"v":7}],"e":[[1],null]})",
        R"({"n":"gC","t":17,"v":"red","k":[{"v":[1,2]}],"e":[{"a":[]},1]})",
        R"({"n":"x","t":9223372036854775807,"i":1e300})",
    };
    for (const char* json : cases) {
        SCOPED_TRACE(json);
        auto property = build(json);
        EXPECT_FALSE(property->isLocked());
        // The first text has "a":null, which is not false and therefore leaves the property
        // active.
        EXPECT_TRUE(property->isActive());
    }
    auto keys = build(cases[1])->getKeys();
    ASSERT_EQ(keys.size(), 2u);
    // A time that is no number becomes 0, and the key is kept.
    EXPECT_EQ(keys[0]->getTime(), 0.0);
    EXPECT_FALSE(keys[0]->getValue()->has_value());
    // Of [5,[1],"x"] only the inner array is a curve.
    EXPECT_EQ(keys[1]->getEasingTemporal().size(), 1u);
    // The range [null,"a"] has two entries, so it counts, with both ends read as 0. The empty
    // array and the object give no range.
    EXPECT_EQ(build(cases[2])->getExpressionHoldRanges(), (KNProperty::HoldRanges{{0, 0}}));
    // An index too large for an int is held at the largest int: 1e300 becomes 2147483647.
    EXPECT_EQ(build(cases[5])->getAEIndex(), 2147483647);
}

}  // namespace
