// The layer of a "shape" layer of the file. From the layer's property tree it builds, once, a plain layer
// per shape group (carrying the group's transform and opacity), a replicator per repeater and places the path
// layer of every path; then it groups runs of sibling paths into merge shapes, each drawn as one compound
// path by its first path layer with the paints and modifiers that influence the run.
//
// The property appliers call the setters below with the value and the property that changed (the
// container): style values reach the path layers of every merge shape that collected that property; group
// and repeater values reach the first group or replicator record that the property belongs to. After each
// frame's property pass, propertiesUpdated rebuilds the merged paths that changed and re-paths masks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinetra/render/KTLayer.h"
#include "platform/graphics/Color.h"

class KNProperty;
class KNPropertyGroup;
class KNShapeMergePath;
class KTAnimation;
class KTShapePathLayer;

namespace platform {
class ReplicatorLayer;
}

// One shape group: its layer, its name and its "VectorTransformGroup" property.
struct KNShapeTransform {
    std::shared_ptr<platform::Layer> layer;
    std::string name;
    std::shared_ptr<KNProperty> property;
};

// One repeater: its replicator, its name and the repeater property.
struct KNShapeRepeater {
    std::shared_ptr<platform::ReplicatorLayer> layer;
    std::string name;
    std::shared_ptr<KNProperty> property;
};

// What the Core Animation player exports for one drawn layer: its animated properties, and for a group the
// static properties of its transform too.
struct KTShapeExportRecord {
    std::shared_ptr<platform::Layer> layer;
    std::string name;
    std::vector<std::shared_ptr<KNProperty>> animatedProperties;
    std::optional<std::vector<std::shared_ptr<KNProperty>>> staticProperties;
};

class KTShapeLayer : public KTLayer {
public:
    static std::shared_ptr<KTShapeLayer> layer();
    ~KTShapeLayer() override;

    // Builds the hierarchy and the merge shapes the first time a model is set.
    void setLayerInformation(KNLayerInformation* information) override;

    // The player, kept weakly and handed to every path layer and merge shape.
    void setMainAnimation(const std::shared_ptr<KTAnimation>& animation);
    std::shared_ptr<KTAnimation> mainAnimation() const { return mainAnimation_.lock(); }

    // Every path layer, merged ones included, in the depth-first file order of their properties.
    const std::vector<std::shared_ptr<KTShapePathLayer>>& pathLayers();
    void setPathLayers(std::vector<std::shared_ptr<KTShapePathLayer>> layers) { pathLayers_ = std::move(layers); }
    // The string value of a group, repeater or path property; empty without one.
    static std::string stringValueOf(const KNProperty* property);
    // The path layers whose path property carries the name.
    std::vector<std::shared_ptr<KTShapePathLayer>> getPathLayersWithName(const std::string& name);
    std::vector<std::shared_ptr<platform::Layer>> getGroupsWithName(const std::string& name) const;
    KNProperty* getGroupPropertyWithName(const std::string& name) const;
    const std::vector<KNShapeTransform>& transformGroups() const { return transformGroups_; }
    const std::vector<KNShapeRepeater>& repeaterLayers() const { return repeaterLayers_; }
    const std::vector<std::shared_ptr<KNShapeMergePath>>& getMergeShapes() const { return mergeShapes_; }

    // Once per frame, after the appliers ran: rebuilds the merged paths that changed, then the masks.
    virtual void propertiesUpdated();
    // Dirty masks always, subtractive ones too when the bounding box may have changed: the mask's outline
    // followed by the bounding box.
    void updateMasksWithChangedBoundingBox(bool changed);
    // Union of the drawn paths of every path layer, in this layer's space; a zero rectangle without paths.
    platform::Rect boundingBox();
    // Merge shapes, then groups, then repeaters that have animated properties. Resets the instance transform of
    // every listed replicator, whose animation then carries it.
    std::vector<KTShapeExportRecord> grabBaseShapesAndInfluencingAnimatedProperties();
    // The first path layer draws the base shapes of all the given ones (last to first).
    void mergeShapes(const std::vector<std::shared_ptr<KTShapePathLayer>>& layers);

