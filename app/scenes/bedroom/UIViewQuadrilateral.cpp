/*
 * Computes the projective transform that carries a rectangle onto four arbitrary corners and
 * applies it to a view's layer. The view first takes the corners' bounding box as its frame, then
 * the corners are expressed relative to that box and rectToQuad solves for the matrix. No state is
 * kept between calls.
 */
#include "app/scenes/bedroom/UIViewQuadrilateral.h"

#include <algorithm>

#include "platform/foundation/Assert.h"
#include "platform/layers/Layer.h"
#include "platform/ui/View.h"

using platform::Point;
using platform::Rect;

void UIViewQuadrilateral::transformToFitQuad(platform::View& view, Point tl, Point tr, Point bl, Point br) {
    const Point anchor = view.layer()->anchorPoint();
    if (anchor.x != 0 || anchor.y != 0)
        platform::assertionFailed("UIView+Quadrilateral", 11, "transformToFitQuad", "Anchor point must be (0,0)!");
    const Rect box = boundingBoxForQuad(tr, tl, bl, br);
    // A transform left by an earlier fit would distort the meaning of the frame, so it is cleared
    // before the frame is set.
    view.layer()->setTransform(platform::Transform3D::identity());
    view.setFrame(box);
    // The transform acts from the layer's own top-left corner, so the box's origin is taken off:
    // with a box at (100, 50), the corner (120, 50) becomes (20, 0).
    auto shift = [&box](Point p) { return Point{p.x - box.origin.x, p.y - box.origin.y}; };
    view.layer()->setTransform(rectToQuad(view.bounds(), shift(tl), shift(tr), shift(bl), shift(br)));
}

Rect UIViewQuadrilateral::boundingBoxForQuad(Point tr, Point tl, Point bl, Point br) {
    const double minX = std::min({tr.x, tl.x, bl.x, br.x}), maxX = std::max({tr.x, tl.x, bl.x, br.x});
    const double minY = std::min({tr.y, tl.y, bl.y, br.y}), maxY = std::max({tr.y, tl.y, bl.y, br.y});
    return {minX, minY, maxX - minX, maxY - minY};
}

platform::Transform3D UIViewQuadrilateral::rectToQuad(const Rect& rect, Point tl, Point tr, Point bl, Point br) {
    // Unit square onto the quad, unnormalised (the square's (u, v) = ((x − X) / W, (y − Y) / H)).
    const double dx1 = tr.x - br.x, dx2 = bl.x - br.x, dx3 = tl.x - tr.x + br.x - bl.x;
    const double dy1 = tr.y - br.y, dy2 = bl.y - br.y, dy3 = tl.y - tr.y + br.y - bl.y;
    // For a parallelogram dx3 and dy3 are 0, so g and h vanish and the map is affine. A 2 × 2
    // square at the origin gives den = −4 and a = −8; with W = 1, m11 is −8 / −4 = 2.
    const double den = dx1 * dy2 - dx2 * dy1;
    const double g = dx3 * dy2 - dx2 * dy3;
    const double h = dx1 * dy3 - dx3 * dy1;
    const double a = (tr.x - tl.x) * den + g * tr.x, b = (bl.x - tl.x) * den + h * bl.x, c = tl.x * den;
    const double d = (tr.y - tl.y) * den + g * tr.y, e = (bl.y - tl.y) * den + h * bl.y, f = tl.y * den;
    const double X = rect.origin.x, Y = rect.origin.y, W = rect.size.width, H = rect.size.height;

    platform::Transform3D m;
    m.m11 = a / W;
    m.m21 = b / H;
    m.m41 = c - a * X / W - b * Y / H;
    m.m12 = d / W;
    m.m22 = e / H;
    m.m42 = f - d * X / W - e * Y / H;
    m.m14 = g / W;
    m.m24 = h / H;
    // This is the unnormalised m44, which is why the loop divides the other eight entries by it
    // and m44 is then simply 1.
    double divisor = den - g * X / W - h * Y / H;
    if (std::abs(divisor) < 0.0001) divisor = divisor > 0 ? 0.0001 : -0.0001;
    for (double* v : {&m.m11, &m.m21, &m.m41, &m.m12, &m.m22, &m.m42, &m.m14, &m.m24}) *v /= divisor;
    m.m44 = 1;
    return m;
}
