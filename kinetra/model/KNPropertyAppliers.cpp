// Appliers of KNProperty: setName chooses, from the match name, the one applier that turns the property's new
// values into a change of the layer tree. Kinds built from several properties run their kind evaluator and
// hand the result to the layer; the others call one setter.
#include "kinetra/model/KNPropertyAppliers.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNPictureCache.h"
#include "kinetra/model/KNPointer.h"
#include "kinetra/model/KNPropertyEvaluatorSupport.h"
#include "kinetra/model/KNPropertyKinds.h"
#include "kinetra/model/KTShortKeys.h"
#include "kinetra/model/KNString.h"
#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/model/KTTextDocument.h"
#include "kinetra/render/KTAnimation.h"
#include "kinetra/render/KTLayerProxy.h"
#include "kinetra/render/KTMaskLayer.h"
#include "kinetra/render/KTShapeLayer.h"
#include "kinetra/render/KTShapePathLayer.h"
#include "kinetra/render/KTTextLayer.h"
#include "platform/graphics/Image.h"
#include "platform/layers/Layer.h"

namespace {

using knappliers::Row;
using knappliers::Table;

// Every applier of the table by its number; filled as the table is built, which is before any property
// holds a number.
constexpr std::size_t kActionLimit = 256;
// number() never writes slot 0, so a stored 0 can stand for "no applier" and the calling code must
// test for it before indexing.
knappliers::ValueAction valueActions[kActionLimit] = {};
knappliers::ObjectAction objectActions[kActionLimit] = {};

// Gives an applier its number, reusing the earlier one when the same function comes again. The
// search starts at 1 because 0 means none: on a fresh table, where count is 1, the first applier
// gets 1 and count becomes 2, and a null applier gets 0 without using a slot.
template <class Action>
std::uint8_t number(Action (&actions)[kActionLimit], std::size_t& count, Action action) {
    if (!action) return 0;
    for (std::size_t i = 1; i < count; ++i) {
        if (actions[i] == action) return static_cast<std::uint8_t>(i);
    }
    // The check comes before the write. The highest number given is 255, the last that fits both
    // the list and a std::uint8_t. A full list still finds appliers it already holds.
    if (count == kActionLimit) throw std::length_error("more appliers than a property's number holds");
    actions[count] = action;
    return static_cast<std::uint8_t>(count++);
}

KTShapeLayer* shapeLayerOf(KNLayerInformation& layer) { return layer.getShapeLayer(); }

// The path layer of the property's shape group; null when the group has none.
KTShapePathLayer* pathLayerOf(KNProperty& property) {
    // Static, so the name list is built once rather than on each evaluation.
    static const std::vector<std::string> pathLayerName{"pathLayer"};
    KNProperty* holder = knevaluators::cachedMember(property.getParentContainer(), pathLayerName);
    // The value type is tested before the cast below, because the static_cast itself checks
    // nothing about what the pointer refers to.
    if (!holder || holder->getValueType() != KTValueTypePathLayer) return nullptr;
    auto* pointer = (holder->getObjValue() ? holder->getObjValue()->asPointer() : nullptr);
    return pointer ? static_cast<KTShapePathLayer*>(pointer->getPointer()) : nullptr;
}

// An empty result, or a group without a path layer, leaves the outline set earlier in place.
void setBaseShape(KNProperty& property, const brisk::optional<BKValue>& shape) {
    if (!shape.has_value()) return;
    if (KTShapePathLayer* pathLayer = pathLayerOf(property)) pathLayer->setBaseShape(shape.value());
}

// The incoming value is ignored: a change of any one transform property recomputes the whole
// matrix at this time. In a vector group the matrix goes to the shape layer alone, and the early
// return keeps the layer's own transform untouched.
void evaluateTransformAtTime(KNProperty& property, const BKValue&, double time, KNLayerInformation& layer) {
    const platform::Transform3D transform = property.computeTransformAtTime(time);
    if (property.isInVectorTransformGroup()) {
        if (KTShapeLayer* shape = shapeLayerOf(layer)) shape->setTransform(transform, &property);
        return;
    }
    // Position and anchor point live only in the matrix.
    const std::shared_ptr<KTLayerProxy>& proxy = layer.getLayerProxy();
    // Position and anchor are zeroed so that they don't move the layer a second time on top of the
    // matrix. The base transform is stored even when there is no proxy.
    if (proxy) {
        proxy->setPosition({0, 0});
        proxy->setAnchorPoint({0, 0});
    }
    layer.setBaseTransform(transform);
    if (proxy) proxy->setTransform(transform);
}

void evaluateRepeaterLayerTransformAtTime(KNProperty& property, const BKValue&, double time, KNLayerInformation& layer) {
    const platform::Transform3D transform = property.computeRepeaterTransformAtTime(time);
    if (KTShapeLayer* shape = shapeLayerOf(layer)) shape->setRepeaterTransform(transform, &property);
}

// One computation yields the copy count, the instance colour and the alpha step, and both setters
// get the same container. If there is no result or no shape layer, neither is called.
void evaluateRepeaterMiscPropertiesAtTime(KNProperty& property, const BKValue&, double time, KNLayerInformation& layer) {
    const brisk::optional<KNRepeaterMisc> misc = property.computeRepeaterMiscAtTime(time);
    KTShapeLayer* shape = shapeLayerOf(layer);
    if (!misc.has_value() || !shape) return;
    shape->setRepeaterCopies(misc->copies, misc->container);
    shape->setRepeaterInstanceColor(misc->instanceColor, misc->alphaStep, misc->container);
}

void evaluateRectangleShapeAtAtTime(KNProperty& property, const BKValue&, double time, KNLayerInformation&) {
    // Written into room kept on the (main) thread and swapped into the path layer: no outline is allocated
    // per frame. The value is written after the siblings are refreshed and handed over at once, so an
    // applier run by that refresh never finds it in use.
    thread_local BKValue outline;
    // On false the swap is skipped and the path layer keeps its outline. After a swap, outline
    // holds what the layer had before, so its content means nothing until the next write.
    if (!property.writeRectangleShapeAtTime(time, outline)) return;
    if (KTShapePathLayer* pathLayer = pathLayerOf(property)) pathLayer->exchangeBaseShape(outline);
}

void evaluateEllipseShapeAtTime(KNProperty& property, const BKValue&, double time, KNLayerInformation&) {
    setBaseShape(property, property.computeEllipseShapeAtTime(time));
}

void evaluatePolystarShapeAtTime(KNProperty& property, const BKValue&, double time, KNLayerInformation&) {
    setBaseShape(property, property.computePolystarShapeAtTime(time));
}

// Takes the outline from the property's stored value, not from the argument, so that value must
// already be current when this runs.
void evaluateShapeAtAtTime(KNProperty& property, const BKValue&, double, KNLayerInformation&) {
    setBaseShape(property, *property.getValue());
}

// The mask is found by the name of the property's parent, which is the key in the layer's masks. A
// missing parent, an unset value, an unknown name or a null entry leaves the masks as they are.
void evaluateMaskAtAtTime(KNProperty& property, const BKValue&, double, KNLayerInformation& layer) {
    KNProperty* atom = KNProperty::asProperty(property.getParentContainer());
    if (!atom || !property.getValue()->has_value()) return;
    auto entry = layer.getMasks().find(atom->getName());
    if (entry == layer.getMasks().end() || !entry->second) return;
    KTMaskLayer& mask = *entry->second;
    KNMaskShape shape = property.computeMaskShape();
    switch (shape.mode) {
        case KNMaskShape::Mode::Clear: mask.setPath(platform::Path()); break;
        case KNMaskShape::Mode::Path:
            // Set each time, because the inverted case may have left the even-odd rule on this
            // same mask.
            mask.setFillRule(platform::FillRule::Winding);
            mask.setPath(shape.path);
            break;
        case KNMaskShape::Mode::Inverted:
            if (layer.getLayerType() == KNLayerTypeShape) {
                // The shape layer cuts the outline out of its own bounds when it rebuilds the mask.
                mask.setBaseShape(std::move(shape.path));
                mask.setDirtyShape(true);
            } else {
                const std::shared_ptr<platform::Layer> drawing = layer.getLayer();
                const platform::Rect bounds = drawing ? drawing->bounds() : platform::Rect();
                platform::Path path;
                // The rectangle reaches one unit past each edge: for bounds of 100 by 50 it starts
                // at (-1, -1), measures 102 by 52 and ends at (101, 51).
                path.addRect(platform::Rect(-1, -1, bounds.size.width + 2, bounds.size.height + 2));
                // Under the even-odd rule, a point inside a simple outline lies within two figures
                // and is left out, while a point only in the rectangle lies within one and is
                // kept.
                path.append(shape.path);
                // The outline is cut out of the rectangle whichever way it winds.
                mask.setFillRule(platform::FillRule::EvenOdd);
                mask.setPath(path);
            }
            break;
    }
}

void evaluateStrokeAtAtTime(KNProperty& property, const BKValue&, double time, KNLayerInformation& layer) {
    const std::vector<double> pattern = property.computeDashPatternAtTime(time);
    if (KTShapeLayer* shape = shapeLayerOf(layer)) shape->setLineDashPattern(pattern, &property);
}

void evaluateAnimatedText(KNProperty& property, const BKValue&, double time, KNLayerInformation& layer) {
    // The animators read the refreshed values while the group is still muted.
    knevaluators::SiblingRefresh refresh(property, KNPropertyKinds::textAnimatorNames(), time);
    // The refresh object must stay a named local: a temporary would be destroyed before this call.
    // Layers that are not text layers are skipped by the cast.
    if (auto* text = dynamic_cast<KTTextLayer*>(layer.getLayer().get())) text->updateAnimators();
}

void evaluateFillColor(KNProperty& property, const BKValue&, double time, KNLayerInformation& layer) {
    const brisk::optional<platform::Color> color = property.computeFillColorAtTime(time);
    KTShapeLayer* shape = shapeLayerOf(layer);
    if (color.has_value() && shape) shape->setFillColor(color.value(), &property);
}

void applyTextDocument(KNProperty& property, KNObject* object, double, KNLayerInformation& layer) {
    auto* pointer = (object ? object->asPointer() : nullptr);
    auto* text = dynamic_cast<KTTextLayer*>(layer.getLayer().get());
    // The type test guards the static_cast below, which would accept a pointer to anything.
    if (!pointer || !text || property.getValueType() != KTValueTypeTextDocument) return;
    if (auto* document = static_cast<KTTextDocument*>(pointer->getPointer())) text->setTextDocument(*document);
}

void applyBackgroundColor(KNProperty&, const BKValue& value, double, KNLayerInformation& layer) {
    if (const std::shared_ptr<platform::Layer> drawing = layer.getLayer())
        drawing->setBackgroundColor(KNValueTransformer::colorRGBFromValue(value));
}

// The value is a percentage: 50 becomes 0.5, while 150 is held at 1 and -10 at 0.
void applyOpacity(KNProperty&, const BKValue& value, double, KNLayerInformation& layer) {
    if (const std::shared_ptr<platform::Layer> drawing = layer.getLayer())
        drawing->setOpacity(std::clamp(value.get(0) * 0.01, 0.0, 1.0));
}

// An image of the app bundle by name, shared by every layer of the animation that names it.
std::shared_ptr<platform::Image> bundleImage(KNLayerInformation& layer, const std::string& name) {
    // Without an animation, or with one that has no information yet, a temporary cache does the
    // lookup; the returned shared pointer keeps the image alive after that cache is gone.
    const std::shared_ptr<KTAnimation> animation = layer.getAnimation();
    if (animation && animation->animationInformation())
        return animation->animationInformation()->pictures().picture(name);
    return KNPictureCache().picture(name);  // a layer of no animation keeps nothing
}

// A name for which no image is found leaves the present contents in place.
void applySourceFootage(KNProperty&, KNObject* object, double, KNLayerInformation& layer) {
    auto* name = dynamic_cast<KNString*>(object);
    const std::shared_ptr<platform::Layer> drawing = layer.getLayer();
    if (!name || !drawing) return;
    if (std::shared_ptr<platform::Image> image = bundleImage(layer, name->getString())) drawing->setContents(image);
}

// Built on first use and constant afterwards. The order of the rows matters: where two rows share
// a name the earlier one wins, so moving a line can change which applier a name gets. The numbers
// follow this order too.
const Table& applierTable() {
    static const Table table = [] {
        Table t;
        knappliers::addRow(t, KNPropertyKinds::transformNames(), {evaluateTransformAtTime});
        knappliers::addRow(t, KNPropertyKinds::repeaterTransformNames(), {evaluateRepeaterLayerTransformAtTime});
        knappliers::addRow(t, KNPropertyKinds::rectangleNames(), {evaluateRectangleShapeAtAtTime});
        knappliers::addRow(t, KNPropertyKinds::ellipseNames(), {evaluateEllipseShapeAtTime});
        knappliers::addRow(t, KNPropertyKinds::starNames(), {evaluatePolystarShapeAtTime});
        knappliers::addRow(t, {"VectorShape"}, {evaluateShapeAtAtTime});
        knappliers::addRow(t, {"MaskShape"}, {evaluateMaskAtAtTime});
        knappliers::addRow(t, KNPropertyKinds::dashNames(), {evaluateStrokeAtAtTime});
        knappliers::addRow(t, KNPropertyKinds::textAnimatorNames(), {evaluateAnimatedText});
        knappliers::addRow(t, {"TextDocument"}, {nullptr, applyTextDocument});
        // These rows come before the ones below, so a name listed in both places keeps its shape
        // style applier.
        knappliers::addShapeStyleRows(t);
        knappliers::addRow(t, {"Color"}, {applyBackgroundColor});
        knappliers::addRow(t, {"Opacity", "GroupOpacity"}, {applyOpacity});
        knappliers::addRow(t, {"SourceFootage"}, {nullptr, applySourceFootage});
        knappliers::addRow(t, KNPropertyKinds::fillNames(), {evaluateFillColor});
        knappliers::addRow(t, KNPropertyKinds::repeaterCopyNames(), {evaluateRepeaterMiscPropertiesAtTime});
        return t;
    }();
    return table;
}

// The row of each match name of the short-key table, found once: most properties are named by the table.
const std::array<const knappliers::Numbers*, KTShortKeys::kCount>& rowsOfSharedMatchNames() {
    static const auto rows = [] {
        std::array<const knappliers::Numbers*, KTShortKeys::kCount> found{};
        const Table& table = applierTable();
        const KTShortKeys& keys = KTShortKeys::shared();
        for (std::size_t i = 0; i < KTShortKeys::kCount; ++i) {
            auto row = table.rows.find(keys.sharedMatchName(keys.entries()[i]));
            // Keeping the address is sound because the table is static and never changes once
            // built. Short keys without an applier stay null.
            if (row != table.rows.end()) found[i] = &row->second;
        }
        return found;
    }();
    return rows;
}

}  // namespace

