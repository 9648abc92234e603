// A picture of a view and everything in it, drawn by the compositor as the screen shows it: sublayers,
// contents and GL views (whose presented pixels are read back by the display pass of the drawing).
//
// Rules:
// - The picture covers the view's bounds size at `scale` pixels per point (each side rounded up; the image
//   carries that scale), with the
//   view's own position and transform left out; it is not opaque (transparent where nothing is drawn).
// - afterScreenUpdates: pending layout of the view's tree runs first.
// - Null for an empty view. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Image.h"

namespace platform {

class Layer;
class View;

class ViewSnapshot {
public:
    static std::shared_ptr<Image> image(View& view, double scale, bool afterScreenUpdates = true);
    // The same for a bare layer: its bounds at `scale`, without its position and transform. Layers in `over`
    // (placed in the layer's bounds space, unattached) are drawn over it, outside its opacity and mask.
    static std::shared_ptr<Image> layerImage(Layer& layer, double scale,
                                             const std::vector<std::shared_ptr<Layer>>& over = {});

    ViewSnapshot() = delete;
};

}  // namespace platform
