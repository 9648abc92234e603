/*
 * Reads and moves the edges and centre of a layer through its frame alone. Getters derive from the
 * frame's origin and size, and setters read the frame, change one field and write it back, so
 * nothing is cached between calls. The edge and middle setters reduce to setMinX or setMinY after
 * subtracting the current width or height. The anchor change works on the anchor point and
 * position instead of the frame.
 */
#include "kinetra/tools/LayerPositioning.h"

#include "platform/layers/Layer.h"

using platform::Layer;
using platform::Point;
using platform::Rect;

namespace {

// The layer's frame with one field changed by `change`.
template <class Change>
void changeFrame(Layer& layer, Change change) {
    Rect frame = layer.frame();
    change(frame);
    layer.setFrame(frame);
}

}  // namespace

double LayerPositioning::width(const Layer& layer) { return layer.frame().size.width; }
double LayerPositioning::height(const Layer& layer) { return layer.frame().size.height; }
void LayerPositioning::setWidth(Layer& layer, double width) {
    changeFrame(layer, [&](Rect& f) { f.size.width = width; });
}
void LayerPositioning::setHeight(Layer& layer, double height) {
    changeFrame(layer, [&](Rect& f) { f.size.height = height; });
}

double LayerPositioning::minX(const Layer& layer) { return layer.frame().origin.x; }
double LayerPositioning::minY(const Layer& layer) { return layer.frame().origin.y; }
double LayerPositioning::maxX(const Layer& layer) { return minX(layer) + width(layer); }
double LayerPositioning::maxY(const Layer& layer) { return minY(layer) + height(layer); }
double LayerPositioning::midX(const Layer& layer) { return minX(layer) + width(layer) / 2; }
double LayerPositioning::midY(const Layer& layer) { return minY(layer) + height(layer) / 2; }
void LayerPositioning::setMinX(Layer& layer, double x) { changeFrame(layer, [&](Rect& f) { f.origin.x = x; }); }
void LayerPositioning::setMinY(Layer& layer, double y) { changeFrame(layer, [&](Rect& f) { f.origin.y = y; }); }
// The right edge is turned into an origin using the current width: x 200 with width 50 gives
// origin 150. When both size and right edge change, set the width first, because setWidth keeps
// the origin and so moves this edge.
void LayerPositioning::setMaxX(Layer& layer, double x) { setMinX(layer, x - width(layer)); }
void LayerPositioning::setMaxY(Layer& layer, double y) { setMinY(layer, y - height(layer)); }
void LayerPositioning::setMidX(Layer& layer, double x) { setMinX(layer, x - width(layer) / 2); }
void LayerPositioning::setMidY(Layer& layer, double y) { setMinY(layer, y - height(layer) / 2); }

Point LayerPositioning::center(const Layer& layer) { return {midX(layer), midY(layer)}; }

void LayerPositioning::setCenter(Layer& layer, Point center) {
    setMidX(layer, center.x);
    setMidY(layer, center.y);
}

void LayerPositioning::setAnchorAndOffsetPosition(Layer& layer, Point anchor) {
    // The old anchor must be read before it is replaced, or both differences below would be zero.
    // With width 100, position x 50 and the anchor going from 0.5 to 0, the new position x is 50 +
    // 100 * (0 - 0.5) = 0.
    const Point old = layer.anchorPoint();
    const Point position = layer.position();
    const double w = width(layer), h = height(layer);
    layer.setAnchorPoint(anchor);
    layer.setPosition({position.x + w * (anchor.x - old.x), position.y + h * (anchor.y - old.y)});
}
