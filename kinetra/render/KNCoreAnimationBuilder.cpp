/*
 * Turns one property into keyframe animations, one for each layer key path that the property
 * drives. The factory looks the property's name up in a table, which supplies the key paths, a
 * value converter and whether results are added to the model value. Each grabAnimation call then
 * builds the animation for the next key path, passing its index to the converter so that it can
 * pick the matching component. The transform builders cover the other half: they gather the
 * properties that do not vary in time into the still transform that additive animations build on.
 */
#include "kinetra/render/KNCoreAnimationBuilder.h"

#include <algorithm>
#include <cmath>

#include "kinetra/model/KNGradientValue.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNPropertyEvaluatorSupport.h"
#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/render/KNTurnExport.h"
#include "platform/foundation/Log.h"
#include "platform/layers/KeyframeAnimation.h"
#include "platform/layers/Layer.h"

namespace {

using Values = std::vector<platform::LayerValue>;
using Converter = KNCoreAnimationBuilder::ValueConverter;

// Pi / 180: transform key paths take radians, so 90 degrees becomes about 1.5708.
constexpr double kDegreesToRadians = 0.017453292519943295;

// A converter that appends one layer value per key value.
template <class Convert>
Converter each(Convert convert) {
    // The closure holds its own copy of convert, so it stays valid in the table after this call
    // returns. The index is that of the key path being generated, not of the key value.
    return [convert](KNLayerInformation*, std::vector<BKValue>& values, Values& out, long index) -> Values& {
        for (const BKValue& v : values) out.push_back(convert(v, index));
        return out;
    };
}

Converter number(double factor, double offset = 0) {
    // Only the first component is read. A percentage uses factor 0.01, so 50 becomes 0.5.
    return each([factor, offset](const BKValue& v, long) { return platform::LayerValue(v.get(0) * factor + offset); });
}

Converter floatNumber(float factor) {
    return each([factor](const BKValue& v, long) {
        // The product is rounded to float precision and then widened, because a layer value holds
        // a double.
        return platform::LayerValue(static_cast<double>(static_cast<float>(v.get(0) * factor)));
    });
}

Converter color() {
    return each([](const BKValue& v, long) { return platform::LayerValue(KNValueTransformer::colorRGBAFromValue(v)); });
}

Converter point() {
    return each([](const BKValue& v, long) { return platform::LayerValue(platform::Point(v.get(0), v.get(1))); });
}

// Anchor points are fractions of the owning layer's bounds; a layer without area has none.
Values& anchorPoints(KNLayerInformation* layer, std::vector<BKValue>& values, Values& out, long) {
    // The size is read when the animation is generated, so the layer needs its final bounds by
    // then. An anchor of (50, 25) in a 200x100 layer becomes (0.25, 0.25).
    const std::shared_ptr<platform::Layer> drawn = layer ? layer->getLayer() : nullptr;
    const platform::Rect bounds = drawn ? drawn->bounds() : platform::Rect();
    // Returning no values makes generateAnimation give no animation, and it keeps the divisions
    // below away from zero. The negated test also turns away sizes that are not a number.
    if (!(bounds.width() > 0 && bounds.height() > 0)) return out;
    for (const BKValue& v : values)
        out.push_back(platform::Point(v.get(0) / bounds.width(), v.get(1) / bounds.height()));
    return out;
}

bool hasDepth(const std::vector<BKValue>& values) {
    // One key with a nonzero third component is enough; two-component values count as flat.
    return std::any_of(values.begin(), values.end(), [](const BKValue& v) { return v.size() >= 3 && v[2] != 0.0f; });
}

// One treatment shared by several property names. The order of keyPaths matters, since converters
// tell them apart by index. A null converter marks values that are objects, which setName gives to
// gradientParts.
struct Row {
    std::vector<std::string> names;
    std::vector<std::string> keyPaths;
    Converter converter;
    bool additive;
};

const std::vector<Row>& matchNameTable() {
    // Built once on first use, which C++ makes safe across threads, and constant afterwards. No
    // name stands in two rows, so the order of rows does not affect the lookup.
    static const std::vector<Row> rows = [] {
        std::vector<Row> r;
        r.push_back({{"VectorTrimStart"}, {"strokeStart"}, number(0.01), false});
        r.push_back({{"VectorTrimEnd"}, {"strokeEnd"}, number(0.01), false});
        r.push_back({{"VectorStrokeColor"}, {"strokeColor"}, color(), false});
        r.push_back({{"VectorStrokeWidth"}, {"lineWidth"}, number(1), false});
        r.push_back({{"StrokeOffset"}, {"lineDashPhase"}, number(1), false});
        r.push_back({{"Opacity", "VectorGroupOpacity"}, {"opacity"}, number(0.01), false});
        r.push_back({{"VectorFillColor"}, {"fillColor"}, color(), false});
        r.push_back({{"VectorShape", "MaskShape"},
                     {"path"},
                     each([](const BKValue& v, long) {
                         return platform::LayerValue(KNValueTransformer::bezierPathFromValue(v));
                     }),
                     true});
        r.push_back({{"Scale", "VectorScale"},
                     {"transform.scale.x", "transform.scale.y"},
                     each([](const BKValue& v, long index) {
                         // Index 0 reads x and index 1 reads y. The animation is added to a scale
                         // of 1, so 150% goes out as 0.5 and 100% as 0.
                         return platform::LayerValue((index == 0 ? v.get(0) : v.get(1)) * 0.01 - 1);
                     }),
                     true});
        // Key paths of Position follow the depth rule (setName).
        r.push_back({{"Position", "VectorPosition"},
                     {"position"},
                     [](KNLayerInformation*, std::vector<BKValue>& values, Values& out, long index) -> Values& {
                         for (const BKValue& v : values) {
                             // The x and y of the position go out together as one point for
                             // "position".
                             if (index == 0) out.push_back(platform::Point(v.get(0), v.get(1)));
                             else if (index == 1) out.push_back(static_cast<double>(-v.get(2)));
                         }
                         return out;
                     },
                     true});
        r.push_back({{"VectorRepeaterPosition"},
                     {"instanceTransform.translation"},
                     each([](const BKValue& v, long) {
                         // A translation takes three components; the 0 leaves depth alone.
                         return platform::LayerValue(std::vector<double>{v.get(0), v.get(1), 0});
                     }),
                     true});
        r.push_back({{"VectorRepeaterRotation"}, {"instanceTransform.rotation.z"}, number(kDegreesToRadians), true});
        // Added onto the unit scale that the still instance transform holds in place of an animated scale,
        // as the layer's own scale is.
        r.push_back({{"VectorRepeaterScale"},
                     {"instanceTransform.scale"},
                     each([](const BKValue& v, long) {
                         // As for Scale, 100% adds nothing: (150, 100) becomes (0.5, 0, 0). The
                         // last 0 leaves the z scale as it is.
                         return platform::LayerValue(std::vector<double>{v.get(0) * 0.01 - 1, v.get(1) * 0.01 - 1, 0.0});
                     }),
                     true});
        // Whole counts as the frame-driven player takes them: truncated, saturated, not-a-number as none.
        r.push_back({{"VectorRepeaterCopies"},
                     {"instanceCount"},
                     each([](const BKValue& v, long) {
                         // A value of 3.7 counts as 3 copies.
                         return platform::LayerValue(static_cast<double>(knevaluators::toInteger(v.get(0))));
                     }),
                     true});
        // Positions split into separate properties each drive one translation axis, so they can be
        // animated with their own key times.
        r.push_back({{"Position_0"}, {"transform.translation.x"}, number(1), true});
        r.push_back({{"Position_1"}, {"transform.translation.y"}, number(1), true});
        r.push_back({{"Position_2"}, {"transform.translation.z"}, number(-1), true});
        // The layer model turns by minus its x and y angles (KNValueTransformer::rotationTransformWithXYZ).
        r.push_back({{"RotateX"}, {"transform.rotation.x"}, number(-kDegreesToRadians), true});
        r.push_back({{"RotateY"}, {"transform.rotation.y"}, number(-kDegreesToRadians), true});
        r.push_back({{"RotateZ", "VectorRotation"}, {"transform.rotation.z"}, number(kDegreesToRadians), true});
        r.push_back({{"AnchorPoint", "VectorAnchor"}, {"anchorPoint"}, anchorPoints, true});
        // The two key paths are filled by gradientParts: colours for index 0, locations for index
        // 1. They are separate animations made from the same key objects.
        r.push_back({{"VectorGradColor"}, {"gradColors", "gradLocations"}, nullptr, false});
        r.push_back({{"VectorGradStartPt"}, {"startGradPoint"}, point(), false});
        r.push_back({{"VectorGradEndPt"}, {"endGradPoint"}, point(), false});
        r.push_back({{"VectorGradHiLiteLength"}, {"gradHiLiteLength"}, floatNumber(0.01f), false});
        r.push_back({{"VectorGradHiLiteAngle"}, {"gradHiLiteAngle"}, floatNumber(1.0f), false});
        // These names share a single key path, and only the first component of a value goes out,
        // even for a size or position. The list is shared with shapeRedrawNames so that both stay
        // in step.
        r.push_back({KNCoreAnimationBuilder::shapeRedrawNames(), {"shapeRedraw"}, floatNumber(1.0f), false});
        return r;
    }();
    return rows;
}

Values& gradientParts(KNLayerInformation*, std::vector<std::shared_ptr<KNObject>>& objects, Values& out, long index) {
    for (const auto& object : objects) {
        auto* gradient = dynamic_cast<KNGradientValue*>(object.get());
        // Null entries and objects of another class are skipped. If nothing remains,
        // generateAnimation returns null.
        if (!gradient) continue;
        if (index == 0) out.push_back(gradient->getColors());
        else out.push_back(gradient->getLocations());
    }
    return out;
}

}  // namespace

