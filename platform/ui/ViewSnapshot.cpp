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

std::shared_ptr<Image> ViewSnapshot::layerImage(Layer& layer, double scale) {
    // A copy stands at the origin for the drawing; the sublayers are borrowed and handed back in order.
    const Rect bounds = layer.bounds();
    layer.displayIfNeeded();  // the copy carries the contents, not the display
    auto stand = layer.makeCopy();
    stand->setPosition({bounds.width() * stand->anchorPoint().x, bounds.height() * stand->anchorPoint().y});
    stand->setTransform(Transform3D());
    stand->setBounds({{0, 0}, bounds.size});
    const std::vector<std::shared_ptr<Layer>> sublayers = layer.sublayers();
    stand->setSublayers(sublayers);
    auto picture = Compositor::renderImage(*stand, bounds.size, scale);
    for (const auto& sub : sublayers) layer.addSublayer(sub);
    return picture ? picture->withScale(scale) : nullptr;
}

}  // namespace platform
