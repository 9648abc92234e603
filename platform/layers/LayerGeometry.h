// Matrix helpers shared by the layer tree and the compositor (row vectors; concat(A, B) applies A first).
#pragma once

#include <functional>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Transform3D.h"

namespace platform {

class Layer;

// The anchor in the layer's bounds space.
Point anchorInBounds(const Layer& layer);
// T(-anchor) · transform · T(position, zPosition).
Transform3D layerToParentPlane(const Layer& layer);
// T(-A) · sublayerTransform · T(A) with A the layer's anchor.
Transform3D sublayerTransformAboutAnchor(const Layer& layer);
// layerToParentPlane(layer) · sublayerTransformAboutAnchor(parent).
Transform3D layerToParentSpace(const Layer& layer, const Layer& parent);
// Drops z: diag(1, 1, 0, 1).
Transform3D flattening();

// The point (x, y, 0) through m, divided by w; NaN when w is not positive.
Point mapPlanePoint(const Transform3D& m, Point p);
// The point of the z = 0 plane that m maps onto p; NaN when there is none.
Point unmapPlanePoint(const Transform3D& m, Point p);
// True when m maps the z = 0 plane affinely (no perspective divide that varies over the plane).
bool mapsPlaneAffinely(const Transform3D& m);
bool isFinite(const Transform3D& m);

// Bounding box of the mapped corners; null when any maps to NaN.
Rect boundsOfPoints(const Point (&corners)[4], const std::function<Point(Point)>& map);

}  // namespace platform
