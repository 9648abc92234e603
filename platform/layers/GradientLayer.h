// Fills its bounds with a colour ramp in device RGB, padded beyond both ends. Points are in the unit square of
// the bounds ((0, 0) top-left, (1, 1) bottom-right). "axial" (the default) runs from startPoint to endPoint;
// "radial" is centred on startPoint and reaches endPoint's x and y distances as the radii of an ellipse.
// Without colours nothing is drawn; locations that do not match the colours spread the colours evenly.
#pragma once

#include "platform/layers/Layer.h"

namespace platform {

class GradientLayer : public Layer {
public:
    static std::shared_ptr<GradientLayer> create() { return std::shared_ptr<GradientLayer>(new GradientLayer()); }
    std::shared_ptr<Layer> makeCopy() const override;

    const std::vector<Color>& colors() const { return colors_; }
    void setColors(const std::vector<Color>& c);
    const std::vector<double>& locations() const { return locations_; }
    void setLocations(const std::vector<double>& l);
    Point startPoint() const { return startPoint_; }
    void setStartPoint(Point p);
    Point endPoint() const { return endPoint_; }
    void setEndPoint(Point p);
    const std::string& type() const { return type_; }
    void setType(const std::string& t);

    void renderContent(cairo_t* cr) const override;
    // The ramp fills the bounds.
    Rect drawnExtent() const override;
    double drawnGradientStops() const override { return static_cast<double>(colors_.size()); }

protected:
    GradientLayer() = default;
    GradientLayer(const GradientLayer&) = default;
    bool setBuiltInValue(const std::string& key, const LayerValue& value, bool* accepted) override;
    bool builtInValue(const std::string& key, LayerValue* out) const override;

private:
    std::vector<Color> colors_;
    std::vector<double> locations_;
    Point startPoint_{0.5, 0};
    Point endPoint_{0.5, 1};
    std::string type_ = "axial";
};

}  // namespace platform
