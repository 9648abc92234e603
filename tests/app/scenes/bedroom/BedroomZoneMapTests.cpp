// The room's zone map read where the room picture draws each toy, on every device profile: a tap at the
// centre or just inside an edge of what the child sees resolves to that toy, also where the picture is cropped.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "tests/app/scenes/EveryProfile.h"
#include "tests/app/scenes/RoomPicture.h"
#include "tests/app/scenes/bedroom/BedroomSupport.h"

using platform::Point;
using platform::Rect;

namespace {

class BedroomZoneMap : public BedroomScene, public ::testing::WithParamInterface<std::string> {};

}  // namespace

TEST_P(BedroomZoneMap, ATapOnADrawnToyResolvesToThatToy) {
    open(GetParam().c_str());
    const auto field = bedroom->tapView();
    const char* mapName = bedroom->layout().isIpad() ? "Bedroom_Screen_Zones.png" : "Bedroom_Screen_Zones_iPhone.png";
    const bundle::ManifestEntry* map = placeholderManifest().find(mapName);
    ASSERT_TRUE(map);
    for (const bundle::Zone& zone : map->zones()) {
        SCOPED_TRACE(zone.label);
        // What the child sees of the toy: where the picture draws it, within the view that takes the taps.
        const Rect drawn = roompicture::shownPart(*bedroom->backgroundImgView(),
                                                  roompicture::zoneInPicture(mapName, zone.label));
        const Rect seen = bedroom->view()->convertRectToView(drawn, field.get()).intersection(field->bounds());
        ASSERT_GT(seen.height(), 2 * roompicture::kTapInset) << "the toy is on screen";
        for (const Point& p : roompicture::tapsOn(seen)) {
            const auto word = bedroom->zoneWordAt(p);
            ASSERT_TRUE(word) << "at " << p.x << "," << p.y;
            EXPECT_EQ(*word, zone.color) << "at " << p.x << "," << p.y << " of a toy drawn over " << seen.minY()
                                         << "-" << seen.maxY();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllDevices, BedroomZoneMap, ::testing::ValuesIn(everyProfile()), profileCaseName);