const std::vector<std::string>& KNCoreAnimationBuilder::shapeRedrawNames() {
    static const std::vector<std::string> names = {"VectorTrimOffset",   "VectorRectSize",    "VectorRectPosition",
                                                   "VectorRectRoundness", "VectorEllipseSize", "VectorEllipsePosition"};
    return names;
}

const std::vector<int>& KNCoreAnimationBuilder::baseTransformIdentifiers() {
    // Used for membership tests alone, so the order has no effect. buildBaseTransform drops the
    // angles from its own copy when the group is turned as a whole.
    static const std::vector<int> identifiers = {74, 75, 76, 55, 54, 71, 72, 50, 51, 52};
    return identifiers;
}

std::shared_ptr<KNCoreAnimationBuilder> KNCoreAnimationBuilder::createKNCoreAnimationBuilderFromProperty(
    std::shared_ptr<KNProperty> property) {
    // Null also comes back for an angle that its group exports and for a name the table does not
    // know, so callers must test the result.
    if (!property) return nullptr;
    // Angles turned together are exported once for their group (KNTurnExport::wholeTurn).
    if (KNTurnExport::isAngle(property->getIdentifier()))
        if (const KNPropertyGroup* group = property->getParentContainer();
            group && KNTurnExport::isTurnedWhole(group->getProperties()))
            return nullptr;
    std::shared_ptr<KNCoreAnimationBuilder> builder(new KNCoreAnimationBuilder());
    // Set before setName, which looks at the property's key values to decide on a depth key path.
    builder->property_ = std::move(property);
    if (!builder->setName(builder->property_->getName())) return nullptr;
    return builder;
}