    using KTLayer::setTransform;
    // Transform of the transform-group layer whose group property is the container's parent container.
    virtual void setTransform(const platform::Transform3D& transform, KNPropertyGroup* container);
    virtual void setGroupOpacity(float opacity, KNPropertyGroup* container);
    // Replicator whose repeater property is the parent of the container's parent container.
    virtual void setRepeaterTransform(const platform::Transform3D& transform, KNPropertyGroup* container);
    // Replicator whose repeater property is the container's parent container.
    virtual void setRepeaterCopies(std::int64_t copies, KNPropertyGroup* container);
    virtual void setRepeaterInstanceColor(const platform::Color& color, float alphaStep, KNPropertyGroup* container);

    // Style of every path layer of the merged shapes that the container influences.
    virtual void setLineDashPattern(const std::vector<double>& pattern, KNPropertyGroup* container);
    virtual void setFillColor(const platform::Color& color, KNPropertyGroup* container);
    virtual void setStrokeWidth(double width, KNPropertyGroup* container);
    virtual void setStrokeColor(const platform::Color& color, KNPropertyGroup* container);
    virtual void setStrokeLineCap(const std::string& cap, KNPropertyGroup* container);
    virtual void setStrokeLineJoin(const std::string& join, KNPropertyGroup* container);
    virtual void setStrokeOffset(double offset, KNPropertyGroup* container);
    virtual void setTrimStart(double start, KNPropertyGroup* container);
    virtual void setTrimEnd(double end, KNPropertyGroup* container);
    virtual void setTrimOffset(double offset, KNPropertyGroup* container);
    virtual void setGradHiLiteLength(double length, KNPropertyGroup* container);
    virtual void setGradHiLiteAngle(double angle, KNPropertyGroup* container);
    virtual void setGradColors(const std::vector<platform::Color>& colors, const std::vector<double>& locations,
                               KNPropertyGroup* container);
    // True for a radial gradient.
    virtual void setGradType(bool radial, KNPropertyGroup* container);
    virtual void setGradStartPt(platform::Point point, KNPropertyGroup* container);
    virtual void setGradEndPt(platform::Point point, KNPropertyGroup* container);

    // --- forming merge shapes ---
    void gatherMergeShapes();
    void buildMergeShapeWithShapes(const std::vector<std::shared_ptr<KTShapePathLayer>>& run);
    // Seen flags of the paint and trim kinds of which only the first found counts.
    struct DuplicateKind {
        std::string name;
        bool seen = false;
    };
    static std::vector<DuplicateKind> duplicateKinds();
    void propertiesAffectingProperty(KNProperty* property, std::vector<std::shared_ptr<KNProperty>>& array,
                                     const std::vector<std::string>& excludeContainers,
                                     std::vector<DuplicateKind>& excludeDuplicates);
    static void propertyWithNames(const std::optional<std::vector<std::string>>& names, KNPropertyGroup* container,
                                  std::vector<std::shared_ptr<KNProperty>>& array, bool recursive);
    static bool checkProperty(const KNProperty& property, std::vector<DuplicateKind>& duplicates);
    static bool isPropertyMetaGroup(KNProperty& property);

protected:
    KTShapeLayer();

private:
    void buildHierarchyAround(KNProperty& property, const std::shared_ptr<platform::Layer>& parent);
    // Calls the action on every path layer of every merge shape that collected the container.
    template <class Action>
    void forEachInfluencedPathLayer(KNPropertyGroup* container, Action action);
    KNShapeTransform* transformGroupFor(KNPropertyGroup* container);
    KNShapeRepeater* repeaterFor(KNPropertyGroup* repeaterProperty);

    bool built_ = false;
    std::vector<std::shared_ptr<KNShapeMergePath>> mergeShapes_;
    std::vector<KNShapeTransform> transformGroups_;
    std::vector<KNShapeRepeater> repeaterLayers_;
    std::optional<std::vector<std::shared_ptr<KTShapePathLayer>>> pathLayers_;
    std::weak_ptr<KTAnimation> mainAnimation_;
};