// All names of a row share one pair of numbers. The counts belong to the table but the action
// lists are global, so only one table may be filled: a second would start again at 1 and overwrite
// the first one's appliers.
void knappliers::addRow(Table& table, const std::vector<std::string>& names, Row row) {
    const Numbers numbers{number(valueActions, table.valueCount, row.value),
                          number(objectActions, table.objectCount, row.object)};
    for (const std::string& name : names) table.rows.emplace(name, numbers);
}

void KNProperty::chooseAppliers() {
    // Must stay a reference, since the lookup below receives the string's address and a copy would
    // have a different one.
    const std::string& name = matchName_;
    const knappliers::Numbers* row = nullptr;
    if (const KTShortKey* entry = KTShortKeys::shared().entryOfSharedMatchName(&name)) {
        // Identifiers start at 1 and the array at 0, so identifier 5 reads slot 4. The entries
        // must therefore stay in identifier order.
        row = rowsOfSharedMatchNames()[static_cast<std::size_t>(entry->identifier - 1)];
    } else {
        const Table& table = applierTable();
        auto found = table.rows.find(name);
        if (found != table.rows.end()) row = &found->second;
    }
    // A name without a row leaves the appliers already set untouched, and so does a 0 in either
    // half of a row.
    if (!row) return;
    if (const ActionNumber action = row->value) {
        valueAction_ = action;
        // The number takes precedence in applyValue, so a function kept here would never be called
        // again.
        if (rare_) rare_->valueFunction.reset();
    }
    if (const ActionNumber action = row->object) {
        objectAction_ = action;
        if (rare_) rare_->objectFunction.reset();
    }
}

// A numbered applier needs a layer and does nothing without one; it does not fall back to the
// custom function. That function runs only when the number is 0, and must itself cope with a null
// layer.
void KNProperty::applyValue(const BKValue& value, double time, KNLayerInformation* layer) {
    if (valueAction_) {
        if (layer) valueActions[valueAction_](*this, value, time, *layer);
    } else if (rare_ && rare_->valueFunction) {
        (*rare_->valueFunction)(value, time, layer);
    }
}

// Follows the same precedence as applyValue. The object may be null: the appliers in this table
// test for it, and new ones must do the same.
void KNProperty::applyObject(KNObject* object, double time, KNLayerInformation* layer) {
    if (objectAction_) {
        if (layer) objectActions[objectAction_](*this, object, time, *layer);
    } else if (rare_ && rare_->objectFunction) {
        (*rare_->objectFunction)(object, time, layer);
    }
}
