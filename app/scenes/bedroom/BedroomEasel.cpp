#include <array>

#include "app/scenes/bedroom/BedroomViewController.h"
#include "app/scenes/bedroom/UIViewQuadrilateral.h"
#include "platform/ui/ImageView.h"

using platform::Point;

namespace {

// Corners top-left, top-right, bottom-left, bottom-right: the iPad Pro in points, the others in design space.
const PerDeviceClass<std::array<Point, 4>> kEasel{
    {{{18, 438}, {132.5, 437}, {51, 624}, {172, 605.5}}},
    {{{14, 328}, {99, 327}, {39, 469}, {129, 454.5}}},
    {{{25, 356}, {186, 353}, {72, 619}, {242, 592}}},
    {{{15, 211}, {110, 210}, {42, 366}, {143, 351}}},
};

}  // namespace

void BedroomViewController::setupAnimation() {
    std::array<Point, 4> q = kEasel.pick(layout_.deviceClass());
    for (Point& p : q) p = layout_.mapDesign({p, {0, 0}}).origin;
    UIViewQuadrilateral::transformToFitQuad(*lastDrawImgView_, q[0], q[1], q[2], q[3]);
    lastDrawImgView_->setAlpha(0);
}
