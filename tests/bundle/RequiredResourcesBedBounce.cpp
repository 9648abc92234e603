/*
 * Lists what the bed bounce game asks for: eye crops, win movies, sounds and pictures.
 */
#include "tests/bundle/RequiredResources.h"

namespace bundletest {

using bundle::Kind;

void bedBounce(std::vector<RequiredResource>& out) {
    Collector c{out, "bed bounce"};
    // Only three sizes, without 1920, so kClassKeys would ask for two names too many.
    c.each(Kind::EyeCrop, "%s_%s.m4v", {"B_subGame_bedBounce_RABBIT_signWOOH", "B_subGame_bedBounce_RABBIT_signUP"},
           {"2732", "2048", "1136"});
    for (const auto& key : kIpadAlikeKeys) c.add(Kind::Movie, format("win_screen_5biscuits_%s.mp4", key));
    c.sounds({"RUREVU_BEDROOM_AMBIENCE_SUNNY.mp3", "RUREVU_BEDROOM_AMBIENCE_RAINY.mp3",
              "RUREVU_BEDROOM_AMBIENCE_WINDY.mp3", "subGame_bedBounce_airSleep_sfx.mp3",
              "subGame_bedBounce_airWalk_sfx.mp3", "subGame_bedBounce_bomb_sfx.mp3", "subGame_bedBounce_drill_sfx.mp3",
              "subGame_bedBounce_somersault_sfx.mp3", "subGame_bedBounce_mattressSqueak_sfx.mp3", "winScreen_sfx.mp3"});
    for (const char* name : {"winCard_Fishies_1fish_2048", "rabbitsign1", "BedBounce_BG_1136", "BedBounce_BG_2048",
                             "Exit_Button"})
        c.image(name);
    // Each weather has a plain picture and a 1136 one, such as Bed_Background_Rainy.png and
    // Bed_Background_Rainy_1136.png. The set differs from the ambience sounds above, which have
    // WINDY and no cloudy one, so the two lists cannot share one loop.
    for (const char* weather : {"Cloudy", "Rainy", "Sunny"}) {
        c.image(std::string("Bed_Background_") + weather);
        c.image(std::string("Bed_Background_") + weather + "_1136");
    }
}

}  // namespace bundletest
