// One run of sibling paths of a shape layer, drawn as one compound path by its first path layer. It knows
// the properties that influence the run (its own sub-properties and the paints and modifiers that follow it),
// so the shape layer's setters know where a style value goes, decides the run's draw mode and rebuilds the
// merged path once per frame however many of its paths changed. The paths are appended into one path, filled
// with the non-zero rule and stroked and trimmed as one outline in their order; they are not combined by
// boolean operations.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinetra/model/KNObject.h"

class KNProperty;
class KNPropertyGroup;
class KTAnimation;
class KTShapeLayer;
class KTShapePathLayer;

class KNShapeMergePath : public KNObject {
public:
    using Properties = std::vector<std::shared_ptr<KNProperty>>;

    static std::shared_ptr<KNShapeMergePath> createKNShapeMergePath();
    ~KNShapeMergePath() override;

    void setParentShape(const std::shared_ptr<KTShapeLayer>& shape) { parentShape_ = shape; }
    std::shared_ptr<KTShapeLayer> getParentShape() const { return parentShape_.lock(); }

    // Takes the run and points every member back here.
    void setShapes(std::vector<std::shared_ptr<KTShapePathLayer>> shapes);
    const std::vector<std::shared_ptr<KTShapePathLayer>>& getShapes() const { return shapes_; }
    bool isFirstShape(const KTShapePathLayer* shape) const { return !shapes_.empty() && shapes_.front().get() == shape; }

    // The collected properties, in collection order; the animated geometry among them is kept apart.
    void setProperties(Properties properties);
    const std::optional<Properties>& getProperties() const { return properties_; }
    const Properties& getShapeChangingProperties() const { return shapeChangingProperties_; }
    // The first collected property of that exact match name (null when none).
    KNProperty* grabPropertyWithName(const std::string& name) const;
    // Whether a gradient colour is among the collected properties.
    bool hasGradient() const { return hasGradient_; }
    // Whether a property is among the collected ones.
    bool containsProperty(const KNPropertyGroup* property) const;

    void setMainAnimation(const std::shared_ptr<KTAnimation>& animation);
    // Sets the draw mode of every member once both shapes and properties are known.
    void determineDrawingMode();
    unsigned findOutDrawModeFromProperties() const;

    void setDirtyShapes() { dirty_ = true; }
    bool isDirty() const { return dirty_; }
    // Rebuilds the merged path when a member's base shape changed; true when it did.
    bool updateShapes();
    // Only the first member draws; it first brings the animated geometry to the time.
    bool canSubShapeDisplay(const KTShapePathLayer* shape, double time);

    // Names of the properties that change the geometry of a run.
    static const std::vector<std::string>& shapeChangingNames();

private:
    KNShapeMergePath() = default;

    bool dirty_ = false;
    bool hasGradient_ = false;
    std::weak_ptr<KTAnimation> mainAnimation_;
    std::weak_ptr<KTShapeLayer> parentShape_;
    Properties shapeChangingProperties_;
    std::optional<Properties> properties_;
    // The collected properties' addresses, sorted: the style setters ask every frame which run a property
    // influences.
    std::vector<const KNPropertyGroup*> sortedProperties_;
    std::vector<std::shared_ptr<KTShapePathLayer>> shapes_;
};
