/*
 * Routes animated values from the shape layer's property tree to the layers that draw them, and
 * refreshes what depends on the drawn paths. Group and repeater setters climb from the changed
 * property's container to a record matched by address; style setters go through the merge shapes
 * that collected the container and reach their path layers. Once a frame's values are in,
 * propertiesUpdated has the merge shapes update and then re-paths masks against the new bounding
 * box, so it has to run after the setters. The remaining methods look layers up by name, gather
 * export records and join several paths into one layer.
 */
#include "kinetra/render/KTShapeLayer.h"

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNString.h"
#include "kinetra/render/KNShapeMergePath.h"
#include "kinetra/render/KTMaskLayer.h"
#include "kinetra/render/KTShapePathLayer.h"
#include "platform/graphics/DisplayScale.h"
#include "platform/layers/ReplicatorLayer.h"

namespace {

// Unchecked downcast; the callers here only compare the resulting address with another group's and
// do not read through it.
const KNPropertyGroup* asGroup(const std::shared_ptr<KNProperty>& property) {
    return static_cast<const KNPropertyGroup*>(property.get());
}

// Passes null through, so calls can be nested near the root of the tree without a check at each
// step.
KNPropertyGroup* parentOf(KNPropertyGroup* group) { return group ? group->getParentContainer() : nullptr; }

// Names are matched exactly; any other string, the empty one included, gives Square.
platform::LineCap lineCapNamed(const std::string& name) {
    if (name == "butt") return platform::LineCap::Butt;
    if (name == "round") return platform::LineCap::Round;
    return platform::LineCap::Square;
}

// As with the caps, the last style is the fallback: an unknown or empty name gives Bevel.
platform::LineJoin lineJoinNamed(const std::string& name) {
    if (name == "miter") return platform::LineJoin::Miter;
    if (name == "round") return platform::LineJoin::Round;
    return platform::LineJoin::Bevel;
}

}  // namespace

KTShapeLayer::KTShapeLayer() { setContentsScale(platform::DisplayScale::main()); }
KTShapeLayer::~KTShapeLayer() = default;

// The constructor is protected, so std::make_shared could not call it; the object is created with
// new inside the class instead.
std::shared_ptr<KTShapeLayer> KTShapeLayer::layer() { return std::shared_ptr<KTShapeLayer>(new KTShapeLayer()); }

// A null property, a missing value and a value that is not a KNString all end as the empty string,
// because dynamic_cast of null gives null.
std::string KTShapeLayer::stringValueOf(const KNProperty* property) {
    const auto* text = property ? dynamic_cast<const KNString*>(property->getObjValue()) : nullptr;
    return text ? text->getString() : std::string();
}

// The loops reach only the path layers and merge shapes that exist at the time of the call.
void KTShapeLayer::setMainAnimation(const std::shared_ptr<KTAnimation>& animation) {
    mainAnimation_ = animation;
    for (const auto& pathLayer : pathLayers()) pathLayer->setMainAnimation(animation);
    for (const auto& merge : mergeShapes_) merge->setMainAnimation(animation);
}

// Every match is returned, in path layer order. An empty name matches the path layers whose
// property has no string value.
std::vector<std::shared_ptr<KTShapePathLayer>> KTShapeLayer::getPathLayersWithName(const std::string& name) {
    std::vector<std::shared_ptr<KTShapePathLayer>> found;
    for (const auto& pathLayer : pathLayers())
        if (stringValueOf(pathLayer->parentProperty()) == name) found.push_back(pathLayer);
    return found;
}

std::vector<std::shared_ptr<platform::Layer>> KTShapeLayer::getGroupsWithName(const std::string& name) const {
    std::vector<std::shared_ptr<platform::Layer>> found;
    for (const KNShapeTransform& record : transformGroups_)
        if (record.name == name) found.push_back(record.layer);
    return found;
}

// Unlike getGroupsWithName, this stops at the first match. The pointer is not owning: the record's
// shared pointer keeps the property alive.
KNProperty* KTShapeLayer::getGroupPropertyWithName(const std::string& name) const {
    for (const KNShapeTransform& record : transformGroups_)
        if (record.name == name) return record.property.get();
    return nullptr;
}

