// The feeding scene's resources, composed as the scene composes them.
#include "tests/bundle/RequiredResources.h"

namespace bundletest {

using bundle::Kind;

void feeding(std::vector<RequiredResource>& out) {
    Collector c{out, "feeding"};
    c.add(Kind::ZoneMap, "FeedingZones.png");
    c.add(Kind::ZoneMap, "FeedingZones_iPhone.png");
    // Assets carry no extension, so the size and the fixed 27 end the name:
    // subGame_feeding_idle_2732_27.
    c.each(Kind::Asset, "%s_%s_27", {"subGame_feeding_idle", "subGame_feeding_chew", "subGame_feeding_lickLips"},
           kClassKeys);
    c.add(Kind::Image, "subGame_feeding_idle_COMP_iPad.jpg");
    c.add(Kind::Image, "subGame_feeding_idle_COMP_iPhones.jpg");
    // The numbers have gaps, so they are listed rather than counted. Each gives a pair such as
    // icon_feeding_bowl_6.png and icon_feeding_bowl_6_iPhone.png.
    for (const char* n : {"0", "1", "6", "11", "21", "31"}) {
        c.image(std::string("icon_feeding_bowl_") + n);
        c.image(std::string("icon_feeding_bowl_") + n + "_iPhone");
    }
    c.image("icon_feeding_fish");
    c.image("Exit_Button");
    c.sounds({"subGame_feeding_chew_sfx.mp3", "subGame_feeding_lickLips_sfx.mp3", "Kitten_purring_loop.mp3",
              "RUREVU_BEDROOM_MUSIC_17NOV16.mp3"});
    // The launch-time job asks for these same ten movies, so a change to the pattern or keys has
    // to be made in both places.
    c.each(Kind::Movie, "%s_%s_27.m4v", {"subGame_feeding_EyesOuter", "subGame_feeding_EyesInner"}, kLaunchKeys);
}

}  // namespace bundletest
