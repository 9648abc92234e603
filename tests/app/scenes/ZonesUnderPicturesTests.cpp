// The scenes that read taps from a zone map drawn in their background picture read it where the picture shows
// each zone, on every device profile: a tap at the centre or just inside an edge of what the child sees of a
// zone resolves to that zone, also where the picture is cropped (iPads whose screen is not 4:3).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "app/scenes/closeup/CloseUpViewController.h"
#include "app/scenes/hideandseek/HideAndSeekViewController.h"
#include "app/scenes/painting/PaintingViewController.h"
#include "app/shell/HallwayViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "tests/app/scenes/EveryProfile.h"
#include "tests/app/scenes/GameSceneSupport.h"
#include "tests/app/scenes/RoomPicture.h"

using platform::Point;
using platform::Rect;

namespace {

// What a test needs of a presented scene: its picture, the view that takes the taps and the word at a point.
struct Reader {
    std::shared_ptr<platform::ImageView> picture;
    std::shared_ptr<platform::View> field;
    std::function<std::optional<uint32_t>(Point)> wordAt;
};

struct SceneCase {
    const char* identifier;
    const char* ipadMap;
    const char* iphoneMap;
    std::function<Reader(const std::shared_ptr<platform::ViewController>&)> read;
};

template <typename T>
SceneCase sceneCase(const char* ipadMap, const char* iphoneMap,
                    std::function<std::shared_ptr<platform::ImageView>(T&)> picture,
                    std::function<std::optional<uint32_t>(T&, Point)> wordAt) {
    return {T::kIdentifier, ipadMap, iphoneMap, [=](const std::shared_ptr<platform::ViewController>& presented) {
                auto scene = std::dynamic_pointer_cast<T>(presented);
                if (!scene) return Reader{};
                return Reader{picture(*scene), scene->tapView(), [=](Point p) { return wordAt(*scene, p); }};
            }};
}

const SceneCase kScenes[] = {
    sceneCase<HallwayViewController>(
        "Hallway_Zones_iPad.png", "Hallway_Zones_iPhone.png", [](auto& s) { return s.backgroundImgView(); },
        [](auto& s, Point p) { return s.zoneWordAt(p); }),
    sceneCase<PaintingViewController>(
        "PawPainting_Zones_iPad.png", "PawPainting_Zones_iPhone.png", [](auto& s) { return s.backgroundImgView(); },
        [](auto& s, Point p) { return s.zoneWordAt(p); }),
    sceneCase<CloseUpViewController>(
        "CU_Tap_Zones.png", "CU_Tap_Zones_iPhone.png", [](auto& s) { return s.backgroundImgView(); },
        [](auto& s, Point p) { return s.tapZoneWordAt(p); }),
    sceneCase<HideAndSeekViewController>(
        "HideSeek_Screen_Zones_iPads.png", "HideSeek_Screen_Zones_iPhones.png", [](auto& s) { return s.background(); },
        [](auto& s, Point p) { return s.zoneWordAt(p); }),
};

class ZonesUnderPictures : public gametest::GameSceneTest, public ::testing::WithParamInterface<std::string> {};

}  // namespace

TEST_P(ZonesUnderPictures, ATapOnADrawnZoneResolvesToThatZone) {
    launchWithPlainRoot(GetParam().c_str());
    for (const SceneCase& scene : kScenes) {
        SCOPED_TRACE(scene.identifier);
        const Reader r = scene.read(presentScene<platform::ViewController>(scene.identifier));
        ASSERT_TRUE(r.picture && r.field);
        run(0);
        const bool ipad = platform::DeviceProfile::current().idiom == platform::UserInterfaceIdiom::Pad;
        const char* mapName = ipad ? scene.ipadMap : scene.iphoneMap;
        const bundle::ManifestEntry* map = placeholderManifest().find(mapName);
        ASSERT_TRUE(map) << mapName;
        const auto holder = r.picture->superview();
        ASSERT_TRUE(holder);
        for (const bundle::Zone& zone : map->zones()) {
            SCOPED_TRACE(zone.label);
            // What the child sees of the zone: where the picture draws it, within the view that takes the taps.
            const Rect drawn = roompicture::shownPart(*r.picture, roompicture::zoneInPicture(mapName, zone.label));
            const Rect seen = holder->convertRectToView(drawn, r.field.get()).intersection(r.field->bounds());
            const double inset = 2 * roompicture::kTapInset;
            if (seen.width() <= inset || seen.height() <= inset) continue;  // cropped away
            for (const Point& p : roompicture::tapsOn(seen)) {
                const auto word = r.wordAt(p);
                EXPECT_EQ(word.value_or(0), zone.color) << "at " << p.x << "," << p.y << " of a zone drawn over "
                                                        << seen.minY() << "-" << seen.maxY();
            }
        }
        root->dismissViewControllerAnimated(false);
        run(0);
    }
}

INSTANTIATE_TEST_SUITE_P(AllDevices, ZonesUnderPictures, ::testing::ValuesIn(everyProfile()), profileCaseName);