// On an unknown name it returns false and leaves the key paths, converters and additive flag as
// they were.
bool KNCoreAnimationBuilder::setName(const std::string& name) {
    for (const Row& row : matchNameTable()) {
        if (std::find(row.names.begin(), row.names.end(), name) == row.names.end()) continue;
        // A copy, so the depth key path added below for one property does not reach the shared
        // table.
        keyPaths_ = row.keyPaths;
        additive_ = row.additive;
        // One converter is set and the other cleared, so a second call cannot leave both in place.
        if (row.converter) {
            valueConverter_ = row.converter;
            objectConverter_ = nullptr;
        } else {
            valueConverter_ = nullptr;
            objectConverter_ = gradientParts;
        }
        // The depth key path goes last and so gets index 1, which the Position converter relies
        // on. A flat position keeps a single key path and yields one animation.
        if ((name == "Position" || name == "VectorPosition") && property_ && hasDepth(property_->getKeyValues()))
            keyPaths_.push_back("transform.translation.z");
        return true;
    }
    return false;
}

std::shared_ptr<platform::KeyframeAnimation> KNCoreAnimationBuilder::grabAnimation() {
    std::shared_ptr<platform::KeyframeAnimation> animation = generateAnimation(animationIndex_);
    // The index advances even when no animation came out, so a key path without values is passed
    // over on the next call rather than tried again.
    ++animationIndex_;
    return animation;
}

