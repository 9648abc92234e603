/*
 * Lists the animal mix game's resources, building most names from body part, animal, direction and
 * size.
 */
#include "tests/bundle/RequiredResources.h"

namespace bundletest {

using bundle::Kind;

void animalMix(std::vector<RequiredResource>& out) {
    Collector c{out, "animal mix"};
    for (const char* part : {"head", "body", "tail"})
        for (const char* animal : {"Croc", "Fish", "Hippo", "Rooster"}) {
            // Each of the 12 part and animal pairs adds two stills and eight assets. Head and Croc
            // give subGame_animalMix_headCroc_ipad.jpg and, among the assets,
            // subGame_animalMix_headCrocDown_2732.
            const std::string base = std::string("subGame_animalMix_") + part + animal;
            c.add(Kind::Image, base + "_ipad.jpg");
            c.add(Kind::Image, base + "_iphone.jpg");
            for (const char* way : {"Down", "Up"})
                for (const auto& key : kClassKeys) c.add(Kind::Asset, base + way + "_" + key);
        }
    for (const char* icon : {"icon_animal_CROC", "icon_animal_FISH", "icon_animal_HIPPO", "icon_animal_ROOSTER",
                             "icon_biscuit_1", "Exit_Button"})
        c.image(icon);
    for (const auto& key : kIpadAlikeKeys) c.add(Kind::Movie, format("win_screen_4biscuits_%s.mp4", key));
    // These sound names are spelled animaMix, unlike the base above, so they cannot be built from
    // it.
    c.sounds({"subGame_animaMix_flip_sfx.mp3", "subGame_animaMix_win_sfx.mp3", "winScreen_sfx.mp3"});
}

}  // namespace bundletest
