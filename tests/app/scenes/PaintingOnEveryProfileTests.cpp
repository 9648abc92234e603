// The painting on every device profile: the bedroom shows the kept picture on the easel its room picture
// draws, clear of the curtains; the painting scene's exit and save lie apart, wholly on screen, each takes its
// own taps and neither lies under a curtain, and the exit stays off the paper and the palette's pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "app/scenes/bedroom/BedroomViewController.h"
#include "app/scenes/painting/PaintingViewController.h"
#include "platform/layers/Layer.h"
#include "platform/ui/ImageView.h"
#include "tests/app/scenes/EveryProfile.h"
#include "tests/app/scenes/RoomPicture.h"
#include "tests/app/scenes/WalkThroughSupport.h"

using platform::Point;
using platform::Rect;

namespace {

// The easel's zone as fractions of its map, which the placeholder room picture spans.
Rect easelInPicture(bool ipad) {
    return roompicture::zoneInPicture(ipad ? "Bedroom_Screen_Zones.png" : "Bedroom_Screen_Zones_iPhone.png", "easel");
}

// Gives the corners of the picture as it is drawn, in its superview's coordinates: top left, top
// right, bottom left, bottom right. The frame alone can't show where a turned or slanted picture
// ends, so each corner of the bounds goes through the layer's transform by itself.
std::array<Point, 4> cornersOf(const platform::View& picture) {
    const Rect b = picture.bounds();
    const Point origin = picture.frame().origin;
    std::array<Point, 4> corners;
    int i = 0;
    for (Point c : {Point{0, 0}, Point{b.width(), 0}, Point{0, b.height()}, Point{b.width(), b.height()}}) {
        const Point p = picture.layer()->transform().apply(c);
        // The transform comes first and the origin after it. The corners are measured from the
        // picture's own corner, and adding the origin first would turn or scale the origin too.
        corners[i++] = {p.x + origin.x, p.y + origin.y};
    }
    return corners;
}

class PaintingOnEveryProfile : public WalkThroughTest, public ::testing::WithParamInterface<std::string> {
protected:
    // Shows a scene over the intro and returns it, or null when the storyboard gives nothing of
    // that type. The ASSERT macros need a void function, so the null goes to the caller, who must
    // check it.
    template <typename Scene>
    std::shared_ptr<Scene> present(const char* identifier) {
        auto scene = std::dynamic_pointer_cast<Scene>(
            platform::Storyboard::main()->instantiateViewControllerWithIdentifier(identifier));
        if (!scene) return nullptr;
        scene->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
        intro->presentViewController(scene, false);
        run(0);
        return scene;
    }
};

}  // namespace

TEST_P(PaintingOnEveryProfile, ThePictureStandsOnTheEaselAndExitAndSaveLieApartClearOfTheCurtains) {
    launchGame(GetParam().c_str());
    {
        auto bedroom = present<BedroomViewController>(BedroomViewController::kIdentifier);
        ASSERT_TRUE(bedroom);
        const SceneLayout& layout = bedroom->layout();
        // The zone comes as fractions of the room picture; shownPart turns them into the place
        // where the background view shows that part, which is the space the corners are compared
        // in.
        const Rect easel = roompicture::shownPart(*bedroom->backgroundImgView(), easelInPicture(layout.isIpad()));
        // An empty easel would contain no corner and give four misleading messages, so the test
        // stops here.
        ASSERT_FALSE(easel.isEmpty());
        for (Point c : cornersOf(*bedroom->lastDrawImgView())) {
            EXPECT_GE(c.x, layout.curtainWidth()) << "a corner under the left curtain";
            EXPECT_LE(c.x, layout.boundsWidth() - layout.curtainWidth()) << "a corner under the right curtain";
            EXPECT_TRUE(easel.contains(c)) << "the picture's corner " << c.x << "," << c.y << " is off the easel at "
                                           << easel.minX() << "-" << easel.maxX() << " × " << easel.minY() << "-"
                                           << easel.maxY();
        }
        // The painting is presented on the same intro, so the bedroom has to be gone first.
        intro->dismissViewControllerAnimated(false);
        run(0);
    }
    auto painting = present<PaintingViewController>(PaintingViewController::kIdentifier);
    ASSERT_TRUE(painting);
    const auto& exit = painting->exitBtn();
    const auto& save = painting->saveToDiskBtn();
    EXPECT_FALSE(exit->frame().intersects(save->frame()))
        << "exit at " << exit->frame().minX() << "," << exit->frame().minY() << ", save at " << save->frame().minX()
        << "," << save->frame().minY();
    const auto& views = painting->view()->subviews();
    // Subviews are kept back to front, so a later position means nearer to the viewer. A curtain
    // that isn't a direct subview gives end(), which fails the comparison below, since no button
    // lies past end().
    auto depth = [&](const std::shared_ptr<platform::View>& v) { return std::find(views.begin(), views.end(), v); };
    for (const auto& button : {exit, save}) {
        const Rect f = button->frame();
        const Rect bounds = painting->view()->bounds();
        EXPECT_TRUE(f.minX() >= 0 && f.minY() >= 0 && f.maxX() <= bounds.maxX() && f.maxY() <= bounds.maxY())
            << (button == exit ? "exit" : "save") << " partly off the screen at " << f.minX() << "," << f.minY();
        // The centre and two opposite corners, each 2 points in, so that the edge itself isn't
        // tested: a button from (10, 20) to (70, 60) is tapped at (40, 40), (12, 22) and (68, 58).
        for (Point p :
             {Point{f.midX(), f.midY()}, Point{f.minX() + 2, f.minY() + 2}, Point{f.maxX() - 2, f.maxY() - 2}})
            EXPECT_EQ(painting->view()->hitTest(p), button) << (button == exit ? "exit" : "save") << " at " << p.x
                                                            << "," << p.y;
        for (const auto& curtain : {painting->layout().curtainLeftForiPhoneX(), painting->layout().curtainRightForiPhoneX()})
            if (curtain && curtain->frame().intersects(f)) {
                EXPECT_GT(depth(button), depth(curtain)) << (button == exit ? "exit" : "save") << " under a curtain";
            }
    }
    const SceneLayout& layout = painting->layout();
    // Stricter than the order check above: the exit has to stand beside the curtains, while save
    // may overlap one as long as it is in front.
    EXPECT_GE(exit->frame().minX(), layout.curtainWidth()) << "exit reaches under the left curtain";
    EXPECT_LE(exit->frame().maxX(), layout.boundsWidth() - layout.curtainWidth()) << "exit reaches under the right one";
    // Off the paper: a stroke cannot touch it down, and the kept painting does not show it.
    EXPECT_FALSE(exit->frame().intersects(painting->frameOf(PaintingViewController::Place::Canvas)));
    for (auto place : {PaintingViewController::Place::Glass, PaintingViewController::Place::PawPicture,
                       PaintingViewController::Place::Share})
        EXPECT_FALSE(exit->frame().intersects(painting->frameOf(place)));
}

INSTANTIATE_TEST_SUITE_P(AllDevices, PaintingOnEveryProfile, ::testing::ValuesIn(everyProfile()), profileCaseName);
