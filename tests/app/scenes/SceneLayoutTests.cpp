// Device-dependent placement shared by every scene: zoom scale, curtains, playfield, design mapping, fitting
// a frame into what the curtains and the screen leave.
#include <gtest/gtest.h>

#include "app/shell/SceneLayout.h"
#include "platform/foundation/AppContainer.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "tests/app/scenes/SceneTestSupport.h"

using platform::DeviceProfile;
using platform::Rect;

namespace {

// ASSERT_NE cannot be used in a function that returns a value, so EXPECT_NE is there to name the
// device in the report. The name must still be a known one, because the pointer is dereferenced
// next.
SceneLayout layoutFor(const char* name) {
    const DeviceProfile* device = DeviceProfile::find(name);
    EXPECT_NE(device, nullptr) << name;
    return SceneLayout::forDevice(*device, DeviceClasses::layoutFactors(*device));
}

// The curtain count is per side and both sides get the same number, so iphone-x with 2 ends up
// with four image views. A kept width of 0 marks a device without curtains.
struct CurtainCase {
    const char* device;
    int leftCurtains;    // image views added on the left
    double keptWidth;    // width of the one raised (0: none)
};

class SceneLayoutTest : public SceneTestBase {};

}  // namespace

TEST_F(SceneLayoutTest, ZoomedScaleFollowsZoomThenNativeHeight) {
    // The long decimals matter: EXPECT_DOUBLE_EQ allows only 4 units in the last place, so a value
    // rounded to 0.3445 would fail.
    const std::pair<const char*, double> cases[] = {
        {"iphone-8-zoomed", 0.3021},        {"iphone-8-plus-zoomed", 0.3021},
        {"iphone-12-pro-max", 0.3444933333333333}, {"iphone-12", 0.31398809523809534},
        {"iphone-14-pro-max", 0.346},       {"iphone-16-pro-max", 0.354},
        {"iphone-16-pro", 0.3233333333333333}, {"iphone-x", 1.0 / 3},
        {"ipad", 1.0 / 3},
    };
    for (const auto& [name, expected] : cases) EXPECT_DOUBLE_EQ(layoutFor(name).scaleForZoomed(), expected) << name;
}

TEST_F(SceneLayoutTest, CurtainsPerDevice) {
    const CurtainCase cases[] = {
        {"iphone-x", 2, 133},      // 105 below, 133 on top and kept
        {"iphone-xr", 1, 133},     // 896 wide with a notch offset
        {"iphone-8", 0, 0},        // 1334 pixels: none
        {"ipad", 0, 0},
        {"ipad-pro-12.9", 0, 0},
        {"iphone-12-pro-max", 1, 133},
    };
    for (const auto& c : cases) {
        // A new layout for each case, because the add calls store the curtains they keep in it.
        // The width check below builds yet another one, to which no curtain was added.
        SceneLayout layout = layoutFor(c.device);
        auto view = platform::View::create(Rect{0, 0, layout.device().bounds.width, layout.device().bounds.height});
        layout.addLeftCurtainIphoneX(view);
        layout.addRightCurtainIphoneX(view);
        EXPECT_EQ(int(view->subviews().size()), 2 * c.leftCurtains) << c.device;
        EXPECT_DOUBLE_EQ(layoutFor(c.device).curtainWidth(), c.keptWidth) << "known before the curtains, " << c.device;
        // Without curtains the pointers are null, so the case has to end here, before the checks
        // that dereference them.
        if (c.keptWidth == 0) {
            EXPECT_FALSE(layout.curtainLeftForiPhoneX()) << c.device;
            continue;
        }
        ASSERT_TRUE(layout.curtainLeftForiPhoneX()) << c.device;
        EXPECT_DOUBLE_EQ(layout.curtainLeftForiPhoneX()->frame().size.width, c.keptWidth) << c.device;
        EXPECT_DOUBLE_EQ(layout.curtainRightForiPhoneX()->frame().origin.x, view->frame().size.width - c.keptWidth);
        EXPECT_TRUE(layout.curtainLeftForiPhoneX()->image()) << "the curtain picture comes from the bundle";
        // Raising puts the kept left, then the kept right one on top.
        view->addSubview(platform::View::create());
        // The plain view just added covers the curtains until this call. The order of the last two
        // subviews is part of the rule: left first, then right.
        layout.raiseCurtains(view);
        EXPECT_EQ(view->subviews().back(), layout.curtainRightForiPhoneX());
        EXPECT_EQ(view->subviews()[view->subviews().size() - 2], layout.curtainLeftForiPhoneX());
    }
}

TEST_F(SceneLayoutTest, WideScreenWithoutOffsetGets115PointCurtain) {
    // The default factors replace the ones iphone-xr normally gets, which removes its notch
    // offset. The same 896-point width then takes a 115-point curtain instead of 133, starting at
    // 896 - 115 = 781.
    SceneLayout layout = SceneLayout::forDevice(*DeviceProfile::find("iphone-xr"), LayoutFactors{});
    auto view = platform::View::create(Rect{0, 0, 896, 414});
    layout.addRightCurtainIphoneX(view);
    ASSERT_EQ(view->subviews().size(), 1u);
    EXPECT_EQ(layout.curtainRightForiPhoneX()->frame(), (Rect{896 - 115, 0, 115, 414}));
}

