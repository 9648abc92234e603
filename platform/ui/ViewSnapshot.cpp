/*
 * Renders a view or a bare layer to an image by composing a temporary copy of its layer at the
 * origin. The view path only settles layout and passes the backing layer on. The real sublayers
 * move under the copy for the drawing and return to their own layer afterwards, so the layer tree
 * is changed while the call runs.
 */
#include "platform/ui/ViewSnapshot.h"

#include <vector>

#include "platform/layers/Compositor.h"
#include "platform/layers/Layer.h"
#include "platform/ui/View.h"

namespace platform {

std::shared_ptr<Image> ViewSnapshot::image(View& view, double scale, bool afterScreenUpdates) {
    if (afterScreenUpdates) view.layoutIfNeeded();
    return layerImage(*view.layer(), scale);
}

std::shared_ptr<Image> ViewSnapshot::layerImage(Layer& layer, double scale,
                                                const std::vector<std::shared_ptr<Layer>>& over) {
    // A copy stands at the origin for the drawing; the sublayers are borrowed and handed back in order.
    const Rect bounds = layer.bounds();
    layer.displayIfNeeded();  // the copy carries the contents, not the display
    auto stand = layer.makeCopy();
    // A 200x100 layer with anchor (0.5, 0.5) gets position (100, 50), which puts its top-left
    // corner at (0, 0).
    stand->setPosition({bounds.width() * stand->anchorPoint().x, bounds.height() * stand->anchorPoint().y});
    stand->setTransform(Transform3D());
    stand->setBounds({{0, 0}, bounds.size});
    // The local vector keeps the sublayers alive and in order while their parent changes.
    const std::vector<std::shared_ptr<Layer>> sublayers = layer.sublayers();
    stand->setSublayers(sublayers);
    std::shared_ptr<Layer> root = stand;
    if (!over.empty()) {
        root = Layer::create();
        root->setBounds({{0, 0}, bounds.size});
        root->setPosition({bounds.width() / 2, bounds.height() / 2});
        root->addSublayer(stand);
        for (const auto& layerOver : over) root->addSublayer(layerOver);
    }
    auto picture = Compositor::renderImage(*root, bounds.size, scale);
    // Detaches the extra layers from the temporary root, so the caller gets them back without a
    // parent.
    if (root != stand)
        for (const auto& layerOver : over) layerOver->removeFromSuperlayer();
    for (const auto& sub : sublayers) layer.addSublayer(sub);
    return picture ? picture->withScale(scale) : nullptr;
}

}  // namespace platform