void KTShapeLayer::propertiesUpdated() {
    bool changed = false;
    // updateShapes stands left of the || on purpose: with the operands swapped, the first changed
    // merge shape would short-circuit the rest and leave them stale.
    for (const auto& merge : mergeShapes_) changed = merge->updateShapes() || changed;
    updateMasksWithChangedBoundingBox(changed);
}

void KTShapeLayer::updateMasksWithChangedBoundingBox(bool changed) {
    KNLayerInformation* information = layerInformation();
    // Leaves before boundingBox, which walks every path layer, when there is no mask to use the
    // result.
    if (!information || information->getMasks().empty()) return;
    const platform::Rect box = boundingBox();
    for (const auto& [name, mask] : information->getMasks()) {
        // A clean additive mask is skipped even when the box changed; a clean mask that is not
        // additive is redone then, since its path includes the box.
        if (!mask || !(mask->dirtyShape() || (changed && !mask->additive()))) continue;
        mask->setDirtyShape(false);
        // Works on a copy, so the box is added once to the base shape and does not pile up over
        // frames. Without a base shape the path is the box alone.
        platform::Path path = mask->baseShape().value_or(platform::Path());
        path.addRect(box);
        // The outline is cut out of the box whichever way it winds.
        mask->setFillRule(platform::FillRule::EvenOdd);
        mask->setPath(path);
    }
}

platform::Rect KTShapeLayer::boundingBox() {
    platform::Rect box = platform::Rect::null();
    for (const auto& pathLayer : pathLayers()) {
        const std::shared_ptr<platform::ShapeLayer>& shape = pathLayer->shape();
        // An empty path has no extent to contribute, so it is left out of the union.
        if (shape->path().isEmpty()) continue;
        // Control point bounds enclose the curve but can be larger than it, and they leave out the
        // stroke's width. Each is converted to this layer's space so that paths under different
        // groups can be united.
        const platform::Rect own = shape->convertRect(shape->path().controlPointBounds(), this);
        // The first box replaces the null start and later ones extend it: (0, 0, 10, 10) and then
        // (20, 0, 10, 10) give (0, 0, 30, 10).
        box = box.isNull() ? own : box.unionWith(own);
    }
    return box.isNull() ? platform::Rect() : box;
}

std::vector<KTShapeExportRecord> KTShapeLayer::grabBaseShapesAndInfluencingAnimatedProperties() {
    std::vector<KTShapeExportRecord> records;
    for (const auto& merge : mergeShapes_) {
        std::vector<std::shared_ptr<KNProperty>> animated;
        for (const auto& property : merge->getProperties().value_or(KNShapeMergePath::Properties()))
            if (property->isTimeVarying()) animated.push_back(property);
        // A merge shape with only static properties, or with no path layer to stand for it, gives
        // no record.
        if (animated.empty() || merge->getShapes().empty()) continue;
        const std::shared_ptr<KTShapePathLayer>& first = merge->getShapes().front();
        KNProperty* path = first->parentProperty();
        KNProperty* container = path ? KNProperty::asProperty(path->getParentContainer()) : nullptr;
        // A run of several paths is named after the container of its first path, a single path
        // after itself; a run without a container falls back to the path's name.
        const std::string name = stringValueOf(merge->getShapes().size() > 1 && container ? container : path);
        records.push_back({first, name, std::move(animated), std::nullopt});
    }
    for (const KNShapeTransform& group : transformGroups_) {
        std::vector<std::shared_ptr<KNProperty>> animated, still;
        // Splits the transform's properties in one pass; the static ones are exported only if at
        // least one other is animated.
        for (const auto& property : group.property->getPropertyList())
            if (property) (property->isTimeVarying() ? animated : still).push_back(property);
        if (!animated.empty()) records.push_back({group.layer, group.name, std::move(animated), std::move(still)});
    }
    for (const KNShapeRepeater& repeater : repeaterLayers_) {
        std::vector<std::shared_ptr<KNProperty>> all, animated;
        propertyWithNames(std::nullopt, repeater.property.get(), all, true);
        for (const auto& property : all)
            if (property->isTimeVarying()) animated.push_back(property);
        if (animated.empty()) continue;
        // This changes the live replicator, not just the record. Repeaters without animated
        // properties were skipped above and keep their transform.
        repeater.layer->setInstanceTransform(platform::Transform3D::identity());
        records.push_back({repeater.layer, repeater.name, std::move(animated), std::nullopt});
    }
    return records;
}