TEST_F(SceneLayoutTest, StandardLadderPicksPlayfield) {
    struct Case {
        const char* device;
        Rect expected;
    };
    const SceneLayout x = layoutFor("iphone-x");
    const SceneLayout pm = layoutFor("iphone-14-pro-max");
    const SceneLayout p14 = layoutFor("iphone-14-pro");
    const double xOff = 123.5 * x.factors().scaleForIphone;
    // This offset scales with scaleForZoomed, the others with scaleForIphone. With 0.346 it is 242
    // × 0.346 = 83.732, and the playfield takes what two such margins leave: 932 - 167.464 =
    // 764.536 points.
    const double pmOff = 242 * pm.scaleForZoomed();
    const double p14Off = 125 * p14.factors().scaleForIphone;
    const SceneLayout xr = layoutFor("iphone-xr");
    const double xrOff = 123.5 * xr.factors().scaleForIphone;
    const Case cases[] = {
        {"iphone-x", {xOff, 0, 667, 375}},
        {"iphone-xr", {xrOff, 0, 736, 414}},
        {"iphone-14-pro-max", {pmOff, 0, 932 - 2 * pmOff, 430}},
        {"iphone-14-pro", {p14Off, 0, 852 - 2 * p14Off, 393}},  // 2556: the generic rung
        {"iphone-se", {0, 0, 568, 320}},
    };
    for (const auto& c : cases) {
        const Rect r = layoutFor(c.device).playfieldFrame(SceneLayout::standardLadder());
        EXPECT_NEAR(r.origin.x, c.expected.origin.x, 1e-4) << c.device;
        EXPECT_NEAR(r.size.width, c.expected.size.width, 1e-4) << c.device;
        EXPECT_NEAR(r.size.height, c.expected.size.height, 1e-4) << c.device;
    }
}

TEST_F(SceneLayoutTest, IpadGetsNoPlayfieldAndMapsDesign) {
    SceneLayout ipad = layoutFor("ipad");
    auto view = platform::View::create(Rect{0, 0, 1024, 768});
    // Callers must expect null on an iPad: no playfield is made and the view is left as it was.
    EXPECT_EQ(ipad.addPlayfield(view, SceneLayout::standardLadder()), nullptr);
    EXPECT_TRUE(view->subviews().empty());
    // The first rectangle serves the 12.9-inch iPad and the second the plain iPad. Since 190 is
    // the height of both the second and the fourth, it is the x of 299.5 that proves which one was
    // picked.
    const PerDeviceClass<Rect> idle{{400, 724, 500, 253}, {299.5, 543, 375, 190}, {560, 760, 708, 320}, {332, 450, 418, 190}};
    const Rect r = ipad.screenRect(idle);
    EXPECT_DOUBLE_EQ(r.origin.x, 299.5);
    EXPECT_DOUBLE_EQ(r.size.height, 190);
    EXPECT_EQ(layoutFor("ipad-pro-12.9").screenRect(idle).origin.x, 400);
    EXPECT_EQ(layoutFor("iphone-8-plus").formatMedia("H_pens"), "H_pens_1920");
    EXPECT_EQ(layoutFor("ipad-pro-12.9").ipadAlikeKey(), std::string("2048"));
}

TEST_F(SceneLayoutTest, FitOnScreenShrinksWhatACurtainTheEdgeOrItsRoomCutsKeepingItsShape) {
    struct Case {
        const char* device;
        Rect frame;
        double gap;
        Rect room;
        Rect expected;
    };
    // The right edge stays at 298.5, so 298.5 - 133 = 165.5 points of width remain. The height
    // shrinks by the same k, about 0.732, to about 82, around the unchanged middle at y = 30 + 56
    // = 86.
    const double k = 165.5 / 226;  // iphone-x: 72.5-298.5 cut at the 133-point curtain
    // Here the bottom edge stays at 101 and 101 - 8 = 93 points of height remain. The width
    // shrinks to about 139.9 around the unchanged middle at x = 20 + 85 = 105.
    const double m = 93 / 113.0;   // ipad: -12-101 cut 8 points below the top
    const Case cases[] = {
        {"iphone-x", {200, 100, 100, 50}, 8, SceneLayout::kAnywhere, {200, 100, 100, 50}},
        {"iphone-x", {72.5, 30, 226, 112}, 0, SceneLayout::kAnywhere, {133, 86 - 56 * k, 165.5, 112 * k}},
        {"ipad", {20, -12, 170, 113}, 8, SceneLayout::kAnywhere, {105 - 85 * m, 8, 170 * m, 93}},
        {"iphone-se", {0, 0, 300, 100}, 0, {0, 0, 200, 320}, {0, 50 - 100.0 / 3, 200, 200.0 / 3}},
    };
    // The first row already clears the curtain and its gap, 133 + 8 = 141, and must come back
    // unchanged. In the last row the room, not the screen, cuts: 300 points shrink to 200, so the
    // height becomes two thirds of 100, centred on y = 50.
    for (const Case& c : cases) {
        const Rect r = layoutFor(c.device).fitOnScreen(c.frame, c.gap, c.room);
        SCOPED_TRACE(c.device);
        EXPECT_NEAR(r.minX(), c.expected.minX(), 1e-9);
        EXPECT_NEAR(r.minY(), c.expected.minY(), 1e-9);
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-9);
    }
}
