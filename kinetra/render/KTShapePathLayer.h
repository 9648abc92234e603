// Draws one vector path of a shape layer, or a run of sibling paths merged into one compound path. Held, as
// the object value of a "pathLayer" property, in a KNPointer; the shape appliers give it the outline of its
// rectangle, ellipse, star or free path (the base shape), and its merge shape hands it the outlines of the
// whole run (the shape values) when one of them changed.
//
// Fill, stroke, dashes and trim start and end are rendered by the shape sublayer (`shape`); a gradient fill
// is drawn by the layer itself into its contents, under the shape sublayer. A non-zero trim offset cuts each
// outline at that fraction of its length and draws it from there round to the same point.
//
// Draw modes (set by the merge shape): in mode 2 the layer redraws from the model at the animation's time on
// every frame of playback and once at each still frame; otherwise the shape sublayer carries everything.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinetra/brisk/BKValue.h"
#include "kinetra/render/KTPathMeasurement.h"
#include "platform/graphics/Gradient.h"
#include "platform/layers/Layer.h"
#include "platform/layers/ShapeLayer.h"

class KNProperty;
class KNShapeMergePath;
class KTAnimation;

class KTShapePathLayer : public platform::Layer {
public:
    static std::shared_ptr<KTShapePathLayer> create();

    // Made on first use: no fill colour, added as a sublayer.
    const std::shared_ptr<platform::ShapeLayer>& shape();

    // Stored; the shape sublayer takes it unless the merge shape paints a gradient instead.
    void setFillColor(const platform::Color& color);
    const std::optional<platform::Color>& fillColor() const { return fillColor_; }

    // A path value of at least 4 numbers becomes the base shape and marks it dirty; a shorter one is ignored.
    virtual void setBaseShape(const BKValue& shape);
    // The same for an outline rebuilt every frame: a new one is swapped in, and `shape` is left holding the
    // previous one, if any, so that its room is reused; an ignored or equal one stays in `shape`.
    void exchangeBaseShape(BKValue& shape);
    const std::optional<BKValue>& baseShape() const { return baseShape_; }
    // Marking it dirty also marks the merge shape dirty.
    void setDirtyBaseShape(bool dirty);
    bool dirtyBaseShape() const { return dirtyBaseShape_; }

    // The outlines to draw.
    void setShapeValues(std::vector<BKValue> values);
    // The base shapes of the layers that `taken` accepts, in order.
    void setShapeValuesOf(const std::vector<std::shared_ptr<KTShapePathLayer>>& layers,
                          bool (*taken)(const KTShapePathLayer*));
    std::vector<BKValue> shapeValues() const { return shapeValues_; }
    // Their arc-length measurements, taken on first use after the outlines change: only an offset needs them.
    const std::vector<KTPathMeasurement>& pathMeasurements();
    bool dirtyShape() const { return dirtyShape_; }
    void setDirtyShape(bool dirty) { dirtyShape_ = dirty; }

    // Fraction of the path length, 0 up to 1. A changed value marks the path and the merge shape dirty.
    void setTrimOffset(double offset);
    double trimOffset() const { return trimOffset_; }

    // Builds the drawn path from the shape values. Without shape values the layer hides; a built path that
    // draws something shows it again. The layer keeps a copy of the path under its own "path" key (which
    // redisplays it) only when it paints a gradient or runs in draw mode 2.
    void propertiesUpdated();

    // Gradient fill, kept in the layer's own keys ("gradColors", "gradLocations", "startGradPoint",
    // "endGradPoint", "gradHiLiteLength", "gradHiLiteAngle") so that they can be animated.
    void setGradColors(const std::vector<platform::Color>& colors, const std::vector<double>& locations);
    void setStartGradPoint(platform::Point point);
    void setEndGradPoint(platform::Point point);
    void setGradHiLiteLength(double length);
    void setGradHiLiteAngle(double degrees);
    bool roundGradient() const { return roundGradient_; }
    void setRoundGradient(bool round);
    platform::Point displacementVector() const { return displacementVector_; }
    // Stops for the colours at the locations, both ends extended; a location equal to the one before it is
    // dropped with its colour.
    static platform::Gradient gradientWithColors(const std::vector<platform::Color>& colors,
                                                 const std::vector<double>& locations);

