// Fits a view onto any quadrilateral through a projective layer transform (the painting on the easel).
//
// Rules:
// - transformToFitQuad needs the view's layer anchor point at (0, 0) (assertion "Anchor point must be
//   (0,0)!"); the frame becomes the quad's bounding box and the layer transform carries the bounds' corners
//   onto the given corners.
// - rectToQuad maps (X, Y), (X + W, Y), (X, Y + H), (X + W, Y + H) onto TL, TR, BL, BR, normalised so that
//   m44 = 1; a divisor below 0.0001 in magnitude becomes ±0.0001 (+ for 0), so a degenerate quad stays finite.
#pragma once

#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Transform3D.h"

namespace platform {
class View;
}

class UIViewQuadrilateral {
public:
    static void transformToFitQuad(platform::View& view, platform::Point topLeft, platform::Point topRight,
                                   platform::Point bottomLeft, platform::Point bottomRight);
    static platform::Rect boundingBoxForQuad(platform::Point tr, platform::Point tl, platform::Point bl, platform::Point br);
    static platform::Transform3D rectToQuad(const platform::Rect& rect, platform::Point tl, platform::Point tr,
                                            platform::Point bl, platform::Point br);
};
