#include <array>

#include "app/scenes/bedroom/BedroomViewController.h"
#include "app/scenes/bedroom/UIViewQuadrilateral.h"
#include "platform/ui/ImageView.h"

using platform::Point;

namespace {

// The canvas's corners (top-left, top-right, bottom-left, bottom-right) as fractions of the easel where the
// room picture shows it: the easel stands in perspective and its canvas lies a little inside it.
const std::array<Point, 4> kCanvasOnEasel{{{10.0 / 120, 6.0 / 130},
                                           {83.0 / 120, 5.0 / 130},
                                           {31.0 / 120, 125.0 / 130},
                                           {109.0 / 120, 113.0 / 130}}};
constexpr int kEasel = 13;

}  // namespace

void BedroomViewController::setupAnimation() {
    const platform::Rect easel = objectFrame(kEasel);
    std::array<Point, 4> q;
    for (size_t i = 0; i < q.size(); ++i)
        q[i] = {easel.minX() + kCanvasOnEasel[i].x * easel.width(),
                easel.minY() + kCanvasOnEasel[i].y * easel.height()};
    UIViewQuadrilateral::transformToFitQuad(*lastDrawImgView_, q[0], q[1], q[2], q[3]);
    lastDrawImgView_->setAlpha(0);
}