    // The given transform followed by the displacement that keeps a gradient-filled path in the bounds.
    void setTransform(const platform::Transform3D& transform) override;
    platform::Transform3D baseTransform() const { return baseTransform_; }

    bool needsDisplayForKey(const std::string& key) const override;
    // Runs the platform's display when the redraw gate allows it.
    void display() override;
    // The gradient fill.
    void drawInContext(platform::BitmapContext& context) override;
    double pictureGradientStops() const override;
    // Redraw gate of draw mode 2 at the animation's time t and end time T.
    bool animationNeedsUpdate(double time, double maxTime);

    // Animations from the Core Animation player: those of the shape sublayer's keys ("path" only outside draw
    // mode 2) go to it, the others stay here; a group is split into two groups of the same timing. Reached
    // only through this class (the platform's addAnimation is not virtual).
    void addAnimation(const std::shared_ptr<platform::Animation>& animation, const std::string& key = "");

    KNShapeMergePath* parentMergeShape() const { return parentMergeShape_; }
    void setParentMergeShape(KNShapeMergePath* merge) { parentMergeShape_ = merge; }
    KNProperty* parentProperty() const { return parentProperty_; }
    void setParentProperty(KNProperty* property) { parentProperty_ = property; }
    std::shared_ptr<platform::Layer> parentVectorGroup() const { return parentVectorGroup_.lock(); }
    void setParentVectorGroup(const std::shared_ptr<platform::Layer>& group) { parentVectorGroup_ = group; }
    std::shared_ptr<KTAnimation> mainAnimation() const { return mainAnimation_.lock(); }
    void setMainAnimation(const std::shared_ptr<KTAnimation>& animation) { mainAnimation_ = animation; }
    unsigned drawMode() const { return drawMode_; }
    void setDrawMode(unsigned mode) { drawMode_ = mode; }

    // --- trim offset: pure computations on path values ---
    static KTPathMeasurement calculateMeasurementsForBezierPath(const BKValue& path);
    // The samples (lower, upper) around the fractional part of the offset; none without two samples.
    static std::optional<std::pair<KTPathSample, KTPathSample>> referenceIndexFromShape(
        const BKValue& path, const KTPathMeasurement& measurement, float offset);
    // De Casteljau at t: Q0, R0, S, R1, Q2.
    static std::array<platform::Point, 5> splitBezierPathAtPercentage(platform::Point p0, platform::Point p1,
                                                                      platform::Point p2, platform::Point p3,
                                                                      double t);
    // [from the cut to the end, from the start to the cut]; empty (nothing to draw) for a path without
    // length or samples.
    static std::vector<BKValue> offsetShape(const BKValue& path, const KTPathMeasurement& measurement, float offset);

protected:
    KTShapePathLayer();

private:
    bool replacesBaseShape(const BKValue& shape) const;
    // The animation's current and end time; 0 and 0 without an animation.
    std::pair<double, double> animationTimes() const;
    bool mergeHasGradient() const;
    bool keepsOwnPath() const;
    // Only the merge shape's first member: its shape-changing properties move to the animation's time and
    // the merged paths are rebuilt. False for the other members, which draw nothing.
    bool followAnimationTime();

    std::shared_ptr<platform::ShapeLayer> shape_;
    std::optional<platform::Color> fillColor_;
    std::optional<BKValue> baseShape_;
    std::vector<BKValue> shapeValues_;
    std::vector<KTPathMeasurement> pathMeasurements_;
    platform::Point displacementVector_;
    platform::Transform3D baseTransform_;
    bool reachedStillFrame_ = false;
    bool stillFrameAtEnd_ = false;  // which end reachedStillFrame_ was granted at
    bool dirtyBaseShape_ = false;
    bool dirtyShape_ = false;
    bool roundGradient_ = false;
    bool paintsGradient_ = false;  // gradient colours were set once
    double trimOffset_ = 0.0;
    unsigned drawMode_ = 0;
    KNShapeMergePath* parentMergeShape_ = nullptr;
    KNProperty* parentProperty_ = nullptr;
    std::weak_ptr<platform::Layer> parentVectorGroup_;
    std::weak_ptr<KTAnimation> mainAnimation_;
};