std::shared_ptr<platform::KeyframeAnimation> KNCoreAnimationBuilder::generateAnimation(long index) {
    // Past the last key path the answer is null, which also ends a sequence of grabAnimation
    // calls.
    if (!property_ || index < 0 || index >= static_cast<long>(keyPaths_.size())) return nullptr;
    const KNProperty& property = *property_;
    // Baked frames without a sample rate have no times to place them at.
    const auto& baked = property.getBakedFrames();
    if (baked.has_value() && !baked->empty() && !(property.getExpressionSampleRate() > 0)) return nullptr;
    auto animation = platform::KeyframeAnimation::create(keyPaths_[index]);
    const std::string mode = property.getInterpolation();
    animation->setCalculationMode(mode);
    std::vector<double> keyTimes = property.getRelativeKeyTimes();
    std::optional<platform::Path> path;
    if (mode == "discrete") {
        // In discrete mode each value holds until the next key time, so the last one needs a
        // closing time: 0 and 0.5 become 0, 0.5 and 1. Timing functions and the motion path are
        // left out, since nothing is interpolated.
        keyTimes.push_back(1.0);
    } else {
        std::vector<platform::TimingFunction> functions;
        for (const KNTimingFunction& f : property.getTimingFunctions()) functions.emplace_back(f.c1x, f.c1y, f.c2x, f.c2y);
        animation->setTimingFunctions(std::move(functions));
        path = property.getAnimationPath();
    }
    animation->setKeyTimes(std::move(keyTimes));

    Values values;
    if (path) {
        // A motion path takes the place of the values, which stay empty; the check for nothing to
        // animate therefore looks at the path too.
        animation->setPath(std::move(path));
    } else if (!property.getObjValue() && valueConverter_) {
        // A local list, because converters take their input by non-const reference.
        std::vector<BKValue> keyValues = property.getKeyValues();
        valueConverter_(property.getLayerInformation(), keyValues, values, index);
    } else if (property.getObjValue() && objectConverter_) {
        // Object values need the object converter. When the kind of value and the installed
        // converter do not match, neither branch runs, and the empty values lead to null.
        auto objects = property.getObjKeyValues();
        std::vector<std::shared_ptr<KNObject>> list = objects.has_value() ? objects.value()
                                                                          : std::vector<std::shared_ptr<KNObject>>();
        objectConverter_(property.getLayerInformation(), list, values, index);
    }
    // Nothing to animate through: no animation rather than one that shows nothing.
    if (!animation->path() && values.empty()) return nullptr;
    animation->setValues(std::move(values));
    animation->setDuration(property.getDuration());
    // Together with staying on the layer after completion, this shows the first value during the
    // delay and holds the last one after the end.
    animation->setFillMode(platform::FillMode::Both);
    animation->setBeginTime(property.getDelay());
    animation->setRemovedOnCompletion(false);
    // Taken from the table row, and it must agree with the row's converter: scale values have 1
    // subtracted just because they are added to the model value.
    animation->setAdditive(additive_);
    animation->setRepeatCount(0);
    return animation;
}

namespace {

// The container's static (not time-varying) properties among the wanted identifiers.
KNPropertyGroup::PropertiesByID staticProperties(KNPropertyGroup::PropertiesByName& properties,
                                                 const std::vector<int>& wanted) {
    KNPropertyGroup::PropertiesByID byID;
    for (const auto& [name, property] : properties) {
        // Time-varying properties are left out because their animations supply them; counting them
        // here as well would apply them twice.
        if (!property || property->isTimeVarying()) continue;
        if (std::find(wanted.begin(), wanted.end(), property->getIdentifier()) == wanted.end()) continue;
        // Of two properties with the same identifier, the one later in the group's iteration order
        // wins.
        byID[property->getIdentifier()] = property;
    }
    return byID;
}

}  // namespace

platform::Transform3D KNCoreAnimationBuilder::buildBaseTransform(KNPropertyGroup::PropertiesByName& properties) {
    if (!KNTurnExport::isTurnedWhole(properties))
        return KNValueTransformer::transformForPropertiesById(staticProperties(properties, baseTransformIdentifiers()));
    // The whole turn is animated, still angles included, onto a model transform that holds none.
    std::vector<int> unturned = baseTransformIdentifiers();
    // The list is a copy, so the shared identifiers keep their angles for groups that are not
    // turned as a whole.
    std::erase_if(unturned, KNTurnExport::isAngle);
    return KNValueTransformer::transformForPropertiesById(staticProperties(properties, unturned));
}

platform::Transform3D KNCoreAnimationBuilder::buildInstanceTransform(KNPropertyGroup::PropertiesByName& properties) {
    // Anchor, position, scale and rotation of the repeater.
    static const std::vector<int> identifiers = {100, 101, 102, 103};
    // Animated repeater properties are missing from this transform, so their additive rows start
    // from its neutral value, such as a scale of 1.
    return KNValueTransformer::repeaterTransformForPropertiesById(staticProperties(properties, identifiers));
}

void KNCoreAnimationBuilder::printAnimation(const platform::KeyframeAnimation& animation) {
    platform::log("Animation \"%s\": %zu values, %zu key times, %zu timing functions, mode %s, path %s, duration %f, "
                  "begin %f, additive %d",
                  animation.keyPath().c_str(), animation.values().size(), animation.keyTimes().size(),
                  animation.timingFunctions().size(), animation.calculationMode().c_str(),
                  animation.path() ? "yes" : "no", animation.duration(), animation.beginTime(), animation.isAdditive());
}
