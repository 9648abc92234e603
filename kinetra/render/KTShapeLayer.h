// The layer of a "shape" layer of the file. It builds group, replicator and path layers from the layer's
// property tree; the property appliers hand it the values of the shape properties together with the
// property that changed (the container), from which it finds the group the value belongs to.
//
// This is the interface the model relies on. The groups, merged shapes and their drawing are built by the
// shape layer's own builder; until that exists a shape layer has no group for a value to reach, so every
// setter below finds nothing to change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kinetra/render/KTLayer.h"
#include "platform/graphics/Color.h"

class KNPropertyGroup;

class KTShapeLayer : public KTLayer {
public:
    static std::shared_ptr<KTShapeLayer> layer();

    // Once per frame, after the appliers ran: rebuilds what depends on several properties.
    virtual void propertiesUpdated();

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

protected:
    KTShapeLayer() = default;
};