void KTShapeLayer::mergeShapes(const std::vector<std::shared_ptr<KTShapePathLayer>>& layers) {
    if (layers.empty() || !layers.front()) return;
    std::vector<BKValue> values;
    // Layers A, B, C give the values C, B, A. A null layer or one without a base shape adds an
    // empty value, so there is one value per layer given.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        values.push_back(*it && (*it)->baseShape() ? *(*it)->baseShape() : BKValue(std::vector<float>()));
    layers.front()->setShapeValues(std::move(values));
    // Comes after setShapeValues so that the update sees the new list.
    layers.front()->propertiesUpdated();
}

// --- group and repeater setters: the first record that matches ---

KNShapeTransform* KTShapeLayer::transformGroupFor(KNPropertyGroup* container) {
    KNPropertyGroup* group = parentOf(container);
    // Without this check a null group would match a record whose property is null.
    if (!group) return nullptr;
    // The result points into the vector, so it must not be kept across a change to
    // transformGroups_.
    for (KNShapeTransform& record : transformGroups_)
        if (asGroup(record.property) == group) return &record;
    return nullptr;
}

KNShapeRepeater* KTShapeLayer::repeaterFor(KNPropertyGroup* repeaterProperty) {
    // As for groups, null must not match a record with a null property.
    if (!repeaterProperty) return nullptr;
    for (KNShapeRepeater& record : repeaterLayers_)
        if (asGroup(record.property) == repeaterProperty) return &record;
    return nullptr;
}

// Does nothing when no group record matches.
void KTShapeLayer::setTransform(const platform::Transform3D& transform, KNPropertyGroup* container) {
    if (KNShapeTransform* record = transformGroupFor(container)) record->layer->setTransform(transform);
}

void KTShapeLayer::setGroupOpacity(float opacity, KNPropertyGroup* container) {
    if (KNShapeTransform* record = transformGroupFor(container)) record->layer->setOpacity(opacity);
}

// Climbs two containers, one more than the copies and colour setters, because the repeater's
// transform values sit one level deeper in the tree.
void KTShapeLayer::setRepeaterTransform(const platform::Transform3D& transform, KNPropertyGroup* container) {
    if (KNShapeRepeater* record = repeaterFor(parentOf(parentOf(container))))
        record->layer->setInstanceTransform(transform);
}

void KTShapeLayer::setRepeaterCopies(std::int64_t copies, KNPropertyGroup* container) {
    if (KNShapeRepeater* record = repeaterFor(parentOf(container)))
        record->layer->setInstanceCount(static_cast<long>(copies));
}

// Colour and alpha step are set together on the record found by a single lookup.
void KTShapeLayer::setRepeaterInstanceColor(const platform::Color& color, float alphaStep, KNPropertyGroup* container) {
    if (KNShapeRepeater* record = repeaterFor(parentOf(container))) {
        record->layer->setInstanceColor(color);
        record->layer->setInstanceAlphaOffset(alphaStep);
    }
}

// --- style setters: every path layer of every merge shape that collected the property ---

template <class Action>
void KTShapeLayer::forEachInfluencedPathLayer(KNPropertyGroup* container, Action action) {
    // A path layer held by several matching merge shapes gets the action once for each of them.
    for (const auto& merge : mergeShapes_) {
        if (!merge->containsProperty(container)) continue;
        for (const auto& pathLayer : merge->getShapes())
            if (pathLayer) action(*pathLayer);
    }
}

void KTShapeLayer::setLineDashPattern(const std::vector<double>& pattern, KNPropertyGroup* container) {
    forEachInfluencedPathLayer(container, [&](KTShapePathLayer& l) { l.shape()->setLineDashPattern(pattern); });
}

