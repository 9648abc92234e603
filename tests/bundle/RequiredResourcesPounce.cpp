// The pounce scene's resources, composed as the scene composes them.
#include "tests/bundle/RequiredResources.h"

namespace bundletest {

using bundle::Kind;

void pounce(std::vector<RequiredResource>& out) {
    Collector c{out, "pounce"};
    // The number of bites is part of the name itself, singular for one and plural after that, so
    // the names are spelled out instead of built from a count.
    c.each(Kind::Image, "%s_%s@2x.png",
           {"Pounce_Cheese", "Pounce_Mouse", "Pounce_Cheese_1bite", "Pounce_Cheese_2bites", "Pounce_Cheese_3bites"},
           kClassKeys);
    // The middle level is shortened to Med here but written Medium in the zone maps below, so the
    // two lists of names can't be shared.
    c.each(Kind::Image, "%s_%s.png", {"Display_Zones_Easy", "Display_Zones_Med", "Display_Zones_Hard"}, {"2048", "1920"});
    for (const char* map : {"Pounce_Zones_Easy", "Pounce_Zones_Medium", "Pounce_Zones_Hard"}) {
        // A zone map goes in twice, bare and with a suffix: Pounce_Zones_Easy.png and
        // Pounce_Zones_Easy_iPhone.png.
        c.add(Kind::ZoneMap, std::string(map) + ".png");
        c.add(Kind::ZoneMap, std::string(map) + "_iPhone.png");
    }
    c.add(Kind::Image, "pounceGame_instructions_2732.jpg");
    c.add(Kind::Image, "pounceGame_instructions_1920.jpg");
    // These names already end in their size, so they are passed whole and without an extension.
    for (const char* card : {"winCard_Fishies_1fish_2048", "winCard_Fishies_2fish_2048", "winCard_Fishies_3fish_2048",
                             "winCard_Pounce_Cheese_LVL2_2048", "winCard_Pounce_Cheese_LVL3_2048"})
        c.image(card);
    c.image("Exit_Button");
    c.sounds({"subGame_pounce_eat_cheese_sfx.mp3", "subGame_pounce_biteGrabB_sfx.mp3", "subGame_pounce_Pounce_sfx.mp3",
              "subGame_pounce_multiPawHit_sfx.mp3", "winScreen_sfx.mp3"});
    for (const auto& key : kIpadAlikeKeys) c.add(Kind::Movie, format("win_screen_6biscuits_%s.mp4", key));
}

}  // namespace bundletest
