/*
 * Keeps a run of sibling path layers together with the properties that influence it, and derives
 * from both the one draw mode its members share. The setters for shapes, properties and main
 * animation each end in determineDrawingMode, which does nothing until shapes and properties are
 * both known, so those calls may come in either order. setParentShape does not trigger it, so the
 * parent has to be set before the last of them for its masks to count. While drawing,
 * setDirtyShapes marks the run, updateShapes merges it into the first member, and
 * canSubShapeDisplay lets that member alone draw.
 */
#include "kinetra/render/KNShapeMergePath.h"

#include <algorithm>
#include <functional>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/render/KTAnimation.h"
#include "kinetra/render/KTMaskLayer.h"
#include "kinetra/render/KTShapeLayer.h"
#include "kinetra/render/KTShapePathLayer.h"

namespace {

// Accepts null, so the result of grabPropertyWithName can be passed in directly when the run has
// no such property.
bool isTimeVarying(const KNProperty* property) { return property && property->isTimeVarying(); }

// A member whose base shape has at least one point.
bool hasOutline(const KTShapePathLayer* shape) { return shape && shape->baseShape() && shape->baseShape()->size() > 1; }

}  // namespace

std::shared_ptr<KNShapeMergePath> KNShapeMergePath::createKNShapeMergePath() {
    return std::shared_ptr<KNShapeMergePath>(new KNShapeMergePath());
}

// The members are shared and may outlive the run, while their link back is a plain pointer. It is
// cleared only where it still points here, since another run may have taken the member over.
KNShapeMergePath::~KNShapeMergePath() {
    for (const auto& shape : shapes_)
        if (shape && shape->parentMergeShape() == this) shape->setParentMergeShape(nullptr);
}

const std::vector<std::string>& KNShapeMergePath::shapeChangingNames() {
    static const std::vector<std::string> names{"VectorTrimOffset",   "VectorShape",         "VectorRectSize",
                                                "VectorRectPosition", "VectorRectRoundness", "VectorEllipseSize",
                                                "VectorEllipsePosition"};
    return names;
}

void KNShapeMergePath::setShapes(std::vector<std::shared_ptr<KTShapePathLayer>> shapes) {
    shapes_ = std::move(shapes);
    for (const auto& shape : shapes_)
        if (shape) shape->setParentMergeShape(this);
    determineDrawingMode();
}

// The animated geometry is filtered out before the list is moved into properties_. The sorted
// addresses stay valid because properties_ shares ownership of the same objects.
void KNShapeMergePath::setProperties(Properties properties) {
    const auto& names = shapeChangingNames();
    shapeChangingProperties_.clear();
    for (const auto& property : properties)
        if (property && property->isTimeVarying() &&
            std::find(names.begin(), names.end(), property->getName()) != names.end())
            shapeChangingProperties_.push_back(property);
    properties_ = std::move(properties);
    sortedProperties_.clear();
    for (const auto& property : *properties_) sortedProperties_.push_back(property.get());
    // std::less gives a total order even for pointers to unrelated objects, which the built-in
    // comparison does not promise. containsProperty must search with the same ordering.
    std::sort(sortedProperties_.begin(), sortedProperties_.end(), std::less<const KNPropertyGroup*>());
    hasGradient_ = grabPropertyWithName("VectorGradColor") != nullptr;
    determineDrawingMode();
}

KNProperty* KNShapeMergePath::grabPropertyWithName(const std::string& name) const {
    if (!properties_) return nullptr;
    for (const auto& property : *properties_)
        if (property && property->getName() == name) return property.get();
    return nullptr;
}

bool KNShapeMergePath::containsProperty(const KNPropertyGroup* property) const {
    if (!property) return false;
    return std::binary_search(sortedProperties_.begin(), sortedProperties_.end(), property,
                              std::less<const KNPropertyGroup*>());
}

// The mode depends on whether the animation is the Core Animation kind, so it is worked out again
// here.
void KNShapeMergePath::setMainAnimation(const std::shared_ptr<KTAnimation>& animation) {
    mainAnimation_ = animation;
    determineDrawingMode();
}

void KNShapeMergePath::determineDrawingMode() {
    if (!properties_ || shapes_.empty()) return;
    const unsigned mode = findOutDrawModeFromProperties();
    for (const auto& shape : shapes_)
        if (shape) shape->setDrawMode(mode);
}

unsigned KNShapeMergePath::findOutDrawModeFromProperties() const {
    // The gradient tests come before the player is looked at, so an animated gradient, or a
    // gradient on an animated path, gives mode 2 whatever the player.
    const KNProperty* gradient = grabPropertyWithName("VectorGradColor");
    if (gradient && (isTimeVarying(gradient) || isTimeVarying(grabPropertyWithName("VectorGradStartPt")) ||
                     isTimeVarying(grabPropertyWithName("VectorGradEndPt")) ||
                     isTimeVarying(grabPropertyWithName("VectorGradHiLiteAngle")) ||
                     isTimeVarying(grabPropertyWithName("VectorGradHiLiteLength"))))
        return 2;
    const KNProperty* shape = grabPropertyWithName("VectorShape");
    if (gradient && isTimeVarying(shape)) return 2;

    const KNProperty* offset = grabPropertyWithName("VectorTrimOffset");
    bool offsetActive = false;
    if (offset) {
        const brisk::optional<BKValue>* value = offset->getValue();
        // A still offset counts only when it has a value other than 0; a keyed one counts even if
        // it is 0 now.
        offsetActive = offset->isTimeVarying() || (value->has_value() && value->value() != BKValue(0.0f));
    }
    const std::shared_ptr<KTAnimation> animation = mainAnimation_.lock();
    // Without a live main animation, or with one that is not Core Animation, the remaining
    // conditions are not considered.
    if (!animation || !animation->isCoreAnimation()) return 1;

    if (offsetActive || shapes_.size() >= 2) return 2;
    // An animated rectangle or ellipse parameter.
    for (const auto& property : shapeChangingProperties_) {
        const std::string& name = property->getName();
        // A keyed trim offset has already returned 2 above. An animated path alone does not force
        // mode 2: one member with a keyed "VectorShape", no gradient and no trim offset gets past
        // this loop.
        if (name != "VectorTrimOffset" && name != "VectorShape") return 2;
    }
    // One mask on the shape layer's model that is not additive is enough for mode 2.
    if (const std::shared_ptr<KTShapeLayer> parent = parentShape_.lock()) {
        if (KNLayerInformation* information = parent->layerInformation()) {
            for (const auto& [name, mask] : information->getMasks())
                if (mask && !mask->additive()) return 2;
        }
    }
    return 1;
}

bool KNShapeMergePath::updateShapes() {
    if (!dirty_) return false;
    // Cleared before merging, so a setDirtyShapes call made during the merge is kept for the next
    // update.
    dirty_ = false;
    for (const auto& shape : shapes_)
        if (hasOutline(shape.get())) shape->setDirtyBaseShape(false);
    // Still true with nothing to merge into, because the dirty mark has been used up.
    if (shapes_.empty() || !shapes_.front()) return true;
    shapes_.front()->setShapeValuesOf(shapes_, hasOutline);
    shapes_.front()->propertiesUpdated();
    return true;
}

bool KNShapeMergePath::canSubShapeDisplay(const KTShapePathLayer* shape, double time) {
    if (!isFirstShape(shape)) return false;
    // The question has a side effect: the animated geometry moves to the given time, and only when
    // the first member asks.
    for (const auto& property : shapeChangingProperties_) property->setTime(time);
    return true;
}