// Goes through the path layer's own setter, where stroke colour and width are set directly on its
// shape().
void KTShapeLayer::setFillColor(const platform::Color& color, KNPropertyGroup* container) {
    forEachInfluencedPathLayer(container, [&](KTShapePathLayer& l) { l.setFillColor(color); });
}

void KTShapeLayer::setStrokeWidth(double width, KNPropertyGroup* container) {
    forEachInfluencedPathLayer(container, [&](KTShapePathLayer& l) { l.shape()->setLineWidth(width); });
}

void KTShapeLayer::setStrokeColor(const platform::Color& color, KNPropertyGroup* container) {
    forEachInfluencedPathLayer(container, [&](KTShapePathLayer& l) { l.shape()->setStrokeColor(color); });
}

void KTShapeLayer::setStrokeLineCap(const std::string& cap, KNPropertyGroup* container) {
    forEachInfluencedPathLayer(container, [&](KTShapePathLayer& l) { l.shape()->setLineCap(lineCapNamed(cap)); });
}

void KTShapeLayer::setStrokeLineJoin(const std::string& join, KNPropertyGroup* container) {
    forEachInfluencedPathLayer(container, [&](KTShapePathLayer& l) { l.shape()->setLineJoin(lineJoinNamed(join)); });
}

// The offset becomes the dash phase, so it shifts the pattern set by setLineDashPattern along the
// path.
void KTShapeLayer::setStrokeOffset(double offset, KNPropertyGroup* container) {
    forEachInfluencedPathLayer(container, [&](KTShapePathLayer& l) { l.shape()->setLineDashPhase(offset); });
}

// The value is passed on unscaled, so the caller must already supply it in the units of
// setStrokeStart; the same holds for the end.
void KTShapeLayer::setTrimStart(double start, KNPropertyGroup* container) {
    forEachInfluencedPathLayer(container, [&](KTShapePathLayer& l) { l.shape()->setStrokeStart(start); });
}

void KTShapeLayer::setTrimEnd(double end, KNPropertyGroup* container) {
    forEachInfluencedPathLayer(container, [&](KTShapePathLayer& l) { l.shape()->setStrokeEnd(end); });
}

// Handed to the path layer itself, not written to shape() as the start and end are.
void KTShapeLayer::setTrimOffset(double offset, KNPropertyGroup* container) {
    forEachInfluencedPathLayer(container, [&](KTShapePathLayer& l) { l.setTrimOffset(offset); });
}

void KTShapeLayer::setGradHiLiteLength(double length, KNPropertyGroup* container) {
    forEachInfluencedPathLayer(container, [&](KTShapePathLayer& l) { l.setGradHiLiteLength(length); });
}

void KTShapeLayer::setGradHiLiteAngle(double angle, KNPropertyGroup* container) {
    forEachInfluencedPathLayer(container, [&](KTShapePathLayer& l) { l.setGradHiLiteAngle(angle); });
}

// Colours and locations travel in one call, so a path layer does not get a new list of one with an
// old list of the other.
void KTShapeLayer::setGradColors(const std::vector<platform::Color>& colors, const std::vector<double>& locations,
                                 KNPropertyGroup* container) {
    forEachInfluencedPathLayer(container, [&](KTShapePathLayer& l) { l.setGradColors(colors, locations); });
}

void KTShapeLayer::setGradType(bool radial, KNPropertyGroup* container) {
    forEachInfluencedPathLayer(container, [&](KTShapePathLayer& l) { l.setRoundGradient(radial); });
}

// The point is forwarded without conversion, the same value to every influenced path layer;
// setGradEndPt does likewise.
void KTShapeLayer::setGradStartPt(platform::Point point, KNPropertyGroup* container) {
    forEachInfluencedPathLayer(container, [&](KTShapePathLayer& l) { l.setStartGradPoint(point); });
}

void KTShapeLayer::setGradEndPt(platform::Point point, KNPropertyGroup* container) {
    forEachInfluencedPathLayer(container, [&](KTShapePathLayer& l) { l.setEndGradPoint(point); });
}
