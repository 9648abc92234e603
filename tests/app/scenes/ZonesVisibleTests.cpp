// The placeholder zone maps of the hub screens put every zone where a child can see and tap it: on notched
// iPhones, between the curtains.
#include <gtest/gtest.h>

#include <string>

#include "app/scenes/bedroom/BedroomViewController.h"
#include "app/shell/SettingsViewController.h"
#include "bundle/Manifest.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Storyboard.h"
#include "tests/app/scenes/PlaceholderManifest.h"
#include "tests/app/scenes/WalkThroughSupport.h"

namespace {

// Looks up a zone map in the placeholder manifest, scales its zones from map pixels to screen
// points and compares their left and right edges with the inner edges of the curtains. The two
// tests run once per device name: each enters the hallway on that device, then presents a further
// screen over it and hands that screen's layout, view and map name to the shared check. Only
// horizontal positions are compared.
class ZonesVisibleTest : public WalkThroughTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Each zone of the map, scaled onto the screen's playfield, lies between the curtains.
    void expectZonesBetweenCurtains(const SceneLayout& layout, const std::shared_ptr<platform::View>& sceneView,
                                    const std::string& mapName) {
        const bundle::ManifestEntry* map = placeholderManifest().find(mapName);
        // A failed ASSERT here leaves only this helper, so the calling test still goes on to its
        // next screen.
        ASSERT_TRUE(map) << mapName;
        ASSERT_TRUE(layout.viewForIphonex()) << "iPhones read taps on a playfield";
        const platform::Rect field = layout.viewForIphonex()->frame();
        // Without a curtain on one side, the limit there is the scene view's own edge.
        double left = 0, right = sceneView->bounds().size.width;
        if (layout.curtainLeftForiPhoneX()) left = layout.curtainLeftForiPhoneX()->frame().maxX();
        if (layout.curtainRightForiPhoneX()) right = layout.curtainRightForiPhoneX()->frame().minX();
        // Map pixels to points: a map 1000 wide on a playfield 500 wide gives 0.5, so a zone at x
        // 100, 40 wide, on a playfield starting at 60 spans 110 to 130.
        const double scale = field.size.width / map->size().first;
        for (const bundle::Zone& zone : map->zones()) {
            const double x0 = field.origin.x + zone.x * scale, x1 = field.origin.x + (zone.x + zone.width) * scale;
            // Half a point of slack absorbs rounding; the message also converts the visible range
            // back to map pixels, the units in which a zone would be moved.
            EXPECT_TRUE(x0 >= left - 0.5 && x1 <= right + 0.5)
                << mapName << " zone " << zone.label << " spans " << x0 << "-" << x1 << " points; visible "
                << left << "-" << right << ", design x " << (left - field.origin.x) / scale << "-"
                << (right - field.origin.x) / scale;
        }
    }
};

}  // namespace

TEST_P(ZonesVisibleTest, HallwayAndSettingsZonesLieBetweenTheCurtains) {
    enterHallway(GetParam());
    expectZonesBetweenCurtains(hallway()->layout(), hallway()->view(), "Hallway_Zones_iPhone.png");
    auto settings = std::dynamic_pointer_cast<SettingsViewController>(
        platform::Storyboard::main()->instantiateViewControllerWithIdentifier(SettingsViewController::kIdentifier));
    ASSERT_TRUE(settings);
    hallway()->presentViewController(settings, false);
    run(0);
    expectZonesBetweenCurtains(settings->layout(), settings->view(), "Setting_Zones_iPhone.png");
}

TEST_P(ZonesVisibleTest, BedroomZonesLieBetweenTheCurtains) {
    enterHallway(GetParam());
    auto bedroom = std::dynamic_pointer_cast<BedroomViewController>(
        platform::Storyboard::main()->instantiateViewControllerWithIdentifier(BedroomViewController::kIdentifier));
    ASSERT_TRUE(bedroom);
    hallway()->presentViewController(bedroom, false);
    run(0);
    expectZonesBetweenCurtains(bedroom->layout(), bedroom->view(), "Bedroom_Screen_Zones_iPhone.png");
}

INSTANTIATE_TEST_SUITE_P(NotchedIphones, ZonesVisibleTest,
                         ::testing::Values("iphone-x", "iphone-xr", "iphone-12", "iphone-14-pro", "iphone-se"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             // GoogleTest allows no hyphens in parameter names, so "iphone-14-pro"
                             // becomes "iphone_14_pro".
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });
