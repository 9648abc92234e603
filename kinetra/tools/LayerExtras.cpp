/*
 * Offers helpers for layer contents, the root of a layer's tree, and rotation and scale as seen
 * from that root. Both measurements map the layer's unit y axis into the root's space and read its
 * direction or its length.
 */
#include "kinetra/tools/LayerExtras.h"

#include <cmath>

#include "platform/layers/Layer.h"

namespace {

struct AxisImage {
    float dx, dy, length;
    bool towardsSmallerX;
};

// The layer's unit y axis seen in its root's space.
AxisImage yAxisInRoot(const platform::Layer& layer) {
    const std::shared_ptr<platform::Layer> root = LayerExtras::rootLayer(layer);
    const platform::Point p0 = layer.convertPoint({0, 0}, root.get());
    const platform::Point p1 = layer.convertPoint({0, 1}, root.get());
    const float dx = static_cast<float>(p1.x - p0.x);
    const float dy = static_cast<float>(p1.y - p0.y);
    const float sum = dx * dx + dy * dy;
    return {dx, dy, sum == 0.0f ? 0.0f : std::sqrt(sum), p1.x < p0.x};
}

}  // namespace

void LayerExtras::removeImplicitAnimations(platform::Layer& layer) { (void)layer; }

void LayerExtras::setImage(platform::Layer& layer, std::shared_ptr<const platform::Image> image) {
    layer.setContents(std::move(image));
}

std::shared_ptr<platform::Layer> LayerExtras::rootLayer(const platform::Layer& layer) {
    // A layer that provides its own root is believed, without climbing its superlayers.
    if (const auto* provider = dynamic_cast<const LayerRootProvider*>(&layer)) return provider->rootLayer();
    std::shared_ptr<platform::Layer> root = layer.superlayer();
    // A layer at the top of its tree gets null, not itself.
    if (!root) return nullptr;
    while (std::shared_ptr<platform::Layer> above = root->superlayer()) root = std::move(above);
    return root;
}

double LayerExtras::worldRotationZ(const platform::Layer& layer) {
    const AxisImage axis = yAxisInRoot(layer);
    // The arc cosine gives only the size of the turn; the side the axis leans to gives the sign.
    // An axis mapped to (-1, 0) is π/2 and one mapped to (1, 0) is -π/2.
    const float angle = std::acos(axis.length == 0.0f ? axis.dy : axis.dy / axis.length);
    return axis.towardsSmallerX ? angle : -angle;
}

// Only the y axis counts: a layer scaled by 3 in x and 2 in y gives 2.
double LayerExtras::worldScale(const platform::Layer& layer) { return yAxisInRoot(layer).length; }
