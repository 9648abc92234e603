/*
 * Lists the resources of the bedroom screen: animation assets, zone maps, pictures, glows, sounds
 * and the Easter items. Fixed names are written out, while sized and numbered ones are composed in
 * loops. Everything goes through one Collector into the caller's vector, which is only appended
 * to.
 */
#include "tests/bundle/RequiredResources.h"

namespace bundletest {

void bedroom(std::vector<RequiredResource>& out) {
    using bundle::Kind;
    Collector c{out, "bedroom"};
    // The key sits in the middle of the name, as in WIDE_IdleBreath_CROP_2732_5_10_1. With 28
    // bases and four keys this adds 112 assets, so one new base needs four manifest entries.
    c.each(Kind::Asset, "%s_%s_5_10_1",
           {"WIDE_IdleBreath_CROP", "WIDE_IdleBlink_CROP", "WIDE_IdleMeow_CROP", "WIDE_IdleTail_CROP", "WIDE_IdleTilt_CROP",
            "WIDE_IdleWave_CROP", "WIDE_IdlePawLick_CROP", "toyAnims_jackScare_CROP", "toyAnims_RABBIT_COMP",
            "toyAnims_GIRAFFE_COMP", "toyAnims_MOUSE_COMP", "toyAnims_skateboard_COMPfade", "toyAnims_box_COMP",
            "toyAnims_animalMix_CROP", "toyAnims_BEAR_COMP", "W_treeHouse_CROP", "toyAnims_firetruck_CROP",
            "toyAnims_CHICK_COMP", "toyAnims_ballRing_HIT_COMP", "toyAnims_ballRing_MISS_COMP", "toyAnims_CLOCK_COMP",
            "toyAnims_aeroplane_COMP", "toyAnims_ambulance_CROP", "subGame_balloon_FART", "toyAnims_DOLL_COMP",
            "subGame_balloon_PNG", "WIDE_CU_switchCam_COMP", "CU_WIDE_switchCam_COMP"},
           kClassKeys);
    c.add(Kind::ZoneMap, "Bedroom_Screen_Zones.png");
    c.add(Kind::ZoneMap, "Bedroom_Screen_Zones_iPhone.png");
    // Written in full because the device variants follow no single rule: the background pairs
    // _iPad with a bare name, while the cloudy and rainy pictures pair a bare name with _1136.
    for (const char* n : {"Bedroom_BG_iPad", "Bedroom_BG", "CU_standing_COMP", "CU_standing_COMP_1136", "BedroomBackgroundCloudy",
                          "BedroomBackgroundRainy", "BedroomBackgroundCloudy_1136", "BedroomBackgroundRainy_1136",
                          "bedroom_radioOverlay_music1", "bedroom_radioOverlay_music2", "bedroom_radioOverlay_music3",
                          "bedroom_radioOverlay_music4", "bedroom_radioOverlay_musicOFF"})
        c.image(n);
    // Glows do follow one rule, a bare name plus an _iPhone twin, so these 22 bases give 44
    // images. A glow without a twin does not belong in this list.
    for (const char* g : {"W_bedbounce_glow", "W_hideSeek_glow", "W_toy_aeroplane_glow", "W_toy_alarmClock_glow",
                          "W_toy_amulance_glow", "W_toy_AnimalMix_glow", "W_toy_ballRing_glow", "W_toy_bowl_glow",
                          "W_toy_box_glow", "W_toy_chestBear_glow", "W_toy_chick_glow", "W_toy_doll_glow", "W_toy_easel_glow",
                          "W_toy_firetruck_glow", "W_toy_giraffe_glow", "W_toy_jack_glow", "W_toy_lamp_glow",
                          "W_toy_mouse_glow", "W_toy_rabbit_glow", "W_toy_radio_glow", "W_toy_skateboard_glow",
                          "W_toy_TumbloWallMotif_glow"}) {
        c.image(g);
        c.image(std::string(g) + "_iPhone");
    }
    c.sounds({"RUREVU_BEDROOM_MUSIC_17NOV16.mp3", "just-having-fun-nonloop-1m00s.mp3", "happy-piano-and-bells.mp3",
              "feel-the-happiness.mp3", "RUREVU_BEDROOM_AMBIENCE_SUNNY.mp3", "RUREVU_BEDROOM_AMBIENCE_RAINY.mp3",
              "RUREVU_BEDROOM_AMBIENCE_WINDY.mp3", "toyAnims_jackScare_sfx.mp3", "toyAnims_RABBIT_sfx.mp3",
              "toyAnims_GIRAFFE_sfx.mp3", "toyAnims_MOUSE_sfx.mp3", "toyAnims_skateboard_sfx.mp3", "toyAnims_box_sfx.mp3",
              "toyAnims_animalMix_sfx.mp3", "toyAnims_BEAR_sfx.mp3", "toyAnims_TumbloWallMotif_sfx.mp3",
              "toyAnims_firetruck_sfx.mp3", "toyAnims_CHICK_sfx.mp3", "toyAnims_ballRing_HIT_sfx.mp3",
              "toyAnims_ballRing_MISS_sfx.mp3", "toyAnims_CLOCK_sfx.mp3", "toyAnims_aeroplane_sfx.mp3",
              "toyAnims_ambulance_sfx.mp3", "toyAnims_DOLL_sfx.mp3", "dollBalloons_badBalloon_sfx.mp3",
              "dollBalloons_regularBlow_sfx.mp3", "WIDE_IdleMeow_sfx.mp3", "dollBalloons_balloonPops_sfx.mp3"});
    // Item 0 is the bunny and items 1 to 14 are eggs, which makes 15 items with six .kna files and
    // two balloon pictures each.
    for (int n = 0; n <= 14; ++n) {
        // The number is neither padded nor separated: item 3 on iphone6 is egg3iphone6.kna, and
        // item 0 is bunnyiphone6.kna.
        const std::string item = n == 0 ? "bunny" : "egg" + std::to_string(n);
        for (const char* word : {"ipadpro", "ipad4", "iphone6zoom", "iphone6plus", "iphone6", "iphone5"})
            c.add(Kind::Kna, item + word + ".kna");
        // Must follow the same n == 0 rule as item, so that pictures and .kna files cover the same
        // set. Item 3 gives ballon_easterEgg3_ipad.png and ballon_easterEgg3_iPhone.png; the
        // suffixes differ in case.
        const std::string balloon = n == 0 ? "ballon_easterBunny" : "ballon_easterEgg" + std::to_string(n);
        c.image(balloon + "_ipad");
        c.image(balloon + "_iPhone");
    }
}

}  // namespace bundletest
