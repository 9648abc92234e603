// Edge and centre accessors of a layer's frame, in its superlayer's space. Setters move the frame without
// resizing it, except setWidth/setHeight, which resize it keeping its origin.
#pragma once

#include "platform/graphics/Geometry.h"

namespace platform {
class Layer;
}

class LayerPositioning {
public:
    LayerPositioning() = delete;

    static double width(const platform::Layer& layer);
    static double height(const platform::Layer& layer);
    static void setWidth(platform::Layer& layer, double width);
    static void setHeight(platform::Layer& layer, double height);

    static double minX(const platform::Layer& layer);
    static double minY(const platform::Layer& layer);
    static double maxX(const platform::Layer& layer);
    static double maxY(const platform::Layer& layer);
    static double midX(const platform::Layer& layer);
    static double midY(const platform::Layer& layer);
    static void setMinX(platform::Layer& layer, double x);
    static void setMinY(platform::Layer& layer, double y);
    static void setMaxX(platform::Layer& layer, double x);
    static void setMaxY(platform::Layer& layer, double y);
    static void setMidX(platform::Layer& layer, double x);
    static void setMidY(platform::Layer& layer, double y);

    static platform::Point center(const platform::Layer& layer);
    static void setCenter(platform::Layer& layer, platform::Point center);

    // Moves the anchor point to `anchor` (unit coordinates) and offsets the position so that the layer
    // stays where it is.
    static void setAnchorAndOffsetPosition(platform::Layer& layer, platform::Point anchor);
};
