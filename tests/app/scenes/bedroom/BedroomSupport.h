// The bedroom opened over a launched game under the manual clock, with taps at the centres of the zones
// of the placeholder zone maps (each zone's centre is its tap point).
#pragma once

#include <map>
#include <string>

#include "app/scenes/bedroom/BedroomViewController.h"
#include "bundle/Manifest.h"
#include "platform/foundation/Random.h"
#include "platform/ui/Storyboard.h"
#include "tests/app/scenes/PlaceholderManifest.h"
#include "tests/app/scenes/WalkThroughSupport.h"

class BedroomScene : public WalkThroughTest {
protected:
    static constexpr const char* kIpadPro = "ipad-pro-12.9";

    void SetUp() override {
        WalkThroughTest::SetUp();
        platform::Random::shared().setSource([] { return 0u; });  // idle draw 1: "breath"
    }
    void TearDown() override {
        bedroom.reset();
        WalkThroughTest::TearDown();
    }
    // Launches on `device` and presents "bedroomView" over the intro.
    void open(const char* device = kIpadPro) {
        launchGame(device);
        presentBedroom();
    }
    void presentBedroom() {
        bedroom = std::dynamic_pointer_cast<BedroomViewController>(
            platform::Storyboard::main()->instantiateViewControllerWithIdentifier(BedroomViewController::kIdentifier));
        ASSERT_TRUE(bedroom) << "\"bedroomView\" is registered";
        bedroom->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
        intro->presentViewController(bedroom, false);
        run(0);
    }
    // Every game the room opens becomes a stand-in that remembers its identifier.
    void stubGames() {
        for (const char* id : {"feedingView", "bedBounceView", "hideandseekView", "paintingView", "animalMixView",
                               "closeUpView", "catBoxView"}) {
            platform::Storyboard::main()->registerScene(id, [this, id] {
                auto scene = platform::ViewController::create();
                made[scene.get()] = id;
                return scene;
            });
        }
    }
    std::string presentedGame() const {
        auto top = bedroom->presentedViewController();
        if (!top) return "";
        auto it = made.find(top.get());
        return it == made.end() ? "?" : it->second;
    }
    // The centre of the zone of that label, in the view that takes the taps.
    platform::Point zonePoint(const std::string& label) const {
        const bool ipad = bedroom->layout().isIpad();
        const bundle::ManifestEntry* map =
            placeholderManifest().find(ipad ? "Bedroom_Screen_Zones.png" : "Bedroom_Screen_Zones_iPhone.png");
        EXPECT_TRUE(map);
        if (!map) return {};
        for (const bundle::Zone& z : map->zones()) {
            if (z.label != label) continue;
            const platform::Size field = bedroom->tapView()->bounds().size;
            const double sx = field.width / map->size().first, sy = field.height / map->size().second;
            return {(z.x + z.width / 2.0) * sx, (z.y + z.height / 2.0) * sy};
        }
        ADD_FAILURE() << "no zone " << label;
        return {};
    }
    void tapZone(const std::string& label) { host->tap(zonePoint(label), bedroom->tapView().get()); }
    std::string clip() const { return bedroom->channel().clipName(); }
    std::string idleClip() const { return bedroom->idleChannel().clipName(); }
    static double remaining(MovieChannel& channel) { return WalkThroughTest::remaining(channel); }

    std::shared_ptr<BedroomViewController> bedroom;
    std::map<const platform::ViewController*, std::string> made;
};
