#include <array>

#include "app/scenes/bedroom/BedroomViewController.h"
#include "app/scenes/bedroom/UIViewQuadrilateral.h"
#include "platform/ui/ImageView.h"

using platform::Point;

namespace {

// Corners top-left, top-right, bottom-left, bottom-right: the iPad Pro in points, the other iPads in design space.
const std::array<Point, 4> kEaselIpadPro{{{18, 438}, {132.5, 437}, {51, 624}, {172, 605.5}}};
const std::array<Point, 4> kEaselIpad{{{14, 328}, {99, 327}, {39, 469}, {129, 454.5}}};

// Every iPhone shows the same room picture (1136 × 640, with its zone map) stretched over the playfield, and
// the easel's canvas at one place in it, between the curtains of notched screens.
const std::array<Point, 4> kEaselInIphoneRoom{{{125, 298}, {198, 297}, {146, 417}, {224, 405}}};
constexpr double kIphoneRoomWidth = 1136, kIphoneRoomHeight = 640;

}  // namespace

void BedroomViewController::setupAnimation() {
    std::array<Point, 4> q;
    if (layout_.isIpad()) {
        q = layout_.isPro() ? kEaselIpadPro : kEaselIpad;
        for (Point& p : q) p = layout_.mapDesign({p, {0, 0}}).origin;
    } else {
        const platform::Rect room = backgroundImgView_->frame();
        for (size_t i = 0; i < q.size(); ++i)
            q[i] = {room.minX() + kEaselInIphoneRoom[i].x * room.width() / kIphoneRoomWidth,
                    room.minY() + kEaselInIphoneRoom[i].y * room.height() / kIphoneRoomHeight};
    }
    UIViewQuadrilateral::transformToFitQuad(*lastDrawImgView_, q[0], q[1], q[2], q[3]);
    lastDrawImgView_->setAlpha(0);
}
