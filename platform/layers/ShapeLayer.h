// A layer that draws a path: filled (colour, rule), then stroked (colour, width, cap, join, miter limit,
// dashes with a phase). strokeStart and strokeEnd (clamped to 0…1; NaN counts as 0 and 1) cut the stroke to a
// stretch of the whole outline: all sub-paths measured one after another as one length, closing segments
// included. The fill is never cut. Dashes run along the cut stroke from its start.
// Nothing is drawn for an empty path, a single point or a zero-length outline (non-finite coordinates never
// reach a Path); a line width that is not positive and finite draws no stroke; an unusable dash list
// (negative, non-finite or all-zero lengths) strokes solid.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/graphics/StrokeStyle.h"
#include "platform/graphics/Path.h"
#include "platform/layers/Layer.h"

namespace platform {

class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> create() { return std::shared_ptr<ShapeLayer>(new ShapeLayer()); }
    std::shared_ptr<Layer> makeCopy() const override;

    const Path& path() const { return path_; }
    void setPath(const Path& path);
    // The path's straight segments (closes included) and curves, counted as it is set: a frame's charges ask
    // for them in every band.
    double pathLines() const { return pathLines_; }
    double pathCurves() const { return pathCurves_; }
    std::optional<Color> fillColor() const { return fillColor_; }  // opaque black at first
    void setFillColor(std::optional<Color> c);
    FillRule fillRule() const { return fillRule_; }
    void setFillRule(FillRule r);
    std::optional<Color> strokeColor() const { return strokeColor_; }  // none at first
    void setStrokeColor(std::optional<Color> c);
    double lineWidth() const { return style_.lineWidth; }
    void setLineWidth(double w);
    LineCap lineCap() const { return style_.cap; }
    void setLineCap(LineCap c);
    LineJoin lineJoin() const { return style_.join; }
    void setLineJoin(LineJoin j);
    double miterLimit() const { return style_.miterLimit; }
    void setMiterLimit(double m);
    const std::vector<double>& lineDashPattern() const { return style_.dashes; }
    void setLineDashPattern(const std::vector<double>& pattern);
    double lineDashPhase() const { return style_.dashPhase; }
    void setLineDashPhase(double p);
    double strokeStart() const { return strokeStart_; }
    void setStrokeStart(double s);
    double strokeEnd() const { return strokeEnd_; }
    void setStrokeEnd(double e);

    void renderContent(cairo_t* cr) const override;
    // Outlines (a path flattened for its fill and stroke) built so far by every shape layer.
    static uint64_t outlinesBuilt();
    // The path's control points widened by the stroke, with the bounds.
    Rect drawnExtent() const override;
    const ShapeLayer* asShape() const override { return this; }

protected:
    ShapeLayer() = default;
    ShapeLayer(const ShapeLayer&) = default;
    bool setBuiltInValue(const std::string& key, const LayerValue& value, bool* accepted) override;
    bool builtInValue(const std::string& key, LayerValue* out) const override;

private:
    static std::atomic<uint64_t> outlinesBuilt_;
    Path path_;
    double pathLines_ = 0, pathCurves_ = 0;
    std::optional<Color> fillColor_ = Color::black();
    FillRule fillRule_ = FillRule::Winding;
    std::optional<Color> strokeColor_;
    StrokeStyle style_;
    double strokeStart_ = 0;
    double strokeEnd_ = 1;
};

}  // namespace platform
